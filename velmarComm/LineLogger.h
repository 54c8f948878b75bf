#pragma once
// A log file of the scale service: whole lines with date, time and the
// writing source line, safe to write from any thread.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <source_location>
#include <string>

namespace velmar {

// Appends lines "yyyy/mm/dd hh:mm:ss file:line: text" CR LF to one file.
class LineLogger {
 public:
  LineLogger() = default;
  ~LineLogger();
  LineLogger(const LineLogger&) = delete;
  LineLogger& operator=(const LineLogger&) = delete;

  bool Open(const std::filesystem::path& file, std::string& error);
  bool IsOpen() const { return f_ != nullptr; }
  // False with a reason when the line could not be written whole.
  bool Write(const std::string& text, std::string& error,
             std::source_location at = std::source_location::current());

 private:
  std::FILE* f_ = nullptr;
  std::mutex m_;
};

// "yyyy/mm/dd hh:mm:ss file:line: " for log files.
std::string LogFilePrefix(const std::source_location& at);

// The local time now in strftime's format fmt.
std::string LocalTimeText(const char* fmt);

}  // namespace velmar
