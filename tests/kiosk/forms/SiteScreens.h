#pragma once
// The screens kiosks stand at, side by side on one offscreen desktop, and
// what a driver's eye and finger need of a window shown on one of them.
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "common/qt/OffscreenDesktop.h"
#include "tests/kiosk/forms/FormsApp.h"

namespace velmar::test {

inline constexpr QSize kSiteScreens[] = {{1024, 768}, {1280, 1024}, {1920, 1080}};

// Least width and height of a key a finger presses: 10 mm on the 15-inch
// screens (85 dots an inch) of the 1024x768 kiosks, more on larger ones.
inline constexpr int kFingerPixels = 34;

// The desktop's screen of that size; null when the application was started
// on another desktop.
inline QScreen* SiteScreen(QSize size) {
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().size() == size) return s;
  return nullptr;
}

// Starts the test program's application on a desktop of the site screens;
// false when it had been started before, on another desktop (a test that
// needs this one runs in a process of its own, as ctest runs each).
inline bool SiteScreensApp() {
  if (QCoreApplication::instance()) return SiteScreen(kSiteScreens[0]) != nullptr;
  static QTemporaryDir dir;
  const bool placed =
      UseOffscreenDesktop({std::begin(kSiteScreens), std::end(kSiteScreens)}, dir.path());
  FormsApp();
  return placed;
}

namespace screen_faults {

inline std::string Name(const QWidget* w) {
  const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                 : w->objectName();
  return name.toStdString();
}

inline std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

// A control that lays out parts of its own: looked at as one.
inline bool Whole(const QWidget* w) {
  return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w);
}

// Where a line edit draws its text.
inline QRect EditTextRect(const QLineEdit* e) {
  QStyleOptionFrame option;
  option.initFrom(e);
  option.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
  return e->style()
      ->subElementRect(QStyle::SE_LineEditContents, &option, e)
      .marginsRemoved(e->textMargins());
}

// The control's own text does not fit where it is drawn: wider than its
// room, or its letters reach past the room's top or bottom when the line is
// centred in it (a CJK face's line is taller than its letters).
inline std::string TextFault(const QWidget* w) {
  const QFontMetrics fm(w->font());
  auto fault = [&](const QString& text, QSize room) -> std::string {
    const int width = fm.horizontalAdvance(text);
    const QRect ink = fm.tightBoundingRect(text.isEmpty() ? QStringLiteral("闽A") : text);
    const int baseline = (room.height() - fm.height()) / 2 + fm.ascent();
    if (width <= room.width() && baseline + ink.top() >= -1 &&
        baseline + ink.bottom() <= room.height())
      return {};
    return "text \"" + text.toStdString() + "\" needs " + std::to_string(width) + "x" +
           std::to_string(ink.height()) + " in " + std::to_string(room.width()) + "x" +
           std::to_string(room.height());
  };
  if (auto* e = qobject_cast<const QLineEdit*>(w)) {
    // An edit that takes typing scrolls its text; its line must still show.
    return fault(e->isReadOnly() ? e->text() : QString(), EditTextRect(e).size() - QSize(4, 0));
  }
  if (auto* l = qobject_cast<const QLabel*>(w)) {
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText) return {};
    const QRect room = l->contentsRect().marginsRemoved(
        QMargins(l->margin(), l->margin(), l->margin(), l->margin()));
    if (!l->wordWrap()) return fault(l->text(), room.size());
    const QRect need = fm.boundingRect(room, Qt::TextWordWrap, l->text());
    if (need.height() <= room.height()) return {};
    return "wrapped text \"" + l->text().toStdString() + "\" needs " +
           std::to_string(need.height()) + " high in " + std::to_string(room.height());
  }
  if (auto* c = qobject_cast<const QCheckBox*>(w)) {
    const QSize need = c->sizeHint();
    if (need.width() <= c->width() && need.height() <= c->height()) return {};
    return "tick box needs " + std::to_string(need.width()) + "x" + std::to_string(need.height());
  }
  if (auto* b = qobject_cast<const QPushButton*>(w)) {
    if (b->text().isEmpty()) return {};
    return fault(b->text(), b->size() - QSize(8, 4));
  }
  return {};
}

inline void Walk(const QWidget* parent, const QRect& screen, std::vector<std::string>& faults) {
  std::vector<const QWidget*> shown;
  for (const QObject* o : parent->children()) {
    auto* w = qobject_cast<const QWidget*>(o);
    if (w && !w->isWindow() && w->isVisible() && !w->size().isEmpty()) shown.push_back(w);
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    const QWidget* w = shown[i];
    const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
    if (!parent->rect().contains(w->geometry()))
      faults.push_back(Name(w) + " " + Text(w->geometry()) + " is cut by " + Name(parent) + " " +
                       Text(parent->rect()));
    if (!screen.contains(global))
      faults.push_back(Name(w) + " at " + Text(global) + " is off the screen " + Text(screen));
    for (size_t j = i + 1; j < shown.size(); ++j)
      if (w->geometry().intersects(shown[j]->geometry()))
        faults.push_back(Name(shown[j]) + " covers " + Name(w));
    if (const std::string text = TextFault(w); !text.empty())
      faults.push_back(Name(w) + ": " + text);
    if (!Whole(w)) Walk(w, screen, faults);
  }
}

}  // namespace screen_faults

// What keeps a driver from seeing or pressing a control of the window shown
// on that screen area: a control off the screen or cut by its panel, one
// covering another, a text that does not fit its control. One line each;
// none when the window is fit for use.
inline std::vector<std::string> ScreenFaults(const QWidget* window, const QRect& screen) {
  std::vector<std::string> faults;
  if (!screen.contains(window->frameGeometry()))
    faults.push_back("the window " + screen_faults::Text(window->frameGeometry()) +
                     " is larger than the screen " + screen_faults::Text(screen));
  screen_faults::Walk(window, screen, faults);
  return faults;
}

}  // namespace velmar::test
