/*
 * Checks the Base64 text made from a file against OpenSSL's own encoder, with and without a line
 * break after 76 characters. Base64Of writes generated bytes to a temporary file and has that file
 * encoded, while Reference encodes the same bytes in memory. A missing file and a folder must both
 * clear the output.
 */
#include "common/velmarToolUnit_image.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "tests/support/TempDir.h"

namespace velmar {
namespace {

std::string Bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
  return s;
}

// OpenSSL's encoder, as an independent reference (one block, no breaks).
std::string Reference(const std::string& bytes) {
  // EVP_EncodeBlock also writes a terminating NUL that its return value leaves out, hence one byte
  // more here and the resize below. For 58 bytes: 4 * 20 + 1 = 81, cut to 80.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64Of(const test::TempDir& dir, const std::string& bytes, int strip) {
  const auto file = dir / "pic.jpg";
  test::WriteFile(file, bytes);
  std::string out = "stale";
  FileToBase64(file, strip, out);
  return out;
}

TEST(FileToBase64, LineBreakAfterEverySeventySixCharacters) {
  test::TempDir dir;
  const std::string ref57 = Reference(Bytes(57));
  ASSERT_EQ(ref57.size(), 76u);
  EXPECT_EQ(Base64Of(dir, Bytes(57), 0), ref57 + "\r\n");

  const std::string ref58 = Reference(Bytes(58));
  EXPECT_EQ(Base64Of(dir, Bytes(58), 0), ref58.substr(0, 76) + "\r\n" + ref58.substr(76));
  EXPECT_EQ(ref58.substr(76).size(), 4u);
}

TEST(FileToBase64, MatchesReferenceForManySizes) {
  test::TempDir dir;
  for (size_t n : {0, 1, 2, 3, 4, 56, 113, 114, 115, 1000, 4096}) {
    const std::string bytes = Bytes(n);
    const std::string ref = Reference(bytes);
    std::string expected;
    for (size_t i = 0; i < ref.size(); i += 76) expected += ref.substr(i, 76) + "\r\n";
    // A short last line has no break: 115 bytes give 156 characters, whose last 4 end bare, while
    // 114 give 152 and keep the final CRLF.
    if (!expected.empty() && ref.size() % 76 != 0) expected.resize(expected.size() - 2);
    EXPECT_EQ(Base64Of(dir, bytes, 0), expected) << n;
    EXPECT_EQ(Base64Of(dir, bytes, 1), ref) << n;
  }
}

TEST(FileToBase64, MissingFileOrFolderGivesEmptyText) {
  test::TempDir dir;
  std::string out = "stale";
  FileToBase64(dir / "nothing.jpg", 0, out);
  EXPECT_EQ(out, "");
  out = "stale";
  FileToBase64(dir.path(), 0, out);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace velmar
