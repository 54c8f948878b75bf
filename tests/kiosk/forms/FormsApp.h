#pragma once
#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "common/qt/OffscreenDesktop.h"

namespace velmar::test {

// The one application object of a Qt test program, offscreen on a screen of
// the kiosk's full-HD size. Never destroyed: QTest's pointing device is a
// static of its own, and the two would otherwise be torn down at exit in an
// order Qt does not expect.
inline QApplication& FormsApp() {
  static int argc = 1;
  static char name[] = "test_forms";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    static QTemporaryDir dir;
    UseOffscreenDesktop({QSize(1920, 1080)}, dir.path());
    auto* a = new QApplication(argc, argv);
    // Closing a window in a test must not end the event loops of the rest.
    QApplication::setQuitOnLastWindowClosed(false);
    return a;
  }();
  return *app;
}

// Acts on the dialogs that open modally, one step each, in order: a step
// runs once a modal dialog other than the one the step before acted on is
// open and waiting. The next step is set up before a step acts, as acting
// may open a nested dialog.
inline void WhenOpen(std::vector<std::function<void(QWidget*)>> steps,
                     QPointer<QWidget> last = {}) {
  if (steps.empty()) return;
  QTimer::singleShot(0, [steps = std::move(steps), last]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last.data()) {
      WhenOpen(std::move(steps), last);
      return;
    }
    auto step = steps.front();
    steps.erase(steps.begin());
    WhenOpen(std::move(steps), QPointer<QWidget>(modal));
    step(modal);
  });
}

}  // namespace velmar::test
