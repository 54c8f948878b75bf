/*
 * Reads a whole file into memory and encodes it as base64 in lines of 76 characters, with the line
 * breaks removed on request.
 */
#include "common/velmarToolUnit_image.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

namespace velmar {

std::string Base64Lines(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4 * 78 / 76 + 4);
  size_t lineLen = 0;
  auto put = [&](char c) {
    out.push_back(c);
    // As 76 is a multiple of four, a break never splits a group: 57 bytes fill exactly one line.
    if (++lineLen == 76) {
      out += "\r\n";
      lineLen = 0;
    }
  };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep bytes above 0x7F from being sign-extended into the other bits.
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  // One or two bytes left over are padded with "=": the single byte "M" gives "TQ==".
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  return out;
}

void FileToBase64(const std::filesystem::path& file, int strip, std::string& out) {
  out.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set bad(), only a real read error does.
  if (in.bad()) return;
  out = Base64Lines(bytes);
  if (strip == 1) std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
}

}  // namespace velmar
