/*
 * Feeds raw byte strings to getValue, once per layout number, and compares the reading, its stable
 * flag and what the parser writes out. StatusFrame and Bytes build the input, and RecordingSink
 * stands in for the real output so that console lines and traces can be compared as data. Later
 * tests pin down when a trace is written, push random reads through layouts 0 to 4, and check the
 * text helpers directly.
 */
#include <gtest/gtest.h>

#include <random>

#include "velmarComm/main_frames.h"

using namespace velmar;

namespace {

// Stores output in call order, so tests can check both what was written and that nothing was.
struct RecordingSink : FrameSink {
  std::vector<std::string> console;
  std::vector<std::vector<std::string>> traces;  // name, line1, line2, line3
  void Console(const std::string& line) override { console.push_back(line); }
  void Trace(const std::string& name, const std::string& l1, const std::string& l2,
             const std::string& l3) override {
    traces.push_back({name, l1, l2, l3});
  }
};

// Takes numbers because frames may hold a zero byte, which would end a string built from a plain
// literal.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// STX, status A/B/C, six weight digits, six tare digits, CR, check byte.
std::string StatusFrame(const std::string& digits, int statusB) {
  // Six characters in digits give 18 bytes with the CR at offset 16; another length would move the
  // CR. Status B of 0x28 differs from 0x20 in bit 0x08, and the cases expect that bit to make a
  // reading unstable.
  return Bytes({0x02, 0x20, statusB, 0x20}) + digits + "000000\r" + "K";
}

struct Case {
  const char* name;
  int flag;
  std::string bytes;
  std::string value;  // empty: no reading
  // Compared only when value is not empty.
  bool stable;
  const char* console = nullptr;  // a console line that must begin so
};

}  // namespace

// In layout 0 the character after the sign and six digits is the decimal count: "+0012342" is
// 001234 with 2 decimals, so 12.34. A count of 7 scales like 4 and gives 0.1234. At least one byte
// must follow this field, otherwise there is no reading.
TEST(getValue, ReadsEveryLayout) {
  const std::string f20 = StatusFrame("012340", 0x20);
  // The value is the byte at offset 5, here 0x05. The byte before it is ignored, so FF 0F reads as
  // 15, and a five-byte read ends too early to hold a value.
  const std::string curtain = Bytes({0x01, 0x06, 0x01, 0xF4, 0x00, 0x05, 0x49, 0xC7});
  // In layout 1 the seven characters after "=" are reversed and the eighth may be a minus:
  // "=00.0210-X" gives "0120.00", then -120. A ninth must follow, so "=00.02100" alone yields
  // nothing. The console rows show the reversed text, which is why "ab.cdef" is reported as
  // "fedc.ba".
  const Case cases[] = {
      // sign, six digits, decimal count
      {"flag0 two decimals", 0, "+0012342\r", "12.34", true},
      {"flag0 negative no decimals", 0, "-0012340\r", "-1234", true},
      {"flag0 blanks removed", 0, " + 001 2342 \r\n", "12.34", true},
      {"flag0 stream from first sign", 0, "342\r\n+0012342\r\n+0012342\r\n", "12.34", true},
      {"flag0 count 7 scales like 4", 0, "+0012347\r", "0.1234", true},
      {"flag0 count 3", 0, "+0012343\r", "1.234", true},
      {"flag0 minus too close to end falls back to plus", 0, "+0012342\r\n-", "12.34", true},
      {"flag0 nothing follows the field", 0, "+0012342", "", false},
      {"flag0 no sign", 0, "00123420000", "", false},
      {"flag0 bad decimal count", 0, "+001234x\r", "", false, "小数点位数 转换错误: x"},
      {"flag0 bad digits", 0, "+00a2342\r", "", false, "数量 转换错误: +00a234"},
      // one sign only: a second one is no number, not a sign of the digits
      {"flag0 doubled minus", 0, "--0012342\r", "", false, "数量 转换错误: --00123"},
      {"flag0 plus then minus", 0, "+-0012342", "", false, "数量 转换错误: +-00123"},
      // reversed digits after "="
      {"flag1 reversed", 1, "=00.02100X", "120", true},
      {"flag1 negative", 1, "=00.0210-X", "-120", true},
      {"flag1 stream", 1, "=00.02100=00.02100=00.0210", "120", true},
      {"flag1 no equals sign reads from the start", 1, "00.02100X", "120", true},
      {"flag1 eight characters only", 1, "=00.02100", "", false},
      {"flag1 no weight in nan(...)", 1, "=)ba(nan0X", "", false, "数量 转换错误: nan(ab)"},
      {"flag1 too small for a float reads as 0", 1, "=99-e100XY", "0", true},
      {"flag1 too big for a float", 1, "=93e1000XY", "", false, "数量 转换错误: 0001e39"},
      {"flag1 too big even for a long double", 1, "=03032E23X", "", false,
       "数量 转换错误: 2E23030"},
      {"flag1 not a number", 1, "=ab.cdef0X", "", false, "数量 转换错误: fedc.ba"},
      // status frame at the start of the read
      {"flag2 stable", 2, f20, "12340", true},
      {"flag2 in motion", 2, StatusFrame("012340", 0x28), "12340", false},
      {"flag2 digits with blanks", 2, StatusFrame("  1234", 0x20), "1234", true},
      {"flag2 seventeen bytes suffice", 2, f20.substr(0, 17), "12340", true},
      {"flag2 two frames take the first", 2, f20 + StatusFrame("000777", 0x20), "12340", true},
      {"flag2 read starts after the STX", 2, f20.substr(1) + f20, "", false},
      {"flag2 no CR", 2, Bytes({0x02, 0x20, 0x20, 0x20}) + "012340000000XK", "", false},
      {"flag2 blank digits", 2, StatusFrame("      ", 0x20), "", false},
      {"flag2 bad digits", 2, StatusFrame("01a340", 0x20), "", false, "数量 转换错误: 01a340"},
      {"flag2 signed digits", 2, StatusFrame("-01234", 0x20), "-1234", true},
      {"flag2 plus then minus", 2, StatusFrame("+-1234", 0x20), "", false, "数量 转换错误: +-1234"},
      {"flag2 doubled minus", 2, StatusFrame("--1234", 0x20), "", false, "数量 转换错误: --1234"},
      {"flag4 doubled sign", 4, StatusFrame("-+1234", 0x20), "", false, "数量 转换错误: -+1234"},
      // the same frame from the last STX
      {"flag4 one frame", 4, StatusFrame("012340", 0x28), "12340", false},
      {"flag4 takes the second of two", 4, f20 + StatusFrame("000777", 0x20), "777", true},
      {"flag4 garbage before", 4, "\xFF\x10noise" + f20, "12340", true},
      {"flag4 last STX too close to the end", 4, f20 + f20.substr(0, 10), "", false,
       "输入参数: 02 20"},
      {"flag4 too short", 4, f20.substr(0, 16), "", false, "输入参数:"},
      // light-curtain reply
      {"flag3 code", 3, curtain, "5", true},
      {"flag3 value high byte ignored", 3, Bytes({0x01, 0x06, 0x01, 0xF4, 0xFF, 0x0F}), "15", true},
      {"flag3 five bytes", 3, curtain.substr(0, 5), "", false},
      {"flag3 frame at byte 1", 3, std::string(1, '\0') + curtain, "", false},
      {"flag3 other register", 3, Bytes({0x01, 0x06, 0x01, 0xF5, 0x00, 0x05}), "", false},
      // unknown layouts
      {"flag5", 5, "+0012342\r", "", false},
      {"flag-1", -1, "+0012342\r", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sink for each case keeps a console line of an earlier case from satisfying this one.
    RecordingSink sink;
    CommData d = getValue(c.bytes, c.flag, sink);
    EXPECT_EQ(d.CommValue, c.value);
    if (!c.value.empty()) {
      EXPECT_EQ(d.CommStable, c.stable);
    }
    if (c.console) {
      bool found = false;
      // Looks for the prefix in any line, since a read may print other lines as well.
      for (const auto& l : sink.console) found = found || l.rfind(c.console, 0) == 0;
      EXPECT_TRUE(found) << "console: " << testing::PrintToString(sink.console);
    }
    EXPECT_EQ(d.CommOpenStatus, 0);  // nothing but the two reading fields
  }
}

TEST(getValue, StatusFrameLayoutsTraceEveryParsedRead) {
  const std::string f = StatusFrame("012340", 0x28);
  {
    RecordingSink sink;
    getValue(f, 2, sink);
    // ASSERT rather than EXPECT, because the next lines index traces[0] and would read past an
    // empty vector.
    ASSERT_EQ(sink.traces.size(), 1u);
    EXPECT_EQ(sink.traces[0][0], "ComFlag2");
    EXPECT_EQ(sink.traces[0][1], "输入参数:" + f + " 数值:12340");
    EXPECT_EQ(sink.traces[0][2], "传入数据:" + show16String(f));
    EXPECT_EQ(sink.traces[0][3], "");
  }
  {
    // No reading, still traced - but a conversion failure is not.
    RecordingSink sink;
    // Without its STX the read holds no frame at its start, so the trace ends in an empty value.
    getValue(f.substr(1), 2, sink);
    ASSERT_EQ(sink.traces.size(), 1u);
    EXPECT_EQ(sink.traces[0][1], "输入参数:" + f.substr(1) + " 数值:");
    RecordingSink bad;
    getValue(StatusFrame("01a340", 0x20), 2, bad);
    EXPECT_TRUE(bad.traces.empty());
  }
  {
    RecordingSink sink;
    // Layout 4 searches for the last STX, so the two leading bytes do not matter to the reading.
    // The trace shows the whole read with them, while the console line shows the frame alone.
    const std::string two = "xx" + f;
    getValue(two, 4, sink);
    ASSERT_EQ(sink.traces.size(), 1u);
    EXPECT_EQ(sink.traces[0][0], "ComFlag4");
    EXPECT_EQ(sink.traces[0][1], "输入参数:" + two + " 数值:12340");
    EXPECT_EQ(sink.traces[0][2], "传入数据:" + show16String(two));
    // The status byte appears in hexadecimal and decimal: 0x28 is 40.
    EXPECT_EQ(sink.console, (std::vector<std::string>{"传入数据: " + f, "状态字B3: #28 40"}));
  }
  {
    RecordingSink sink;
    getValue("+0012342\r", 0, sink);
    // One sink serves both calls, as neither layout 0 nor layout 3 may write anything for a good
    // read.
    getValue(Bytes({0x01, 0x06, 0x01, 0xF4, 0x00, 0x05}), 3, sink);
    EXPECT_TRUE(sink.traces.empty());
    EXPECT_TRUE(sink.console.empty());
  }
}

TEST(getValue, SurvivesArbitraryReads) {
  // The fixed seed gives the same reads on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // Markers and digits of the layouts, so that reads get past the first checks more often than
  // pure noise would. The last piece is a three-byte UTF-8 character cut after two bytes.
  const std::string pieces[] = {
      "\x02", "\r", "+", "-", "=", ".", " ", "0", "9", "\x01\x06\x01\xF4", "\xE9\x87"};
  for (int i = 0; i < 3000; ++i) {
    std::string read;
    // Aims at 0 to 1024 bytes; as a piece has up to four, a read can end up to three bytes longer.
    const size_t len = rng() % 1025;
    while (read.size() < len)
      read += (rng() % 3) ? pieces[rng() % std::size(pieces)]
                          : std::string(1, static_cast<char>(rng()));
    for (int flag = 0; flag <= 4; ++flag) {
      RecordingSink sink;
      CommData d = getValue(read, flag, sink);
      // Other results are not compared: the test is that no read throws or crashes. Layout 3 takes
      // its value from a single byte, hence at most 255, and stoi would throw on text that is no
      // number.
      if (flag == 3 && !d.CommValue.empty()) {
        EXPECT_LE(std::stoi(d.CommValue), 255);
      }
    }
  }
}

TEST(FrameHelpers, TextForms) {
  EXPECT_EQ(reverseString("0120.00"), "00.0210");
  // Reversal goes by character, not by byte, so the three-byte characters come out whole.
  EXPECT_EQ(reverseString("重量ab"), "ba量重");
  EXPECT_EQ(reverseString(""), "");
  EXPECT_EQ(show16String(std::string("\x02+0", 3)), "02 2B 30 ");
  EXPECT_EQ(show16String(""), "");
  EXPECT_EQ(get18String(std::string(16, 'a')), "");
  EXPECT_EQ(get18String(std::string(20, 'a')), "");
  // Returns everything from the last STX to the end, here eight bytes, despite the 18 in the name.
  // Sixteen bytes are too few and give an empty string. The expected literal is split because \x
  // would also take the letters b to f as hex digits.
  EXPECT_EQ(get18String(std::string(10, 'a') + "\x02" + "bcdefgh"),
            "\x02"
            "bcdefgh");
  EXPECT_EQ(get18String("\x02" + std::string(16, 'a') + "\x02z"), "\x02z");
  EXPECT_EQ(FloatText(120), "120");
  EXPECT_EQ(FloatText(12.34), "12.34");
  EXPECT_EQ(FloatText(-5.6), "-5.6");
  EXPECT_EQ(FloatText(0.1234), "0.1234");
  EXPECT_EQ(FloatText(12340.0 / 1000), "12.34");
  EXPECT_EQ(FloatText(99999900), "99999900");
  EXPECT_EQ(FloatText(0), "0");
  EXPECT_EQ(FloatText(-0.0001), "-0.0001");
  // Small and large values are written out in full digits, never with an exponent.
  EXPECT_EQ(FloatText(1e-7), "0.0000001");
}
