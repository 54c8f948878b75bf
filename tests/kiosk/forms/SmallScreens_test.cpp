// Every form on the screens kiosks stand at, offscreen: shown over the main
// window, it lies inside the screen with every control whole, uncovered,
// readable and wide enough for a finger (the plate keys too); a form the
// screen holds keeps its size, a larger one shrinks as a whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <cmath>
#include <memory>

#include "kiosk/forms/DialogGallery.h"
#include "tests/kiosk/forms/SiteScreens.h"

namespace velmar {
namespace {

using test::kSiteScreens;

// The main window as the kiosk shows it: frameless, filling the screen.
std::unique_ptr<QWidget> MainWindowOn(QScreen* screen) {
  auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window->setGeometry(screen->availableGeometry());
  window->showMaximized();
  QApplication::processEvents();
  return window;
}

std::unique_ptr<QDialog> ShownOver(QWidget* window, const QString& name) {
  std::unique_ptr<QDialog> form = MakeDialog(name);
  form->setParent(window, form->windowFlags());
  form->show();
  QApplication::processEvents();
  return form;
}

TEST(SmallScreens, EveryFormFitsEveryScreen) {
  if (!test::SiteScreensApp()) GTEST_SKIP() << "needs a process of its own";
  // Each form's size on a screen that holds it.
  QScreen* largest = test::SiteScreen(kSiteScreens[std::size(kSiteScreens) - 1]);
  ASSERT_NE(largest, nullptr);
  auto large = MainWindowOn(largest);
  for (const QString& name : DialogNames()) {
    SCOPED_TRACE(name.toStdString());
    const QSize design = ShownOver(large.get(), name)->size();
    for (QSize size : kSiteScreens) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      QScreen* screen = test::SiteScreen(size);
      ASSERT_NE(screen, nullptr);
      auto window = MainWindowOn(screen);
      auto form = ShownOver(window.get(), name);
      for (const std::string& fault : test::ScreenFaults(form.get(), screen->availableGeometry()))
        ADD_FAILURE() << fault;
      const QSize room =
          screen->availableGeometry().size() - (form->frameGeometry().size() - form->size());
      if (design.width() <= room.width() && design.height() <= room.height()) {
        EXPECT_EQ(form->size(), design);
      } else {
        // Shrunk by one factor both ways, as far as the screen needs.
        const double across = static_cast<double>(form->width()) / design.width();
        const double down = static_cast<double>(form->height()) / design.height();
        EXPECT_NEAR(across, down, 2.0 / std::min(design.width(), design.height()));
        EXPECT_TRUE(form->width() == room.width() || form->height() == room.height())
            << form->width() << "x" << form->height();
      }
    }
  }
}

TEST(SmallScreens, PlateKeysStayAFingerWide) {
  if (!test::SiteScreensApp()) GTEST_SKIP() << "needs a process of its own";
  for (QSize size : kSiteScreens) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    QScreen* screen = test::SiteScreen(size);
    ASSERT_NE(screen, nullptr);
    auto window = MainWindowOn(screen);
    auto keyboard = ShownOver(window.get(), QStringLiteral("TFrmCarKeyboard"));
    for (QPushButton* key : keyboard->findChildren<QPushButton*>()) {
      // The part of the key a finger finds on the screen.
      const QRect shown =
          QRect(key->mapToGlobal(QPoint(0, 0)), key->size()) & screen->availableGeometry();
      EXPECT_GE(shown.width(), test::kFingerPixels) << key->text().toStdString();
      EXPECT_GE(shown.height(), test::kFingerPixels) << key->text().toStdString();
    }
  }
}

}  // namespace
}  // namespace velmar
