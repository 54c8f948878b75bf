/*
 * Makes random GUID texts and MD5 hex strings with libcrypto. The GUID forms all start from
 * GuidHexDigits, and both kinds of text pass through HexOf. A libcrypto failure travels up as an
 * empty string, so callers must check for that.
 */
#include "common/velmarToolUnit_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstddef>

namespace velmar {

namespace {

std::string HexOf(const unsigned char* bytes, size_t n, bool upper) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

// 32 hex digits of a fresh version-4 GUID, "" when the random source fails.
std::string GuidHexDigits() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return {};
  // Sets the version and variant bits: hex digit 13 is always 4, and digit 17 is 8, 9, A or B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return HexOf(b, sizeof b, true);
}

std::string DashedGuid() {
  std::string h = GuidHexDigits();
  if (h.empty()) return {};
  // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

std::string Md5Digest(std::string_view text, bool upper) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The call sets len, 16 for MD5, which gives 32 hex digits.
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr) != 1) return {};
  return HexOf(md, len, upper);
}

}  // namespace

std::string NewGuidText() {
  std::string g = DashedGuid();
  // A failure stays empty instead of turning into "{}".
  return g.empty() ? g : "{" + g + "}";
}

std::string NewGuidNoBraces() { return DashedGuid(); }

std::string NewGuidHex() { return GuidHexDigits(); }

std::string Md5Hex(std::string_view text) { return Md5Digest(text, true); }

std::string Md5Lower(std::string_view text) { return Md5Digest(text, false); }

}  // namespace velmar
