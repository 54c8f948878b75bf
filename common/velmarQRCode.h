#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace velmar {

// A grey-scale picture, one byte per pixel, rows top to bottom: 0 is black,
// 255 white.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Draws the QR code of the text (byte mode, UTF-8 behind a byte-order mark,
// level L, smallest version, quiet zone of one module, 10 px per module) and
// resizes the bitmap to fit. False for a null bitmap or a blank text.
bool DrawQRCode(Bitmap* bitmap, std::string_view text);

// Deletes an old file of that name, draws the QR code and writes it as a BMP.
// True when the code was drawn (a failed write is logged, not reported).
bool SaveQRCodeBitmap(const std::filesystem::path& file, std::string_view text, int width,
                      int height);

// Writes an 8-bit grey-palette BMP; false when the file cannot be written.
bool WriteBitmapFile(const std::filesystem::path& file, const Bitmap& bitmap);

}  // namespace velmar
