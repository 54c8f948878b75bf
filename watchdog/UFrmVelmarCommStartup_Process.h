#pragma once
#include "watchdog/UFrmVelmarCommStartup_Watch.h"

namespace velmar {

// The real process list (/proc) and a detached start in a session of its own.
class WatchProcessOpsQt : public WatchProcessOps {
 public:
  bool ProcessExists(std::string_view exeName) override;
  bool KillProcess(std::string_view exeName) override;
  bool StartProgram(const std::filesystem::path& exe, const std::filesystem::path& workDir,
                    bool shown) override;
};

}  // namespace velmar
