#include "common/velmarToolUnit_crypto.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace velmar {
namespace {

// Pattern letters: H any upper-case hex digit, V the variant digit (8, 9, A
// or B); anything else stands for itself.
bool Matches(const std::string& s, const std::string& pattern) {
  if (s.size() != pattern.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i], p = pattern[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (p == 'H' ? !hex : p == 'V' ? std::string("89AB").find(c) == std::string::npos : c != p)
      return false;
  }
  return true;
}

TEST(Guid, ThreeFormsOfRandomVersionFourGuids) {
  const std::string plain = "HHHHHHHH-HHHH-4HHH-VHHH-HHHHHHHHHHHH";
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string a = NewGuidText(), b = NewGuidNoBraces(), c = NewGuidHex();
    ASSERT_TRUE(Matches(a, "{" + plain + "}")) << a;
    ASSERT_TRUE(Matches(b, plain)) << b;
    ASSERT_TRUE(Matches(c, "HHHHHHHHHHHH4HHHVHHHHHHHHHHHHHHH")) << c;
    seen.insert(a.substr(1, 36));
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 400u);
}

TEST(Md5, KnownDigestsInBothCases) {
  struct Case {
    const char* text;
    const char* lower;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"123456", "e10adc3949ba59abbe56e057f20f883e"},
      {"中", "aed1dfbc31703955e64806b799b67645"},  // the UTF-8 bytes E4 B8 AD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Md5Lower(c.text), c.lower) << c.text;
    std::string upper = c.lower;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Md5Hex(c.text), upper) << c.text;
  }
  // The operator password is stored as the digest of the digest.
  EXPECT_EQ(Md5Lower(Md5Lower("123456")), "14e1b600b1fd579f47433b88e8d85291");
}

}  // namespace
}  // namespace velmar
