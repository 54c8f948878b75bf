#include "watchdog/UFrmVelmarCommStartup_Watch.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

namespace velmar {
namespace {

std::string Trimmed(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

bool RegularFileExists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

int WatchIntervalMs(const char* text) {
  constexpr int kMinute = 60000;
  if (!text) return kMinute;
  std::string t = Trimmed(text);
  int v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || v <= 0) return kMinute;
  return v;
}

VelmarCommStartupWatch::VelmarCommStartupWatch(LogUnit& log, WatchProcessOps& ops,
                                               SettingValueFn settingValue, FileExistsFn fileExists,
                                               const TimeSource& time)
    : log_(log),
      ops_(ops),
      settingValue_(std::move(settingValue)),
      fileExists_(fileExists ? std::move(fileExists) : FileExistsFn(RegularFileExists)),
      time_(time) {}

void VelmarCommStartupWatch::FormCreate(const std::filesystem::path& ownDir) {
  log_.SetDebugLogEnabled(true);
  prefixPath_.clear();
  PrefixPathSetting(0);
  SetupPaths(ownDir);
  log_.DebugLogDefault("启动定时服务 --- 1分钟 ");
}

bool VelmarCommStartupWatch::PrefixPathSetting(int mode) {
  if (mode >= 3 && mode <= 5) mode -= 3;
  if (!settingValue_) return false;
  std::string value = prefixPath_;
  bool ok = settingValue_(kSection, kPrefixKey, value, mode);
  if (ok && mode == 0) {
    std::string t = Trimmed(value);
    if (!t.empty()) prefixPath_ = t;
  }
  return ok;
}

void VelmarCommStartupWatch::SetupPaths(const std::filesystem::path& ownDir) {
  std::string prefix = Trimmed(prefixPath_);
  if (!prefix.empty()) {
    // The prefix is glued to the name as written: it must end with "/".
    kioskExePath_ = prefix + kioskExeName_;
    cameraExePath_ = prefix + cameraExeName_;
    commExePath_ = prefix + commExeName_;
    log_.DebugLogDefault(kioskExePath_.string());
    log_.DebugLogDefault(cameraExePath_.string());
    log_.DebugLogDefault(commExePath_.string());
  } else {
    kioskExePath_ = ownDir / kioskExeName_;
    cameraExePath_ = ownDir / cameraExeName_;
    commExePath_ = ownDir / commExeName_;
  }
}

std::optional<WatchedProgram> VelmarCommStartupWatch::ChooseProgram() const {
  if (fileExists_(kioskExePath_)) return WatchedProgram{kioskExeName_, kioskExePath_, true};
  if (fileExists_(cameraExePath_)) return WatchedProgram{cameraExeName_, cameraExePath_, true};
  // The scale service is a console program: it runs without a window.
  if (fileExists_(commExePath_)) return WatchedProgram{commExeName_, commExePath_, false};
  return std::nullopt;
}

bool VelmarCommStartupWatch::Start(const WatchedProgram& p) {
  // Each program finds its own files (the scale service its config.ini)
  // relative to its working folder.
  return ops_.StartProgram(p.exePath, p.exePath.parent_path(), p.shown);
}

VelmarCommStartupWatch::CheckResult VelmarCommStartupWatch::MinuteCheck() {
  // The restart button has stopped the program on purpose and starts it
  // itself; starting it here too would make its start find it running.
  if (restart_) return CheckResult::Deferred;
  auto p = ChooseProgram();
  if (!p) return CheckResult::NothingInstalled;
  if (Find(*p).running) return CheckResult::Running;
  bool ok = Start(*p);
  log_.DebugLogIf(p->exeName + "意外退出,重启启动", p->exeName, true);
  return ok ? CheckResult::Started : CheckResult::StartFailed;
}

RestartView VelmarCommStartupWatch::BeginRestart() {
  if (restart_) return ContinueRestart();
  auto p = ChooseProgram();
  if (!p) return {};
  RestartView v;
  v.busy = true;
  v.panelText = "正在关闭" + p->exeName + ", 请稍等3秒......";
  if (!ops_.KillProcess(*p)) {
    // Another account's copy is not ours to stop; it is not "not running".
    if (!Find(*p).running) log_.DebugLogDefault(p->exeName + "未运行！");
    restart_ = Restart{*p, time_.SteadyNow()};
    return FinishRestart();
  }
  restart_ = Restart{*p, time_.SteadyNow() + kStopWait};
  v.waitMs = static_cast<int>(kStopWait.count());
  return v;
}

RestartView VelmarCommStartupWatch::ContinueRestart() {
  if (!restart_) return {};
  auto now = time_.SteadyNow();
  if (now < restart_->resumeAt) {
    RestartView v;
    v.busy = true;
    v.panelText = "正在关闭" + restart_->program.exeName + ", 请稍等3秒......";
    auto left = std::chrono::ceil<std::chrono::milliseconds>(restart_->resumeAt - now);
    v.waitMs = static_cast<int>(left.count());
    return v;
  }
  return FinishRestart();
}

RestartView VelmarCommStartupWatch::FinishRestart() {
  WatchedProgram p = restart_->program;
  restart_.reset();
  RestartView v;
  v.panelText = "正在处理数据，请稍等......";
  if (Find(p).running) {
    // Still there after the stop: nothing was restarted.
    log_.DebugLogDefault(p.exeName + "正在运行！");
    v.success = false;
  } else if (Start(p)) {
    log_.DebugLogIf(p.exeName + "重启成功！", p.exeName, true);
    v.success = true;
  } else {
    log_.DebugLogIf(p.exeName + "重启失败！", p.exeName, true);
    v.success = false;
  }
  v.message = p.exeName + (v.success ? " 服务重启成功！" : " 服务重启失败！");
  return v;
}

ProgramPresence VelmarCommStartupWatch::Find(const WatchedProgram& p) {
  ProgramPresence found = ops_.FindProgram(p);
  for (pid_t pid : found.byCommandLine) {
    if (std::find(loggedByCommandLine_.begin(), loggedByCommandLine_.end(), pid) !=
        loggedByCommandLine_.end())
      continue;
    // Two copies would drive one lane's cameras, scale and barrier: one
    // started by another account (by hand, with sudo) is left to run alone.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), pid).ptr;
    log_.DebugLogIf(p.exeName + " 进程 " + std::string(digits.data(), end) +
                        " 属于其他账户, 无法读取其程序文件; 按命令行视为正在运行, 不再启动",
                    p.exeName, true);
  }
  // A process that has gone is forgotten: one given its id later is logged.
  loggedByCommandLine_ = found.byCommandLine;
  return found;
}

void VelmarCommStartupWatch::LogStop() { log_.DebugLogDefault("关闭定时服务 --- 1分钟 "); }

}  // namespace velmar
