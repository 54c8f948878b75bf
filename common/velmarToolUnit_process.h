#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace velmar {

// Processes by executable name, compared without case on the full path and
// then on the file name; a trailing ".exe" is ignored on either side so
// callers may keep naming "velmarComm.exe". Zombies do not count.
bool ProcessExists(std::string_view exeName);
// Stops the first matching process (lowest PID) and no other.
bool KillProcess(std::string_view exeName);

// Live processes (zombies left out) of the executable file exePath.
struct ExecutableProcesses {
  // Told by each process's own link to its executable: the watched path
  // with its links resolved, and a file replaced since the process started
  // still counts. Never by name, which any program in any folder may carry.
  std::vector<pid_t> running;
  // Processes whose link cannot be read (another account's) but whose
  // command line names the file: its path when argv[0] is a full one, else
  // its file name, since their working folder is hidden too. Their command
  // line is anyone's to set, so a caller may take them for running (and
  // not start a second copy) but must never stop them on that alone.
  std::vector<pid_t> byCommandLine;
};
// procDir is the process table; tests give a folder of their own.
ExecutableProcesses FindProcessesOfExecutable(const std::filesystem::path& exePath,
                                              const std::filesystem::path& procDir = "/proc");
// The processes told by their link alone (FindProcessesOfExecutable().running).
std::vector<pid_t> ProcessesOfExecutable(const std::filesystem::path& exePath,
                                         const std::filesystem::path& procDir = "/proc");
// When a live process started (clock ticks since boot): with its id it
// tells the process from a later one given the same id. nullopt when it is
// gone or a zombie.
std::optional<unsigned long long> ProcessStartTime(pid_t pid);
// Stops these processes: SIGTERM, then SIGKILL for those still there after
// two seconds. True when at least one was running and is gone.
bool StopProcesses(const std::vector<pid_t>& pids);

}  // namespace velmar
