/*
 * Checks how a reading's text is divided by the unit rate and how the reply record is written as
 * JSON.
 */
#include <gtest/gtest.h>

#include "velmarComm/main_service.h"

using namespace velmar;

// A rate of 1 leaves "abc" as it is, while a rate of 10 turns it, and "12.5x", into 0. 5 / 3 shows
// single-precision digits.
TEST(ScaledValue, DividesByTheUnitRate) {
  struct Case {
    const char* value;
    int rate;
    const char* shown;
  } cases[] = {
      {"12340", 1000, "12.34"}, {"12340", 1, "12340"}, {"", 1, "0"},          {"", 1000, "0"},
      {"abc", 10, "0"},         {"abc", 1, "abc"},     {"-550", 100, "-5.5"}, {"5", 3, "1.6666666"},
      {"1e3", 10, "100"},       {"12.5x", 10, "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScaledValue(c.value, c.rate), c.shown) << c.value << " / " << c.rate;
}

TEST(ResponseJSON, KeysInOrderWithoutLineEnd) {
  ResponseJSON r{2, "串口1 无法打开！电子秤没开 或 未连接 [重启com口] ", "0", false, "t"};
  EXPECT_EQ(r.Dump(),
            "{\"code\":2,\"message\":\"串口1 无法打开！电子秤没开 或 未连接 [重启com口] "
            "\",\"value\":\"0\","
            "\"stable\":false,\"unit\":\"t\"}");
  // A unit from config.ini that is no UTF-8 still gives a reply.
  ResponseJSON bad{0, "m", "1", true, "\xB6\xD6"};
  // Checks only that the key is there, not which text replaces the bytes.
  EXPECT_NE(bad.Dump().find("\"unit\":"), std::string::npos);
}
