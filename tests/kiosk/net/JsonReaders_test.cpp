#include "kiosk/net/JsonReaders.h"

#include <gtest/gtest.h>

namespace velmar::test {
namespace {

TEST(JsonReaders, TextAndNumberRulesHoldForEveryKind) {
  auto obj = ordered_json::parse(R"({"s":"abc","i":-12,"f":12.5,"b":true,"n":null,"o":{"a":1},)"
                                 R"("a":[1,"x"],"ns":" 42 ","fs":"4.2","e":""})");
  struct Case {
    const char* key;
    std::string text;
    std::int64_t number;
  } cases[] = {
      {"s", "abc", 0},  {"i", "-12", -12},      {"f", "12.5", 12},      {"b", "true", 1},
      {"n", "", 0},     {"o", R"({"a":1})", 0}, {"a", R"([1,"x"])", 0}, {"ns", " 42 ", 42},
      {"fs", "4.2", 0}, {"e", "", 0},           {"missing", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonAsText(obj, c.key), c.text) << c.key;
    EXPECT_EQ(JsonAsNumber(obj, c.key), c.number) << c.key;
  }
  EXPECT_EQ(JsonAsText(JsonPath(obj, "o.a")), "1");
  EXPECT_EQ(JsonPath(obj, "o.b.c"), nullptr);
}

TEST(JsonReaders, ReplyCodeIsReadByOneRuleWhereverItComesFrom) {
  struct Case {
    const char* reply;
    std::optional<std::int64_t> ifMissingIsZero;
    std::optional<std::int64_t> ifMissingIsRefusal;
  } cases[] = {
      {R"({"code":0})", 0, 0},
      {R"({"code":"0"})", 0, 0},
      {R"({"code":" 0 "})", 0, 0},
      {R"({"code":0.0})", 0, 0},
      {R"({"code":"0.0"})", 0, 0},
      {R"({"code":"+0"})", 0, 0},
      {R"({"code":403})", 403, 403},
      {R"({"code":"30"})", 30, 30},
      {R"({"code":-1})", -1, -1},
      {R"({"code":"2.0"})", 2, 2},
      {R"({})", 0, std::nullopt},
      // No number: never a success, whichever reading a caller takes.
      {R"({"code":"abc"})", std::nullopt, std::nullopt},
      {R"({"code":"X1"})", std::nullopt, std::nullopt},
      {R"({"code":"0abc"})", std::nullopt, std::nullopt},
      {R"({"code":""})", std::nullopt, std::nullopt},
      {R"({"code":"+-0"})", std::nullopt, std::nullopt},
      {R"({"code":"--0"})", std::nullopt, std::nullopt},
      {R"({"code":0.5})", std::nullopt, std::nullopt},
      {R"({"code":"0.5"})", std::nullopt, std::nullopt},
      {R"({"code":null})", std::nullopt, std::nullopt},
      {R"({"code":false})", std::nullopt, std::nullopt},
      {R"({"code":[0]})", std::nullopt, std::nullopt},
      {R"({"code":{"v":0}})", std::nullopt, std::nullopt},
      {R"({"code":1e300})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto reply = ordered_json::parse(c.reply);
    EXPECT_EQ(ReplyCodeNumber(reply, MissingCode::Zero), c.ifMissingIsZero);
    EXPECT_EQ(ReplyCodeNumber(reply, MissingCode::Refusal), c.ifMissingIsRefusal);
    EXPECT_EQ(ReplyAccepted(reply, MissingCode::Zero), c.ifMissingIsZero == 0);
    EXPECT_EQ(ReplyAccepted(reply, MissingCode::Refusal), c.ifMissingIsRefusal == 0);
  }
}

// A whole number too long for 64 bits keeps its digits (read as text): an
// id written back as "1.2345678901234569e+23" would name another record.
// Numbers that fit, and numbers with a point or an exponent, stay numbers.
TEST(JsonReaders, WholeNumbersBeyondSixtyFourBitsKeepTheirDigits) {
  struct Case {
    const char* id;
    const char* text;
    bool number;
  } cases[] = {
      {"123456789012345678901234", "123456789012345678901234", false},
      {"-123456789012345678901234", "-123456789012345678901234", false},
      {"18446744073709551616", "18446744073709551616", false},
      {"18446744073709551615", "18446744073709551615", true},
      {"-9223372036854775808", "-9223372036854775808", true},
      {"1234567890123456789012.5", "1.2345678901234568e+21", true},
      {"1e30", "1e+30", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto reply =
        ParseJsonObject(std::string(R"({"code":0,"data":{"list":[{"id":)") + c.id + "}]}}");
    ASSERT_TRUE(reply);
    const ordered_json* id = JsonPath(*reply, "data.list");
    ASSERT_TRUE(id && id->is_array() && id->size() == 1u);
    EXPECT_EQ(JsonAsText((*id)[0], "id"), c.text);
    EXPECT_EQ((*id)[0]["id"].is_number(), c.number);
  }
  // Such a code is still no number, never a success.
  const auto big = ParseJsonObject(R"({"code":100000000000000000000})");
  ASSERT_TRUE(big);
  EXPECT_FALSE(ReplyCodeNumber(*big, MissingCode::Zero));
}

// What a log keeps of a text that may be anything: printable UTF-8 as it
// stands, other bytes as \xNN, cut at a whole character and marked.
TEST(JsonReaders, TextForLogKeepsPrintableBytesAndEscapesTheRest) {
  struct Case {
    std::string text;
    std::size_t max;
    const char* logged;
  } cases[] = {
      {"<html>502</html>", 100, "<html>502</html>"},
      {"服务器错误", 100, "服务器错误"},
      {"\xB7\xFE\xCE\xF1", 100, "\\xB7\\xFE\\xCE\\xF1"},  // GBK text
      {std::string("a\0b\r\n", 5), 100, "a\\x00b\\x0D\\x0A"},
      {"abcdef", 3, "abc..."},
      {"ab服", 4, "ab..."},             // a character that does not fit whole is left out
      {"\xE6\x9C", 100, "\\xE6\\x9C"},  // a cut character
  };
  for (const auto& c : cases) EXPECT_EQ(TextForLog(c.text, c.max), c.logged) << c.logged;
}

TEST(JsonReaders, MaskingHidesSecretsAtAnyDepthAndLeavesOtherTextAlone) {
  EXPECT_EQ(MaskSecrets(R"({"Password":"a","data":{"token":"t","list":[{"loginPassword":"p",)"
                        R"("reprintPassword":"r","x":1}]},"codes":["AAAA\r\nBB"]})"),
            R"({"Password":"***","data":{"token":"***","list":[{"loginPassword":"***",)"
            R"("reprintPassword":"***","x":1}]},"codes":[8]})");
  EXPECT_EQ(MaskSecrets(R"({"result":{"Client":"c-1","Token":"t-1"}})", {"client"}),
            R"({"result":{"Client":"***","Token":"***"}})");
  const std::string deep = "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_FALSE(ParseJsonObject(deep));
}

TEST(JsonReaders, MaskingFindsSecretsByKeyInTextThatIsNotJson) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      // A reply cut off in the middle.
      {R"({"code":"0","result":{"Client":"c-77","Token":"t-88","na)",
       R"({"code":"0","result":{"Client":"***","Token":"***","na)"},
      {R"({"token":"unterminated)", R"({"token":"***)"},
      // An error page quoting the request, a form, a header dump.
      {R"(<pre>{"userNo":"lane1","password" : "pw-1"}</pre>)",
       R"(<pre>{"userNo":"lane1","password" : "***"}</pre>)"},
      {"user=a&password=pw-2&x=1", "user=a&password=***&x=1"},
      {"Token: t-3\r\nclient: c-4\r\n", "Token: ***\r\nclient: ***\r\n"},
      {R"(echo: "{\"token\":\"t-5\"}")", R"(echo: "{\"token\":\"***\"}")"},
      // Words that only contain a key, or a key without a value, stay.
      {"<html>password</html>", "<html>password</html>"},
      {"tokens=3 mytoken=4 passwords: 5", "tokens=3 mytoken=4 passwords: 5"},
      {"no secret here", "no secret here"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.text, {"client"}), c.masked) << c.text;
}

TEST(JsonReaders, HeaderValuesWithLineBreaksOrControlBytesAreRefused) {
  EXPECT_FALSE(BreaksHeaderLine("token: abc-123"));
  EXPECT_FALSE(BreaksHeaderLine("Token: a\tb"));
  const std::string bads[] = {"t\r\nX-Evil: 1", "t\nX", "t\rX", std::string("t\0x", 3), "t\x7f"};
  for (const auto& bad : bads) EXPECT_TRUE(BreaksHeaderLine(bad)) << bad;
}

}  // namespace
}  // namespace velmar::test
