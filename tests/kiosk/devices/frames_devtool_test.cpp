// The frame commands of velmar-devtool as a user types them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ProgramRun.h"

namespace {

TEST(DevtoolFrames, Commands) {
  struct Case {
    const char* args;
    int status;
    const char* out;
  };
  const Case cases[] = {
      {"crc16 '31 32 33 34 35 36 37 38 39'", 0, "4B37\n"},
      {"crc16 313233343536373839", 0, "4B37\n"},
      {"crc16 313", 2, ""},
      {"crc16 GG", 2, ""},
      {"speak-frame A 1", 0, "00 64 FF FF 30 02 01 41 0A B6\n"},
      {"speak-frame A five", 2, ""},
      {"show-frame '' 2", 0,
       "00 64 FF FF 62 13 02 15 01 00 3C 15 01 03 00 FF 00 00 00 00 00 00 00 00 00 0E 07\n"},
      {"show-frame A 300", 1, ""},
      {"voice-indexes 闽A12345", 0, "121,76,1,2,3,4,5\n"},
      {"voice-indexes", 2, ""},
  };
  for (const auto& c : cases) {
    const velmar::test::ProgramRun r = velmar::test::RunDevtool(velmar::test::Words(c.args));
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

}  // namespace
