#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/UnitContext.h"
#include "common/velmarLogUnit.h"
#include "kiosk/net/JsonPostConnection.h"
#include "kiosk/partners/UnitInternalTransfer_Start.h"

namespace velmar {

// How the phase-two system differs on the shared JSON POST connection.
JsonPostProfile Harlo2Profile();

// The login password digest the client starts with until the kiosk hands it
// the device record's login: the setting DEFAULTLOGINPASSWORD of the section
// [UNITHARLO2] in bin/FormLayout.ini below appDir, else the value given to
// the build.
std::string ReadHarlo2DefaultPassword(const std::filesystem::path& appDir);

// The kiosk's connection to the phase-two system: address, login, token and
// its lifetime, and the ticket folder of its tickets. One per kiosk; tests
// make their own. The time source and the log outlive the unit.
class UnitHarlo2 : public PartnerClient {
 public:
  // appDir empty: AppDir(); defaultPassword empty: ReadHarlo2DefaultPassword(appDir).
  UnitHarlo2(const TimeSource& time, LogUnit& log, PumpHook pump = {},
             std::filesystem::path appDir = {}, std::string defaultPassword = {});
  explicit UnitHarlo2(const UnitContext& ctx, std::filesystem::path appDir = {},
                      std::string defaultPassword = {})
      : UnitHarlo2(ctx.time, ctx.log, ctx.pump, std::move(appDir), std::move(defaultPassword)) {}

  const std::filesystem::path& ExcelDir() const { return excelDir_; }

 private:
  std::filesystem::path excelDir_;
};

}  // namespace velmar
