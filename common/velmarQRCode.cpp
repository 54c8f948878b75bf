/*
 * Turns a text into a black-and-white QR picture in memory and writes such pictures as
 * uncompressed BMP files. SaveQRCodeBitmap runs the whole path: it removes the old file, has
 * DrawQRCode fill a Bitmap, then hands that to WriteBitmapFile. Failures to draw or save go to the
 * debug log, so they are recorded only while debug logging is on.
 */
#include "common/velmarQRCode.h"

#include <qrencode.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "common/velmarLogUnit.h"

namespace velmar {

namespace {

constexpr int kModulePixels = 10;
constexpr int kQuietModules = 1;

// An empty text counts as blank too, since no character is found in it.
bool IsBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Shifting the value out low byte first gives the same file on any host byte order: 54 in four
// bytes becomes 36 00 00 00 in hex.
void PutLE(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// The bitmap is changed only once the code exists, so a false return leaves it as it was.
bool DrawQRCode(Bitmap* bitmap, std::string_view text) {
  if (!bitmap || IsBlank(text)) return false;
  // Readers that see the byte-order mark take the bytes as UTF-8 rather than
  // the Latin-1 the standard assumes for byte mode.
  const std::string data = "\xEF\xBB\xBF" + std::string(text);
  // Version 0 lets the library pick the smallest size that holds the data. The length is passed
  // explicitly, so a zero byte in the text does not end it.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(data.size()),
                        reinterpret_cast<const unsigned char*>(data.data()), 0, QR_ECLEVEL_L),
      &QRcode_free);
  if (!code) {
    DebugLog("二维码生成失败: " + std::to_string(data.size()) + " bytes", "velmarQRCode");
    return false;
  }
  const int modules = code->width;
  // The quiet zone counts on both sides: 21 modules give (21 + 2) * 10 = 230 pixels.
  const int side = (modules + 2 * kQuietModules) * kModulePixels;
  bitmap->width = side;
  bitmap->height = side;
  bitmap->pixels.assign(static_cast<size_t>(side) * side, 255);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // Only the lowest bit says whether a module is dark; the other bits are the library's own
      // marks.
      if (!(code->data[y * modules + x] & 1)) continue;
      const int px = (x + kQuietModules) * kModulePixels;
      const int py = (y + kQuietModules) * kModulePixels;
      for (int dy = 0; dy < kModulePixels; ++dy) {
        uint8_t* row = bitmap->pixels.data() + static_cast<size_t>(py + dy) * side + px;
        std::fill(row, row + kModulePixels, uint8_t{0});
      }
    }
  }
  return true;
}

bool WriteBitmapFile(const std::filesystem::path& file, const Bitmap& bitmap) {
  // The size check keeps the pixel loop below inside the buffer.
  if (bitmap.width <= 0 || bitmap.height <= 0 ||
      bitmap.pixels.size() != static_cast<size_t>(bitmap.width) * bitmap.height)
    return false;
  // 24-bit, bottom-up rows padded to four bytes: every reader takes it.
  const uint32_t rowBytes = (static_cast<uint32_t>(bitmap.width) * 3 + 3) & ~3u;
  const uint32_t dataBytes = rowBytes * static_cast<uint32_t>(bitmap.height);
  std::string bmp = "BM";
  PutLE(bmp, 14 + 40 + dataBytes, 4);
  PutLE(bmp, 0, 4);
  // Pixels start at byte 54, right behind the two headers, as there is no palette.
  PutLE(bmp, 14 + 40, 4);
  PutLE(bmp, 40, 4);
  PutLE(bmp, static_cast<uint32_t>(bitmap.width), 4);
  // A positive height means bottom-up rows, so the loop below has to start at the last one.
  PutLE(bmp, static_cast<uint32_t>(bitmap.height), 4);
  PutLE(bmp, 1, 2);
  PutLE(bmp, 24, 2);
  PutLE(bmp, 0, 4);  // no compression
  PutLE(bmp, dataBytes, 4);
  PutLE(bmp, 3780, 4);  // 96 dpi
  PutLE(bmp, 3780, 4);
  PutLE(bmp, 0, 4);
  PutLE(bmp, 0, 4);
  bmp.reserve(bmp.size() + dataBytes);
  for (int y = bitmap.height - 1; y >= 0; --y) {
    const size_t start = bmp.size();
    for (int x = 0; x < bitmap.width; ++x) {
      const char v = static_cast<char>(bitmap.pixels[static_cast<size_t>(y) * bitmap.width + x]);
      bmp.append(3, v);
    }
    bmp.append(rowBytes - (bmp.size() - start), '\0');
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
  // Flushing first brings buffered write errors into the result.
  return static_cast<bool>(out.flush());
}

bool SaveQRCodeBitmap(const std::filesystem::path& file, std::string_view text, int width,
                      int height) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  // An old picture must never be printed for a new ticket.
  std::filesystem::remove(file, ec);
  Bitmap bitmap;
  // The requested size gives only a white start picture; a successful draw replaces it with the
  // code's own size.
  bitmap.width = std::max(width, 0);
  bitmap.height = std::max(height, 0);
  bitmap.pixels.assign(static_cast<size_t>(bitmap.width) * bitmap.height, 255);
  if (!DrawQRCode(&bitmap, text)) {
    DebugLog("二维码图片未生成: " + file.string(), "velmarQRCode");
    return false;
  }
  if (!WriteBitmapFile(file, bitmap))
    DebugLog("二维码图片保存失败: " + file.string(), "velmarQRCode");
  return true;
}

}  // namespace velmar
