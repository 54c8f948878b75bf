/*
 * Appends time-stamped lines to one log file and flushes each, so a failure is reported to the
 * caller that wrote the line. Write builds the whole line first, then holds the mutex for the file
 * work; Open takes the same mutex to swap files.
 */
#include "velmarComm/LineLogger.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

namespace velmar {

std::string LocalTimeText(const char* fmt) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  // strftime returns 0 when the text does not fit the buffer, which gives an empty string here.
  return std::string(buf, n);
}

std::string LogFilePrefix(const std::source_location& at) {
  std::string file = at.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string::npos)
    file = file.substr(slash + 1);
  return LocalTimeText("%Y/%m/%d %H:%M:%S ") + file + ":" + std::to_string(at.line()) + ": ";
}

LineLogger::~LineLogger() {
  if (f_) std::fclose(f_);
}

bool LineLogger::Open(const std::filesystem::path& file, std::string& error) {
  std::lock_guard<std::mutex> lock(m_);
  // The new file is opened before the old one is closed, so a failed Open leaves the logger as it
  // was.
  std::FILE* f = std::fopen(file.c_str(), "ab");
  if (!f) {
    error = "open " + file.string() + ": " + std::generic_category().message(errno);
    return false;
  }
  if (f_) std::fclose(f_);
  f_ = f;
  return true;
}

bool LineLogger::Write(const std::string& text, std::string& error, std::source_location at) {
  const std::string line = LogFilePrefix(at) + text + "\r\n";
  std::lock_guard<std::mutex> lock(m_);
  if (!f_) {
    error = "log file not open";
    return false;
  }
  if (std::fwrite(line.data(), 1, line.size(), f_) != line.size() || std::fflush(f_) != 0) {
    error = std::string("write: ") + std::generic_category().message(errno);
    std::clearerr(f_);
    return false;
  }
  return true;
}

}  // namespace velmar
