#include "common/velmarToolUnit_process.h"

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace velmar {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Upper case without a trailing ".EXE": names from Windows callers keep working.
std::string ProcessKey(std::string_view name) {
  std::string u = Upper(name);
  if (u.size() >= 4 && u.compare(u.size() - 4, 4, ".EXE") == 0) u.resize(u.size() - 4);
  return u;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// State letter from /proc/PID/stat; the command name may hold ')' itself,
// so the state is taken after the last one.
char StateOfStatLine(const std::string& stat) {
  const auto p = stat.rfind(')');
  if (p == std::string::npos || p + 2 >= stat.size()) return '?';
  return stat[p + 2];
}

char ProcessState(pid_t pid) {
  return StateOfStatLine(ReadSmallFile("/proc/" + std::to_string(pid) + "/stat"));
}

bool IsGoneOrZombie(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const char s = ProcessState(pid);
  return s == 'Z' || s == 'X' || s == '?';
}

// The executable's full name: the exe link, else argv[0], else the short
// command name (processes of other users hide their exe link).
std::string ExecutableName(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  char buf[4096];
  const ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    return exe;
  }
  std::string cmdline = ReadSmallFile(dir + "/cmdline");
  const auto nul = cmdline.find('\0');
  if (nul != std::string::npos) cmdline.resize(nul);
  if (!cmdline.empty()) return cmdline;
  std::string comm = ReadSmallFile(dir + "/comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
  return comm;
}

std::vector<pid_t> ProcessIds(const std::string& procDir = "/proc") {
  std::vector<pid_t> ids;
  DIR* d = ::opendir(procDir.c_str());
  if (!d) return ids;
  while (dirent* e = ::readdir(d)) {
    const char* s = e->d_name;
    if (!*s || !std::all_of(s, s + std::char_traits<char>::length(s),
                            [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    ids.push_back(static_cast<pid_t>(std::strtol(s, nullptr, 10)));
  }
  ::closedir(d);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Whether a command line (NUL-separated) starts the executable exePath,
// whose real path is real: by argv[0] alone, as the arguments may name any file.
bool CommandNamesExecutable(const std::string& cmdline, const std::filesystem::path& exePath,
                            const std::filesystem::path& real) {
  const std::filesystem::path argv0(cmdline.substr(0, cmdline.find('\0')));
  if (argv0.empty() || !argv0.has_filename()) return false;
  if (argv0.is_absolute()) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(argv0, ec);
    return (!ec && resolved == real) || argv0.lexically_normal() == exePath.lexically_normal();
  }
  // Relative ("./velmarScalora", or found on the PATH): the folder it is
  // relative to cannot be read either.
  return argv0.filename() == exePath.filename() || argv0.filename() == real.filename();
}

// First live process whose name matches, in ascending PID order; 0 if none.
pid_t FindProcess(std::string_view exeName) {
  const std::string want = ProcessKey(exeName);
  if (want.empty()) return 0;
  for (pid_t pid : ProcessIds()) {
    const std::string exe = ExecutableName(pid);
    if (exe.empty()) continue;
    bool match = ProcessKey(exe) == want;
    if (!match) {
      const auto slash = exe.find_last_of("/\\");
      match = slash != std::string::npos && ProcessKey(exe.substr(slash + 1)) == want;
    }
    if (!match) continue;
    const char state = ProcessState(pid);
    if (state == 'Z' || state == 'X' || state == '?') continue;
    return pid;
  }
  return 0;
}

}  // namespace

bool ProcessExists(std::string_view exeName) { return FindProcess(exeName) != 0; }

bool KillProcess(std::string_view exeName) {
  const pid_t pid = FindProcess(exeName);
  if (pid == 0) return false;
  return StopProcesses({pid});
}

ExecutableProcesses FindProcessesOfExecutable(const std::filesystem::path& exePath,
                                              const std::filesystem::path& procDir) {
  ExecutableProcesses found;
  std::error_code ec;
  // The kernel names a process's executable by its real path.
  const std::filesystem::path real = std::filesystem::weakly_canonical(exePath, ec);
  if (ec || real.empty()) return found;
  const std::string want = real.string();
  const std::string deleted = " (deleted)";
  for (pid_t pid : ProcessIds(procDir.string())) {
    const std::string dir = (procDir / std::to_string(pid)).string();
    char buf[4096];
    const ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
    const bool byLink = n > 0 && [&] {
      const std::string exe(buf, static_cast<size_t>(n));
      return exe == want || exe == want + deleted;
    }();
    const bool byCommand =
        n <= 0 && CommandNamesExecutable(ReadSmallFile(dir + "/cmdline"), exePath, real);
    if (!byLink && !byCommand) continue;
    const char state = StateOfStatLine(ReadSmallFile(dir + "/stat"));
    if (state == 'Z' || state == 'X' || state == '?') continue;
    (byLink ? found.running : found.byCommandLine).push_back(pid);
  }
  return found;
}

std::vector<pid_t> ProcessesOfExecutable(const std::filesystem::path& exePath,
                                         const std::filesystem::path& procDir) {
  return FindProcessesOfExecutable(exePath, procDir).running;
}

std::optional<unsigned long long> ProcessStartTime(pid_t pid) {
  const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const char state = StateOfStatLine(stat);
  if (state == 'Z' || state == 'X' || state == '?') return std::nullopt;
  // Field 22; the fields after the command name start with the state (3).
  std::size_t at = stat.rfind(')') + 2;
  for (int field = 3; field < 22; ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return std::nullopt;
    ++at;
  }
  unsigned long long ticks = 0;
  const char* end = stat.data() + stat.size();
  auto [ptr, err] = std::from_chars(stat.data() + at, end, ticks);
  if (err != std::errc() || ptr == stat.data() + at) return std::nullopt;
  return ticks;
}

bool StopProcesses(const std::vector<pid_t>& pids) {
  // SIGTERM first so a program can close its ports and finish its files;
  // the caller expects them gone (it restarts the program next), so one
  // that does not leave within two seconds is killed outright.
  std::vector<pid_t> signalled;
  for (pid_t pid : pids)
    if (pid > 0 && ::kill(pid, SIGTERM) == 0) signalled.push_back(pid);
  if (signalled.empty()) return false;
  auto allGone = [&] { return std::all_of(signalled.begin(), signalled.end(), IsGoneOrZombie); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (allGone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool stopped = true;
  for (pid_t pid : signalled)
    if (!IsGoneOrZombie(pid) && ::kill(pid, SIGKILL) != 0 && errno != ESRCH) stopped = false;
  return stopped;
}

}  // namespace velmar
