// The dialog commands of velmar-devtool as a script uses them: output and
// exit status (0 true/ok, 1 false/failed, 2 usage), and screenshots.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "common/velmarToolUnit_crypto.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

using Outcome = test::ProgramRun;

// Calls velmar-devtool with argument lists and checks what a calling script would see: the exit
// status, the printed text and the picture files. The Devtool helper passes the arguments on and
// returns a ProgramRun, whose status and out fields the tests compare. Both tests are table-driven
// and make one separate call for each row, so a new rule or dialog needs just one more row.
Outcome Devtool(const std::vector<std::string>& args) { return test::RunDevtool(args); }

TEST(FormsDevtool, RulesAnswerWithTextAndExitStatus) {
  // The tool is given the password hashed twice and the typed text in the clear, so only a check
  // that hashes 907318 twice finds them equal.
  const std::string digest = Md5Lower(Md5Lower("907318"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"plate-valid", "闽A12345"}, 0, "true\n"},
      {{"plate-valid", "闽A1234"}, 1, "false\n"},
      {{"plate-key", "闽A12345", "粤"}, 0, "粤A12345\n"},
      {{"plate-key", "闽A1", "o"}, 0, "闽A1O\n"},
      {{"plate-key", "闽", "退格"}, 0, "\n"},
      {{"plate-key", "闽A1", "a"}, 2, ""},  // no such key
      {{"password-check", digest, "907318"}, 0, "OK\n"},
      {{"password-check", digest, "1"}, 1, "操作密码 错误！\n"},
      {{"password-check", digest, " "}, 1, "操作密码 不能为空！\n"},
      {{"password-check", "", "907318"}, 1, "操作密码 错误！\n"},
      {{"card-id", "0000000255"}, 0, "000000FF\n"},
      {{"card-id", "abc"}, 0, "00000000\n"},
      {{"card-typed", "000000FF"}, 0, "0000000255\n"},
      {{"card-typed", "XYZ"}, 1, ""},
      {{"card-id"}, 2, ""},
  };
  // The card rows convert between decimal and eight hex digits: 255 is FF, padded to 000000FF, and
  // the way back pads to ten digits. Text that is no number gives 00000000 with status 0 one way,
  // but no output and status 1 the other.
  for (const Case& c : cases) {
    const Outcome r = Devtool(c.args);
    // The last row has a command and no argument, so args[1] may be read only after the size
    // check.
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST(FormsDevtool, ScreenshotWritesEachDialogAsAPng) {
  test::TempDir tmp;
  struct Case {
    const char* dialog;
    // Zero means that the size is not checked, only that a readable PNG was written.
    int width, height;
  } cases[] = {{"TFrmChoiseMessage", 872, 414},
               {"TFrmChoiseMessage3", 1140, 464},
               {"TFrmOKMessage", 1142, 456},
               {"TFrmPasswordUpdate", 0, 0},
               {"TFrmTareWeighUpdate", 0, 0},
               {"TFrmCarKeyboard", 0, 0},
               {"TFrmBaseWeightList", 1280, 760},
               {"TFrmConfig_carCamera", 900, 640},
               {"TFrmUrlTest", 900, 640},
               {"TFrmConfig_scalora", 760, 520},
               {"TFrmWeightUrl", 760, 560},
               {"TFrmVersion", 820, 420},
               {"TFrmNFC", 1100, 640},
               {"TFrmNFCShip", 1100, 640},
               {"TFrmNFCCheck", 1100, 640}};
  for (const Case& c : cases) {
    const std::string file = (tmp.path() / (std::string(c.dialog) + ".png")).string();
    const Outcome r = Devtool({"screenshot", c.dialog, file, "--text", "称重完成"});
    // A failed run may leave no file to load, so the test stops here instead of going on to the
    // picture.
    ASSERT_EQ(r.status, 0) << c.dialog;
    QImage shot(QString::fromStdString(file), "PNG");
    ASSERT_FALSE(shot.isNull()) << c.dialog;
    if (c.width) {
      EXPECT_EQ(shot.size(), QSize(c.width, c.height)) << c.dialog;
    }
  }
  EXPECT_EQ(Devtool({"screenshot", "TFrmNoSuch", (tmp.path() / "x.png").string()}).status, 2);
}

}  // namespace
}  // namespace velmar
