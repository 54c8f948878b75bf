// The rules behind the operator dialogs, without a display.
#include <gtest/gtest.h>

#include <string>

#include "common/velmarToolUnit_crypto.h"
#include "kiosk/forms/UFrmCarKeyboard_Rules.h"
#include "kiosk/forms/UFrmNFC_Card.h"
#include "kiosk/forms/UFrmPasswordUpdate_Rules.h"

namespace velmar {
namespace {

TEST(PlateRule, AcceptsProvinceLetterAndFiveOrSixSingleBytes) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"闽A12345", true},     // 8 GBK bytes
      {"闽AD12345", true},    // 9
      {" 闽a12345 ", true},   // trimmed and upper-cased before the test
      {"使A1234X", true},     // special characters count as the lead
      {"闽112345", false},    // third byte is not a letter
      {"闽A1234", false},     // 7 bytes
      {"闽A123456X", false},  // 10 bytes
      {"闽A1234粤", false},   // a double-byte character after the letter
      {"A1234567", false},    // no province character
      {"AA123456", false},
      {"\xF0\x9F\x98\x80"
       "A12345",
       false},  // not in GBK: one "?" byte
      // A character GBK cannot hold, or broken UTF-8, is no plate even where
      // it would stand as one "?" byte among the digits.
      {"闽A1234\xF0\x9F\x98\x80", false},
      {"闽A1234\xE4", false},
      {"闽A1234\xE4\xB8", false},
      {"闽A123\x80"
       "5",
       false},
      {"闽A1234?", true},  // a real "?" still passes the byte rule
      {"闽粤12345", false},
      {"", false},
      {"   ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidPlate(c.text), c.valid) << c.text;
}

TEST(PlateRule, KeysEditTheTextCharacterByCharacter) {
  struct Case {
    const char* text;
    const char* key;
    const char* after;
  } cases[] = {
      {"闽A12345", "粤", "粤A12345"},  // replaces the province
      {"A12345", "粤", "粤A12345"},    // or goes in front
      {"", "港", "港"},
      {"闽A1", "o", "闽A1O"},  // the lower-case keys type capitals
      {"闽A1", "i", "闽A1I"},
      {" 闽A1 ", "2", "闽A12"},  // the text is trimmed first
      {"闽", "退格", ""},        // a whole Chinese character goes at once
      {"A闽", "退格", "A"},
      {"闽A", "退格", "闽"},
      {"", "退格", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ApplyPlateKey(c.text, c.key), c.after) << c.text << " + " << c.key;
}

TEST(PlateRule, ConfirmRefusesBlankAlwaysAndNonPlatesOnlyWithTheRule) {
  EXPECT_EQ(PlateRefusal("  ", true), "不能为空");
  EXPECT_EQ(PlateRefusal("", false), "不能为空");
  EXPECT_EQ(PlateRefusal("abc", true), "非法车牌号");
  EXPECT_EQ(PlateRefusal("abc", false), "");
  EXPECT_EQ(PlateRefusal("闽A12345", true), "");
}

TEST(KeypadRule, TypingKeepsOnlyWhatThePadAccepts) {
  struct Case {
    int decimals;
    const char* typed;
    const char* text;
  } cases[] = {
      {0, "12ab34", "1234"},  // the password pad takes digits only
      {0, "-12", "12"},
      {0, "1.5", "15"},
      {4, "12.345678", "12.3456"},  // the number pad stops at four decimals
      {4, "-3", "3"},               // and never takes a minus sign
      {4, "1.2.3", "1.23"},
      {4, "abc", ""},
      {4, "0.5", "0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeIntoKeypad({}, c.typed, c.decimals), c.text) << c.typed;
}

TEST(KeypadRule, PasswordIsCheckedAgainstTheDoubleDigest) {
  const std::string digest = Md5Lower(Md5Lower("907318"));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string expected;
    const char* input;
    const char* refusal;  // "" when accepted
  } cases[] = {
      {digest, "907318", ""},
      {upper, "907318", ""},  // the digest's letter case does not matter
      {digest, " 907318 ", ""},
      {digest, "907319", "操作密码 错误！"},
      {digest, "   ", "操作密码 不能为空！"},
      {"", "907318", "操作密码 错误！"},  // no expected digest: nothing matches
      {digest.substr(0, 31), "907318", "操作密码 错误！"},
  };
  for (const Case& c : cases) {
    const KeypadAnswer a = ConfirmPassword(c.expected, c.input);
    EXPECT_EQ(a.accepted, std::string(c.refusal).empty()) << c.input;
    EXPECT_EQ(a.refusal, c.refusal) << c.input;
  }
}

TEST(KeypadRule, NumberTurnsBlankIntoZeroAndRefusesAllButPlainDecimals) {
  struct Case {
    const char* input;
    const char* text;  // nullptr: refused
  } cases[] = {
      {"", "0"},
      {" 12.5 ", "12.5"},
      {"0.1234", "0.1234"},
      {"-1", nullptr},
      // Number forms the keys can never type, whichever way the text came in.
      {"inf", nullptr},
      {"nan", nullptr},
      {"1e400", nullptr},
      {"1e3", nullptr},
      {"0x10", nullptr},
      {"1.23456", nullptr},  // more decimals than the pad takes
      {"1 2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const KeypadAnswer a = ConfirmNumber(c.input);
    EXPECT_EQ(a.accepted, c.text != nullptr);
    if (c.text != nullptr) {
      EXPECT_EQ(a.text, c.text);
    } else {
      EXPECT_EQ(a.refusal, "重量 不能为空！");
    }
  }
}

TEST(CardNumber, TypedDigitsBecomeTheUpperCaseHexId) {
  struct Case {
    const char* typed;
    const char* id;
  } cases[] = {
      {"0000000255", "000000FF"}, {" 255 ", "000000FF"},
      {"4294967295", "FFFFFFFF"}, {"4294967296", "100000000"},  // above 32 bits the id grows
      {"abc", "00000000"},        {"12a", "00000000"},
      {"", "00000000"},           {"99999999999999999999", "00000000"},  // beyond 64 bits
      {"-1", "FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(CardIdFromTyped(c.typed), c.id) << c.typed;
}

TEST(CardNumber, IdGoesBackToTheTenDigitsAReaderTypes) {
  struct Case {
    const char* id;
    const char* typed;
  } cases[] = {
      {"000000FF", "0000000255"},
      {"ffffffff", "4294967295"},
      {"100000000", "4294967296"},
      {"XYZ", ""},
      {"", ""},
      {"10000000000000000", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TypedFromCardId(c.id), c.typed) << c.id;
  for (const char* typed : {"0000000001", "0123456789", "4294967295"})
    EXPECT_EQ(TypedFromCardId(CardIdFromTyped(typed)), typed);
}

TEST(CardNumber, SwipeTakesOnlyTenDigitsOfA32BitNumber) {
  struct Case {
    const char* typed;
    const char* id;
    std::string_view refusal;
  } cases[] = {
      {"0000000255", "000000FF", ""},
      {"00000002551", "", kCardTypedRefusal},  // 11 digits
      {"12345678901234567890", "", kCardTypedRefusal},
      {"00000abcde", "", kCardTypedRefusal},
      {" 000000255", "", kCardTypedRefusal},
      {"-000000255", "", kCardTypedRefusal},
      {"9999999999", "", kCardIdRefusal},  // ten digits, but beyond 32 bits
  };
  for (const Case& c : cases) {
    const SwipeCheck s = CheckSwipe(c.typed);
    EXPECT_EQ(s.cardId, c.id) << c.typed;
    EXPECT_EQ(s.refusal, c.refusal) << c.typed;
  }
}

}  // namespace
}  // namespace velmar
