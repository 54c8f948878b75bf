/*
 * Converts between values and the bytes or text of the video camera protocol. Text fields travel
 * as hex, so spaces and line ends inside them cannot split a command line. Binary messages carry a
 * type byte, a size and the payload. MakeHeaderBlock writes the stream format at fixed offsets,
 * and ParseStreamHeader reads one such header back, so their offsets must change together.
 */
#include "kiosk/devices/NetSDKWire.h"

#include <cstring>

#include "kiosk/devices/NetSDK.h"

namespace velmar::videowire {
namespace {
constexpr char kMagic[4] = {'V', 'S', 'I', 'M'};
constexpr uint32_t kFormatRgb24 = 1;
}  // namespace

void PutU32(uint8_t* p, uint32_t v) {
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string EncodeField(std::string_view text) {
  static const char* d = "0123456789ABCDEF";
  // A dash stands for empty text, which would otherwise vanish between the separators of a line.
  std::string out = text.empty() ? "-" : "";
  for (unsigned char c : text) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

std::optional<std::string> DecodeField(std::string_view hex) {
  if (hex == "-") return std::string();
  if (hex.size() % 2) return std::nullopt;
  auto v = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = v(hex[i]), lo = v(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::vector<uint8_t> MakeHeaderBlock(const StreamFormat& format, bool withSecond) {
  // Zero filling leaves the second flag clear when withSecond is false.
  std::vector<uint8_t> block(kStreamHeaderBlockSize, 0);
  auto put = [&](uint32_t at) {
    std::memcpy(&block[at], kMagic, 4);
    PutU32(&block[at + 4], format.width);
    PutU32(&block[at + 8], format.height);
    PutU32(&block[at + 12], kFormatRgb24);
    PutU32(&block[at + 16], format.fps);
  };
  uint16_t one = 1;
  std::memcpy(&block[kStreamHeaderFlag1At], &one, 2);
  put(kStreamHeader1At);
  if (withSecond) {
    std::memcpy(&block[kStreamHeaderFlag2At], &one, 2);
    put(kStreamHeader2At);
  }
  return block;
}

std::optional<StreamFormat> ParseStreamHeader(const uint8_t* header, uint32_t size) {
  // The fields read end at byte 20, so a shorter header is refused before any access.
  if (!header || size < 20 || std::memcmp(header, kMagic, 4) != 0) return std::nullopt;
  StreamFormat f{GetU32(header + 4), GetU32(header + 8), GetU32(header + 16)};
  if (GetU32(header + 12) != kFormatRgb24 || f.width == 0 || f.height == 0 || f.width > 4096 ||
      f.height > 4096)
    return std::nullopt;
  return f;
}

std::vector<uint8_t> MakeMessage(uint8_t type, const uint8_t* payload, uint32_t size) {
  std::vector<uint8_t> m(5 + size);
  m[0] = type;
  PutU32(&m[1], size);
  // An empty message may come with a null payload, which memcpy must not be given.
  if (size) std::memcpy(&m[5], payload, size);
  return m;
}

}  // namespace velmar::videowire
