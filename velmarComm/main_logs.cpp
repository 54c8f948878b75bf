#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "velmarComm/main_logs.h"

namespace velmar {
namespace {

void WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

}  // namespace

void CommLogs::Console(const std::string& line) {
  std::lock_guard<std::mutex> lock(console_);
  WriteAll(STDOUT_FILENO, line + "\n");
}

void CommLogs::ConsoleLog(const std::string& line) {
  std::lock_guard<std::mutex> lock(console_);
  WriteAll(STDERR_FILENO, LocalTimeText("%Y/%m/%d %H:%M:%S ") + line + "\n");
}

bool CommLogs::OpenErrorLog(std::string& error) {
  const auto dir = root_ / "Log";
  if (!IsExist(dir) && !CreateDir(dir)) {
    error = "mkdir " + dir.string() + ": " + std::generic_category().message(errno);
    return false;
  }
  return goError_.Open(dir / ("goError" + LocalTimeText("%Y%m%d") + ".txt"), error);
}

void CommLogs::GoError(const std::string& text, std::source_location at) {
  std::string err;
  if (!goError_.Write(text, err, at)) ConsoleLog(err);
}

void CommLogs::AddTextLogDebug(const std::string& name, const std::string& line1,
                               const std::string& line2, const std::string& line3,
                               std::source_location at) {
  const auto dir = root_ / "Log" / "Debug" / LocalTimeText("%Y-%m");
  std::string err;
  bool ok = IsExist(dir) || CreateDir(dir);
  if (!ok) err = "mkdir " + dir.string() + ": " + std::generic_category().message(errno);
  if (ok) {
    LineLogger trace;
    ok = trace.Open(dir / (name + "_" + LocalTimeText("%Y%m%d") + ".txt"), err);
    for (const std::string* l : {&line1, &line2, &line3}) {
      if (!ok) break;
      if (l != &line1 && l->empty()) continue;
      ok = trace.Write(*l, err, at);
    }
  }
  if (!ok) {
    Console("追加文本日志发生错误 " + err);
    GoError("追加文本日志异常退出，缺少日志");
    GoError(err);
  }
}

bool CreateDir(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  if (ec) {
    errno = ec.value();
    return false;
  }
  return true;
}

bool IsExist(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

}  // namespace velmar
