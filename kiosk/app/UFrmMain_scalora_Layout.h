#pragma once

// The main window's layout rules as plain functions of the sizes they read,
// so they are checked without a display. All sizes are pixels; halves and
// fifths round to the nearest pixel.
namespace velmar {

// The window is drawn for a full-HD screen. On a smaller one its fixed
// sizes (type, button row, status line, gaps) shrink by this factor, the
// same both ways, so the button row keeps its proportions and fits; the
// shares of the window (panels, camera views) follow the window as they are.
// 1 on a full-HD screen or larger.
inline constexpr int kDesignWidth = 1920;
inline constexpr int kDesignHeight = 1080;
double WindowScale(int windowWidth, int windowHeight);

// The texts of the middle panel and the status line (and their gaps) need
// less: their columns are shares of the window's width and hold their
// full-size texts down to three quarters of full-HD width, so below that
// they shrink with the width, and with the height below full HD. Never less
// than WindowScale.
double WindowTextScale(int windowWidth, int windowHeight);

// The top panel (camera views) takes half the window's height, never less
// than 300 so the live views stay usable on a small screen.
int TopPanelHeight(int formHeight);

// Each plate-camera view takes a fifth of the top panel's width, 300..700.
int CameraViewWidth(int topPanelWidth);

// The first video view takes half the area between the camera views, at
// least 100.
int FirstVideoViewWidth(int middleWidth);

// Where the button row puts its buttons: one common top, and the exit,
// refresh and list buttons from the right edge, 50 apart at full size and
// closer by the window's scale.
struct ButtonRowPlacement {
  int top = 0;
  int closeLeft = 0;
  int refreshLeft = 0;
  int listLeft = 0;
};
ButtonRowPlacement PlaceButtonRow(int rowWidth, int rowHeight, int refreshHeight, int closeWidth,
                                  int refreshWidth, int listWidth, double scale = 1.0);

}  // namespace velmar
