#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/Process.h"
#include "tests/support/TempDir.h"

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

// What a program printed, and its exit code (-1 when it did not exit by
// itself).
struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs argv[0] with its arguments as they are, no shell between: a shell
// would be one more program to start for every command a test tries.
// Standard error is dropped unless foldStderr puts it into `out`.
inline ProgramRun Run(const std::vector<std::string>& argv,
                      std::vector<std::pair<std::string, std::string>> env = {},
                      bool foldStderr = false) {
  SpawnOptions o;
  o.argv = argv;
  o.env = std::move(env);
  o.out = StreamTarget::Pipe();
  o.err = foldStderr ? StreamTarget::SameAsStdout() : StreamTarget::Null();
  Process p = Process::Spawn(o);
  if (!p.Started()) return {};
  ProgramRun r;
  r.out = ReadAll(p.StdoutFd());
  const ExitStatus st = p.Wait();
  r.status = st.signal == 0 ? st.code : -1;
  return r;
}

// bin/velmar-devtool with these arguments; appDir, when given, becomes its
// program folder (VELMAR_APP_DIR).
inline ProgramRun RunDevtool(const std::vector<std::string>& args, bool foldStderr = false,
                             const std::filesystem::path& appDir = {}) {
  std::vector<std::string> argv{(BinDir() / "velmar-devtool").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::pair<std::string, std::string>> env;
  if (!appDir.empty()) env.emplace_back("VELMAR_APP_DIR", appDir.string());
  return Run(argv, std::move(env), foldStderr);
}

// A command line as the tables write it: spaces part the words, and '...'
// or "..." keep one word whole, as a shell would (no escapes).
inline std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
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
