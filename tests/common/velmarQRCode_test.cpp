// Draws QR codes, saves them as BMP files and reads them back with ZXing, an independent decoder,
// so that a mistake in the drawing cannot hide itself. LoadBmp turns a saved file into a Bitmap,
// which Decode can read just like one drawn in memory. Other tests check single pixels and what
// happens with blank text, text that is too long or a file that cannot be written. The macro must
// come before the ZXing header, because it makes text() return UTF-8.
#define ZX_USE_UTF8 1
#include "common/velmarQRCode.h"

#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/TempAppDir.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

// A failed save is logged through the program-wide log.
const auto* const kAppDir = ::testing::AddGlobalTestEnvironment(new test::TempAppDirEnvironment);

// Builds the number from the highest byte down, so the bytes 36 00 00 00 give 54. The cast to
// uint8_t keeps bytes of 0x80 and above from becoming negative. The caller makes sure that the
// bytes exist.
uint32_t LE(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Reads a 24-bit bottom-up BMP back into grey pixels; nullopt when the file
// is not one.
std::optional<Bitmap> LoadBmp(const std::filesystem::path& file) {
  const std::string s = test::ReadFile(file);
  // The length check comes first, because all header reads below lie within the first 54 bytes.
  if (s.size() < 54 || s.compare(0, 2, "BM") != 0 || LE(s, 2, 4) != s.size()) return std::nullopt;
  if (LE(s, 28, 2) != 24 || LE(s, 30, 4) != 0) return std::nullopt;
  Bitmap b;
  b.width = static_cast<int>(LE(s, 18, 4));
  b.height = static_cast<int>(LE(s, 22, 4));
  const size_t offset = LE(s, 10, 4);
  // BMP rows are padded to a multiple of 4 bytes: 270 pixels take 810 bytes, stored as 812.
  const size_t row = (static_cast<size_t>(b.width) * 3 + 3) & ~size_t{3};
  if (offset + row * b.height > s.size()) return std::nullopt;
  b.pixels.resize(static_cast<size_t>(b.width) * b.height);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      // The file begins with the bottom row, so y = 0 reads the last one stored.
      const size_t p = offset + row * (b.height - 1 - y) + x * 3;
      const int sum = static_cast<uint8_t>(s[p]) + static_cast<uint8_t>(s[p + 1]) +
                      static_cast<uint8_t>(s[p + 2]);
      b.pixels[static_cast<size_t>(y) * b.width + x] = static_cast<uint8_t>(sum / 3);
    }
  return b;
}

// ImageView only points at the pixels, so b has to live until the read is over. Lum means one grey
// byte per pixel.
ZXing::Result Decode(const Bitmap& b) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  return ZXing::ReadBarcode(
      ZXing::ImageView(b.pixels.data(), b.width, b.height, ZXing::ImageFormat::Lum), hints);
}

TEST(QRCode, TicketTextSavedAsBmpDecodesBackWithByteOrderMark) {
  test::TempDir dir;
  const auto file = dir / "Excel/qr/ticket.bmp";  // folders are made on the way
  // 17 ASCII characters and one Chinese one: 23 bytes with the mark, version 2.
  const std::string text = "T2024061200012345中";
  ASSERT_TRUE(SaveQRCodeBitmap(file, text, 32, 32));
  auto bmp = LoadBmp(file);
  ASSERT_TRUE(bmp);
  // The 32, 32 passed in does not appear in the size: the modules decide it.
  EXPECT_EQ(bmp->width, 270);  // (25 modules + 2) x 10
  EXPECT_EQ(bmp->height, 270);
  const auto r = Decode(*bmp);
  ASSERT_TRUE(r.isValid());
  EXPECT_EQ(r.ecLevel(), "L");
  EXPECT_EQ(std::string(r.bytes().asString()), "\xEF\xBB\xBF" + text);
  // Searches instead of comparing, so a byte order mark kept in front of the decoded text does no
  // harm.
  EXPECT_EQ(r.text().find(text) != std::string::npos, true) << r.text();
}

TEST(QRCode, DrawsQuietZoneAndTenPixelModules) {
  Bitmap b;
  ASSERT_TRUE(DrawQRCode(&b, "1"));  // version 1: 21 modules
  ASSERT_EQ(b.width, 230);
  ASSERT_EQ(b.height, 230);
  ASSERT_EQ(b.pixels.size(), 230u * 230u);
  auto at = [&](int x, int y) { return b.pixels[static_cast<size_t>(y) * b.width + x]; };
  // Pixels 5 and 225 lie in the middle of the first and last module of each row and column.
  for (int i = 0; i < 230; ++i) {  // one white module all round
    EXPECT_EQ(at(i, 5), 255);
    EXPECT_EQ(at(5, i), 255);
    EXPECT_EQ(at(i, 225), 255);
    EXPECT_EQ(at(225, i), 255);
  }
  // The finder pattern's dark ring starts at module (0,0) = pixel 10..19.
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 80; ++x) EXPECT_EQ(at(x, y), 0) << x << "," << y;
  // Pixel 25 is in module (25 - 10) / 10 = 1, just inside the ring.
  EXPECT_EQ(at(25, 25), 255);  // inside the ring
  EXPECT_TRUE(Decode(b).isValid());
}

TEST(QRCode, BlankTextOrNoBitmapDrawsNothing) {
  // The odd size and the fill value 7 would show any touch of the bitmap.
  Bitmap b{3, 3, std::vector<uint8_t>(9, 7)};
  for (const char* text : {"", " ", " \t\r\n"}) {
    EXPECT_FALSE(DrawQRCode(&b, text)) << '"' << text << '"';
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.pixels, std::vector<uint8_t>(9, 7));
  }
  EXPECT_FALSE(DrawQRCode(nullptr, "text"));
}

TEST(QRCode, BlankTextSavesNoFileAndRemovesTheOldOne) {
  test::TempDir dir;
  const auto file = dir / "qr.bmp";
  ASSERT_TRUE(SaveQRCodeBitmap(file, "first ticket", 32, 32));
  ASSERT_TRUE(std::filesystem::exists(file));
  // The old picture must go, or the previous ticket's code could be taken for the new one.
  EXPECT_FALSE(SaveQRCodeBitmap(file, " ", 32, 32));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(QRCode, TextTooLongForAnyVersionFails) {
  test::TempDir dir;
  const auto file = dir / "qr.bmp";
  Bitmap b;
  // The largest QR version holds 2953 bytes at level L, so 3000 cannot fit.
  EXPECT_FALSE(DrawQRCode(&b, std::string(3000, 'x')));
  EXPECT_FALSE(SaveQRCodeBitmap(file, std::string(3000, 'x'), 32, 32));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(QRCode, UnwritableFileStillReportsTheDrawing) {
  test::TempDir dir;
  test::WriteFile(dir / "plain-file", "x");
  // The folder cannot be made (a file is in the way): drawn, not saved.
  EXPECT_TRUE(SaveQRCodeBitmap(dir / "plain-file/qr.bmp", "ticket", 32, 32));
  EXPECT_FALSE(std::filesystem::exists(dir / "plain-file/qr.bmp"));
}

}  // namespace
}  // namespace velmar
