#include "kiosk/app/UFrmMain_scalora.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "common/velmarLogUnit.h"
#include "kiosk/app/UFrmMain_scalora_Layout.h"
#include "kiosk/forms/ScreenFit.h"
#include "kiosk/forms/TapGuard.h"
#include "kiosk/forms/VelmarDialog.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"

namespace velmar {

namespace {

// A text of the lane as the screen shows it. Texts come from cameras and
// peers: a control character is shown as a replacement mark instead of
// breaking the line, and broken UTF-8 is replaced by Qt's decoder.
QString Shown(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  for (QChar& c : s)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QChar(QChar::ReplacementCharacter);
  return s;
}

const char* ColourName(LaneFields::Colour c) {
  switch (c) {
    case LaneFields::Colour::kRed:
      return "red";
    case LaneFields::Colour::kBlue:
      return "blue";
    case LaneFields::Colour::kBlack:
      break;
  }
  return "black";
}

// The buttons of the row, left to right; the last three are placed from the
// right edge by the row's layout rule.
constexpr const char* kRowLeft[] = {"BtnLeave",   "BtnLeaveRight", "BtnNFC",    "BtnBaseClassWeigh",
                                    "BtnNFCShip", "BtnNFCCheck",   "BtnRepeat", "BtnShipOutside2"};

// The controls whose double click the core hears of.
constexpr const char* kDoubleClickable[] = {
    "edt_MachineCode",          "edt_carNo",     "edt_inputPlate", "edt_msg", "edt_time",
    "StaticText_AutoGetWeight", "lbl_inputPlate"};

constexpr int kStatusHeight = 56;
constexpr int kListHeight = 120;
constexpr int kRowButtonHeight = 80;
constexpr int kRowGap = 20;

}  // namespace

// ---- video view ----

VideoView::VideoView(QWidget* parent) : QFrame(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setStyleSheet(QStringLiteral("background-color: #202020;"));
}

void VideoView::SetPicture(const TVideoPicture& picture) {
  const int width = picture.width;
  const int height = picture.height;
  if (width <= 0 || height <= 0 ||
      picture.rgb.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
    return;
  // Turned here, on the stream's thread, into what the view shows: its size
  // and the pixel form of the window's backing store, so that painting it is
  // a plain copy. A picture of three bytes a pixel had Qt convert it anew at
  // every paint, spread over its thread pool, and scale it besides, which
  // cost more than the stream itself. The picture painted before comes back
  // as the buffer of the next one.
  std::lock_guard converting(convertM_);
  QImage next;
  QSize view;
  {
    std::lock_guard lock(m_);
    next = std::move(spare_);
    view = viewSize_;
  }
  QSize shown(width, height);
  if (!view.isEmpty()) shown = shown.scaled(view, Qt::KeepAspectRatio);
  if (shown.isEmpty()) shown = QSize(width, height);
  if (next.size() != shown || next.format() != QImage::Format_RGB32)
    next = QImage(shown, QImage::Format_RGB32);
  ScaleNearest(picture.rgb.data(), width, height, next);
  {
    std::lock_guard lock(m_);
    std::swap(picture_, next);
    spare_ = std::move(next);
  }
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  lastPicture_ = now.count();
  if (lead_) {
    const std::chrono::steady_clock::duration leadAt(lead_->lastPicture_.load());
    if (leadAt.count() != 0 && now - leadAt < leadWait_) {
      waiting_ = true;
      return;
    }
  }
  if (!updateQueued_.exchange(true)) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          updateQueued_ = false;
          ShowPicture();
          // Painted in the same pass of the window: one round trip to the
          // display for both views.
          if (follower_ && follower_->waiting_.exchange(false)) follower_->ShowPicture();
        },
        Qt::QueuedConnection);
  }
}

void VideoView::ShowWith(VideoView* lead, std::chrono::milliseconds leadWait) {
  // Every repaint of the window costs a round trip to the display server;
  // two streams of one rate at different moments would repaint it twice a
  // picture period. A picture of this view waits at most one picture period
  // of the lead's stream, and shows on its own once that stream stops.
  lead_ = lead;
  leadWait_ = leadWait;
  if (lead) lead->follower_ = this;
}

void VideoView::ScaleNearest(const uint8_t* rgb, int width, int height, QImage& to) {
  // Nearest pixel, as the painter scales without smoothing. Where each
  // column takes its pixel from is the same for every row and every picture
  // of one stream, so it is worked out once.
  const int w = to.width();
  const int h = to.height();
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  if (columnsFrom_ != width || static_cast<int>(columns_.size()) != w) {
    columns_.resize(static_cast<size_t>(w));
    columnsFrom_ = width;
    wideColumns_ = 0;
    for (int x = 0; x < w; ++x) {
      const auto at = static_cast<uint32_t>((static_cast<int64_t>(x) * width + width / 2) / w * 3);
      columns_[static_cast<size_t>(x)] = at;
      // A pixel whose three bytes have a fourth after them in the row is
      // read in one load; only the last column has not.
      if (std::endian::native == std::endian::little && at + 4 <= rowBytes) wideColumns_ = x + 1;
    }
  }
  const uint32_t* column = columns_.data();
  const int wide = wideColumns_;
  int rowBefore = -1;
  for (int y = 0; y < h; ++y) {
    const int from = static_cast<int>((static_cast<int64_t>(y) * height + height / 2) / h);
    auto* out = reinterpret_cast<QRgb*>(to.scanLine(y));
    if (from == rowBefore) {  // a grown picture repeats rows
      std::memcpy(out, to.constScanLine(y - 1), static_cast<size_t>(w) * sizeof(QRgb));
      continue;
    }
    rowBefore = from;
    const uint8_t* row = rgb + static_cast<size_t>(from) * rowBytes;
    int x = 0;
    for (; x < wide; ++x) {
      std::uint32_t v;
      std::memcpy(&v, row + column[x], sizeof v);
      out[x] = 0xff000000u | (__builtin_bswap32(v) >> 8);
    }
    for (; x < w; ++x) {
      const uint8_t* px = row + column[x];
      out[x] = qRgb(px[0], px[1], px[2]);
    }
  }
}

QRect VideoView::PictureRect(QSize picture) const {
  QRect target(QPoint(0, 0), picture.scaled(size(), Qt::KeepAspectRatio));
  target.moveCenter(rect().center());
  return target;
}

void VideoView::ShowPicture() {
  if (!isVisible()) return;
  QSize size;
  {
    std::lock_guard lock(m_);
    size = picture_.size();
  }
  // The bars beside the picture stay in the window's backing store from the
  // paint before: only the picture's own rectangle goes to the display, and
  // the whole view only when the picture's place changed.
  const QRect target = PictureRect(size);
  if (target != shownRect_) {
    shownRect_ = target;
    update();
  } else {
    update(target);
  }
}

void VideoView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  std::lock_guard lock(m_);
  viewSize_ = size();
}

void VideoView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QColor background(0x20, 0x20, 0x20);
  std::lock_guard lock(m_);
  if (picture_.isNull()) {
    p.fillRect(rect(), background);
    return;
  }
  const QRect target = PictureRect(picture_.size());
  // Only the bars the paint asks for are filled: the picture covers the rest.
  const QRegion bars = event->region().subtracted(QRegion(target));
  for (const QRect& bar : bars) p.fillRect(bar, background);
  p.drawImage(target, picture_);
}

// ---- the window ----

TFrmMain_scalora::TFrmMain_scalora(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("FrmMain_scalora"));
  setWindowTitle(QString::fromUtf8(kCaption));
  setFont(KioskFont(22));
  setStyleSheet(QStringLiteral("QWidget#FrmMain_scalora { background-color: #e8eef4; }"));
  BuildControls();
  // The window sees keys before the control that has the focus.
  qApp->installEventFilter(this);
  // Taps are watched from the first one on, so a double tap is known as one.
  TapGuard::Instance();
}

TFrmMain_scalora::~TFrmMain_scalora() {
  qApp->removeEventFilter(this);
  Attach(nullptr);
}

QPushButton* TFrmMain_scalora::AddButton(QWidget* parent, const char* name, const char* caption,
                                         int pixelSize) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFont(KioskFont(pixelSize, true));
  b->setFocusPolicy(Qt::NoFocus);  // the plate field keeps the focus
  b->setAutoDefault(false);
  buttons_[name] = b;
  connect(b, &QPushButton::clicked, this, [this, n = std::string(name)] {
    if (!lane_) return;
    // A button may open a form: the rest of a double tap must not land in it.
    const TapGuard::Opening opening;
    try {
      lane_->Click(n);
    } catch (const std::exception& e) {
      DebugLog(std::string("按钮 ") + n + ": " + e.what(), "velmarScalora_click");
    }
  });
  return b;
}

void TFrmMain_scalora::BuildControls() {
  auto panel = [](QWidget* parent, const char* name, const char* style) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::StyledPanel);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { %2 }")
                         .arg(QString::fromLatin1(name), QString::fromLatin1(style)));
    return f;
  };
  auto label = [this](QWidget* parent, const char* name, int pixelSize, bool bold = false) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);  // a plate or a peer's text is never markup
    l->setFont(KioskFont(pixelSize, bold));
    texts_[name] = l;
    return l;
  };
  auto edit = [this](QWidget* parent, const char* name, int pixelSize) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setFont(KioskFont(pixelSize, true));
    texts_[name] = e;
    return e;
  };

  // Top: the plate-camera views at both sides, the video views between.
  RzPanel_Top = panel(this, "RzPanel_Top", "background-color: #303840;");
  RzPanel_TopLeft = panel(RzPanel_Top, "RzPanel_TopLeft", "background-color: #101010;");
  RzPanel_TopRight = panel(RzPanel_Top, "RzPanel_TopRight", "background-color: #101010;");
  RzPanel_TopMid = panel(RzPanel_Top, "RzPanel_TopMid", "background-color: #303840;");
  RzPanel_TopMidLeft = new VideoView(RzPanel_TopMid);
  RzPanel_TopMidLeft->setObjectName(QStringLiteral("RzPanel_TopMidLeft"));
  RzPanel_TopMidRight = new VideoView(RzPanel_TopMid);
  RzPanel_TopMidRight->setObjectName(QStringLiteral("RzPanel_TopMidRight"));
  RzPanel_TopMidRight->ShowWith(RzPanel_TopMidLeft);

  // Middle: weight, plates, state and the weigh button. Every control has
  // its place whether shown or not, so nothing moves when a button hides.
  RzPanel_Middle = panel(this, "RzPanel_Middle", "background-color: #e8eef4;");
  QLabel* weight = label(RzPanel_Middle, "StaticText_AutoGetWeight", 110, true);
  weight->setAlignment(Qt::AlignCenter);
  weight->setStyleSheet(QStringLiteral("background-color: black; color: #ff3030;"));
  weight->setText(QStringLiteral("0 吨"));
  edt_carNo = edit(RzPanel_Middle, "edt_carNo", 64);
  edt_carNo->setAlignment(Qt::AlignCenter);
  auto* parkedCaption = new QLabel(QStringLiteral("入口车牌"), RzPanel_Middle);
  parkedCaption->setObjectName(QStringLiteral("lbl_inputPlateCaption"));
  parkedCaption->setFont(KioskFont(28, true));
  edit(RzPanel_Middle, "edt_inputPlate", 32);
  QLabel* state = label(RzPanel_Middle, "lbl_inputPlate", 48, true);
  state->setAlignment(Qt::AlignCenter);
  state->setStyleSheet(QStringLiteral("color: #c00000;"));
  for (auto [name, caption] : {std::pair{"BtnCarInput", "改车牌号"}, std::pair{"BtnClear", "清"},
                               std::pair{"BtnPrintBD", "密码补打"}})
    AddButton(RzPanel_Middle, name, caption, 24);
  QPushButton* weighButton = AddButton(RzPanel_Middle, "BtnWeight", "称重", 64);
  weighButton->setStyleSheet(QStringLiteral("background-color: #1e7d32; color: white;"));
  AddButton(RzPanel_Middle, "BtnWeightPassword", "输入密码", 28);
  for (auto [name, caption] :
       {std::pair{"BtnTest", "地"}, std::pair{"BtnG", "光"}, std::pair{"BtnG1", "光1"},
        std::pair{"BtnG2", "光2"}, std::pair{"BtnImage", "图"}, std::pair{"SpeedButton2", "刷新"}})
    AddButton(RzPanel_Middle, name, caption, 20);

  // Fields the lane keeps that the driver does not need to see.
  for (const char* name :
       {"Edt_inputPlateImage", "Edt_carNoImage", "Edt_inputPlateLast", "Edt_weightValue",
        "Edt_weightValue2", "Edt_weightValue3", "Edt_arriveWeigh", "Edt_imageLeft",
        "Edt_imageRight", "Edt_imageLeftUrl", "Edt_imageRightUrl"})
    edit(RzPanel_Middle, name, 12)->hide();

  // The button row.
  RzPanel_List = panel(this, "RzPanel_List", "background-color: #d0dae4;");
  const std::pair<const char*, const char*> rowButtons[] = {
      {"BtnLeave", "下地磅"},    {"BtnLeaveRight", "右下"},
      {"BtnNFC", "内转刷卡"},    {"BtnBaseClassWeigh", "班次称皮"},
      {"BtnNFCShip", "船刷卡"},  {"BtnNFCCheck", "解绑收料"},
      {"BtnRepeat", "重车复磅"}, {"BtnShipOutside2", "外船过磅"},
      {"BtnList", "过磅单列表"}, {"BtnRefresh", "刷新"},
      {"BtnClose", "退出"}};
  for (auto [name, caption] : rowButtons) AddButton(RzPanel_List, name, caption, 26);

  // The status line.
  RzPanel_Status = panel(this, "RzPanel_Status", "background-color: #24303c;");
  auto* status = new QHBoxLayout(RzPanel_Status);
  status->setContentsMargins(12, 4, 12, 4);
  edt_msg = edit(RzPanel_Status, "edt_msg", 26);
  edt_msg->setStyleSheet(QStringLiteral("color: #ffd200; background-color: #24303c; border: 0;"));
  status->addWidget(edt_msg, 1);
  QLabel* machine = label(RzPanel_Status, "edt_MachineCode", 22);
  machine->setStyleSheet(QStringLiteral("color: white;"));
  status->addWidget(machine);
  QLabel* clock = label(RzPanel_Status, "edt_time", 22);
  clock->setStyleSheet(QStringLiteral("color: white;"));
  clock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  status->addWidget(clock);

  // The progress box over the middle of the window.
  msgPanel = label(this, "msgPanel", 36, true);
  msgPanel->setAlignment(Qt::AlignCenter);
  msgPanel->setWordWrap(true);
  msgPanel->setStyleSheet(
      QStringLiteral("background-color: #fff8c0; color: black; border: 3px solid #c08000;"));
  msgPanel->hide();

  // The three timers, running once the core has made its start.
  auto timer = [this](const char* name) {
    auto* t = new QTimer(this);
    t->setObjectName(QString::fromLatin1(name));
    return t;
  };
  weightTimer = timer("weightTimer");
  rasterTimer = timer("rasterTimer");
  cameraTimer = timer("cameraTimer");
  connect(weightTimer, &QTimer::timeout, this, [this] { Tick(TimerKind::kWeight); });
  connect(rasterTimer, &QTimer::timeout, this, [this] { Tick(TimerKind::kCurtain); });
  connect(cameraTimer, &QTimer::timeout, this, [this] { Tick(TimerKind::kCamera); });
}

void TFrmMain_scalora::Tick(TimerKind kind) {
  if (!lane_) return;
  try {
    switch (kind) {
      case TimerKind::kWeight:
        lane_->weightTimerTimer();
        break;
      case TimerKind::kCurtain:
        lane_->rasterTimerTimer();
        break;
      case TimerKind::kCamera:
        lane_->cameraTimerTimer();
        break;
    }
  } catch (const std::exception& e) {
    DebugLog(e.what(), "velmarScalora_timer");
  }
}

void TFrmMain_scalora::Attach(LaneCore* lane) {
  lane_ = lane;
  if (!lane_) {
    weightTimer->stop();
    rasterTimer->stop();
    cameraTimer->stop();
    return;
  }
  Render();
}

void TFrmMain_scalora::PostPlateMessage(int cameraId) {
  QMetaObject::invokeMethod(
      this,
      [this, cameraId] {
        if (!lane_) return;
        try {
          lane_->WMPlateRecognised(cameraId);
        } catch (const std::exception& e) {
          DebugLog(e.what(), "velmarScalora_plate");
        }
      },
      Qt::QueuedConnection);
}

VideoWindow TFrmMain_scalora::VideoPanelWindow(int which) {
  VideoView* view = which == 1 ? RzPanel_TopMidLeft : RzPanel_TopMidRight;
  return [view](const TVideoPicture& picture, const TRect&) { view->SetPicture(picture); };
}

TRect TFrmMain_scalora::VideoPanelBounds(int which) const {
  const QWidget* view = which == 1 ? RzPanel_TopMidLeft : RzPanel_TopMidRight;
  const QRect r = view->rect();
  return TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

std::uintptr_t TFrmMain_scalora::PlateViewWindow(int cameraId) {
  QWidget* view = cameraId == 13 ? RzPanel_TopRight : RzPanel_TopLeft;
  return static_cast<std::uintptr_t>(view->winId());
}

void TFrmMain_scalora::ShowAtStart() {
  if (QScreen* s = screen()) setGeometry(s->availableGeometry());
  showMaximized();
  edt_carNo->setFocus();
  // The reload waits on the network while pumping events: the window is
  // painted and answers before it has finished.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!lane_) return;
        edt_carNo->setFocus();
        lane_->FormShow();
      },
      Qt::QueuedConnection);
}

void TFrmMain_scalora::BringToFront() {
  showMinimized();
  showMaximized();
  raise();
  activateWindow();
  DebugLogIf("程序再次启动, 显示主窗口", "velmarScalora", true);
}

// ---- what the core tells the window ----

void TFrmMain_scalora::Changed() { Render(); }

void TFrmMain_scalora::MessageChanged(const std::string& text) {
  edt_msg->setText(Shown(text));
  edt_msg->setCursorPosition(0);
}

void TFrmMain_scalora::Progress(const std::string& text, bool shown) {
  msgPanel->setText(Shown(text));
  msgPanel->setVisible(shown);
  if (shown) {
    const QSize size(std::min(width() - TextPx(40), TextPx(900)), TextPx(160));
    msgPanel->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    msgPanel->raise();
    msgPanel->repaint();
  }
}

void TFrmMain_scalora::Hold(std::chrono::milliseconds time) {
  if (time.count() <= 0) return;
  // A nested event loop, not a sleep: timers, cameras and paints go on.
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

void TFrmMain_scalora::Close() {
  // The core asks from inside one of its handlers: close once it returned.
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

void TFrmMain_scalora::Render() {
  if (!lane_) return;
  const LaneFields& f = lane_->Fields();
  const std::pair<const char*, const std::string*> fields[] = {
      {"edt_carNo", &f.edt_carNo},
      {"Edt_carNoImage", &f.Edt_carNoImage},
      {"edt_inputPlate", &f.edt_inputPlate},
      {"Edt_inputPlateImage", &f.Edt_inputPlateImage},
      {"Edt_inputPlateLast", &f.Edt_inputPlateLast},
      {"lbl_inputPlate", &f.lbl_inputPlate},
      {"Edt_weightValue", &f.Edt_weightValue},
      {"Edt_weightValue2", &f.Edt_weightValue2},
      {"Edt_weightValue3", &f.Edt_weightValue3},
      {"Edt_arriveWeigh", &f.Edt_arriveWeigh},
      {"Edt_imageLeft", &f.Edt_imageLeft},
      {"Edt_imageRight", &f.Edt_imageRight},
      {"Edt_imageLeftUrl", &f.Edt_imageLeftUrl},
      {"Edt_imageRightUrl", &f.Edt_imageRightUrl},
      {"StaticText_AutoGetWeight", &f.StaticText_AutoGetWeight},
      {"edt_msg", &f.edt_msg},
      {"edt_MachineCode", &f.edt_MachineCode},
      {"edt_time", &f.edt_time},
  };
  for (auto [name, text] : fields) {
    QWidget* w = texts_.find(name)->second;
    const QString shown = Shown(*text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      if (e->text() != shown) {
        e->setText(shown);
        e->setCursorPosition(0);
      }
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text() != shown) l->setText(shown);
    }
  }
  if (f.StaticText_AutoGetWeight.empty())
    static_cast<QLabel*>(texts_.find("StaticText_AutoGetWeight")->second)
        ->setText(QStringLiteral("0 吨"));

  // A style sheet change re-polishes the button: only when the colour moved.
  auto colour = [this](const char* name, LaneFields::Colour c) {
    QPushButton* b = buttons_.find(name)->second;
    const QString sheet = QStringLiteral("color: %1;").arg(QString::fromLatin1(ColourName(c)));
    if (b->styleSheet() != sheet) b->setStyleSheet(sheet);
  };
  colour("BtnG1", f.BtnG1Colour);
  colour("BtnG2", f.BtnG2Colour);
  colour("BtnLeave", f.BtnLeaveColour);

  for (auto& [name, button] : buttons_) button->setVisible(lane_->Visible(name));

  msgPanel->setVisible(f.msgPanelShown);
  SyncTimers();
}

void TFrmMain_scalora::SyncTimers() {
  if (!lane_) return;
  auto sync = [](QTimer* t, int interval) {
    if (interval <= 0) {
      t->stop();
    } else if (t->interval() != interval || !t->isActive()) {
      t->start(interval);
    }
  };
  sync(weightTimer, lane_->WeightInterval());
  sync(rasterTimer, lane_->CurtainInterval());
  sync(cameraTimer, LaneCore::kCameraInterval);
}

// ---- layout ----

void TFrmMain_scalora::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutWindow();
}

int TFrmMain_scalora::Px(int designPixels) const {
  return static_cast<int>(std::lround(designPixels * scale_));
}

int TFrmMain_scalora::TextPx(int designPixels) const {
  return static_cast<int>(std::lround(designPixels * textScale_));
}

void TFrmMain_scalora::LayoutWindow() {
  const int w = width();
  const int h = height();
  scale_ = WindowScale(w, h);
  textScale_ = WindowTextScale(w, h);
  ScaleFont(this, textScale_);
  for (QWidget* part : std::initializer_list<QWidget*>{RzPanel_Middle, RzPanel_Status, msgPanel})
    ScaleFonts(part, textScale_);
  ScaleFonts(RzPanel_List, scale_);
  const int topHeight = TopPanelHeight(h);
  RzPanel_Top->setGeometry(0, 0, w, topHeight);
  const int camera = CameraViewWidth(w);
  RzPanel_TopLeft->setGeometry(0, 0, camera, topHeight);
  RzPanel_TopRight->setGeometry(w - camera, 0, camera, topHeight);
  const int midWidth = std::max(0, w - 2 * camera);
  RzPanel_TopMid->setGeometry(camera, 0, midWidth, topHeight);
  const int video = FirstVideoViewWidth(midWidth);
  RzPanel_TopMidLeft->setGeometry(0, 0, video, topHeight);
  RzPanel_TopMidRight->setGeometry(video, 0, std::max(0, midWidth - video), topHeight);

  const int statusHeight = TextPx(kStatusHeight);
  const int listHeight = Px(kListHeight);
  RzPanel_Status->setGeometry(0, h - statusHeight, w, statusHeight);
  RzPanel_Status->layout()->setContentsMargins(TextPx(12), TextPx(4), TextPx(12), TextPx(4));
  RzPanel_Status->findChild<QWidget*>(QStringLiteral("edt_MachineCode"))
      ->setMinimumWidth(TextPx(360));
  RzPanel_Status->findChild<QWidget*>(QStringLiteral("edt_time"))->setMinimumWidth(TextPx(200));
  RzPanel_List->setGeometry(0, h - statusHeight - listHeight, w, listHeight);
  RzPanel_Middle->setGeometry(0, topHeight, w,
                              std::max(0, h - topHeight - listHeight - statusHeight));
  LayoutMiddle();
  LayoutButtonRow();
  if (msgPanel->isVisible()) Progress(msgPanel->text().toStdString(), true);
}

void TFrmMain_scalora::LayoutMiddle() {
  // Three columns: the weight display, the plates with their buttons, the
  // weigh buttons; heights as shares of the panel.
  const int w = RzPanel_Middle->width();
  const int h = RzPanel_Middle->height();
  const int margin = TextPx(16), gap = TextPx(20);
  auto at = [this](const char* name, int x, int y, int width, int height) {
    QWidget* c = RzPanel_Middle->findChild<QWidget*>(QString::fromLatin1(name));
    c->setGeometry(x, y, std::max(0, width), std::max(0, height));
  };
  auto share = [h, margin](double part) {
    return static_cast<int>(std::lround((h - 2 * margin) * part));
  };
  const int top = margin;
  const int column1 = static_cast<int>(w * 0.36);
  const int column2 = static_cast<int>(w * 0.36);
  const int x2 = margin + column1 + gap;
  const int x3 = x2 + column2 + gap;
  const int column3 = w - x3 - margin;

  at("StaticText_AutoGetWeight", margin, top, column1, h - 2 * margin);

  int y = top;
  at("edt_carNo", x2, y, column2, share(0.30));
  y += share(0.30) + share(0.04);
  at("lbl_inputPlateCaption", x2, y, TextPx(140), share(0.15));
  at("edt_inputPlate", x2 + TextPx(150), y, column2 - TextPx(150), share(0.15));
  y += share(0.15) + share(0.04);
  at("lbl_inputPlate", x2, y, column2, share(0.22));
  y += share(0.22) + share(0.04);
  const int third = (column2 - 2 * TextPx(12)) / 3;
  int x = x2;
  for (const char* name : {"BtnCarInput", "BtnClear", "BtnPrintBD"}) {
    at(name, x, y, third, share(0.21));
    x += third + TextPx(12);
  }

  y = top;
  at("BtnWeight", x3, y, column3, share(0.46));
  y += share(0.46) + share(0.03);
  at("BtnWeightPassword", x3, y, column3, share(0.19));
  y += share(0.19) + share(0.03);
  const int cell = (column3 - 2 * TextPx(8)) / 3;
  const int row = (share(0.29) - TextPx(6)) / 2;
  int i = 0;
  for (const char* name : {"BtnTest", "BtnG", "BtnG1", "BtnG2", "BtnImage", "SpeedButton2"}) {
    at(name, x3 + (i % 3) * (cell + TextPx(8)), y + (i / 3) * (row + TextPx(6)), cell, row);
    ++i;
  }
}

void TFrmMain_scalora::LayoutButtonRow() {
  // Each button as wide as its caption needs, at least 120 at full size.
  for (QPushButton* b : RzPanel_List->findChildren<QPushButton*>()) {
    const int caption = b->fontMetrics().horizontalAdvance(b->text()) + Px(48);
    b->resize(std::max(Px(120), caption), Px(kRowButtonHeight));
  }
  QPushButton* close = buttons_.find("BtnClose")->second;
  QPushButton* refresh = buttons_.find("BtnRefresh")->second;
  QPushButton* list = buttons_.find("BtnList")->second;
  const ButtonRowPlacement p =
      PlaceButtonRow(RzPanel_List->width(), RzPanel_List->height(), refresh->height(),
                     close->width(), refresh->width(), list->width(), scale_);
  close->move(p.closeLeft, p.top);
  refresh->move(p.refreshLeft, p.top);
  list->move(p.listLeft, p.top);
  int left = Px(kRowGap);
  for (const char* name : kRowLeft) {
    QPushButton* b = buttons_.find(name)->second;
    b->move(left, p.top);
    left += b->width() + Px(kRowGap);
  }
}

// ---- keys, double clicks, closing ----

int TFrmMain_scalora::LaneKeyCode(int qtKey, bool keypad) {
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 112 + (qtKey - Qt::Key_F1);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return (keypad ? 96 : '0') + (qtKey - Qt::Key_0);
  return 0;
}

bool TFrmMain_scalora::KeyPressed(QKeyEvent* key) {
  if (!key->modifiers().testFlag(Qt::ControlModifier)) return false;
  const int code = LaneKeyCode(key->key(), key->modifiers().testFlag(Qt::KeypadModifier));
  if (code == 0) return false;
  try {
    lane_->FormKeyDown(code, true);
  } catch (const std::exception& e) {
    DebugLog(e.what(), "velmarScalora_key");
  }
  edt_carNo->setFocus();
  return true;
}

bool TFrmMain_scalora::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (!lane_ || (type != QEvent::KeyPress && type != QEvent::MouseButtonDblClick))
    return QWidget::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return QWidget::eventFilter(watched, event);
  if (type == QEvent::KeyPress) return KeyPressed(static_cast<QKeyEvent*>(event));
  const std::string name = widget->objectName().toStdString();
  for (const char* c : kDoubleClickable) {
    if (name == c) {
      lane_->DoubleClick(name);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFrmMain_scalora::closeEvent(QCloseEvent* event) {
  // Only the exit button lets the kiosk close; the core knows when it did.
  if (lane_ && !lane_->FormCloseQuery()) {
    event->ignore();
    return;
  }
  if (lane_) {
    try {
      lane_->FormClose();
    } catch (const std::exception& e) {
      DebugLog(e.what(), "velmarScalora_close");
    }
  }
  event->accept();
}

}  // namespace velmar
