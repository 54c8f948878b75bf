// velmar-devtool window-map [--size WxH]: where each control of the kiosk's
// window lies when the window fills a screen of that size, so a script can
// click it on the running program (xdotool under Xvfb). Controls keep their
// places whether shown or not.
#ifdef VELMAR_DEVTOOL_WINDOW
#include <QApplication>
#include <QWidget>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string>

#include "kiosk/app/UFrmMain_scalora.h"
#include "tools/velmar-devtool/Devtool.h"

namespace {

bool ParseSize(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  const char* b = text.data();
  const char* e = text.data() + text.size();
  auto [p1, ec1] = std::from_chars(b, b + x, width);
  auto [p2, ec2] = std::from_chars(b + x + 1, e, height);
  return ec1 == std::errc() && p1 == b + x && ec2 == std::errc() && p2 == e && width > 0 &&
         height > 0 && width <= 10000 && height <= 10000;
}

int RunWindowMap(const devtool::Args& a) {
  if (!a.positional.empty()) return devtool::kUsage;
  int width = 1920, height = 1080;
  if (auto size = a.Get("size"))
    if (!ParseSize(*size, width, height)) return devtool::kUsage;
  // Before Qt starts, so before any thread.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // NOLINT(concurrency-mt-unsafe)
  static int argc = 1;
  static char name[] = "velmar-devtool";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  velmar::TFrmMain_scalora window;
  window.setAttribute(Qt::WA_DontShowOnScreen, true);
  window.setGeometry(0, 0, width, height);
  window.show();
  QApplication::processEvents();
  // One line per named control: name, then its centre and its rectangle in
  // window coordinates (the screen's, for a window that fills it).
  for (QWidget* w : window.findChildren<QWidget*>()) {
    const QString objectName = w->objectName();
    if (objectName.isEmpty() || objectName.startsWith(QStringLiteral("qt_"))) continue;
    const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
    std::cout << objectName.toStdString() << " " << r.center().x() << " " << r.center().y() << " "
              << r.x() << " " << r.y() << " " << r.width() << " " << r.height() << "\n";
  }
  return devtool::kOk;
}

[[maybe_unused]] const bool windowRegistered = devtool::Register(
    {"window-map",
     "window-map [--size WxH]  (NAME CX CY X Y W H of each control of the kiosk window)",
     {"size"},
     RunWindowMap});

}  // namespace
#endif
