/*
 * Draws one synthetic RGB camera picture in memory: eight colour bars over the upper two thirds,
 * then the clock and the frame number in a small built-in font on black. TestPattern fills the
 * bars and calls Text for the two lines, which looks up each character through Glyph and clips at
 * the picture's edge. Nothing is kept between calls.
 */
#include "tools/video-camera-sim/TestPattern.h"

#include <ctime>
#include <string>

namespace velmar::videosim {
namespace {

// 5x7 glyphs, one byte per row, bit 4 = leftmost column.
const uint8_t* Glyph(char c) {
  static const uint8_t digits[10][7] = {
      {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
      {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
      {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
      {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
      {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};
  static const uint8_t colon[7] = {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
  static const uint8_t dot[7] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C};
  static const uint8_t hash[7] = {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A};
  static const uint8_t blank[7] = {};
  if (c >= '0' && c <= '9') return digits[c - '0'];
  if (c == ':') return colon;
  if (c == '.') return dot;
  if (c == '#') return hash;
  // Any other character draws as a space, so callers need no null check.
  return blank;
}

void Text(std::vector<uint8_t>& img, int width, int height, int x0, int y0, int scale,
          const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* g = Glyph(text[i]);
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col) {
        if (!(g[row] & (0x10 >> col))) continue;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            // A character advances 6 * scale pixels, five columns and one of gap: at scale 2 the
            // second one starts at x0 + 12.
            int x = x0 + static_cast<int>(i) * 6 * scale + col * scale + dx;
            int y = y0 + row * scale + dy;
            // Small pictures rely on this clipping: at 16x16 the bars end at row 10 and the clock
            // would start at row 16, so no text is drawn.
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            uint8_t* p = &img[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = p[1] = p[2] = 255;
          }
      }
  }
}

}  // namespace

std::vector<uint8_t> TestPattern(int width, int height, std::chrono::system_clock::time_point t,
                                 uint32_t frameNumber) {
  static const uint8_t bars[8][3] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
                                     {192, 0, 192},   {192, 0, 0},   {0, 0, 192},   {16, 16, 16}};
  std::vector<uint8_t> img(static_cast<size_t>(width) * height * 3, 0);
  const int barsHeight = height * 2 / 3;
  for (int y = 0; y < barsHeight; ++y)
    for (int x = 0; x < width; ++x) {
      // Stays within 0 to 7, as x is below width: at width 1920 a bar is 240 pixels wide and x =
      // 1919 gives 15352 / 1920 = 7.
      const uint8_t* c = bars[x * 8 / width];
      uint8_t* p = &img[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = c[0], p[1] = c[1], p[2] = c[2];
    }
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms));
  // At 1920x1080 the scale is 16, the bars end at row 720, the clock starts at 726 and the number
  // at 726 + 9 * 16 = 870, which leaves two glyph rows between the lines.
  int scale = width / 120 > 1 ? width / 120 : 1;
  Text(img, width, height, 8, barsHeight + 6, scale, clock);
  Text(img, width, height, 8, barsHeight + 6 + 9 * scale, scale, "#" + std::to_string(frameNumber));
  return img;
}

}  // namespace velmar::videosim
