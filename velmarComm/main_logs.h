#pragma once
// The scale service's outputs: console lines (stdout), console-log lines
// (stderr, with date and time), the goError log and the frame traces.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <source_location>
#include <string>

#include "velmarComm/LineLogger.h"

namespace velmar {

class CommLogs {
 public:
  // `root` is the folder that holds "Log/" (the working folder in the service).
  explicit CommLogs(std::filesystem::path root = ".") : root_(std::move(root)) {}

  // Neither waits for the console: a line it cannot take at once is lost
  // and counted, and the count is said on it once it takes lines again.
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
  struct ConsoleStream {
    int fd;
    uint64_t lost = 0;  // since the last line that went out
    bool cut = false;   // the last line went out in part
  };
  void Put(ConsoleStream& s, const std::string& stamp, const std::string& line);

  std::mutex console_;
  ConsoleStream out_{STDOUT_FILENO};
  ConsoleStream err_{STDERR_FILENO};
};

// Makes a folder with its parents (mode 0777 less the umask).
bool CreateDir(const std::filesystem::path& p);
bool IsExist(const std::filesystem::path& p);

}  // namespace velmar
