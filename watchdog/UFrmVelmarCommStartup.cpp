/*
 * Builds the watchdog's main window and tray icon, and turns clicks, timer ticks and window events
 * into calls on the watch core. The constructor creates the widgets, connects them, prepares the
 * core and then starts the repeating check timer. A restart runs in rounds: the button begins it,
 * and while the core answers busy, a one-shot timer asks it again. A view that is not busy ends
 * the restart and may carry a result message. Closing the window just hides or minimises it until
 * the tray's exit item has set canClose_.
 */
#include "watchdog/UFrmVelmarCommStartup.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace velmar {
namespace {

constexpr const char* kCaption = "Velmar地磅服务";
constexpr const char* kTrayTip = "【Velmar地磅服务】";
constexpr const char* kBusyText = "正在处理数据，请稍等......";

}  // namespace

TFrmVelmarCommStartup::TFrmVelmarCommStartup(VelmarCommStartupWatch& watch, Options options,
                                             QWidget* parent)
    : QMainWindow(parent), watch_(watch), options_(std::move(options)) {
  setObjectName("FrmVelmarCommStartup");
  setWindowTitle(QString::fromUtf8(kCaption));
  // No close button: closing only ever hides the window; "退出" in the tray
  // menu ends the program.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
  resize(504, 480);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  QIcon icon = style()->standardIcon(QStyle::SP_ComputerIcon);
  setWindowIcon(icon);

  RzPanel1 = new QFrame(this);
  RzPanel1->setObjectName("RzPanel1");
  RzPanel1->setAutoFillBackground(true);
  QPalette pal = RzPanel1->palette();
  pal.setColor(QPalette::Window, Qt::white);
  RzPanel1->setPalette(pal);
  auto* layout = new QVBoxLayout(RzPanel1);

  BtnTestComm = new QPushButton(QString::fromUtf8("地磅服务重启"), RzPanel1);
  BtnTestComm->setObjectName("BtnTestComm");
  BtnTestComm->setFlat(true);
  BtnTestComm->setMinimumHeight(40);
  layout->addWidget(BtnTestComm, 0, Qt::AlignHCenter | Qt::AlignTop);

  PnlShow = new QFrame(RzPanel1);
  PnlShow->setObjectName("PnlShow");
  QFont big = PnlShow->font();
  big.setBold(true);
  big.setPointSize(20);
  PnlShow->setFont(big);
  auto* showLayout = new QVBoxLayout(PnlShow);
  LblShow = new QLabel(QString::fromUtf8(kBusyText), PnlShow);
  LblShow->setObjectName("LblShow");
  LblShow->setAlignment(Qt::AlignCenter);
  LblShow->setWordWrap(true);
  showLayout->addWidget(LblShow);
  PnlShow->hide();
  layout->addWidget(PnlShow, 1);
  setCentralWidget(RzPanel1);

  RzStatusBar1 = new QStatusBar(this);
  RzStatusBar1->setObjectName("RzStatusBar1");
  setStatusBar(RzStatusBar1);

  TrayPopMenu = new QMenu(this);
  TrayPopMenu->setObjectName("TrayPopMenu");
  N1 = TrayPopMenu->addAction(QString::fromUtf8("显示主界面"));
  N1->setObjectName("N1");
  N2 = TrayPopMenu->addAction(QString::fromUtf8("隐藏主界面"));
  N2->setObjectName("N2");
  N3 = TrayPopMenu->addAction(QString::fromUtf8("退出"));
  N3->setObjectName("N3");

  trayIcon_ = new QSystemTrayIcon(icon, this);
  trayIcon_->setObjectName("TrayIcon");
  trayIcon_->setToolTip(QString::fromUtf8(kTrayTip));
  // The tray icon does not take ownership of its menu, so the menu is a child of the window.
  trayIcon_->setContextMenu(TrayPopMenu);

  minuteTimer = new QTimer(this);
  minuteTimer->setObjectName("minuteTimer");
  minuteTimer->setInterval(options_.intervalMs);
  restartTimer = new QTimer(this);
  restartTimer->setObjectName("restartTimer");
  // Single shot because each busy view arms it afresh with its own wait.
  restartTimer->setSingleShot(true);

  connect(BtnTestComm, &QPushButton::clicked, this, &TFrmVelmarCommStartup::BtnTestCommClick);
  connect(N1, &QAction::triggered, this, &TFrmVelmarCommStartup::N1Click);
  connect(N2, &QAction::triggered, this, &TFrmVelmarCommStartup::N2Click);
  connect(N3, &QAction::triggered, this, &TFrmVelmarCommStartup::N3Click);
  connect(trayIcon_, &QSystemTrayIcon::activated, this, &TFrmVelmarCommStartup::TrayNotify);
  connect(minuteTimer, &QTimer::timeout, this, &TFrmVelmarCommStartup::minuteTimerTimer);
  connect(restartTimer, &QTimer::timeout, this, &TFrmVelmarCommStartup::restartTimerTimer);

  AddTrayIcon();
  // FormCreate sets the program paths that MinuteCheck chooses from, so it must run before the
  // timer starts. The first check comes one full interval later, after 60 seconds by default.
  watch_.FormCreate(options_.ownDir);
  minuteTimer->start();
}

// Widgets, timers and the tray icon are freed through Qt's parent chain. The watch core is held by
// reference and must outlive the window.
TFrmVelmarCommStartup::~TFrmVelmarCommStartup() = default;

// Asked afresh on each call, so a tray host that comes or goes changes how the next hide behaves.
bool TFrmVelmarCommStartup::TrayAvailable() const {
  return options_.trayAvailable ? options_.trayAvailable()
                                : QSystemTrayIcon::isSystemTrayAvailable();
}

void TFrmVelmarCommStartup::ShowAtStart() {
  if (!TrayAvailable()) showMinimized();
}

void TFrmVelmarCommStartup::AddTrayIcon() { trayIcon_->show(); }

void TFrmVelmarCommStartup::RemoveTrayIcon() { trayIcon_->hide(); }

void TFrmVelmarCommStartup::ShowMain() {
  // A plain show() would leave a minimised window minimised.
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void TFrmVelmarCommStartup::HideToTray() {
  if (TrayAvailable()) {
    hide();
  } else if (!isMinimized()) {
    showMinimized();
  }
}

void TFrmVelmarCommStartup::WMShowApp() { ShowMain(); }

void TFrmVelmarCommStartup::ShowRequested() {
  showMaximized();
  raise();
  activateWindow();
}

void TFrmVelmarCommStartup::TrayNotify(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      // Many Linux tray hosts never report a double click: a single click
      // toggles so the window can always be brought back.
      if (isVisible() && !isMinimized()) {
        HideToTray();
      } else {
        ShowMain();
      }
      break;
    // If a Trigger came first and hid the window, this brings it back, so a double click ends with
    // the window shown.
    case QSystemTrayIcon::DoubleClick:
      ShowMain();
      break;
    default:
      break;  // the context menu opens by itself
  }
}

void TFrmVelmarCommStartup::N1Click() { ShowMain(); }

void TFrmVelmarCommStartup::N2Click() { HideToTray(); }

void TFrmVelmarCommStartup::N3Click() {
  RemoveTrayIcon();
  // Must be set before close(), which runs closeEvent at once and would otherwise just hide the
  // window and put the icon back.
  canClose_ = true;
  close();
}

void TFrmVelmarCommStartup::closeEvent(QCloseEvent* event) {
  if (!canClose_) {
    event->ignore();
    // The icon must be showing before the window hides, as it is the way back to it.
    AddTrayIcon();
    HideToTray();
    return;
  }
  // Both timers stop first, so no check or restart round can start a program after the stop is
  // logged.
  minuteTimer->stop();
  restartTimer->stop();
  watch_.LogStop();
  event->accept();
  emit closedForGood();
}

void TFrmVelmarCommStartup::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Clearing the minimised flag below raises this event again; the isMinimized() test ends that
  // second pass.
  if (event->type() != QEvent::WindowStateChange || !isMinimized() || !TrayAvailable()) return;
  // Leave the state change first; hiding inside it confuses some window managers.
  QTimer::singleShot(0, this, [this] {
    // The window may have been restored between the event and this deferred call.
    if (!isMinimized()) return;
    AddTrayIcon();
    // With the flag cleared but the maximised bit kept, a later show() brings the window back as
    // it was; left set, ShowMain would go through showNormal() and lose the maximised state.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
  });
}

void TFrmVelmarCommStartup::minuteTimerTimer() { watch_.MinuteCheck(); }

void TFrmVelmarCommStartup::BtnTestCommClick() {
  BtnTestComm->setEnabled(false);
  // With no program installed the view is empty: the button is enabled again at once and no
  // message appears.
  ApplyRestartView(watch_.BeginRestart());
}

// An early tick does no harm: with 10 ms still to wait, the core answers busy with waitMs 10 and
// the timer is armed for those 10 ms.
void TFrmVelmarCommStartup::restartTimerTimer() { ApplyRestartView(watch_.ContinueRestart()); }

void TFrmVelmarCommStartup::ApplyRestartView(const RestartView& view) {
  if (view.busy) {
    LblShow->setText(QString::fromStdString(view.panelText));
    PnlShow->show();
    BtnTestComm->setEnabled(false);
    restartTimer->start(view.waitMs);
    return;
  }
  PnlShow->hide();
  LblShow->setText(QString::fromUtf8(kBusyText));
  BtnTestComm->setEnabled(true);
  if (!view.message) return;
  // The box deletes itself on closing and the QPointer then turns null, so this closes just a box
  // that is still open and results do not pile up.
  if (lastMessage_) lastMessage_->close();
  auto* box = new QMessageBox(view.success ? QMessageBox::Information : QMessageBox::Warning,
                              QApplication::applicationDisplayName(),
                              QString::fromStdString(*view.message), QMessageBox::Ok, this);
  box->setObjectName("MsgRestartResult");
  box->setAttribute(Qt::WA_DeleteOnClose);
  lastMessage_ = box;
  // Not modal on the loop: the minute check goes on while the box is up.
  box->open();
}

}  // namespace velmar
