#pragma once
// Runs a program the way a script or a person would, and reads what it said.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Process.h"
#include "tests/support/TempDir.h"

namespace velmar::test {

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
  char buf[4096];
  ssize_t n;
  while ((n = read(p.StdoutFd(), buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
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

}  // namespace velmar::test
