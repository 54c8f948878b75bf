/*
 * Turns window and control sizes into pixel sizes and positions, keeping no state between calls.
 * Two functions give shrink factors capped at 1, the others give panel, view and button positions
 * with fixed lower or upper bounds. The button row takes its scale as an argument, so the caller
 * decides which factor applies.
 */
#include "kiosk/app/UFrmMain_scalora_Layout.h"

#include <algorithm>
#include <cmath>

namespace velmar {

namespace {
int Nearest(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

double WindowScale(int windowWidth, int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return 1.0;
  return std::min({1.0, static_cast<double>(windowWidth) / kDesignWidth,
                   static_cast<double>(windowHeight) / kDesignHeight});
}

double WindowTextScale(int windowWidth, int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return 1.0;
  // 1440 pixels: a 1440x1080 window keeps its texts at 1.0 while WindowScale gives 0.75.
  constexpr double kTextDesignWidth = kDesignWidth * 0.75;
  return std::min(
      {1.0, windowWidth / kTextDesignWidth, static_cast<double>(windowHeight) / kDesignHeight});
}

int TopPanelHeight(int formHeight) { return std::max(300, Nearest(formHeight / 2.0)); }

int CameraViewWidth(int topPanelWidth) {
  return std::clamp(Nearest(topPanelWidth / 5.0), 300, 700);
}

int FirstVideoViewWidth(int middleWidth) { return std::max(100, Nearest(middleWidth / 2.0)); }

ButtonRowPlacement PlaceButtonRow(int rowWidth, int rowHeight, int refreshHeight, int closeWidth,
                                  int refreshWidth, int listWidth, double scale) {
  const int gap = Nearest(50 * scale);
  ButtonRowPlacement p;
  p.top = std::max(10, Nearest((rowHeight - refreshHeight) / 2.0));
  // Worked leftwards from the right edge: row 1920, gap 50 and an exit button 200 wide put it at
  // 1670.
  p.closeLeft = rowWidth - gap - closeWidth;
  p.refreshLeft = p.closeLeft - gap - refreshWidth;
  p.listLeft = p.refreshLeft - gap - listWidth;
  return p;
}

}  // namespace velmar
