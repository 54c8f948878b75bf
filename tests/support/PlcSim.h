#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace velmar::test {

// The simulator as its own process, driven through its standard input.
class PlcSim {
 public:
  explicit PlcSim(const std::filesystem::path& journal) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string exe = (BinDir() / "velmar-plc-sim").string();
    std::string j = journal.string();
    std::vector<char*> argv{exe.data(),
                            const_cast<char*>("--port"),
                            const_cast<char*>("0"),
                            const_cast<char*>("--journal"),
                            j.data(),
                            nullptr};
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << exe;
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    toSim_ = fdopen(in[1], "w");
    fromSim_ = fdopen(out[0], "r");
    std::string first = Line();
    if (std::sscanf(first.c_str(), "listening 127.0.0.1 %hu", &port_) != 1)
      ADD_FAILURE() << "simulator said: " << first;
  }
  ~PlcSim() {
    // A simulator that never started has no id; 0 or -1 would signal the
    // test's whole process group, or every process there is.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    fclose(toSim_);
    fclose(fromSim_);
  }
  uint16_t port() const { return port_; }
  std::string Command(const std::string& cmd) {
    fprintf(toSim_, "%s\n", cmd.c_str());
    fflush(toSim_);
    return Line();
  }

 private:
  std::string Line() {
    char buf[256] = {};
    if (!fgets(buf, sizeof buf, fromSim_)) return {};
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  pid_t pid_ = -1;
  FILE* toSim_ = nullptr;
  FILE* fromSim_ = nullptr;
  uint16_t port_ = 0;
};

}  // namespace velmar::test
