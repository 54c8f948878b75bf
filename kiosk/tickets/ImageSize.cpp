/*
 * Recognises a picture by its leading bytes and reads its pixel size straight from the header,
 * without decoding the image. ImagePixelSize first asks ImageKindOf for the format, then follows
 * that format's byte layout; an unknown format or data too short for the size fields gives
 * nullopt.
 */
#include "kiosk/tickets/ImageSize.h"

#include <cstdint>
#include <cstdlib>

namespace velmar {

namespace {

// The top byte is widened to unsigned before the shift by 24; as a promoted int, a value from 0x80
// up would overflow. Callers check the length first.
uint32_t Le32(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
         (static_cast<uint8_t>(b[at + 2]) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}
uint32_t Be32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint8_t>(b[at + 1]) << 16) | (static_cast<uint8_t>(b[at + 2]) << 8) |
         static_cast<uint8_t>(b[at + 3]);
}

}  // namespace

std::optional<ImageKind> ImageKindOf(std::string_view b) {
  if (b.size() > 2 && b[0] == 'B' && b[1] == 'M') return ImageKind{"bmp", "image/bmp"};
  if (b.size() > 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
    return ImageKind{"png", "image/png"};
  if (b.size() > 3 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8)
    return ImageKind{"jpeg", "image/jpeg"};
  if (b.size() > 6 && b.substr(0, 3) == "GIF") return ImageKind{"gif", "image/gif"};
  return std::nullopt;
}

std::optional<std::pair<int, int>> ImagePixelSize(std::string_view b) {
  auto kind = ImageKindOf(b);
  if (!kind) return std::nullopt;
  if (kind->ext == "bmp" && b.size() >= 26) {
    // BMP stores signed sizes; a negative height marks rows stored top down, so only the magnitude
    // counts: -480 gives 480.
    int32_t w = static_cast<int32_t>(Le32(b, 18));
    int32_t h = static_cast<int32_t>(Le32(b, 22));
    return std::make_pair(std::abs(w), std::abs(h));
  }
  if (kind->ext == "png" && b.size() >= 24)
    return std::make_pair(int(Be32(b, 16)), int(Be32(b, 20)));
  if (kind->ext == "gif" && b.size() >= 10)
    return std::make_pair(static_cast<uint8_t>(b[6]) | (static_cast<uint8_t>(b[7]) << 8),
                          static_cast<uint8_t>(b[8]) | (static_cast<uint8_t>(b[9]) << 8));
  if (kind->ext == "jpeg") {
    size_t i = 2;
    while (i + 9 < b.size()) {
      if (static_cast<uint8_t>(b[i]) != 0xFF) return std::nullopt;
      uint8_t marker = static_cast<uint8_t>(b[i + 1]);
      size_t len = (static_cast<uint8_t>(b[i + 2]) << 8) | static_cast<uint8_t>(b[i + 3]);
      // C4, C8 and CC lie within the range of the frame headers but carry no picture size.
      bool sof =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        int h = (static_cast<uint8_t>(b[i + 5]) << 8) | static_cast<uint8_t>(b[i + 6]);
        int w = (static_cast<uint8_t>(b[i + 7]) << 8) | static_cast<uint8_t>(b[i + 8]);
        return std::make_pair(w, h);
      }
      // The length counts its own two bytes but not the marker's, so a segment of length 16 at
      // offset 2 leads to offset 20.
      i += 2 + len;
    }
  }
  return std::nullopt;
}

}  // namespace velmar
