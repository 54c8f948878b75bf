// The forms under a real window manager on the smallest kiosk screen. The
// manager puts a title bar on each form and tells its height only after the
// form is on the screen; every form must still lie inside the screen, title
// bar and all, with its controls whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/Process.h"
#include "kiosk/forms/DialogGallery.h"
#include "tests/kiosk/forms/SiteScreens.h"

namespace velmar {
namespace {

using Clock = std::chrono::steady_clock;

// Generous: the sanitizer builds run several times slower.
constexpr auto kPatience = std::chrono::seconds(20);

// Pumps events until done() holds or the patience runs out.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kPatience;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    ::usleep(2000);
  }
  return true;
}

// An X server of 1024x768 with a window manager on it, and the
// application on that display.
class ManagedScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    SpawnOptions server;
    server.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    server.out = StreamTarget::Pipe();
    server.err = StreamTarget::Null();
    server_ = Process::Spawn(server);
    ASSERT_TRUE(server_.Started()) << "Xvfb: " << server_.Error();
    std::string number;
    char c = 0;
    while (::read(server_.StdoutFd(), &c, 1) == 1 && c != '\n') number += c;
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;

    SpawnOptions manager;
    manager.argv = {"openbox"};
    manager.env = {{"DISPLAY", display_}};
    manager.out = manager.err = StreamTarget::Null();
    manager_ = Process::Spawn(manager);
    ASSERT_TRUE(manager_.Started()) << "openbox: " << manager_.Error();

    qputenv("DISPLAY", display_.c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "test_forms_wm";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The manager is at work once it frames a window. A window mapped while
    // it was still starting may go unmanaged, so the probe is shown anew
    // until it is framed.
    QDialog probe;
    probe.resize(200, 100);
    bool framed = false;
    for (auto until = Clock::now() + kPatience; !framed && Clock::now() < until;) {
      probe.show();
      const auto turn = Clock::now() + std::chrono::seconds(1);
      while (!framed && Clock::now() < turn) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        framed = probe.windowHandle()->frameMargins().top() > 0;
      }
      probe.hide();
      QApplication::processEvents();
    }
    ASSERT_TRUE(framed) << "no window manager framed a window"
                        << (manager_.Running() ? "" : " (openbox ended)");
  }

  std::string display_;
  Process server_, manager_;
  std::unique_ptr<QApplication> app_;
};

TEST_F(ManagedScreen, EveryFormLiesInsideTheScreenWithItsTitleBar) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_EQ(screen->geometry().size(), QSize(1024, 768));
  const QRect area = screen->availableGeometry();
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setGeometry(area);
  window.showMaximized();
  for (const QString& name : DialogNames()) {
    SCOPED_TRACE(name.toStdString());
    std::unique_ptr<QDialog> form = MakeDialog(name);
    form->setParent(&window, form->windowFlags());
    form->show();
    // The form is framed, and then fitted again with its title bar.
    ASSERT_TRUE(PumpUntil([&] {
      return form->windowHandle()->frameMargins().top() > 0 && area.contains(form->frameGeometry());
    })) << "frame "
        << test::screen_faults::Text(form->frameGeometry()) << " on "
        << test::screen_faults::Text(area);
    for (const std::string& fault : test::ScreenFaults(form.get(), area)) ADD_FAILURE() << fault;
  }
}

}  // namespace
}  // namespace velmar
