#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// How the tile pickers of the card and ship forms size and letter their
// tiles: a row of eight large tiles per 140 pixels of form height, at most
// three rows shown (more scroll), and a type size that shrinks as the text
// grows so that a short name fills its tile.
namespace velmar {

inline constexpr int kTilesPerRow = 8;
inline constexpr int kTileRowHeight = 140;
inline constexpr int kTileRowsShown = 3;

// Rows the form grows by for that many tiles: 1 to 3 (none counts as one).
int TileRowsShown(std::size_t tiles);
inline int TileAreaHeight(std::size_t tiles) { return kTileRowHeight * TileRowsShown(tiles); }

// The type of a tile's text, by its length in GBK bytes (a CJK character
// counts two): size in points and offset from the tile's top in pixels.
struct TileType {
  int points;
  int top;
};
TileType TileTypeFor(std::string_view text);

// A place name without the company's prefix, which every place carries;
// a name that would keep at most one character stays whole.
std::string ShortPlaceName(std::string_view name);

}  // namespace velmar
