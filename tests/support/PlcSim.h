/*
 * Starts velmar-plc-sim with port 0, learns the real port from its first output line, then trades
 * one command line for one reply line over its pipes. Both pipes are wrapped in stdio streams that
 * live as long as the object. The destructor closes them before it signals the process and waits
 * for it.
 */
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/Process.h"
#include "tests/support/TempDir.h"

namespace velmar::test {

// The simulator as its own process, driven through its standard input.
class PlcSim {
 public:
  explicit PlcSim(const std::filesystem::path& journal) {
    SpawnOptions o;
    o.argv = {(BinDir() / "velmar-plc-sim").string(), "--port", "0", "--journal", journal.string()};
    o.in = StreamTarget::Pipe();
    o.out = StreamTarget::Pipe();
    proc_ = Process::Spawn(o);
    if (!proc_.Started()) {
      ADD_FAILURE() << proc_.Error();
      return;
    }
    // The stream gets a copy of the descriptor, so its fclose leaves the one proc_ holds alone.
    toSim_ = fdopen(::dup(proc_.StdinFd()), "w");
    fromSim_ = fdopen(proc_.TakeStdout(), "r");
    std::string first = Line();
    if (std::sscanf(first.c_str(), "listening 127.0.0.1 %hu", &port_) != 1)
      ADD_FAILURE() << "simulator said: " << first;
  }
  ~PlcSim() {
    if (toSim_) fclose(toSim_);
    if (fromSim_) fclose(fromSim_);
    proc_.Signal(SIGTERM);
    proc_.Wait();
  }
  PlcSim(const PlcSim&) = delete;
  PlcSim& operator=(const PlcSim&) = delete;
  uint16_t port() const { return port_; }
  std::string Command(const std::string& cmd) {
    if (!toSim_) return {};
    fprintf(toSim_, "%s\n", cmd.c_str());
    // Without the flush the command would stay in the stream's buffer while Line waits for its
    // answer.
    fflush(toSim_);
    return Line();
  }

 private:
  std::string Line() {
    char buf[256] = {};
    if (!fromSim_ || !fgets(buf, sizeof buf, fromSim_)) return {};
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  Process proc_;
  FILE* toSim_ = nullptr;
  FILE* fromSim_ = nullptr;
  uint16_t port_ = 0;
};

}  // namespace velmar::test
