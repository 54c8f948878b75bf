#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "velmarComm/main_logs.h"

namespace velmar {
namespace {

// A console nobody reads (stdout an undrained pipe) must never stop the
// thread that writes to it: the loop answering the kiosk, or a reader about
// to publish the weight. So a line goes out only as far as the descriptor
// takes it at once, in pieces no larger than a pipe takes whole once it says
// it has room; what it cannot take now is lost. The descriptor is not made
// non-blocking: it is shared with whoever started the service.
constexpr size_t kPiece = PIPE_BUF;

// How much of the bytes went out.
size_t WriteNow(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1 || (p.revents & POLLOUT) == 0) break;
    const ssize_t n = ::write(fd, data + done, std::min(size - done, kPiece));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

void CommLogs::Put(ConsoleStream& s, const std::string& stamp, const std::string& line) {
  std::lock_guard<std::mutex> lock(console_);
  if (s.lost > 0) {
    // Said once the console takes lines again; a cut line is ended first.
    const std::string note = std::string(s.cut ? "\n" : "") + stamp + "控制台阻塞，丢失 " +
                             std::to_string(s.lost) + " 行\n";
    const size_t sent = WriteNow(s.fd, note.data(), note.size());
    if (sent < note.size()) {
      s.cut = s.cut || sent > 0;
      ++s.lost;
      return;
    }
    s.lost = 0;
    s.cut = false;
  }
  const std::string whole = stamp + line + "\n";
  const size_t sent = WriteNow(s.fd, whole.data(), whole.size());
  if (sent < whole.size()) {
    s.cut = sent > 0;
    ++s.lost;
  }
}

void CommLogs::Console(const std::string& line) { Put(out_, "", line); }

void CommLogs::ConsoleLog(const std::string& line) {
  Put(err_, LocalTimeText("%Y/%m/%d %H:%M:%S "), line);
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
