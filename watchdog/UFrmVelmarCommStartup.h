#pragma once
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <filesystem>
#include <functional>

#include "watchdog/UFrmVelmarCommStartup_Watch.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;

namespace velmar {

// The watchdog's window: a restart button, a busy panel and the tray icon.
// Everything it decides is asked of the watch core.
class TFrmVelmarCommStartup : public QMainWindow {
  Q_OBJECT

 public:
  struct Options {
    std::filesystem::path ownDir;  // where the three programs are looked for
    int intervalMs = 60000;        // the check interval
    // Whether a tray host is there to take the window; without one the
    // window is minimised instead of hidden so it can always be reached.
    std::function<bool()> trayAvailable;
  };

  TFrmVelmarCommStartup(VelmarCommStartupWatch& watch, Options options, QWidget* parent = nullptr);
  ~TFrmVelmarCommStartup() override;

  // Called once the form exists: it stays out of sight at start, in the
  // tray, or minimised when there is no tray.
  void ShowAtStart();

  bool FCanClose() const { return canClose_; }
  bool TrayAvailable() const;
  QSystemTrayIcon* TrayIcon() const { return trayIcon_; }
  QMessageBox* LastMessage() const { return lastMessage_; }

  QFrame* RzPanel1 = nullptr;
  QPushButton* BtnTestComm = nullptr;
  QFrame* PnlShow = nullptr;
  QLabel* LblShow = nullptr;
  QStatusBar* RzStatusBar1 = nullptr;
  QMenu* TrayPopMenu = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;
  QAction* N3 = nullptr;
  QTimer* minuteTimer = nullptr;
  QTimer* restartTimer = nullptr;

 public slots:
  void AddTrayIcon();
  void RemoveTrayIcon();
  // Brings the window back: restored when minimised, else to the front.
  void WMShowApp();
  // A second start of the program asks this one to show itself.
  void ShowRequested();
  void TrayNotify(QSystemTrayIcon::ActivationReason reason);
  void N1Click();
  void N2Click();
  void N3Click();
  void BtnTestCommClick();
  void minuteTimerTimer();
  void restartTimerTimer();

 signals:
  // The form has closed for good (tray item "退出"); the program ends.
  void closedForGood();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ShowMain();
  void HideToTray();
  void ApplyRestartView(const RestartView& view);

  VelmarCommStartupWatch& watch_;
  Options options_;
  bool canClose_ = false;
  QSystemTrayIcon* trayIcon_ = nullptr;
  QPointer<QMessageBox> lastMessage_;
};

}  // namespace velmar
