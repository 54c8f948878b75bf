#pragma once
#include <QFrame>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/devices/DllPlayer.h"
#include "kiosk/main/LanePorts.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace velmar {

class LaneCore;

// A live video view: the player hands it pictures on its stream thread; the
// newest one is painted, scaled into the view, on the window's thread.
class VideoView : public QFrame {
 public:
  explicit VideoView(QWidget* parent);
  // Callable from any thread; frames arriving faster than the window paints
  // replace each other instead of piling up.
  void SetPicture(const TVideoPicture& picture);
  // This view's pictures wait for lead's next one while lead's stream is
  // live (a picture within leadWait), so that the two views repaint the
  // window together. Set on the window's thread before pictures come.
  static constexpr std::chrono::milliseconds kLeadWait{300};
  void ShowWith(VideoView* lead, std::chrono::milliseconds leadWait = kLeadWait);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Scales an RGB picture into to, whose size is the one it is shown at.
  void ScaleNearest(const uint8_t* rgb, int width, int height, QImage& to);
  // Where a picture of that size is shown in the view.
  QRect PictureRect(QSize picture) const;
  // On the window's thread: the newest picture goes to the display.
  void ShowPicture();

  std::mutex convertM_;  // one picture converted at a time
  // The source byte of each column shown, for pictures columnsFrom_ wide;
  // the first wideColumns_ of them are read four bytes at once.
  std::vector<uint32_t> columns_;
  int columnsFrom_ = 0;
  int wideColumns_ = 0;

  std::mutex m_;
  QImage picture_;
  QImage spare_;    // the picture before, whose buffer the next one reuses
  QSize viewSize_;  // the view's size, for the stream's thread
  std::atomic<bool> updateQueued_{false};
  QRect shownRect_;  // where the picture was last shown (window's thread)

  VideoView* lead_ = nullptr;      // whose pictures this one's wait for
  VideoView* follower_ = nullptr;  // whose waiting picture goes out with ours
  std::chrono::steady_clock::duration leadWait_{};
  std::atomic<std::chrono::steady_clock::rep> lastPicture_{0};  // since the clock's epoch
  std::atomic<bool> waiting_{false};  // a picture waits for the lead's next one
};

// The kiosk's one window. It owns the widgets and the three timers, renders
// what the lane core keeps (LaneFields) and hands every click, key, timer tick
// and camera message to the core; it decides nothing about the lane itself.
class TFrmMain_scalora : public QWidget, public LaneViewPort {
  Q_OBJECT
 public:
  static constexpr const char* kCaption = "自助称重系统";

  explicit TFrmMain_scalora(QWidget* parent = nullptr);
  ~TFrmMain_scalora() override;

  // The lane this window shows; null detaches it (nothing reaches the core
  // any more). The core outlives the attachment.
  void Attach(LaneCore* lane);
  LaneCore* Lane() const { return lane_; }

  // A plate camera recognised a plate. Callable from any thread: the core
  // hears of it on the window's thread, after the events already queued.
  void PostPlateMessage(int cameraId);

  // Where the video player draws camera which (1 head, 2 body), and that
  // view's place in the window.
  VideoWindow VideoPanelWindow(int which);
  TRect VideoPanelBounds(int which) const;
  // The native window of a plate camera's live view (3 left, 13 right).
  std::uintptr_t PlateViewWindow(int cameraId);

  // The first showing: maximised, then the core's FormShow.
  void ShowAtStart();
  // A second start of the program asked for the window.
  void BringToFront();

  // LaneViewPort
  void Changed() override;
  void MessageChanged(const std::string& text) override;
  void Progress(const std::string& text, bool shown) override;
  void Hold(std::chrono::milliseconds time) override;
  void Close() override;

  // The key code the core's key handler expects for a Qt key (F1 = 112 ...
  // F12 = 123, letters by their upper-case code, digits by their own, the
  // number block's digits 96..105); 0 for a key it does not know.
  static int LaneKeyCode(int qtKey, bool keypad);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  QPushButton* AddButton(QWidget* parent, const char* name, const char* caption, int pixelSize);
  void Render();
  enum class TimerKind { kWeight, kCurtain, kCamera };
  void Tick(TimerKind kind);
  void SyncTimers();
  void LayoutWindow();
  void LayoutMiddle();
  void LayoutButtonRow();
  // A size of the full-HD design at the window's scale, and at the scale of
  // its texts.
  int Px(int designPixels) const;
  int TextPx(int designPixels) const;
  bool KeyPressed(QKeyEvent* key);

  LaneCore* lane_ = nullptr;
  double scale_ = 1.0;      // of the window's fixed sizes, for its screen
  double textScale_ = 1.0;  // of the texts of the middle and the status line

  QFrame* RzPanel_Top = nullptr;
  QFrame* RzPanel_TopLeft = nullptr;
  QFrame* RzPanel_TopRight = nullptr;
  QFrame* RzPanel_TopMid = nullptr;
  VideoView* RzPanel_TopMidLeft = nullptr;
  VideoView* RzPanel_TopMidRight = nullptr;
  QFrame* RzPanel_Middle = nullptr;
  QFrame* RzPanel_List = nullptr;
  QFrame* RzPanel_Status = nullptr;
  QLabel* msgPanel = nullptr;
  QLineEdit* edt_msg = nullptr;
  QLineEdit* edt_carNo = nullptr;

  QTimer* weightTimer = nullptr;
  QTimer* rasterTimer = nullptr;
  QTimer* cameraTimer = nullptr;

  // Every control that shows a text of the lane, by object name.
  std::map<std::string, QWidget*, std::less<>> texts_;
  // Every button, by object name.
  std::map<std::string, QPushButton*, std::less<>> buttons_;
};

}  // namespace velmar
