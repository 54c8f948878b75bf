#pragma once
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// Forms and the main window are drawn for a full-HD touch screen; a site may
// have a smaller one. What does not fit is shrunk as a whole, by one factor,
// so its proportions stay and every control stays where a finger finds it.
namespace velmar {

// Type is never shrunk below this pixel size: smaller is hard to read
// standing at the kiosk. Type drawn smaller than that stays as it is.
inline constexpr int kLeastReadablePixels = 14;

// The largest factor, at most 1, by which design fits into area both ways;
// 1 for an empty area (nothing known about the screen).
double FitFactor(QSize design, QSize area);

// A pixel size of type at a factor, rounded, never below the readable floor.
int FittedPixelSize(int designPixels, double factor);

// Scales the type of one widget, when it has its own, from the size it was
// given. Calling it again with another factor starts from that size.
void ScaleFont(QWidget* w, double factor);

// Scales the type of every widget of the tree that has its own, from the
// size its form gave it. Calling it again with another factor starts from
// those sizes, not from the ones scaled before.
void ScaleFonts(QWidget* root, double factor);

// Scales a whole form from the sizes its code gave it: its own size, the
// places of the widgets it placed itself, type, layout margins and spacing,
// and minimum and maximum sizes. Layouts place the rest. A place or size
// the form sets anew after a fitting is taken as its new design size.
void ScaleTree(QWidget* root, double factor);

// Where a window of that frame size goes: centred on over, moved inside area
// as far as it fits.
QPoint PlaceInside(QSize frame, const QRect& over, const QRect& area);

}  // namespace velmar
