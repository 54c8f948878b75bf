/*
 * Checks the conversion between decimal text and double in both directions. Two tables hold the
 * cases, and two helpers run them, first in the default locale and then under one that writes a
 * decimal comma. Running the same tables twice shows that the results do not depend on the process
 * locale.
 */
#include "common/DecimalText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "tests/support/CommaLocale.h"

namespace velmar::test {
namespace {

// An empty value means the text must be refused.
struct ParseCase {
  std::string text;
  std::optional<double> value;
};

const ParseCase kParseCases[] = {
    {"0", 0.0},
    {"12345", 12345.0},
    {"2.675", 2.675},
    {"0.00005", 0.00005},
    {"-30.5", -30.5},
    {"+7", 7.0},
    {".5", 0.5},
    {"5.", 5.0},
    {"-0", 0.0},
    {"179769313486231570" + std::string(291, '0'), 1.7976931348623157e308},
    // Beyond the double range: no number rather than infinity.
    {"1" + std::string(309, '0'), std::nullopt},
    {"-1" + std::string(309, '0'), std::nullopt},
    {"--1", std::nullopt},
    {"+-1", std::nullopt},
    {"-+1", std::nullopt},
    {"1e5", std::nullopt},
    {"0x10", std::nullopt},
    {"nan", std::nullopt},
    {"inf", std::nullopt},
    {"-infinity", std::nullopt},
    {"12,5", std::nullopt},
    {"1.2.3", std::nullopt},
    {"", std::nullopt},
    {"-", std::nullopt},
    {".", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"1-", std::nullopt},
};

// The where label tells in a failure message which locale the run used.
void ExpectParses(const char* where) {
  for (const auto& c : kParseCases) {
    const auto got = ParseDecimal(c.text);
    // Has to be an ASSERT: it leaves the function before an empty result is dereferenced below.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << where << " \"" << c.text << "\"";
    if (c.value) {
      // Compares exactly, so parsing must give the nearest double. As -0.0 equals 0.0, the sign of
      // zero is not checked.
      EXPECT_EQ(*got, *c.value) << where << " \"" << c.text << "\"";
    }
  }
}

TEST(DecimalTextTest, ReadsPlainDecimalNotationOnly) {
  ExpectParses("C locale");
  EXPECT_EQ(DecimalOr("abc"), 0.0);
  EXPECT_EQ(DecimalOr("abc", 0.2), 0.2);
  EXPECT_EQ(DecimalOr("0.8", 0.2), 0.8);
}

struct FormatCase {
  double value;
  int decimals;
  const char* text;
};

// Trailing zeros are dropped, an exponent is never written, and values that are not finite give
// "0".
const FormatCase kFormatCases[] = {
    // Half up on the decimal text, not on the binary value just below it.
    {2.675, 2, "2.68"},
    {1.005, 2, "1.01"},
    {0.00005, 4, "0.0001"},
    {1.00005, 4, "1.0001"},
    {-2.675, 2, "-2.68"},
    {0.00004, 4, "0"},
    {-0.00004, 4, "0"},
    {-0.0, 4, "0"},
    // Carry through nines into a new leading digit.
    {9.99995, 4, "10"},
    {-999.99996, 4, "-1000"},
    {12345, 4, "12345"},
    {12.345, 7, "12.345"},
    {12.3, 4, "12.3"},
    {0.1 + 0.2, 4, "0.3"},
    {1234.56789, 0, "1235"},
    {2.5, 0, "3"},
    {1e21, 4, "1000000000000000000000"},
    {1.5e-300, 4, "0"},
    {std::numeric_limits<double>::quiet_NaN(), 4, "0"},
    {std::numeric_limits<double>::infinity(), 4, "0"},
};

void ExpectFormats(const char* where) {
  for (const auto& c : kFormatCases)
    EXPECT_EQ(FormatDecimal(c.value, c.decimals), c.text)
        << where << " " << c.value << " to " << c.decimals;
}

TEST(DecimalTextTest, FormatsAtMostNDecimalsRoundingHalfUp) {
  ExpectFormats("C locale");
  const std::string max = FormatDecimal(std::numeric_limits<double>::max(), 4);
  // The largest double is about 1.8e308, so it has 309 digits before the point and no decimals.
  // Reading it back must give the same value.
  EXPECT_EQ(max.size(), 309u);
  EXPECT_EQ(ParseDecimal(max), std::numeric_limits<double>::max());
}

TEST(DecimalTextTest, CommaLocaleChangesNothing) {
  CommaDecimalLocale comma;
  ASSERT_TRUE(comma.active()) << "localedef could not build a comma-decimal locale";
  // The C library now writes a comma, which is what the unit must not follow.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  // Proves that the locale is really in force; otherwise the two runs below would pass without
  // testing anything.
  ASSERT_STREQ(buf, "1,5");
  ExpectParses("comma locale");
  ExpectFormats("comma locale");
}

}  // namespace
}  // namespace velmar::test
