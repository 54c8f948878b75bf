/*
 * Finds, stops and starts a watched program through the system's process table. Lookups go through
 * ProcessesOf, which FindProgram turns into a presence and KillProcess uses as its list of what to
 * stop. StartProgram records what it launched in started_, so that later lookups recognise it.
 */
#include "watchdog/UFrmVelmarCommStartup_Process.h"

#include <algorithm>
#include <utility>

#include "common/Process.h"
#include "common/velmarToolUnit_process.h"

namespace velmar {

WatchProcessOpsQt::WatchProcessOpsQt(std::filesystem::path procDir)
    : procDir_(std::move(procDir)) {}

std::vector<pid_t> WatchProcessOpsQt::ProcessesOf(const WatchedProgram& program,
                                                  std::vector<pid_t>* byCommandLine) const {
  ExecutableProcesses found = FindProcessesOfExecutable(program.exePath, procDir_);
  std::vector<pid_t> pids = std::move(found.running);
  // The recorded start must still match: if process 812 was recorded with start time 5000 and 812
  // now has 9000, it is left out and so not stopped.
  if (started_ && started_->exe == program.exePath &&
      std::find(pids.begin(), pids.end(), started_->pid) == pids.end() &&
      ProcessStartTime(started_->pid) == started_->startTime)
    pids.push_back(started_->pid);
  if (byCommandLine) {
    // Reports just those not already known as the program's own: with 10 in pids and 10 and 11
    // found by command line, 11 alone is added.
    for (pid_t pid : found.byCommandLine)
      if (std::find(pids.begin(), pids.end(), pid) == pids.end()) byCommandLine->push_back(pid);
  }
  return pids;
}

ProgramPresence WatchProcessOpsQt::FindProgram(const WatchedProgram& program) {
  ProgramPresence presence;
  const std::vector<pid_t> own = ProcessesOf(program, &presence.byCommandLine);
  presence.running = !own.empty() || !presence.byCommandLine.empty();
  return presence;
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
  // Dropped first, so an unreadable start time leaves no record of an earlier process; the start
  // still counts as successful.
  started_.reset();
  if (const auto t = ProcessStartTime(pid)) started_ = Started{exe, pid, *t};
  return true;
}

}  // namespace velmar
