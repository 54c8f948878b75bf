#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/Process.h"

namespace velmar::test {

// A program started by a test, with the read end of its standard output.
// The test waits for it (Wait) and closes `out`.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

// Starts argv[0] (a path) with its standard output on a pipe; appDir, when
// given, becomes the child's VELMAR_APP_DIR.
inline Child Spawn(const std::vector<std::string>& argv, const std::filesystem::path& appDir = {}) {
  SpawnOptions o;
  o.argv = argv;
  if (!appDir.empty()) o.env = {{"VELMAR_APP_DIR", appDir.string()}};
  o.out = StreamTarget::Pipe();
  Process p = Process::Spawn(o);
  if (!p.Started()) return {};
  const int out = p.TakeStdout();
  return {p.Release(), out};
}

inline std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

inline std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// The child's exit code; -1 when it did not exit by itself.
inline int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A JSON-lines journal, one object a line.
inline std::vector<nlohmann::ordered_json> ReadJsonLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<nlohmann::ordered_json> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(nlohmann::ordered_json::parse(l));
  return lines;
}

}  // namespace velmar::test
