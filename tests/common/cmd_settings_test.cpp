// The devtool's settings, key-filter and registry commands, run as a user
// runs them: exit codes and printed text.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

using velmar::test::BinDir;
using velmar::test::ReadFile;
using velmar::test::TempDir;

namespace {

// argv without a shell, so no quoting can change what the tool sees; the
// program folders reach the tool alone, not this test process.
velmar::test::ProgramRun RunDevtool(const std::vector<std::string>& args,
                                    const std::filesystem::path& dir) {
  // The first element is the program itself, and the arguments follow it unchanged.
  std::vector<std::string> argv{(BinDir() / "velmar-devtool").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // Both folders lie below dir, so runs given the same dir see each other's files and no others.
  return velmar::test::Run(
      argv, {{"VELMAR_APP_DIR", dir.string()}, {"VELMAR_MACHINE_DIR", (dir / "machine").string()}});
}

}  // namespace

TEST(DevtoolSettings, CommandsTable) {
  // One folder serves all cases, so their order matters: a setting is read before it is written,
  // then written, read, deleted and read again.
  TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  // Exit code 1 means a negative answer, such as a missing value or a dropped key, and 2 a wrong
  // call, which prints nothing to the output. "55" is a wrong call because --char takes one
  // character. A missing registry value still prints an empty line, a missing setting does not.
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
  // The joined arguments name the failing case in the trace.
  for (const Case& c : cases) {
    std::string line;
    for (auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const velmar::test::ProgramRun r = RunDevtool(c.args, tmp.path());
    EXPECT_EQ(r.status, c.code);
    EXPECT_EQ(r.out, c.out);
  }
  // Names keep the case they were written with, although the read above found them as SCALORA and
  // deviceid.
  EXPECT_EQ(ReadFile(tmp / "machine/registry.ini"),
            "[SOFTWARE\\VelmarERP\\scalora]\ndeviceId=ABC-123\n");
}
