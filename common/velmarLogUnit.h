#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/Clock.h"

namespace velmar {

// Where debug files go: the kiosk keeps a folder per month, the watchdog
// writes straight into Debug. Chosen at start-up, not at build time.
enum class DebugLayout { Kiosk, Watchdog };

// The daily text logs of the GUI programs. One instance per program (see
// velmarLog()); tests make their own on a temporary folder and a fixed clock.
// The time source outlives the log.
class LogUnit {
 public:
  // logDir is the folder of the error/success/failure files; debug files go
  // below logDir/Debug, which is created here with its parents.
  explicit LogUnit(std::filesystem::path logDir, DebugLayout layout = DebugLayout::Kiosk,
                   const TimeSource& time = SystemTime());
  void InitLog(std::filesystem::path, DebugLayout, const TimeSource&&) = delete;
  LogUnit(std::filesystem::path, DebugLayout, const TimeSource&&) = delete;

  bool DebugLogIf(std::string_view text, std::string_view category, bool enabled);
  bool DebugLog(std::string_view text, std::string_view category);
  bool DebugLogDefault(std::string_view text);
  bool ErrorLog(std::string_view text);
  bool SuccessLog(std::string_view text);
  bool FailLog(std::string_view text);
  bool AppendLogLine(const std::filesystem::path& file, std::string_view text);

  void SetDebugLogEnabled(bool on) { debugLogEnabled_ = on; }
  bool DebugLogEnabled() const { return debugLogEnabled_; }
  const std::string& DebugLogName() const { return debugLogName_; }
  const std::filesystem::path& LogDir() const { return logDir_; }
  const std::filesystem::path& DebugLogDir() const { return debugLogDir_; }
  DebugLayout Layout() const { return layout_; }
  std::chrono::system_clock::time_point Now() const;

 private:
  bool DayLog(std::string_view prefix, std::string_view text);

  std::filesystem::path logDir_;
  std::filesystem::path debugLogDir_;
  DebugLayout layout_;
  const TimeSource* time_;
  bool debugLogEnabled_ = false;
  std::string debugLogName_ = "debugLog";
};

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string FormatLogStamp(std::chrono::system_clock::time_point t);

// The program-wide instance. InitLog picks the folder and layout at start;
// before that the instance logs to AppDir()/Log in the kiosk layout.
LogUnit& velmarLog();
void InitLog(std::filesystem::path logDir, DebugLayout layout,
             const TimeSource& time = SystemTime());
void InitLog(std::filesystem::path, DebugLayout, const TimeSource&&) = delete;

// Shorthands on the program-wide instance, named as the callers know them.
bool DebugLogIf(std::string_view text, std::string_view category, bool enabled);
bool DebugLog(std::string_view text, std::string_view category);
bool DebugLogDefault(std::string_view text);
bool ErrorLog(std::string_view text);
bool SuccessLog(std::string_view text);
bool FailLog(std::string_view text);

}  // namespace velmar
