/*
 * Shows the version offer and carries out the buttons around it. ResetResult computes the offer
 * from FVersionTag and the back office's settings and stores it; the fields, PackageFile and the
 * download then work from that stored offer. BtnExeSaveClick runs in a fixed order: drop a broken
 * package, fetch one if none is there, ask whether to close, open the folder. A yes is passed on
 * through FCloseRequested and the accepted result; this form does not end the program itself.
 */
#include "kiosk/forms/UFrmVersion.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <system_error>

#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/FormWait.h"
#include "kiosk/main/OperatorPort.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

namespace {

// fromLocalFile takes the path literally; parsed as URL text, a "#" or "%" in a folder name would
// be misread.
QUrl LocalUrl(const std::filesystem::path& p) { return QUrl::fromLocalFile(Q(p.string())); }

}  // namespace

// The scheme is checked before the desktop sees the address, because the desktop would start
// whatever handler is registered for another scheme.
bool OpenDesktopUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() ||
      (scheme != QStringLiteral("http") && scheme != QStringLiteral("https") && !url.isLocalFile()))
    return false;
  return QDesktopServices::openUrl(url);
}

TFrmVersion::TFrmVersion(QWidget* parent, UnitScalora& backoffice, OperatorPort& dialogs,
                         std::filesystem::path appDir, PumpHook pump)
    : VelmarDialog(parent, QStringLiteral("TFrmVersion"), 820, 420),
      openUrl(OpenDesktopUrl),
      bo_(backoffice),
      dialogs_(dialogs),
      appDir_(std::move(appDir)),
      pump_(std::move(pump)) {
  setWindowTitle(QStringLiteral("版本更新"));
  auto* root = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  root->addLayout(grid);
  // Puts a right-aligned caption into column 0 of the given row; the caller places the field
  // beside it in column 1.
  auto label = [&](const char* text, int row) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(l, row, 0);
  };
  edt_version = new QLineEdit(this);
  edt_version->setObjectName(QStringLiteral("edt_version"));
  edt_version->setReadOnly(true);
  label("当前版本", 0);
  grid->addWidget(edt_version, 0, 1);
  auto* floor = new QLabel(QStringLiteral("版本21.03.18.35 以上"), this);
  grid->addWidget(floor, 0, 2);
  lbl_msg = new QLabel(this);
  lbl_msg->setObjectName(QStringLiteral("lbl_msg"));
  lbl_msg->setFont(KioskFont(24, true));
  lbl_msg->setStyleSheet(QStringLiteral("color: red;"));
  grid->addWidget(lbl_msg, 1, 1, 1, 2);
  edt_exeUrl = new QLineEdit(this);
  edt_exeUrl->setObjectName(QStringLiteral("edt_exeUrl"));
  edt_exeUrl->setReadOnly(true);
  label("单软件 下载地址", 2);
  grid->addWidget(edt_exeUrl, 2, 1, 1, 2);

  auto* buttons = new QHBoxLayout;
  // Buttons join the row in the order of the calls. Auto-default is off so that Enter does not
  // press one of them as the dialog's default button.
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    b->setMinimumSize(130, 56);
    b->setFont(KioskFont(20, true));
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  BtnExe = button("BtnExe", "打开网页");
  BtnExeSave = button("BtnExeSave", "下载打开");
  BtnHelp = button("BtnHelp", "帮助");
  BtnDir = button("BtnDir", "打开文件夹");
  SBtnClose = button("SBtnClose", "关闭");
  root->addWidget(WaitLine());
  root->addStretch();
  root->addLayout(buttons);
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  status->addWidget(new QLabel(QStringLiteral("注意："), status));
  auto* note = new QLabel(
      QStringLiteral(
          "更新 软件版本 【点击下载覆盖】等待下载并确认 关闭软件，并解压到当前文件夹，替换并覆盖"),
      status);
  note->setWordWrap(true);
  status->addWidget(note, 1);
  root->addWidget(status);

  connect(BtnExe, &QPushButton::clicked, this, &TFrmVersion::BtnExeClick);
  connect(BtnExeSave, &QPushButton::clicked, this, &TFrmVersion::BtnExeSaveClick);
  connect(BtnHelp, &QPushButton::clicked, this, &TFrmVersion::BtnHelpClick);
  connect(BtnDir, &QPushButton::clicked, this, &TFrmVersion::BtnDirClick);
  connect(SBtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Takes a snapshot: a later change of FVersionTag or of the settings shows only after the next
// reset. Clearing FCloseRequested keeps an earlier yes from carrying over.
void TFrmVersion::ResetResult() {
  FCloseRequested = false;
  tag_ = FVersionTag;
  offer_ = MakeVersionOffer(tag_, bo_);
  edt_version->setText(Q(offer_.versionText));
  edt_exeUrl->setText(Q(offer_.exeUrl));
  lbl_msg->setText(Q(offer_.message));
}

void TFrmVersion::showEvent(QShowEvent* event) {
  VelmarDialog::showEvent(event);
  // Focus starts on a read-only field, so a stray Space does not press a button.
  edt_version->setFocus();
}

std::filesystem::path TFrmVersion::PackageFile() const {
  // Joining an empty name would give the folder itself, so no offer must return an empty path,
  // which BtnExeSaveClick tests for.
  if (offer_.packageName.empty()) return {};
  return appDir_ / offer_.packageName;
}

void TFrmVersion::BtnExeClick() {
  const std::string url = TrimText(edt_exeUrl->text().toStdString());
  if (url.empty()) return;
  // The folder opens whether or not the address could be used; only an empty address field stops
  // both.
  if (IsWebAddress(url)) openUrl(QUrl(Q(url)));
  BtnDirClick();
}

void TFrmVersion::BtnExeSaveClick() {
  if (TrimText(edt_exeUrl->text().toStdString()).empty()) return;
  const std::filesystem::path package = PackageFile();
  if (package.empty()) return;
  // The error_code forms report a file-system failure instead of throwing out of the click
  // handler; the exists checks decide how to go on.
  std::error_code ec;
  // Only a whole archive is ever renamed to the package's name; a file there
  // that does not open (left by an older kiosk) is fetched again.
  if (std::filesystem::exists(package, ec) && !IsWholeZipArchive(package)) {
    bo_.Log().DebugLog("更新包不完整,重新下载 " + package.string(), "scalora_version");
    std::filesystem::remove(package, ec);
  }
  // A whole package already there is used without a download. The version is part of the name, so
  // another version gets a file of its own.
  if (!std::filesystem::exists(package, ec)) {
    FormWait wait(*this, QStringLiteral("正在下载更新包，请稍等…"));
    if (!wait.Started()) return;
    std::string error;
    // A copy, because the callback refers to wait, which lives only in this block; stored in
    // downloadLimits it would outlast it.
    PackageDownload limits = downloadLimits;
    limits.cancelled = [&wait] { return wait.Cancelled(); };
    if (!DownloadPackage(offer_.exeUrl, package, error, limits, pump_))
      bo_.Log().DebugLog("下载更新包失败 " + offer_.exeUrl + " " + error, "scalora_version");
    // Closed while it waited: the download was ended and left nothing.
    if (wait.Cancelled()) return;
  }
  // A failed download was only logged above; the file still being absent is what ends the click
  // here, before the question is asked.
  if (!std::filesystem::exists(package, ec)) return;
  const bool close = dialogs_.Ask(
      " 是否立即关闭软件! 手动选择velmarScalora.zip 右键解压到当前文件夹！提示覆盖 选择确定！",
      OperatorPort::QuestionKind::kLong);
  // The folder opens with the package in it; the operator unpacks it by hand.
  openUrl(LocalUrl(appDir_));
  // The folder has opened for either answer; only a yes goes on to close the form.
  if (!close) return;
  // Set before accept(), so that the opener finds the flag in place when the dialog has closed.
  FCloseRequested = true;
  accept();
}

void TFrmVersion::BtnHelpClick() { openUrl(LocalUrl(appDir_ / "无人地磅软件操作.doc")); }

void TFrmVersion::BtnDirClick() { openUrl(LocalUrl(appDir_)); }

}  // namespace velmar
