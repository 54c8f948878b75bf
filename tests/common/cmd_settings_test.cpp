// The devtool's settings, key-filter and registry commands, run as a user
// runs them: exit codes and printed text.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "tests/support/TempDir.h"

using velmar::test::BinDir;
using velmar::test::ReadFile;
using velmar::test::TempDir;

namespace {

struct Result {
  int code;
  std::string out;
};

// argv without a shell, so no quoting can change what the tool sees.
Result RunDevtool(const std::vector<std::string>& args) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {-1, {}};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv;
    std::string exe = (BinDir() / "velmar-devtool").string();
    argv.push_back(exe.data());
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace

TEST(DevtoolSettings, CommandsTable) {
  TempDir tmp;
  setenv("VELMAR_APP_DIR", tmp.path().c_str(), 1);
  setenv("VELMAR_MACHINE_DIR", (tmp / "machine").c_str(), 1);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const Case cases[] = {
      {{"setting", "read", "FrmMain", "serverUrl"}, 1, ""},
      {{"setting", "write", "FrmMain", "serverUrl", "http://127.0.0.1:8080"}, 0, ""},
      {{"setting", "read", "frmmain", "SERVERURL"}, 0, "http://127.0.0.1:8080\n"},
      {{"setting", "delete", "FrmMain", "serverUrl"}, 0, ""},
      {{"setting", "read", "FrmMain", "serverUrl"}, 1, ""},
      {{"setting", "read", "FrmMain"}, 2, ""},
      {{"keyfilter", "--type", "4", "--text", "12.34", "--sel", "5,5", "--char", "5"}, 1, "drop\n"},
      {{"keyfilter", "--type", "4", "--text", "12.34", "--sel", "1,1", "--char", "5"},
       0,
       "accept\n"},
      {{"keyfilter", "--type", "0", "--text", "", "--sel", "0,0", "--char", "中"}, 1, "drop\n"},
      {{"keyfilter", "--type", "4", "--text", "1", "--char", "55"}, 2, ""},
      {{"reg", "read", "scalora", "deviceId"}, 1, "\n"},
      {{"reg", "write", "scalora", "deviceId", "ABC-123"}, 0, "true\n"},
      {{"reg", "read", "SCALORA", "deviceid"}, 0, "ABC-123\n"},
      {{"reg", "write", "scalora"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Result r = RunDevtool(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(ReadFile(tmp / "machine/registry.ini"),
            "[SOFTWARE\\VelmarERP\\scalora]\ndeviceId=ABC-123\n");
  unsetenv("VELMAR_APP_DIR");
  unsetenv("VELMAR_MACHINE_DIR");
}
