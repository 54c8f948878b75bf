#pragma once
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <string>

#include "kiosk/forms/UFrmVersion_Rules.h"
#include "kiosk/forms/VelmarDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmar {

class OperatorPort;
class UnitScalora;

// Opens an http or https address in the desktop's browser, or a local file or
// folder with the desktop's handler; any other address is refused. Never a
// shell.
bool OpenDesktopUrl(const QUrl& url);

// "版本更新": shows the program's version, whether the back office offers a
// newer one, downloads the update package into the program's folder and shows
// where it lies. It never unpacks or runs the package: the operator does.
class TFrmVersion : public VelmarDialog {
  Q_OBJECT
 public:
  // dialogs: the yes/no question after the download; appDir: the program's
  // folder, where the package goes.
  TFrmVersion(QWidget* parent, UnitScalora& backoffice, OperatorPort& dialogs,
              std::filesystem::path appDir, PumpHook pump = {});

  std::string FVersionTag;
  bool FCloseRequested = false;
  // Opens addresses, files and folders; the default is OpenDesktopUrl.
  std::function<bool(const QUrl&)> openUrl;
  PackageDownload downloadLimits;

  // Where the offered package goes; empty when nothing is offered.
  std::filesystem::path PackageFile() const;

  void BtnExeClick();
  void BtnExeSaveClick();
  void BtnHelpClick();
  void BtnDirClick();

  QLineEdit* edt_version = nullptr;
  QLabel* lbl_msg = nullptr;
  QLineEdit* edt_exeUrl = nullptr;
  QPushButton* BtnExe = nullptr;
  QPushButton* BtnExeSave = nullptr;
  QPushButton* BtnHelp = nullptr;
  QPushButton* BtnDir = nullptr;
  QPushButton* SBtnClose = nullptr;

 protected:
  void ResetResult() override;
  void showEvent(QShowEvent* event) override;

 private:
  UnitScalora& bo_;
  OperatorPort& dialogs_;
  std::filesystem::path appDir_;
  PumpHook pump_;
  std::string tag_;
  VersionOffer offer_;
};

}  // namespace velmar
