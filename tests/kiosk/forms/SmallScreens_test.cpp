// Every form on the screens kiosks stand at, offscreen: shown over the main
// window, it lies inside the screen with every control whole, uncovered,
// readable and wide enough for a finger (the plate keys too); a form the
// screen holds keeps its size, a larger one shrinks as a whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiosk/forms/DialogGallery.h"
#include "kiosk/forms/FormWait.h"
#include "kiosk/forms/VelmarDialog.h"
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

// Where every shown control of the form lies, in the form's own
// coordinates; the line itself and what it holds are left out.
std::vector<std::pair<const QWidget*, QRect>> ControlPlaces(const QWidget* form,
                                                            const QWidget* line) {
  std::vector<std::pair<const QWidget*, QRect>> places;
  for (const QWidget* w : form->findChildren<QWidget*>()) {
    if (w == line || line->isAncestorOf(w) || !w->isVisibleTo(form)) continue;
    places.emplace_back(w, QRect(w->mapTo(form, QPoint(0, 0)), w->size()));
  }
  return places;
}

void ExpectSamePlaces(const std::vector<std::pair<const QWidget*, QRect>>& before,
                      const std::vector<std::pair<const QWidget*, QRect>>& now, const char* when) {
  ASSERT_EQ(before.size(), now.size()) << when;
  for (size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(before[i].first, now[i].first) << when;
    if (before[i].second != now[i].second)
      ADD_FAILURE() << test::screen_faults::Name(before[i].first) << " moved " << when << " from "
                    << test::screen_faults::Text(before[i].second) << " to "
                    << test::screen_faults::Text(now[i].second);
  }
}

// A finger that goes for a button where it stood a moment ago must find it
// there: the line on which a form says it waits has its place from the
// start, on every page of the form and every screen it is fitted to.
TEST(SmallScreens, NoControlMovesWhenAWaitLineShowsOrGoes) {
  if (!test::SiteScreensApp()) GTEST_SKIP() << "needs a process of its own";
  struct WaitingForm {
    const char* form;
    const char* line;
    const char* text;
  };
  const WaitingForm waiting[] = {
      {"TFrmBaseWeightList", "lbl_wait", "正在查询，请稍等…"},
      {"TFrmConfig_scalora", "lbl_wait", "正在登录，请稍等…"},
      {"TFrmWeightUrl", "lbl_wait", "正在登录新的后台地址，请稍等…"},
      {"TFrmVersion", "lbl_wait", "正在下载更新包，请稍等…"},
      {"TFrmHarlo2_ShipOutside", "edt_msgNfc", "正在过磅，请稍等…"},
  };
  // A form that places the shared wait line is in the table.
  for (const QString& name : DialogNames()) {
    if (!MakeDialog(name)->findChild<QLabel*>(QStringLiteral("lbl_wait"))) continue;
    EXPECT_TRUE(
        std::any_of(std::begin(waiting), std::end(waiting),
                    [&](const WaitingForm& w) { return name == QString::fromUtf8(w.form); }))
        << name.toStdString() << " has a wait line the table leaves out";
  }
  for (QSize size : kSiteScreens) {
    QScreen* screen = test::SiteScreen(size);
    ASSERT_NE(screen, nullptr);
    auto window = MainWindowOn(screen);
    for (const WaitingForm& w : waiting) {
      SCOPED_TRACE(std::string(w.form) + " at " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()));
      auto form = ShownOver(window.get(), QString::fromUtf8(w.form));
      auto* dialog = dynamic_cast<VelmarDialog*>(form.get());
      ASSERT_NE(dialog, nullptr);
      auto* line = form->findChild<QLabel*>(QString::fromUtf8(w.line));
      ASSERT_NE(line, nullptr);
      auto* pages = form->findChild<QStackedWidget*>();
      for (int page = 0; page < (pages ? pages->count() : 1); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        if (pages) pages->setCurrentIndex(page);
        QApplication::processEvents();
        const auto before = ControlPlaces(form.get(), line);
        {
          FormWait wait(*dialog, QString::fromUtf8(w.text), line);
          ASSERT_TRUE(wait.Started());
          QApplication::processEvents();
          EXPECT_TRUE(line->isVisible());
          ExpectSamePlaces(before, ControlPlaces(form.get(), line), "while the line shows");
        }
        QApplication::processEvents();
        ExpectSamePlaces(before, ControlPlaces(form.get(), line), "after the line went");
      }
    }
  }
}

}  // namespace
}  // namespace velmar
