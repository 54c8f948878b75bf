#include "watchdog/UFrmVelmarCommStartup_Process.h"

#include "common/Process.h"
#include "common/velmarToolUnit_process.h"

namespace velmar {

bool WatchProcessOpsQt::ProcessExists(std::string_view exeName) {
  return velmar::ProcessExists(exeName);
}

bool WatchProcessOpsQt::KillProcess(std::string_view exeName) {
  return velmar::KillProcess(exeName);
}

bool WatchProcessOpsQt::StartProgram(const std::filesystem::path& exe,
                                     const std::filesystem::path& workDir, bool shown) {
  SpawnOptions o;
  o.argv = {exe.string()};
  o.workDir = workDir;
  if (!shown) {
    // A console program started without a window has no terminal to talk to.
    o.in = o.out = o.err = StreamTarget::Null();
  }
  return StartDetached(o);
}

}  // namespace velmar
