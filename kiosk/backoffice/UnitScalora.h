#pragma once
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "common/UnitContext.h"
#include "common/velmarLogUnit.h"
#include "kiosk/backoffice/UnitScalora_BaseLoadometer.h"
#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/backoffice/UnitScalora_BaseWeightDetail.h"
#include "kiosk/net/JsonPostClient.h"
#include "kiosk/net/JsonPostConnection.h"

namespace velmar {

// A server time as the tickets print it: "yyyy-MM-dd HH:mm:ss" of a real
// day and time, at most followed by a fraction of a second.
bool ServerTimeText(std::string_view text);

// How the own back office differs on the shared connection.
JsonPostProfile BackofficeProfile();

// The operator password the kiosk starts with when the device record brings
// none: [UNITSCALORA] DEFAULTOPERATORPASSWORD of bin/FormLayout.ini below
// appDir, else the value given to the build.
std::string ReadDefaultOperatorPassword(const std::filesystem::path& appDir);

// The kiosk's connection to its own back office and the state it keeps: the
// ticket folder, the operator password digest, the device record and the
// back-office settings. One per kiosk; tests make their own. The time source
// and the log outlive the unit.
class UnitScalora : public JsonPostClient {
 public:
  // appDir empty: AppDir(); defaultOperatorPassword empty:
  // ReadDefaultOperatorPassword(appDir).
  UnitScalora(const TimeSource& time, LogUnit& log, PumpHook pump = {},
              std::filesystem::path appDir = {}, std::string defaultOperatorPassword = {});
  explicit UnitScalora(const UnitContext& ctx, std::filesystem::path appDir = {},
                       std::string defaultOperatorPassword = {})
      : UnitScalora(ctx.time, ctx.log, ctx.pump, std::move(appDir),
                    std::move(defaultOperatorPassword)) {}

  // The back office's current time as text (the ticket print time); empty
  // and false when it could not be fetched or does not read as a time
  // (ServerTimeText): the callers then take the local time.
  bool GetPrintTime(std::string& printTime);
  // Uploads one base64 picture; path is the server's path of it, empty and
  // false on failure.
  bool UploadImage(std::string_view base64, std::string& path);

  // Unit-wide state.
  const std::filesystem::path& ExcelDir() const { return excelDir_; }
  const std::filesystem::path& LogoFile() const { return logoFile_; }
  const std::string& OperatorPassword() const { return operatorPassword_; }
  void SetOperatorPassword(std::string digest) { operatorPassword_ = std::move(digest); }
  // Md5Lower(Md5Lower(typed)) equals OperatorPassword().
  bool CheckOperatorPassword(std::string_view typed) const;
  // False where the site switched the operator password off (setting
  // "operatePWD" "0"): the questions behind it then ask nothing.
  bool OperatorPasswordAsked() const;

  TSCBaseLoadometer Device;
  std::array<TSCBaseConfig, 24> BaseConfigs;
  // The setting of that code (compared without case), or null.
  TSCBaseConfig* FindBaseConfig(std::string_view code);
  const TSCBaseConfig* FindBaseConfig(std::string_view code) const;

 private:
  std::filesystem::path excelDir_;
  std::filesystem::path logoFile_;
  std::string operatorPassword_;
};

}  // namespace velmar
