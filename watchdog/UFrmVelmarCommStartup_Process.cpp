#include "watchdog/UFrmVelmarCommStartup_Process.h"

#include <algorithm>

#include "common/Process.h"
#include "common/velmarToolUnit_process.h"

namespace velmar {

std::vector<pid_t> WatchProcessOpsQt::ProcessesOf(const WatchedProgram& program) const {
  std::vector<pid_t> pids = ProcessesOfExecutable(program.exePath);
  if (started_ && started_->exe == program.exePath &&
      std::find(pids.begin(), pids.end(), started_->pid) == pids.end() &&
      ProcessStartTime(started_->pid) == started_->startTime)
    pids.push_back(started_->pid);
  return pids;
}

bool WatchProcessOpsQt::ProcessExists(const WatchedProgram& program) {
  return !ProcessesOf(program).empty();
}

bool WatchProcessOpsQt::KillProcess(const WatchedProgram& program) {
  return StopProcesses(ProcessesOf(program));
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
  pid_t pid = 0;
  if (!StartDetached(o, nullptr, &pid)) return false;
  started_.reset();
  if (const auto t = ProcessStartTime(pid)) started_ = Started{exe, pid, *t};
  return true;
}

}  // namespace velmar
