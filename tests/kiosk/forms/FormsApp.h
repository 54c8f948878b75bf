#pragma once
#include <QApplication>
#include <cstdlib>

namespace velmar::test {

// The one application object of a forms test program, offscreen. Never
// destroyed: QTest's pointing device is a static of its own.
inline QApplication& FormsApp() {
  static int argc = 1;
  static char name[] = "test_forms";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace velmar::test
