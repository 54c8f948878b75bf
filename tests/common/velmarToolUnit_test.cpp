/*
 * Checks the small text helpers: random digit names, the millisecond clock and the test for
 * private addresses. Random results are checked by range and spread, since their values cannot be
 * known. The clock test changes the process's time zone, which ZoneGuard puts back afterwards.
 */
#include "common/velmarToolUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>

namespace velmar {
namespace {

TEST(RandomDigits, RangeFollowsTheClampedDigitCount) {
  struct Case {
    int n;
    long long low, high;
  } cases[] = {
      {-3, 100000, 1099999}, {0, 100000, 1099999},       {1, 100000, 1099999},        {2, 10, 109},
      {6, 100000, 1099999},  {9, 100000000, 1099999999}, {12, 100000000, 1099999999},
  };
  // The bounds are 10^(n-1) plus a number below 10^n: for n = 2, 10 + 0 to 10 + 99. Counts below 2
  // act as 6, and 12 acts as 9.
  for (const auto& c : cases) {
    for (int i = 0; i < 300; ++i) {
      const std::string s = RandomDigits(c.n);
      ASSERT_FALSE(s.empty());
      ASSERT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << s;
      const long long v = std::stoll(s);
      ASSERT_GE(v, c.low) << c.n;
      ASSERT_LE(v, c.high) << c.n;
    }
  }
  // n = 2 reaches both ends of its range: two-digit and three-digit names.
  bool two = false, three = false;
  // Only 100 to 109 have three digits, 10 of the 100 possible values, hence the generous number of
  // draws.
  for (int i = 0; i < 2000 && !(two && three); ++i) {
    const auto s = RandomDigits(2);
    (s.size() == 2 ? two : three) = true;
  }
  EXPECT_TRUE(two && three);
}

TEST(RandomDigits, QuickSuccessiveCallsDiffer) {
  // Pictures saved in the same instant must not get the same name.
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(RandomDigits(9));
  // A few chance repeats are tolerated.
  EXPECT_GT(seen.size(), 95u);
}

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    // A TZ that was not set before is removed, not left empty.
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

long long EpochMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(UnixMillis, LocalClockMinusEightHours) {
  struct Case {
    const char* tz;
    long long offsetMs;  // expected result minus the real epoch milliseconds
  } cases[] = {{"UTC0", -28800000LL}, {"CST-8", 0}, {"XYZ-2", -21600000LL}};
  // POSIX zone signs are reversed: "CST-8" is eight hours ahead of UTC, so the offset is 0.
  // "XYZ-2" gives 2 - 8 = -6 hours, or -21600000 ms.
  for (const auto& c : cases) {
    ZoneGuard zone(c.tz);
    const long long before = EpochMillis();
    const long long v = std::stoll(UnixMillis());
    const long long after = EpochMillis();
    EXPECT_GE(v, before + c.offsetMs) << c.tz;
    EXPECT_LE(v, after + c.offsetMs) << c.tz;
  }
}

TEST(IsPrivateAddress, Table) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"HTTP://192.168.1.5:22560/", true},
      {"https://172.40.0.1", true},  // every 172. address counts
      {"172.16.0.1", true},
      {"  10.0.0.8:8080/api ", true},
      {"http://127.0.0.1:44444", true},
      {"https://http://10.1.1.1", true},
      {"8.8.8.8", false},
      {"", false},
      {"   ", false},
      {"https://", false},
      {"localhost", false},
      {"192.169.1.1", false},
      {"http://1.10.0.1", false},
      {"ftp://10.0.0.1", false},
      {"http://www.example.com/10.0.0.1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsPrivateAddress(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace velmar
