// The live view offscreen: a camera's picture as the view shows it, fitted to
// the view with its colours and its place kept, bars beside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "kiosk/app/UFrmMain_scalora.h"
#include "tests/kiosk/forms/FormsApp.h"

namespace velmar {
namespace {

// A picture of 4 x 2 blocks, each block one colour, every colour apart in
// all three channels so that a swapped channel shows.
constexpr QRgb kBlocks[2][4] = {
    {qRgb(250, 10, 20), qRgb(15, 240, 30), qRgb(25, 35, 230), qRgb(200, 180, 40)},
    {qRgb(60, 190, 170), qRgb(170, 50, 160), qRgb(90, 100, 110), qRgb(255, 255, 255)},
};

TVideoPicture BlockPicture(int blockSize) {
  TVideoPicture p;
  p.width = 4 * blockSize;
  p.height = 2 * blockSize;
  p.rgb.reserve(static_cast<size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const QRgb c = kBlocks[y / blockSize][x / blockSize];
      p.rgb.push_back(static_cast<uint8_t>(qRed(c)));
      p.rgb.push_back(static_cast<uint8_t>(qGreen(c)));
      p.rgb.push_back(static_cast<uint8_t>(qBlue(c)));
    }
  }
  return p;
}

TEST(VideoView, ShowsThePictureFittedWithItsColours) {
  test::FormsApp();
  const QRgb bar = qRgb(0x20, 0x20, 0x20);
  struct Case {
    const char* name;
    int viewWidth, viewHeight;
    int blockSize;  // of the picture sent
    int top, left;  // where the picture lands in the view
    int block;      // the size of a block there
  } cases[] = {
      {"same shape, shrunk", 200, 100, 40, 0, 0, 50},
      {"same shape, grown", 400, 200, 10, 0, 0, 100},
      {"taller view: bars above and below", 200, 200, 40, 50, 0, 50},
      {"wider view: bars left and right", 400, 100, 40, 0, 100, 50},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VideoView view(nullptr);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(k.viewWidth, k.viewHeight);
    view.show();
    QCoreApplication::processEvents();
    // Pictures come from the stream's thread; two in a row, so the second
    // one is drawn into the buffer the first one leaves.
    std::thread camera([&] {
      view.SetPicture(BlockPicture(k.blockSize * 2));
      view.SetPicture(BlockPicture(k.blockSize));
    });
    camera.join();
    const QImage shown = view.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(k.viewWidth, k.viewHeight));
    for (int row = 0; row < 2; ++row) {
      for (int col = 0; col < 4; ++col) {
        // The middle of each block and a pixel just inside its corners.
        const int x0 = k.left + col * k.block;
        const int y0 = k.top + row * k.block;
        for (const auto& [x, y] :
             {std::pair{x0 + k.block / 2, y0 + k.block / 2}, std::pair{x0 + 1, y0 + 1},
              std::pair{x0 + k.block - 2, y0 + k.block - 2}}) {
          EXPECT_EQ(shown.pixel(x, y), kBlocks[row][col])
              << "block " << row << "," << col << " at " << x << "," << y;
        }
      }
    }
    if (k.top > 0) {
      EXPECT_EQ(shown.pixel(k.viewWidth / 2, k.top / 2), bar);
      EXPECT_EQ(shown.pixel(k.viewWidth / 2, k.viewHeight - 1 - k.top / 2), bar);
    }
    if (k.left > 0) {
      EXPECT_EQ(shown.pixel(k.left / 2, k.viewHeight / 2), bar);
      EXPECT_EQ(shown.pixel(k.viewWidth - 1 - k.left / 2, k.viewHeight / 2), bar);
    }
  }
  // A picture shorter than its size says is dropped; the view keeps the last.
  VideoView view(nullptr);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(200, 100);
  view.show();
  QCoreApplication::processEvents();
  view.SetPicture(BlockPicture(25));
  TVideoPicture broken = BlockPicture(25);
  broken.rgb.resize(broken.rgb.size() - 1);
  view.SetPicture(broken);
  EXPECT_EQ(view.grab().toImage().pixel(25, 25), kBlocks[0][0]);
}

// One colour all over, so a stale or misplaced rectangle shows.
TVideoPicture PlainPicture(int width, int height, QRgb colour) {
  TVideoPicture p;
  p.width = width;
  p.height = height;
  for (int i = 0; i < width * height; ++i) {
    p.rgb.push_back(static_cast<uint8_t>(qRed(colour)));
    p.rgb.push_back(static_cast<uint8_t>(qGreen(colour)));
    p.rgb.push_back(static_cast<uint8_t>(qBlue(colour)));
  }
  return p;
}

// What a window shows on its screen once the pictures handed over are
// painted: its backing store as painted by the updates the pictures asked
// for, not a fresh rendering of the whole window.
QImage OnScreen(QWidget& window) {
  // The queued hand-over, then the update it asked for.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  return window.screen()->grabWindow(window.winId()).toImage();
}

TEST(VideoView, EachPictureReachesTheScreenAndTheBarsStay) {
  test::FormsApp();
  const QRgb bar = qRgb(0x20, 0x20, 0x20);
  VideoView view(nullptr);
  view.resize(200, 200);
  view.show();
  QCoreApplication::processEvents();
  auto onScreen = [&] { return OnScreen(view); };
  // A square picture fills the square view; then pictures of 2:1 leave bars
  // above and below, 50 pixels each, where the square one was.
  const QRgb colours[] = {qRgb(250, 10, 20), qRgb(15, 240, 30), qRgb(25, 35, 230)};
  std::thread square([&] { view.SetPicture(PlainPicture(32, 32, colours[2])); });
  square.join();
  QImage shown = onScreen();
  ASSERT_EQ(shown.size(), QSize(200, 200));
  EXPECT_EQ(shown.pixel(100, 0), colours[2]);
  EXPECT_EQ(shown.pixel(100, 199), colours[2]);
  for (const QRgb colour : colours) {
    std::thread camera([&] { view.SetPicture(PlainPicture(64, 32, colour)); });
    camera.join();
    shown = onScreen();
    for (const auto& [x, y] : {std::pair{0, 50}, std::pair{199, 50}, std::pair{100, 100},
                               std::pair{0, 149}, std::pair{199, 149}})
      EXPECT_EQ(shown.pixel(x, y), colour) << x << "," << y;
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{100, 49}, std::pair{100, 150}, std::pair{199, 199}})
      EXPECT_EQ(shown.pixel(x, y), bar) << x << "," << y;
  }
}

// Two views side by side, the right one paced by the left one: its picture
// reaches the screen with the left view's next picture while the left
// stream is live, and on its own once that stream has stopped.
TEST(VideoView, TheBodyViewRepaintsWithTheHeadView) {
  test::FormsApp();
  const QRgb bar = qRgb(0x20, 0x20, 0x20);
  const QRgb red = qRgb(250, 10, 20), green = qRgb(15, 240, 30), blue = qRgb(25, 35, 230);
  struct Case {
    const char* name;
    std::chrono::milliseconds leadWait;
    bool shownAtOnce;  // the right view's picture before the left one's next
  } cases[] = {
      // A wait no test run outlasts: the left stream counts as live.
      {"left stream live", std::chrono::hours(1), false},
      {"left stream stopped", std::chrono::milliseconds(0), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QWidget window;
    VideoView left(&window), right(&window);
    left.setGeometry(0, 0, 100, 100);
    right.setGeometry(100, 0, 100, 100);
    right.ShowWith(&left, k.leadWait);
    window.resize(200, 100);
    window.show();
    QCoreApplication::processEvents();
    auto onScreen = [&] { return OnScreen(window); };
    auto fromCamera = [](VideoView& view, QRgb colour) {
      std::thread camera([&] { view.SetPicture(PlainPicture(16, 16, colour)); });
      camera.join();
    };
    fromCamera(left, red);
    EXPECT_EQ(onScreen().pixel(50, 50), red);
    fromCamera(right, green);
    QImage shown = onScreen();
    EXPECT_EQ(shown.pixel(150, 50), k.shownAtOnce ? green : bar);
    fromCamera(left, blue);
    shown = onScreen();
    EXPECT_EQ(shown.pixel(50, 50), blue);
    EXPECT_EQ(shown.pixel(150, 50), green) << "the right picture waits one left picture at most";
  }
}

}  // namespace
}  // namespace velmar
