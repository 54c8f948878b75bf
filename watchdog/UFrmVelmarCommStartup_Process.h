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
// lives (a program that is a script runs as its interpreter).
class WatchProcessOpsQt : public WatchProcessOps {
 public:
  bool ProcessExists(const WatchedProgram& program) override;
  bool KillProcess(const WatchedProgram& program) override;
  bool StartProgram(const std::filesystem::path& exe, const std::filesystem::path& workDir,
                    bool shown) override;

 private:
  std::vector<pid_t> ProcessesOf(const WatchedProgram& program) const;

  struct Started {
    std::filesystem::path exe;
    pid_t pid = 0;
    unsigned long long startTime = 0;  // tells it from a later process with its id
  };
  std::optional<Started> started_;
};

}  // namespace velmar
