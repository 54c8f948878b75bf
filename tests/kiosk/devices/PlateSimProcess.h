#pragma once
// Starts the plate-camera simulator for a test, talks to its control port and
// reads its journal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TempDir.h"

extern char** environ;

namespace velmar::test {

class PlateSimProcess {
 public:
  // The simulator picks its ports and names them on its first line.
  PlateSimProcess(const std::filesystem::path& journal, std::vector<std::string> cameras)
      : journal_(journal) {
    std::vector<std::string> args = {(BinDir() / "velmar-plate-camera-sim").string(),
                                     "--port",
                                     "0",
                                     "--control-port",
                                     "0",
                                     "--journal",
                                     journal.string()};
    for (auto& c : cameras) {
      args.push_back("--camera");
      args.push_back(c);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string first;
    char c;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') first += c;
    ::close(out[0]);  // nothing else is printed but answers to standard input
    unsigned port = 0, controlPort = 0;
    if (std::sscanf(first.c_str(), "listening %u %u", &port, &controlPort) != 2) return;
    port_ = static_cast<std::uint16_t>(port);
    control_ = Connect(static_cast<std::uint16_t>(controlPort));
    ready_ = control_ >= 0;
  }

  ~PlateSimProcess() { Stop(); }

  // Ends the simulator with SIGTERM; its exit status, or -1.
  int Stop() {
    if (control_ >= 0) ::close(control_);
    control_ = -1;
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool Ready() const { return ready_; }
  std::uint16_t Port() const { return port_; }

  // One command line; the answer line without its end.
  std::string Command(const std::string& line) {
    const std::string out = line + "\n";
    if (::send(control_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
      return "error send";
    std::string answer;
    char c;
    while (::recv(control_, &c, 1, 0) == 1 && c != '\n') answer += c;
    return answer;
  }

  std::vector<nlohmann::json> Journal() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(journal_);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  // Journal lines of one event (and camera, when given).
  std::vector<nlohmann::json> Events(const std::string& event,
                                     const std::string& camera = {}) const {
    std::vector<nlohmann::json> out;
    for (auto& j : Journal())
      if (j.value("event", "") == event && (camera.empty() || j.value("camera", "") == camera))
        out.push_back(j);
    return out;
  }

 private:
  static int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
  }

  std::filesystem::path journal_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  int control_ = -1;
  bool ready_ = false;
};

// Waits for a condition that must come true; the limit only ends a broken
// run, so it is generous enough for a loaded machine or a sanitizer.
inline bool WaitFor(const std::function<bool()>& cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

}  // namespace velmar::test
