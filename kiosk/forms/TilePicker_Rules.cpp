/*
 * Works out how many rows of tiles a form shows, which type a tile's text gets and how a place
 * name is shortened. The functions keep no state and can be called in any order.
 */
#include "kiosk/forms/TilePicker_Rules.h"

#include <cctype>

#include "kiosk/devices/ICESDKGbk.h"

namespace velmar {
namespace {

constexpr std::string_view kCompanyPrefix = "Tovane再生";

bool EqualFrom(std::string_view text, std::size_t at, std::string_view word) {
  // The caller keeps at within text.size(); beyond it the unsigned difference would wrap and the
  // loop read past the end.
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[at + i]);
    const auto b = static_cast<unsigned char>(word[i]);
    if (a < 0x80 && b < 0x80 ? std::tolower(a) != std::tolower(b) : a != b) return false;
  }
  return true;
}

std::size_t CodePoints(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

int TileRowsShown(std::size_t tiles) {
  // Rounds up: 9 tiles give (9 + 7) / 8 = 2 rows, and 25 give 4, which the cap shows as 3.
  const std::size_t rows = (tiles + kTilesPerRow - 1) / kTilesPerRow;
  if (rows <= 1) return 1;
  return rows >= static_cast<std::size_t>(kTileRowsShown) ? kTileRowsShown : static_cast<int>(rows);
}

TileType TileTypeFor(std::string_view text) {
  const std::size_t bytes = GbkLength(text);
  if (bytes <= 3) return {45, 10};
  if (bytes <= 5) return {28, 20};
  if (bytes <= 7) return {20, 25};
  if (bytes <= 9) return {15, 30};
  return {12, 30};
}

std::string ShortPlaceName(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    // The prefix is dropped wherever it occurs in the name, not just in front.
    if (EqualFrom(name, i, kCompanyPrefix)) {
      i += kCompanyPrefix.size();
    } else {
      out += name[i++];
    }
  }
  return CodePoints(out) <= 1 ? std::string(name) : out;
}

}  // namespace velmar
