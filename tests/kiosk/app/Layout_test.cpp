// The main window's layout rules against the sizes a kiosk screen has.
#include <gtest/gtest.h>

#include "kiosk/app/UFrmMain_scalora_Layout.h"

namespace velmar {
namespace {

TEST(WindowLayout, PanelSizes) {
  struct Case {
    int in;
    int top, camera, video;
  } cases[] = {
      {1080, 540, 300, 540},  // a full-HD height; 1080 wide is narrow for cameras
      {1920, 960, 384, 960},   {600, 300, 300, 300},
      {598, 300, 300, 299},                              // below the floor of the top panel
      {0, 300, 300, 100},                                // a window not laid out yet
      {150, 300, 300, 100},                              // video view floor
      {3500, 1750, 700, 1750}, {5000, 2500, 700, 2500},  // camera views never wider than 700
      {1499, 750, 300, 750},                             // fifths round to the nearest pixel
      {1503, 752, 301, 752},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TopPanelHeight(c.in), c.top);
    EXPECT_EQ(CameraViewWidth(c.in), c.camera);
    EXPECT_EQ(FirstVideoViewWidth(c.in), c.video);
  }
}

TEST(WindowLayout, ButtonRow) {
  struct Case {
    int rowWidth, rowHeight, buttonHeight, closeWidth, refreshWidth, listWidth;
    ButtonRowPlacement want;
  } cases[] = {
      {1920, 120, 80, 120, 120, 160, {20, 1750, 1580, 1370}},
      {1920, 90, 80, 120, 120, 160, {10, 1750, 1580, 1370}},  // at least 10 from the top
      {1280, 122, 80, 100, 110, 150, {21, 1130, 970, 770}},
      {1024, 60, 80, 120, 120, 160, {10, 854, 684, 474}},  // a row lower than its buttons
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowWidth);
    const ButtonRowPlacement p = PlaceButtonRow(c.rowWidth, c.rowHeight, c.buttonHeight,
                                                c.closeWidth, c.refreshWidth, c.listWidth);
    EXPECT_EQ(p.top, c.want.top);
    EXPECT_EQ(p.closeLeft, c.want.closeLeft);
    EXPECT_EQ(p.refreshLeft, c.want.refreshLeft);
    EXPECT_EQ(p.listLeft, c.want.listLeft);
  }
}

}  // namespace
}  // namespace velmar
