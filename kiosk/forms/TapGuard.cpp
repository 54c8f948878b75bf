/*
 * Watches the application's mouse events and swallows the second press of a double tap, with its
 * release, while the first tap's handler runs. Each passed release is timed; Opening stacks that
 * time for the handler's duration, and presses are measured against the innermost entry.
 */
#include "kiosk/forms/TapGuard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputEvent>
#include <QPointer>
#include <QStyleHints>

namespace velmar {

TapGuard& TapGuard::Instance() {
  // The guard belongs to the application and dies with it; the QPointer then turns null and a new
  // guard is made on next use.
  static QPointer<TapGuard> guard;
  if (!guard) {
    guard = new TapGuard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(guard);
  }
  return *guard;
}

TapGuard::Opening::Opening() {
  TapGuard& g = Instance();
  g.opening_.push_back(g.lastRelease_);
}

TapGuard::Opening::~Opening() {
  TapGuard& g = Instance();
  if (!g.opening_.empty()) g.opening_.pop_back();
}

bool TapGuard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonRelease) {
    // The press was dropped at the window already: its release goes too.
    if (dropRelease_) {
      dropRelease_ = false;
      return true;
    }
    lastRelease_ = static_cast<QInputEvent*>(event)->timestamp();
    return false;
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
    return QObject::eventFilter(watched, event);
  dropRelease_ = false;
  if (opening_.empty() || !opening_.back()) return QObject::eventFilter(watched, event);
  const unsigned long opened = *opening_.back();
  const unsigned long at = static_cast<QInputEvent*>(event)->timestamp();
  const auto interval =
      static_cast<unsigned long>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
  // The first test keeps the unsigned subtraction from wrapping. With an interval of 400, a press
  // 150 after the release is dropped and one at 400 passes.
  if (at >= opened && at - opened < interval) {
    dropRelease_ = true;
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace velmar
