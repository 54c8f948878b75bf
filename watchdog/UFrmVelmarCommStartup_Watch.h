#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "common/velmarLogUnit.h"

namespace velmar {

struct WatchedProgram {
  std::string exeName;  // also the log category
  std::filesystem::path exePath;
  bool shown = true;  // kiosk and camera program keep their window
};

// What the process list shows of the watched program.
struct ProgramPresence {
  bool running = false;
  // Processes taken for it by their command line alone: another account's,
  // whose executable cannot be read. They count as running, so no second
  // copy is started beside them, but the watchdog never stops them.
  std::vector<pid_t> byCommandLine;
};

// The process list and the program starter as the watchdog sees them; the
// program supplies the real ones, tests a recording double. A process is
// the watched program when it runs the program's executable file or is the
// one the watchdog started from it: never by its name, which any program
// in any folder may carry. Only another account's process, which hides its
// executable, is known by the command line that started it.
class WatchProcessOps {
 public:
  virtual ~WatchProcessOps() = default;
  virtual ProgramPresence FindProgram(const WatchedProgram& program) = 0;
  // Stops the watched program's processes and no other (never one known by
  // its command line alone); false when none was stopped.
  virtual bool KillProcess(const WatchedProgram& program) = 0;
  // Starts exe detached in workDir; shown = with its window (a console
  // program started without one gets no terminal either).
  virtual bool StartProgram(const std::filesystem::path& exe, const std::filesystem::path& workDir,
                            bool shown) = 0;
};

using FileExistsFn = std::function<bool(const std::filesystem::path&)>;
// The form key store: section, key, value in/out, mode (0 read, 1 write, 2 delete).
using SettingValueFn = std::function<bool(std::string_view, std::string_view, std::string&, int)>;

// What the window shows while and after the restart button works.
struct RestartView {
  bool busy = false;  // button disabled, panel shown
  std::string panelText;
  int waitMs = 0;                      // call ContinueRestart again after this long
  std::optional<std::string> message;  // message box text once finished
  bool success = false;
};

// The check interval: a positive whole number of milliseconds from text
// (VELMAR_WATCHDOG_INTERVAL_MS), else the minute of the site's watchdog.
int WatchIntervalMs(const char* text);

// Program choice, minute check and restart sequence of the watchdog. Knows
// nothing of windows: the form drives it from its timers.
class VelmarCommStartupWatch {
 public:
  static constexpr std::string_view kSection = "FrmVelmarCommStartup";
  static constexpr std::string_view kPrefixKey = "rkx_prefixPath";
  static constexpr std::chrono::milliseconds kStopWait{3000};

  VelmarCommStartupWatch(LogUnit& log, WatchProcessOps& ops, SettingValueFn settingValue,
                         FileExistsFn fileExists = {}, const TimeSource& time = SystemTime());
  VelmarCommStartupWatch(LogUnit&, WatchProcessOps&, SettingValueFn, FileExistsFn,
                         const TimeSource&&) = delete;

  // What the form does when it is created: debug log on, the prefix read,
  // the three paths set, the start line written.
  void FormCreate(const std::filesystem::path& ownDir);

  // Reads, writes or deletes the prefix setting (modes 3..5 act as 0..2).
  bool PrefixPathSetting(int mode);
  // Full paths of the three programs; logs them when a prefix is set.
  void SetupPaths(const std::filesystem::path& ownDir);

  // The first installed program of kiosk, camera program, scale service.
  std::optional<WatchedProgram> ChooseProgram() const;

  enum class CheckResult { NothingInstalled, Running, Started, StartFailed, Deferred };
  CheckResult MinuteCheck();

  RestartView BeginRestart();
  RestartView ContinueRestart();
  bool RestartBusy() const { return restart_.has_value(); }

  // Written when the form closes for good.
  void LogStop();

  const std::string& FPrefixPath() const { return prefixPath_; }
  void SetFPrefixPath(std::string p) { prefixPath_ = std::move(p); }
  const std::string& FCommExeName() const { return commExeName_; }
  const std::string& FCameraExeName() const { return cameraExeName_; }
  const std::string& FKioskExeName() const { return kioskExeName_; }
  const std::filesystem::path& FCommExePath() const { return commExePath_; }
  const std::filesystem::path& FCameraExePath() const { return cameraExePath_; }
  const std::filesystem::path& FKioskExePath() const { return kioskExePath_; }

 private:
  RestartView FinishRestart();
  bool Start(const WatchedProgram& p);
  // The process list's answer, with each process newly taken for the
  // program by its command line logged once.
  ProgramPresence Find(const WatchedProgram& p);

  LogUnit& log_;
  WatchProcessOps& ops_;
  SettingValueFn settingValue_;
  FileExistsFn fileExists_;
  const TimeSource& time_;

  std::string prefixPath_;
  std::string commExeName_ = "velmarComm";
  std::string cameraExeName_ = "velmarCamera";
  std::string kioskExeName_ = "velmarScalora";
  std::filesystem::path commExePath_, cameraExePath_, kioskExePath_;

  struct Restart {
    WatchedProgram program;
    std::chrono::steady_clock::time_point resumeAt;
  };
  std::optional<Restart> restart_;
  std::vector<pid_t> loggedByCommandLine_;
};

}  // namespace velmar
