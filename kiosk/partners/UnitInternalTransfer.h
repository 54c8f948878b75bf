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

// How the internal-transfer system differs on the shared connection.
JsonPostProfile InternalTransferProfile();

// The login password (as sent: an MD5 digest) the kiosk starts with until the
// main form hands over the device record's login: the setting
// [UNITINTERNALTRANSFER] DEFAULTLOGINPASSWORD of bin/FormLayout.ini below
// appDir, else the value given to the build.
std::string ReadDefaultInternalTransferPassword(const std::filesystem::path& appDir);

// The kiosk's connection to the internal-transfer system: address, login,
// client identity and token, and the folder of its tickets. One per kiosk;
// tests make their own. The time source and the log outlive the unit.
class UnitInternalTransfer : public PartnerClient {
 public:
  // appDir empty: AppDir(); defaultLoginPassword empty:
  // ReadDefaultInternalTransferPassword(appDir).
  UnitInternalTransfer(const TimeSource& time, LogUnit& log, PumpHook pump = {},
                       std::filesystem::path appDir = {}, std::string defaultLoginPassword = {});
  explicit UnitInternalTransfer(const UnitContext& ctx, std::filesystem::path appDir = {},
                                std::string defaultLoginPassword = {})
      : UnitInternalTransfer(ctx.time, ctx.log, ctx.pump, std::move(appDir),
                             std::move(defaultLoginPassword)) {}

  const std::filesystem::path& ExcelDir() const { return excelDir_; }

 private:
  std::filesystem::path excelDir_;
};

}  // namespace velmar
