/*
 * Appends time-stamped lines to daily text files, with debug output in a Debug folder below the
 * others. Logging calls that are not switched off end in AppendLogLine, which opens, writes and
 * closes the file for each line under one process-wide lock. The free functions forward to a
 * shared instance, built on first use or by InitLog. Debug output starts switched off and InitLog
 * builds a fresh instance, so the switch has to be set after InitLog.
 */
#include "common/velmarLogUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>

#include "common/AppPaths.h"

namespace velmar {
namespace {

// Appends from camera callback threads and the GUI thread share files; one
// lock per process keeps every line whole and none is lost to a busy file.
std::mutex& AppendMutex() {
  static std::mutex m;
  return m;
}

std::tm LocalTm(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

// strftime returns 0 when the result does not fit the buffer, which gives an empty string here;
// the longest format used in this code needs 19 characters.
std::string Format(std::chrono::system_clock::time_point t, const char* fmt) {
  std::tm tm = LocalTm(t);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

// The result points into s, so it must not outlive those characters.
std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// write may take only part of the data, so the loop goes on from done. A call interrupted by a
// signal is repeated; after another error, what was already written stays in the file.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string FormatLogStamp(std::chrono::system_clock::time_point t) {
  return Format(t, "%Y-%m-%d %H:%M:%S");
}

// debugLogDir_ is built from the member because the argument has been moved from by then; this
// relies on logDir_ being declared before it.
LogUnit::LogUnit(std::filesystem::path logDir, DebugLayout layout, const TimeSource& time)
    : logDir_(std::move(logDir)), debugLogDir_(logDir_ / "Debug"), layout_(layout), time_(&time) {
  // A folder that cannot be created does not throw here; later appends into it return false.
  std::error_code ec;
  std::filesystem::create_directories(debugLogDir_, ec);
}

std::chrono::system_clock::time_point LogUnit::Now() const { return time_->Now(); }

bool LogUnit::AppendLogLine(const std::filesystem::path& file, std::string_view text) {
  std::string line = FormatLogStamp(Now());
  line += ' ';
  line.append(text);
  line += "\r\n";
  std::lock_guard lock(AppendMutex());
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, line);
  // close can report a write error that shows up late, so it counts as a failed line.
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool LogUnit::DebugLogIf(std::string_view text, std::string_view category, bool enabled) {
  if (!enabled) return false;
  // One clock reading serves both folder and file name, so they agree even when the month turns in
  // between.
  auto now = Now();
  std::filesystem::path folder = debugLogDir_;
  if (layout_ == DebugLayout::Kiosk) {
    folder /= Format(now, "%Y-%m");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
  }
  std::string_view cat = Trim(category);
  // A blank category falls back to the default name. Otherwise " cam/1 " is trimmed, its slash
  // replaced, and the file becomes "cam_1_" plus the day and ".txt".
  std::string name = cat.empty() ? debugLogName_ : std::string(cat);
  // A category comes from our own code, but keep it a plain file name.
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  name += "_" + Format(now, "%Y%m%d") + ".txt";
  return AppendLogLine(folder / name, text);
}

bool LogUnit::DebugLog(std::string_view text, std::string_view category) {
  return DebugLogIf(text, category, debugLogEnabled_);
}

bool LogUnit::DebugLogDefault(std::string_view text) { return DebugLog(text, debugLogName_); }

bool LogUnit::DayLog(std::string_view prefix, std::string_view text) {
  std::string name(prefix);
  name += Format(Now(), "%Y%m%d") + ".txt";
  bool ok = AppendLogLine(logDir_ / name, text);
  // The debug copy follows the debug switch, and its result is dropped: only the main file decides
  // what the caller gets.
  if (ok) DebugLogDefault(text);
  return ok;
}

bool LogUnit::ErrorLog(std::string_view text) { return DayLog("ErrorLog_", text); }
bool LogUnit::SuccessLog(std::string_view text) { return DayLog("SuccessLog_", text); }
bool LogUnit::FailLog(std::string_view text) { return DayLog("FailLog_", text); }

namespace {
// Callers hold InstanceMutex() while they touch this pointer.
std::unique_ptr<LogUnit>& Instance() {
  static std::unique_ptr<LogUnit> inst;
  return inst;
}
std::mutex& InstanceMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

LogUnit& velmarLog() {
  std::lock_guard lock(InstanceMutex());
  auto& inst = Instance();
  if (!inst) inst = std::make_unique<LogUnit>(AppDir() / "Log", DebugLayout::Kiosk);
  return *inst;
}

// Destroys the previous instance, so references obtained from velmarLog() before this call must no
// longer be used. Call it at start-up, before other threads log.
void InitLog(std::filesystem::path logDir, DebugLayout layout, const TimeSource& time) {
  std::lock_guard lock(InstanceMutex());
  Instance() = std::make_unique<LogUnit>(std::move(logDir), layout, time);
}

bool DebugLogIf(std::string_view text, std::string_view category, bool enabled) {
  return velmarLog().DebugLogIf(text, category, enabled);
}
bool DebugLog(std::string_view text, std::string_view category) {
  return velmarLog().DebugLog(text, category);
}
bool DebugLogDefault(std::string_view text) { return velmarLog().DebugLogDefault(text); }
bool ErrorLog(std::string_view text) { return velmarLog().ErrorLog(text); }
bool SuccessLog(std::string_view text) { return velmarLog().SuccessLog(text); }
bool FailLog(std::string_view text) { return velmarLog().FailLog(text); }

}  // namespace velmar
