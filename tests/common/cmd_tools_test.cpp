// The devtool's tool commands as a script or a person uses them: output and
// exit status (0 true/ok, 1 false/failed, 2 usage).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"

namespace velmar {
namespace {

using Outcome = test::ProgramRun;

Outcome Devtool(const std::vector<std::string>& args) {
  // The devtool logs into its program folder: keep that out of the build tree.
  test::TempDir appDir;
  return test::RunDevtool(args, false, appDir.path());
}

// The libraries the loader would load to start a program.
std::string Loads(const char* program) {
  return test::Run({(test::BinDir() / program).string()}, {{"LD_TRACE_LOADED_OBJECTS", "1"}}).out;
}

// The commands that show no window, the most used, start without Qt's
// libraries; the program with every command has them.
TEST(DevtoolTools, CommandsWithoutAWindowStartWithoutQt) {
  const std::string light = Loads("velmar-devtool");
  ASSERT_NE(light.find("libc.so"), std::string::npos) << light;
  EXPECT_EQ(light.find("libQt6"), std::string::npos) << light;
  if (std::filesystem::exists(test::BinDir() / "velmar-devtool-qt")) {
    EXPECT_NE(Loads("velmar-devtool-qt").find("libQt6Widgets"), std::string::npos);
    // Handed over: its commands and the list of every command.
    const Outcome help = Devtool({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("  screenshot "), std::string::npos) << help.out;
  }
}

TEST(DevtoolTools, AnswersAndExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"isprivate", "HTTP://192.168.1.5:22560/"}, 0, "true\n"},
      {{"isprivate", "8.8.8.8"}, 1, "false\n"},
      {{"isprivate"}, 2, ""},
      {{"md5", "abc"}, 0, "900150983CD24FB0D6963F7D28E17F72\n"},
      {{"md5lower", "abc"}, 0, "900150983cd24fb0d6963f7d28e17f72\n"},
      {{"random-digits", "x"}, 2, ""},
      {{"guid", "round"}, 2, ""},
      {{"proc", "exists", "no-such-program-here.exe"}, 1, "false\n"},
      {{"proc", "kill", "no-such-program-here"}, 1, "false\n"},
      {{"proc", "stop", "x"}, 2, ""},
      {{"speak", " "}, 1, "false\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Devtool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  const Outcome guid = Devtool({"guid", "braces"});
  EXPECT_EQ(guid.status, 0);
  EXPECT_EQ(guid.out.size(), 39u);
}

TEST(DevtoolTools, FilesInAndOut) {
  test::TempDir dir;
  test::WriteFile(dir / "pic.bin", std::string(58, 'A'));
  const std::string line = "QUFB";  // "AAA"
  std::string full;
  for (int i = 0; i < 19; ++i) full += line;
  EXPECT_EQ(Devtool({"base64", (dir / "pic.bin").string()}).out, full + "\r\nQQ==\n");
  EXPECT_EQ(Devtool({"base64", (dir / "pic.bin").string(), "--strip"}).out, full + "QQ==\n");
  EXPECT_EQ(Devtool({"base64", (dir / "none.bin").string()}).status, 1);

  const auto qr = dir / "qr/ticket.bmp";
  EXPECT_EQ(Devtool({"qr", qr.string(), "ticket 1"}).status, 0);
  EXPECT_EQ(test::ReadFile(qr).substr(0, 2), "BM");
  EXPECT_EQ(Devtool({"qr", qr.string(), "  "}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(qr));

  const auto wav = dir / "say.wav";
  const Outcome said = Devtool({"speak", "请上磅", "--wav", wav.string()});
  EXPECT_EQ(said.status, 0);
  EXPECT_EQ(test::ReadFile(wav).substr(0, 4), "RIFF");
}

}  // namespace
}  // namespace velmar
