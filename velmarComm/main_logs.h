#pragma once
// The scale service's outputs: console lines (stdout), console-log lines
// (stderr, with date and time), the goError log and the frame traces.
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

class CommLogs {
 public:
  // `root` is the folder that holds "Log/" (the working folder in the service).
  explicit CommLogs(std::filesystem::path root = ".") : root_(std::move(root)) {}

  void Console(const std::string& line);
  void ConsoleLog(const std::string& line);

  // Makes "Log/" and opens the goError log named after today's date.
  bool OpenErrorLog(std::string& error);
  void GoError(const std::string& text, std::source_location at = std::source_location::current());

  // Appends a trace to "Log/Debug/yyyy-mm/NAME_yyyymmdd.txt". A trace that
  // cannot be written is reported and dropped: the service goes on reading.
  void AddTextLogDebug(const std::string& name, const std::string& line1, const std::string& line2,
                       const std::string& line3,
                       std::source_location at = std::source_location::current());

 private:
  std::filesystem::path root_;
  LineLogger goError_;
  std::mutex console_;
};

// Makes a folder with its parents (mode 0777 less the umask).
bool CreateDir(const std::filesystem::path& p);
bool IsExist(const std::filesystem::path& p);

}  // namespace velmar
