#include "kiosk/app/UFrmMain_scalora_Layout.h"

#include <algorithm>
#include <cmath>

namespace velmar {

namespace {
int Nearest(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

int TopPanelHeight(int formHeight) { return std::max(300, Nearest(formHeight / 2.0)); }

int CameraViewWidth(int topPanelWidth) {
  return std::clamp(Nearest(topPanelWidth / 5.0), 300, 700);
}

int FirstVideoViewWidth(int middleWidth) { return std::max(100, Nearest(middleWidth / 2.0)); }

ButtonRowPlacement PlaceButtonRow(int rowWidth, int rowHeight, int refreshHeight, int closeWidth,
                                  int refreshWidth, int listWidth) {
  constexpr int kGap = 50;
  ButtonRowPlacement p;
  p.top = std::max(10, Nearest((rowHeight - refreshHeight) / 2.0));
  p.closeLeft = rowWidth - kGap - closeWidth;
  p.refreshLeft = p.closeLeft - kGap - refreshWidth;
  p.listLeft = p.refreshLeft - kGap - listWidth;
  return p;
}

}  // namespace velmar
