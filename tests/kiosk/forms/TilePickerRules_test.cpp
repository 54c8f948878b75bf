/*
 * Runs the rules for tile area height, tile type, short place names and the ship choice text
 * through tables of input and expected result, without an application, window or server. The
 * checks don't stop a loop, so one run names every failing row.
 */
#include <gtest/gtest.h>

#include "kiosk/forms/TilePicker_Rules.h"
#include "kiosk/forms/UFrmHarlo2_ShipOutside_Rules.h"

namespace velmar {
namespace {

// Rows are tiles / 8 rounded up, held between 1 and 3, times 140: 9 tiles give 2 rows, 280.
TEST(TilePickerRules, TheFormGrowsByUpToThreeRows) {
  struct Case {
    size_t tiles;
    int height;
  } cases[] = {{0, 140},  {1, 140},  {8, 140},  {9, 280},  {16, 280},
               {17, 420}, {24, 420}, {25, 420}, {300, 420}};
  for (const auto& c : cases) EXPECT_EQ(TileAreaHeight(c.tiles), c.height) << c.tiles;
}

// A Chinese character counts two bytes: 东区1 is 5, 东方明珠266号 is 13. Steps lie after 3, 5, 7 and 9
// bytes.
TEST(TilePickerRules, TypeShrinksWithTheLengthInGbkBytes) {
  struct Case {
    const char* text;
    int points, top;
  } cases[] = {
      {"", 45, 10},
      {"A1", 45, 10},
      {"A12", 45, 10},
      {"东区", 28, 20},
      {"东区1", 28, 20},
      {"东区一", 20, 25},
      {"ABCDEFG", 20, 25},
      {"一号堆场", 15, 30},
      {"一号堆场A", 15, 30},
      {"长江之星号", 12, 30},
      {"东方明珠266号", 12, 30},
  };
  for (const auto& c : cases) {
    const TileType t = TileTypeFor(c.text);
    EXPECT_EQ(t.points, c.points) << c.text;
    EXPECT_EQ(t.top, c.top) << c.text;
  }
}

// The prefix goes in either case and at the end too, unless fewer than two characters would
// remain.
TEST(TilePickerRules, ShortNamesDropTheCompanyPrefix) {
  struct Case {
    const char* name;
    const char* shortName;
  } cases[] = {
      {"Tovane再生东区料场", "东区料场"},
      {"tovane再生一号库TOVANE再生", "一号库"},
      {"东区", "东区"},
      {"Tovane再生", "Tovane再生"},    // nothing would be left
      {"Tovane再生A", "Tovane再生A"},  // one character is too short
      {"Tovane再生AB", "AB"},
      {"Tovane东区", "Tovane东区"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortPlaceName(c.name), c.shortName) << c.name;
}

// Blank goods count as missing; mark 1 adds no kind, but the space stays.
TEST(OutsideShipRules, ChoiceTextNamesGoodsShipAndKind) {
  struct Case {
    const char* goods;
    const char* mark;
    const char* text;
  } cases[] = {
      {"矿石", "2", "矿石 (远航号) 外部装船"},
      {"矿石", "3", "矿石 (远航号) 外部卸船"},
      {"矿石", "1", "矿石 (远航号) "},
      {" ", "3", " 商品缺失 (远航号) 外部卸船"},
  };
  for (const auto& c : cases) {
    TKT2WhDeliver n;
    n.carNumber = "远航号";
    n.goodsName = c.goods;
    n.mark = c.mark;
    EXPECT_EQ(OutsideShipChoiceText(n), c.text) << c.goods << c.mark;
  }
}

}  // namespace
}  // namespace velmar
