/*
 * Parses INI text held in memory and checks three things in turn: which texts are refused, how
 * keys resolve to strings, integers and booleans, and how LoadPorts turns a parsed file into port
 * records. Apart from the refusal test, the texts go through Must, so a refused text shows up as a
 * test failure with the parser's message. Expected results sit in tables whose rows carry a trace
 * label, and the object under test is rebuilt or copied wherever an earlier lookup could affect a
 * later one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "velmarComm/main_config.h"

using namespace velmar;

namespace {

// A refusal is a non-fatal failure, after which the test goes on with an empty configuration.
// value_or evaluates its argument even when f holds a value, so empty text is parsed on each call
// and must itself be accepted.
ConfigFile Must(const std::string& text) {
  std::string err;
  auto f = ConfigFile::Parse(text, err);
  EXPECT_TRUE(f.has_value()) << err;
  return f.value_or(*ConfigFile::Parse("", err));
}

}  // namespace

TEST(ConfigFile, RefusesUnreadableFiles) {
  // The last two rows show that an indented line needs a key line directly above it: neither a
  // section header nor an empty line can be continued.
  const char* bad[] = {
      "\xEF\xBB\xBF[COM]\nCommPort=COM1\n",  // byte-order mark
      "[COM]\njust words\n",
      "[COM\nCommPort=COM1\n",
      "=value\n",
      "[COM]\n  indented with nothing to continue\n",
      "[COM]\nCommPort=COM1\n\n  continuation after an empty line\n",
  };
  for (const char* text : bad) {
    // Declared inside the loop so that a message from one row cannot satisfy the check of the
    // next.
    std::string err;
    EXPECT_FALSE(ConfigFile::Parse(text, err).has_value()) << text;
    EXPECT_FALSE(err.empty());
  }
}

TEST(ConfigFile, Syntax) {
  ::setenv("VELMAR_TEST_UNIT", "Kg", 1);
  ConfigFile f = Must(
      "; comment\n"
      "# comment\n"
      "Rate = 9600\n"  // before any section: DEFAULT
      "[COM]\r\n"
      "CommPort = COM1   ; inline comment\r\n"
      "CommUnit: t\t# tab comment\n"
      "Semi=a;b#c\n"  // no blank before: kept
      "Long=first\n"
      "   second\n"
      "\tthird\n"
      "commport=lower\n"
      "Ref=%(CommPort)s/%(Rate)s\n"
      "Env=${VELMAR_TEST_UNIT}\n"
      "Loop=%(Loop)s\n"
      "Unknown=%(nowhere)s!\n"
      "Empty=\n"
      "[ OTHER ]\n"
      "x=1\n");
  struct Case {
    const char* section;
    const char* key;
    // nullopt means no usable value, which differs from the Empty row, where the key exists and
    // holds an empty string.
    std::optional<std::string> value;
  } cases[] = {
      {"COM", "CommPort", "COM1"},
      {"COM", "commport", "lower"},  // keys are case-sensitive
      {"COM", "CommUnit", "t"},
      {"COM", "Semi", "a;b#c"},
      {"COM", "Long", "first\nsecond\nthird"},
      {"COM", "Rate", "9600"},  // falls back to DEFAULT
      {"COM", "Ref", "COM1/9600"},
      {"COM", "Env", "Kg"},
      {"COM", "Loop", std::nullopt},  // endless references: an error
      {"COM", "Unknown", "%(nowhere)s!"},
      {"COM", "Empty", ""},
      {"COM", "Missing", std::nullopt},
      {"OTHER", "x", "1"},
      {"OTHER", "Rate", "9600"},
      {"Nowhere", "Rate", "9600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(f.Value(c.section, c.key), c.value);
  }
  EXPECT_TRUE(f.HasSection("DEFAULT"));
  EXPECT_TRUE(f.HasSection("OTHER"));
  // Value still answers for an absent section from DEFAULT, as the Nowhere row shows, so a lookup
  // that succeeds does not prove that the section exists.
  EXPECT_FALSE(f.HasSection("COM2"));
  EXPECT_TRUE(f.HasKey("COM", "Rate"));
}

// A value that references a long one again and again would take hundreds of
// megabytes to expand: refused by name, like one with endless references.
TEST(ConfigFile, ValuesThatExpandPastTheirBoundAreRefusedByName) {
  std::string many;
  // 200 references stay within the permitted count, so Many has to fail on its length and not on
  // the number of references.
  for (int i = 0; i < 200; ++i) many += "%(Long)s";
  ConfigFile f =
      Must("[COM]\nLong=" + std::string(40 * 1024, 'x') + "\nUnit=t\nSmall=%(Unit)s\nMany=" + many +
           "\nHuge=" + std::string(65 * 1024, 'y') + "\nLoop=%(Loop)s\n");
  EXPECT_EQ(f.Value("COM", "Small"), "t");
  EXPECT_EQ(f.Value("COM", "Long"), std::string(40 * 1024, 'x'));
  // Checked before the failing lookups: successful ones, even of a 40 KiB value, leave no problem
  // behind.
  EXPECT_EQ(f.Problem(), "");
  struct Case {
    const char* key;
    const char* why;
  } cases[] = {
      {"Many", "value longer than"},
      {"Huge", "value longer than"},
      {"Loop", "more than 200 references"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Each row reads from its own copy, so a problem recorded for one key cannot be taken for that
    // of the next.
    ConfigFile g = f;
    EXPECT_EQ(g.Value("COM", c.key), std::nullopt);
    // rfind with position 0 can match only at the start, which makes this a prefix test, for
    // example for "[COM] Many: value longer than".
    EXPECT_EQ(g.Problem().rfind(std::string("[COM] ") + c.key + ": " + c.why, 0), 0u)
        << g.Problem();
  }
}

TEST(ConfigFile, IntegersAndBooleans) {
  ConfigFile f = Must(
      "[S]\ni1=+12\ni2=-3\ni3=1.5\ni4=abc\ni5=99999999999\ni6=--1000\ni7=+-1000\ni8=-+1\ni9=-"
      "2147483648\n"
      "b1=t\nb2=YES\nb3=On\nb4=1\nb5=off\nb6=maybe\nb7=TRUE\n");
  EXPECT_EQ(f.Int("S", "i1"), 12);
  EXPECT_EQ(f.Int("S", "i2"), -3);
  // The whole text must be an integer that fits: 1.5 is not cut to 1, and 99999999999 is not
  // clamped but gives 0, the same as a missing key.
  EXPECT_EQ(f.Int("S", "i3"), 0);
  EXPECT_EQ(f.Int("S", "i4"), 0);
  EXPECT_EQ(f.Int("S", "i5"), 0);
  for (const char* k : {"i6", "i7", "i8"}) EXPECT_EQ(f.Int("S", k), 0) << k;  // one sign only
  // The magnitude 2147483648 does not fit an int, so parsing the digits first and negating
  // afterwards would lose this value.
  EXPECT_EQ(f.Int("S", "i9"), std::numeric_limits<int>::min());
  EXPECT_EQ(f.Int("S", "none"), 0);
  for (const char* k : {"b1", "b2", "b3", "b4", "b7"}) EXPECT_TRUE(f.Bool("S", k)) << k;
  for (const char* k : {"b5", "b6", "none"}) EXPECT_FALSE(f.Bool("S", k)) << k;
}

TEST(LoadPorts, FillsTheThreeRecords) {
  struct Expect {
    std::string port;
    int rate, parity, bytes, stop, readByte, unitRate, flag;
    std::string unit;
    bool log;
  };
  struct Case {
    const char* name;
    const char* ini;
    // Records count from 0: index 1 is filled from [COM2] or the keys ending in 2 under [COM],
    // index 2 from [COM3].
    int index;
    // Fallbacks depend on where a port is described. Without [COM], DEFAULT supplies port and
    // rate, but its CommByteSize=7 is ignored and 8 stands; with [COM] the 7 is used. A port's own
    // section gets 0 for absent sizes, while a UnitRate of 0 or -4 becomes 1 so that it can serve
    // as a divisor.
    Expect e;
  } cases[] = {
      {"no COM section: DEFAULT names the port, the rest defaults",
       "CommPort=COM1\nCommRate=9600\nCommByteSize=7\n",
       0,
       {"COM1", 9600, 0, 8, 1, 128, 1, 0, "", false}},
      {"COM section: keys from COM or DEFAULT",
       "CommByteSize=7\n[COM]\nCommPort=ttyUSB0\nCommRate=4800\nCommParity=even\ncommStopBits=2\n"
       "CommReadByte=18\nCommUnit=Kg\nUnitRate=1000\nCommFlag=2\nLogDebug=yes\n",
       0,
       {"ttyUSB0", 4800, 2, 7, 2, 18, 1000, 2, "Kg", true}},
      {"odd parity", "[COM]\nCommParity=odd\n", 0, {"", 0, 1, 8, 1, 128, 1, 0, "", false}},
      {"upper-case E is no parity",
       "[COM]\nCommParity=E\n",
       0,
       {"", 0, 0, 8, 1, 128, 1, 0, "", false}},
      {"divisor 0 becomes 1", "[COM]\nUnitRate=0\n", 0, {"", 0, 0, 8, 1, 128, 1, 0, "", false}},
      {"CommStopBits with a capital is another key",
       "[COM]\nCommStopBits=2\n",
       0,
       {"", 0, 0, 8, 1, 128, 1, 0, "", false}},
      {"port 2 from COM keys",
       "[COM]\nCommPort2=COM2\nCommRate2=9600\nCommUnit2=t\nCommFlag2=4\nCommByteSize=7\n",
       1,
       {"COM2", 9600, 0, 8, 1, 128, 1, 4, "t", false}},
      {"port 2 section has no defaults",
       "[COM2]\nCommPort=COM5\nCommRate=9600\nUnitRate=-4\n",
       1,
       {"COM5", 9600, 0, 0, 0, 0, 1, 0, "", false}},
      {"port 3 section",
       "[COM3]\nCommPort=COM6\nCommRate=2400\nCommParity=o\nCommByteSize=8\nCommFlag=3\n",
       2,
       {"COM6", 2400, 1, 8, 0, 0, 1, 3, "", false}},
      {"no COM3 section: not configured whatever DEFAULT says",
       "CommPort=COM1\nCommRate=9600\n",
       2,
       {"", 0, 0, 0, 0, 0, 1, 0, "", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommData d = LoadPorts(Must(c.ini))[c.index];
    EXPECT_EQ(d.CommPort, c.e.port);
    EXPECT_EQ(d.CommRate, c.e.rate);
    EXPECT_EQ(d.CommParity, c.e.parity);
    EXPECT_EQ(d.CommByteSize, c.e.bytes);
    EXPECT_EQ(d.CommStopBits, c.e.stop);
    EXPECT_EQ(d.CommReadByte, c.e.readByte);
    EXPECT_EQ(d.UnitRate, c.e.unitRate);
    EXPECT_EQ(d.CommFlag, c.e.flag);
    EXPECT_EQ(d.CommUnit, c.e.unit);
    EXPECT_EQ(d.LogDebug, c.e.log);
  }
}
