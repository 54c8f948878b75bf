/*
 * Shrinks forms by one factor and can be run again on the same form without the shrinking adding
 * up. For each quantity it keeps two dynamic properties on the object: the design value and the
 * value the last fitting set. Designed() reads the design value and must come before the new value
 * is set and recorded by Fitted(). ScaleTree() runs this over the form's font, layouts and
 * children, and fixes the form's own size last.
 */
#include "kiosk/forms/ScreenFit.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLayout>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace velmar {

namespace {

int Scaled(int v, double factor) { return static_cast<int>(std::lround(v * factor)); }

// What the form's code last set for one quantity of an object: the value the
// object has now, unless it still holds what the last fitting put there.
template <typename T>
T Designed(QObject* o, const char* what, const T& now) {
  // Say a width of 200 was fitted to 100. If the widget still has 100, the design is still 200; if
  // the form has since set 150, that differs from the fitted 100 and becomes the new design.
  // Without the second property a repeated fitting would start from 100.
  const QByteArray design = QByteArray("fitDesign_") + what;
  const QByteArray fitted = QByteArray("fitFitted_") + what;
  const QVariant last = o->property(fitted.constData());
  if (last.isValid() && last.value<T>() == now) return o->property(design.constData()).value<T>();
  o->setProperty(design.constData(), QVariant::fromValue(now));
  return now;
}

template <typename T>
void Fitted(QObject* o, const char* what, const T& value) {
  o->setProperty((QByteArray("fitFitted_") + what).constData(), QVariant::fromValue(value));
}

// At factor 0.5, neighbours spanning 0 to 5 and 5 to 10 become 0 to 3 and 3 to 5. Their widths
// differ, 3 and 2, but no gap or overlap appears.
QRect ScaledRect(const QRect& r, double factor) {
  // Edges, not sizes, are rounded: neighbours that touched still touch.
  const int left = Scaled(r.left(), factor);
  const int top = Scaled(r.top(), factor);
  return {left, top, Scaled(r.left() + r.width(), factor) - left,
          Scaled(r.top() + r.height(), factor) - top};
}

// A widget made of parts of its own, which it places itself.
bool PlacesItsOwnParts(const QWidget* w) {
  return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w);
}

// Looks into nested layouts too, since a widget in a sublayout is just as much placed by layout.
bool LayoutHolds(const QLayout* layout, const QWidget* w) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == w) return true;
    if (item->layout() && LayoutHolds(item->layout(), w)) return true;
  }
  return false;
}

void ScaleLimits(QWidget* w, double factor) {
  const QSize least = Designed(w, "minimum", w->minimumSize());
  const QSize most = Designed(w, "maximum", w->maximumSize());
  const QSize leastNow(Scaled(least.width(), factor), Scaled(least.height(), factor));
  // QWIDGETSIZE_MAX is how Qt says there is no maximum. Scaled, it would turn into a real limit.
  auto limit = [factor](int v) { return v >= QWIDGETSIZE_MAX ? v : Scaled(v, factor); };
  const QSize mostNow(limit(most.width()), limit(most.height()));
  if (w->minimumSize() != leastNow) w->setMinimumSize(leastNow);
  if (w->maximumSize() != mostNow) w->setMaximumSize(mostNow);
  Fitted(w, "minimum", leastNow);
  Fitted(w, "maximum", mostNow);
}

void ScaleLayout(QLayout* layout, double factor) {
  const QMargins m = Designed(layout, "margins", layout->contentsMargins());
  const QMargins margins(Scaled(m.left(), factor), Scaled(m.top(), factor),
                         Scaled(m.right(), factor), Scaled(m.bottom(), factor));
  layout->setContentsMargins(margins);
  Fitted(layout, "margins", margins);
  if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
    const int h = Designed(grid, "hspacing", grid->horizontalSpacing());
    const int v = Designed(grid, "vspacing", grid->verticalSpacing());
    // A negative spacing means that no single value is set and the style decides, so it is left
    // alone. The value recorded below is read back from the layout, which covers both cases.
    if (h >= 0) grid->setHorizontalSpacing(Scaled(h, factor));
    if (v >= 0) grid->setVerticalSpacing(Scaled(v, factor));
    Fitted(grid, "hspacing", grid->horizontalSpacing());
    Fitted(grid, "vspacing", grid->verticalSpacing());
  } else {
    const int s = Designed(layout, "spacing", layout->spacing());
    if (s >= 0) layout->setSpacing(Scaled(s, factor));
    Fitted(layout, "spacing", layout->spacing());
  }
}

void ScaleChildren(QWidget* parent, double factor) {
  const QLayout* layout = parent->layout();
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    // A child that is a window of its own, such as a dialog, is not part of this form's surface.
    if (!w || w->isWindow()) continue;
    ScaleFont(w, factor);
    // Limits come before the geometry, because setGeometry() keeps a widget within its minimum and
    // maximum: an unscaled minimum would hold it too large.
    ScaleLimits(w, factor);
    if (!layout || !LayoutHolds(layout, w)) {
      const QRect design = Designed(w, "geometry", w->geometry());
      const QRect now = ScaledRect(design, factor);
      w->setGeometry(now);
      Fitted(w, "geometry", now);
    }
    if (!PlacesItsOwnParts(w)) ScaleChildren(w, factor);
  }
}

}  // namespace

void ScaleFont(QWidget* w, double factor) {
  // A widget without a font of its own inherits its parent's, which is scaled already. Setting one
  // here would cut it off from later changes of the parent.
  if (!w->testAttribute(Qt::WA_SetFont)) return;
  QFont font = w->font();
  if (font.pixelSize() > 0) {
    const int design = Designed(w, "fontPixels", font.pixelSize());
    const int size = FittedPixelSize(design, factor);
    Fitted(w, "fontPixels", size);
    if (size != font.pixelSize()) {
      font.setPixelSize(size);
      w->setFont(font);
    }
  } else if (font.pointSizeF() > 0) {
    // The floor in points is 14 * 0.75 = 10.5: type of 20 points at factor 0.5 gets 10.5 rather
    // than 10, and type of 8 points stays at 8.
    const double design = Designed(w, "fontPoints", font.pointSizeF());
    // Points are 4/3 pixels at the screens a kiosk has.
    const double size = std::max(std::min(design, kLeastReadablePixels * 0.75), design * factor);
    Fitted(w, "fontPoints", size);
    if (size != font.pointSizeF()) {
      font.setPointSizeF(size);
      w->setFont(font);
    }
  }
}

double FitFactor(QSize design, QSize area) {
  if (area.isEmpty() || design.isEmpty()) return 1.0;
  // A 1920x1080 design in a 1280x800 area gives 0.667 by width and 0.741 by height; the smaller
  // one fits both ways.
  return std::min({1.0, static_cast<double>(area.width()) / design.width(),
                   static_cast<double>(area.height()) / design.height()});
}

int FittedPixelSize(int designPixels, double factor) {
  // At factor 0.5, 40 pixels become 20, 20 stop at 14, and 12 stay 12.
  return std::max(std::min(designPixels, kLeastReadablePixels), Scaled(designPixels, factor));
}

void ScaleFonts(QWidget* root, double factor) {
  ScaleFont(root, factor);
  for (QWidget* w : root->findChildren<QWidget*>()) ScaleFont(w, factor);
}

void ScaleTree(QWidget* root, double factor) {
  // A form of fixed size is the size its code fixed: a window manager that
  // squeezed the window onto the screen did not design it.
  const bool fixed = root->minimumSize() == root->maximumSize();
  // After a fitting the form is fixed by the setFixedSize() below, so its minimum is the fitted
  // size, and Designed() leads back from it to the original.
  const QSize design = Designed(root, "size", fixed ? root->minimumSize() : root->size());
  const QSize size(Scaled(design.width(), factor), Scaled(design.height(), factor));
  ScaleFont(root, factor);
  for (QLayout* layout : root->findChildren<QLayout*>()) ScaleLayout(layout, factor);
  ScaleChildren(root, factor);
  root->setFixedSize(size);
  Fitted(root, "size", size);
}

QPoint PlaceInside(QSize frame, const QRect& over, const QRect& area) {
  QRect r(QPoint(0, 0), frame);
  r.moveCenter(over.center());
  if (area.isValid()) {
    // Right and bottom are corrected first, left and top last, so a frame too large for the area
    // keeps its top left corner visible. A frame 1000 wide in an area 800 wide from 0 moves to
    // -200, then back to 0.
    r.moveRight(std::min(r.right(), area.right()));
    r.moveBottom(std::min(r.bottom(), area.bottom()));
    r.moveLeft(std::max(r.left(), area.left()));
    r.moveTop(std::max(r.top(), area.top()));
  }
  return r.topLeft();
}

}  // namespace velmar
