// velmar-devtool parse FLAG HEX, run as a program.
#include <gtest/gtest.h>

#include "tests/support/ProgramRun.h"

// Exit status tells the failures apart: 1 when readable arguments give no value, 2 when the flag
// or the hex cannot be read or is missing. Both leave stdout empty.
TEST(devtool_parse, PrintsValueAndStabilityOrFails) {
  struct Case {
    const char* args;
    // Compared whole, newline included: data bytes 00 05 in the fourth frame print as "5 true\n".
    const char* out;
    int code;
  } cases[] = {
      {"parse 2 \"02 20 28 20 30 31 32 33 34 30 30 30 30 30 30 30 0D 4B\"", "12340 false\n", 0},
      {"parse 0 \"2B 30 30 31 32 33 34 32 0D 0A\"", "12.34 true\n", 0},
      {"parse 1 \"3D 30 30 2E 30 32 31 30 2D 58\"", "-120 true\n", 0},
      {"parse 3 \"01 06 01 F4 00 05 49 C7\"", "5 true\n", 0},
      {"parse 3 \"01 06 01 F4 00\"", "", 1},
      {"parse 4 \"02 20\"", "", 1},
      {"parse 0 \"zz\"", "", 2},
      {"parse x \"2B\"", "", 2},
      {"parse 0", "", 2},
  };
  for (const auto& c : cases) {
    const auto r = velmar::test::RunDevtool(velmar::test::Words(c.args));
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.status, c.code) << c.args;
  }
}
