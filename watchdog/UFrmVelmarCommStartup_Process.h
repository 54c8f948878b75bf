#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "watchdog/UFrmVelmarCommStartup_Watch.h"

namespace velmar {

// The real process table (/proc) and a detached start in a session of its
// own. The watched program's processes are those running its executable
// file, and the process this watchdog last started from it while that one
// lives (a program that is a script runs as its interpreter); another
// account's process that names the file on its command line counts as
// running but is never stopped.
class WatchProcessOpsQt : public WatchProcessOps {
 public:
  // procDir: the process table; tests give a folder of their own.
  explicit WatchProcessOpsQt(std::filesystem::path procDir = "/proc");

  ProgramPresence FindProgram(const WatchedProgram& program) override;
  bool KillProcess(const WatchedProgram& program) override;
  bool StartProgram(const std::filesystem::path& exe, const std::filesystem::path& workDir,
                    bool shown) override;

 private:
  // Processes known to be the program's: running its file, or started here.
  std::vector<pid_t> ProcessesOf(const WatchedProgram& program,
                                 std::vector<pid_t>* byCommandLine = nullptr) const;

  std::filesystem::path procDir_;

  struct Started {
    std::filesystem::path exe;
    pid_t pid = 0;
    unsigned long long startTime = 0;  // tells it from a later process with its id
  };
  std::optional<Started> started_;
};

}  // namespace velmar
