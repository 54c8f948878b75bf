/*
 * Compares the check code, the speak and show frames, the voice clip lookups and the GBK
 * conversion with expected values written out by hand. Each expected frame is assembled byte by
 * byte with B and closed with ReferenceCrc, which shares no table with the code under test, so a
 * wrong table entry cannot cancel itself out. The frame tests rest on the GBK conversion too,
 * because lengths and texts in a frame count GBK bytes, not UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiosk/devices/ICESDK.h"
#include "kiosk/devices/ICESDKGbk.h"
#include "kiosk/devices/UnitCRC16.h"
#include "kiosk/devices/UnitCarnoCameraFrames.h"

namespace velmar {
namespace {

// Appends one byte at a time so that zero bytes, which would end a C string, stay in the result.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Bit by bit, straight from the definition, to check the table-driven code.
std::string ReferenceCrc(const std::string& data) {
  unsigned crc = 0xFFFF;
  // Read as unsigned, since a negative char would set the upper bits of crc.
  for (unsigned char c : data) {
    crc ^= c;
    // The lowest bit leaves first. For '1' (0x31) the value starts as 0xFFFF ^ 0x31 = 0xFFCE; its
    // low bit is 0, giving 0x7FE7, whose low bit is 1, giving 0x3FF3 ^ 0xA001 = 0x9FF2.
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return B({static_cast<int>(crc & 0xFF), static_cast<int>(crc >> 8)});
}

TEST(Crc16Modbus, CheckValueAndByteOrder) {
  EXPECT_EQ(Crc16Modbus("123456789"), 0x4B37);
  EXPECT_EQ(Crc16ModbusBytes("123456789"), B({0x37, 0x4B}));
  EXPECT_EQ(Crc16Modbus(""), 0xFFFF);
  // Takes in the bytes from 0x80 up, which are negative where char is signed and would upset a
  // table index.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(Crc16ModbusBytes(all), ReferenceCrc(all));
}

TEST(DisplayFrames, SpeakFrame) {
  const std::string head = B({0x00, 0x64, 0xFF, 0xFF, 0x30, 0x02, 0x01, 0x41});
  EXPECT_EQ(BuildSpeakFrame("A", 1), head + ReferenceCrc(head));

  struct Case {
    int given;
    int sent;
  };
  // Options 0 to 2 are sent as given; anything else becomes 1. Byte 6 is the option, right after
  // the length.
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{5, 1}, Case{-1, 1}, Case{3, 1}}) {
    const auto f = BuildSpeakFrame("A", c.given);
    ASSERT_TRUE(f);
    EXPECT_EQ(static_cast<unsigned char>((*f)[6]), c.sent) << "option " << c.given;
  }

  // Length and text count GBK bytes: a Chinese character is two.
  const std::string gbk = B({0xC3, 0xF6}) + "A12345";
  // Length 9 is the option byte, two bytes for the Chinese character and six for A12345.
  const std::string plate = B({0x00, 0x64, 0xFF, 0xFF, 0x30, 0x09, 0x01}) + gbk;
  EXPECT_EQ(BuildSpeakFrame("闽A12345", 1), plate + ReferenceCrc(plate));
}

TEST(DisplayFrames, ShowFrame) {
  const std::string fixed = B({0x15, 0x01, 0x00, 0x3C, 0x15, 0x01, 0x03, 0x00, 0xFF, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00});
  const std::string empty = B({0x00, 0x64, 0xFF, 0xFF, 0x62, 0x13, 0x02}) + fixed + B({0x00, 0x00});
  EXPECT_EQ(BuildShowFrame("", 2), empty + ReferenceCrc(empty));

  // The length covers the line byte, the 16 fixed bytes, two bytes for the text length and the
  // text: 1 + 16 + 2 + 10 = 29.
  const std::string date =
      B({0x00, 0x64, 0xFF, 0xFF, 0x62, 10 + 19, 0x00}) + fixed + B({10, 0x00}) + "2026-12-16";
  EXPECT_EQ(BuildDisplayFrame("2026-12-16", 'b', 0), date + ReferenceCrc(date));
}

TEST(DisplayFrames, CommandsAndLengthLimits) {
  EXPECT_FALSE(BuildDisplayFrame("A", 'x', 1));
  // The command character is itself the command byte: '0' is 0x30 and 'b' is 0x62.
  EXPECT_EQ(BuildDisplayFrame("A", '0', 1), BuildSpeakFrame("A", 1));

  // The length byte is one byte: the longest texts still fit, one more does not.
  EXPECT_TRUE(BuildSpeakFrame(std::string(254, 'a'), 1));
  // 255 text bytes and the option byte make 256. A show frame has 19 bytes besides its text, so
  // 236 is its limit.
  EXPECT_FALSE(BuildSpeakFrame(std::string(255, 'a'), 1));
  EXPECT_TRUE(BuildShowFrame(std::string(236, 'a'), 0));
  EXPECT_FALSE(BuildShowFrame(std::string(237, 'a'), 0));
  // 118 Chinese characters are 236 GBK bytes but 354 UTF-8 bytes.
  std::string wide;
  for (int i = 0; i < 118; ++i) wide += "磅";
  EXPECT_TRUE(BuildShowFrame(wide, 0));
  EXPECT_FALSE(BuildShowFrame(wide + "a", 0));
  EXPECT_FALSE(BuildShowFrame("a", 256));
}

TEST(VoiceClips, TableLookups) {
  struct Case {
    const char* text;
    const char* index;
  };
  const Case cases[] = {
      {"0", "0"},
      {"9", "9"},
      {"十", "10"},
      {"有卡请刷卡, 无卡请取卡", "20"},
      {"已进场", "32"},
      {"已出场", "33"},
      {"call in", "36"},
      {"CALL OUT", "37"},
      {"A", "76"},
      {"H", "83"},
      {"J", "84"},
      {"Z", "100"},
      {"z", "100"},
      {"澳", "101"},
      {"闽", "121"},
      {"浙", "137"},
      {"此卡可用日期", "145"},
      {"I", " "},
      {"已入场", " "},
      {"", " "},
      {"已出", " "},
  };
  for (const auto& c : cases) EXPECT_EQ(VoiceIndexOf(c.text), c.index) << c.text;
  EXPECT_EQ(VoiceClipText(145), "此卡可用日期");
  EXPECT_EQ(VoiceClipText(146), "");
}

TEST(VoiceClips, ClipListWalksCharacters) {
  struct Case {
    const char* text;
    const char* clips;
  };
  // A character without a clip keeps its place as a space between commas, as the i in the second
  // case does.
  const Case cases[] = {
      {"闽A12345", "121,76,1,2,3,4,5"},
      {"粤b0i9", "134,77,0, ,9"},
      {"川A·F", "102,76, ,81"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToVoiceIndexes(c.text), c.clips) << c.text;
}

TEST(GbkText, ConversionAndCutting) {
  EXPECT_EQ(Utf8ToGbk("闽A"), B({0xC3, 0xF6, 'A'}));
  EXPECT_EQ(GbkToUtf8(B({0xC3, 0xF6, 'A'})), "闽A");
  EXPECT_EQ(GbkLength("闽A12345"), 8u);
  // A character GBK cannot hold travels as "?".
  EXPECT_EQ(Utf8ToGbk("A😀B"), "A?B");
  EXPECT_EQ(CutToGbkBytes("闽A12345", 1), "");
  EXPECT_EQ(CutToGbkBytes("闽A12345", 3), "闽A");
  // 闽 would need bytes 2 and 3, so the cut falls before it, and the B behind it is not pulled
  // forward.
  EXPECT_EQ(CutToGbkBytes("A闽B", 2), "A");
}

}  // namespace
}  // namespace velmar
