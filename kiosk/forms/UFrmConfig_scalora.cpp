/*
 * Builds the two-page back-office dialog and runs its steps against the UnitScalora it was given.
 * The login test only tries the entries, Btn5Click applies them to bo_ and turns to the second
 * page, and BtnThreeClick saves the device record and closes the form. Each of these checks its
 * entries first, then works inside a FormWait and drops the outcome if the operator cancelled
 * meanwhile. Show presents the outcome of a step. FAccepted becomes true only after a successful
 * save, so leaving the second page with Btn7 keeps it false although bo_ already uses the new
 * login.
 */
#include "kiosk/forms/UFrmConfig_scalora.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/FormWait.h"
#include "kiosk/forms/UFrmWeightUrl.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

namespace {

std::string EditText(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

TFrmConfig_scalora::TFrmConfig_scalora(QWidget* parent, UnitScalora& backoffice)
    : VelmarDialog(parent, QStringLiteral("TFrmConfig_scalora"), 760, 520), bo_(backoffice) {
  setWindowTitle(QStringLiteral("后台设置"));
  auto* root = new QVBoxLayout(this);
  pages = new QStackedWidget(this);
  pages->setObjectName(QStringLiteral("pages"));
  root->addWidget(pages);

  // The object name set here is what Show searches for when a step names a control to focus, so it
  // must match the names used in the rules.
  auto edit = [](QWidget* page, const char* name, bool password = false) {
    auto* e = new QLineEdit(page);
    e->setObjectName(QString::fromUtf8(name));
    e->setMinimumHeight(40);
    if (password) e->setEchoMode(QLineEdit::Password);
    return e;
  };
  auto button = [](QWidget* page, QHBoxLayout* row, const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), page);
    b->setObjectName(QString::fromUtf8(name));
    b->setMinimumSize(150, 60);
    b->setFont(KioskFont(22, true));
    // In a dialog, Qt makes push buttons auto-default, so Enter in an edit would press one of them
    // in addition to the returnPressed handlers connected below.
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  // Appends a page to the stack and hands its form and button row back through the two references,
  // so the same variables serve both pages. Pages are numbered in the order of these calls, which
  // Page() and setCurrentIndex rely on.
  auto page = [&](const char* title, QFormLayout*& form, QHBoxLayout*& row) {
    auto* p = new QWidget(pages);
    auto* v = new QVBoxLayout(p);
    auto* caption = new QLabel(QString::fromUtf8(title), p);
    caption->setFont(KioskFont(26, true));
    v->addWidget(caption);
    form = new QFormLayout;
    form->setVerticalSpacing(14);
    v->addLayout(form);
    v->addStretch();
    row = new QHBoxLayout;
    v->addLayout(row);
    pages->addWidget(p);
    return p;
  };

  QFormLayout* form = nullptr;
  QHBoxLayout* row = nullptr;
  QWidget* login = page("后台信息信息", form, row);
  edt_serverIp = edit(login, "edt_serverIp");
  edt_loginUser = edit(login, "edt_loginUser");
  edt_realName = edit(login, "edt_realName");
  edt_realName->setReadOnly(true);
  edt_loginPwd = edit(login, "edt_loginPwd", true);
  form->addRow(QStringLiteral("后台地址"), edt_serverIp);
  form->addRow(QStringLiteral("登录账号"), edt_loginUser);
  form->addRow(QStringLiteral("登录名称"), edt_realName);
  form->addRow(QStringLiteral("登录密码"), edt_loginPwd);
  BtnNet = button(login, row, "BtnNet", "内外网切换");
  BtnLoginTest = button(login, row, "BtnLoginTest", "登录测试");
  Btn5 = button(login, row, "Btn5", "下一步");
  Btn6 = button(login, row, "Btn6", "取消退出");
  // The wait line goes below the stack and not into a page, so it is in view during the waits of
  // both steps.
  root->addWidget(WaitLine());

  QWidget* device = page("地磅档案", form, row);
  edt_deviceId = edit(device, "edt_deviceId");
  edt_deviceId->setReadOnly(true);
  edt_loadometerNo = edit(device, "edt_loadometerNo");
  edt_loadometerName = edit(device, "edt_loadometerName");
  edt_loadometerPhone = edit(device, "edt_loadometerPhone");
  edt_tmark = new QComboBox(device);
  edt_tmark->setObjectName(QStringLiteral("edt_tmark"));
  edt_tmark->setMinimumHeight(40);
  // The items go in by mode number, so the selected index can be saved as tMark without a
  // translation.
  for (std::string_view item : SiteModeItems()) edt_tmark->addItem(Q(item));
  edt_reprintPassword = edit(device, "edt_reprintPassword", true);
  form->addRow(QStringLiteral("设备Id"), edt_deviceId);
  form->addRow(QStringLiteral("地磅NO"), edt_loadometerNo);
  form->addRow(QStringLiteral("地磅地址"), edt_loadometerName);
  form->addRow(QStringLiteral("现场员电话"), edt_loadometerPhone);
  form->addRow(QStringLiteral("地磅类型"), edt_tmark);
  form->addRow(QStringLiteral("操作密码"), edt_reprintPassword);
  row->addStretch();
  BtnThree = button(device, row, "BtnThree", "保存更新");
  Btn7 = button(device, row, "Btn7", "完成");

  connect(BtnNet, &QPushButton::clicked, this, &TFrmConfig_scalora::BtnNetClick);
  connect(BtnLoginTest, &QPushButton::clicked, this, &TFrmConfig_scalora::BtnLoginTestClick);
  connect(Btn5, &QPushButton::clicked, this, &TFrmConfig_scalora::Btn5Click);
  connect(Btn6, &QPushButton::clicked, this, &QDialog::reject);
  connect(BtnThree, &QPushButton::clicked, this, &TFrmConfig_scalora::BtnThreeClick);
  // Saving closes the form by itself through accept(), so this button only leaves it and counts as
  // a rejection.
  connect(Btn7, &QPushButton::clicked, this, &QDialog::reject);
  // Enter moves on only once a password is typed, so a stray Enter in the empty box sends no
  // login.
  connect(edt_loginPwd, &QLineEdit::returnPressed, this, [this] {
    if (!edt_loginPwd->text().isEmpty()) Btn5Click();
  });
  connect(edt_reprintPassword, &QLineEdit::returnPressed, this, [this] {
    if (!edt_reprintPassword->text().isEmpty()) BtnThreeClick();
  });
}

int TFrmConfig_scalora::Page() const { return pages->currentIndex(); }

// Refills both pages from what bo_ holds now, so unsaved entries of an earlier run do not survive.
// Both password boxes are cleared and have to be typed again.
void TFrmConfig_scalora::ResetResult() {
  FAccepted = false;
  edt_serverIp->setText(Q(bo_.ServerUrl()));
  edt_loginUser->setText(Q(bo_.LoginUser()));
  edt_realName->setText(Q(bo_.Connection().NickName()));
  edt_loginPwd->clear();
  const TSCBaseLoadometer& d = bo_.Device;
  edt_deviceId->setText(Q(d.deviceId));
  edt_loadometerNo->setText(Q(d.loadometerNo));
  edt_loadometerName->setText(Q(d.loadometerName));
  edt_loadometerPhone->setText(Q(d.loadometerPhone));
  // For a negative tMark the index is -1, which leaves the combo box with nothing selected.
  edt_tmark->setCurrentIndex(SiteModeIndex(d.tMark));
  edt_reprintPassword->clear();
  pages->setCurrentIndex(0);
}

// Puts the focus on what is still to be entered: the address when there is none, otherwise the
// password that ResetResult cleared.
void TFrmConfig_scalora::showEvent(QShowEvent* event) {
  VelmarDialog::showEvent(event);
  (edt_serverIp->text().isEmpty() ? edt_serverIp : edt_loginPwd)->setFocus();
}

// The focus is set after the message, so the operator comes back to the control that needs the
// entry. A step with neither text nor control does nothing here.
void TFrmConfig_scalora::Show(const SettingsStep& step) {
  if (!step.message.empty()) Refuse(Q(step.message));
  if (step.focus.empty()) return;
  if (auto* w = findChild<QWidget*>(Q(step.focus))) w->setFocus();
}

// Lets the operator pick another address, which only goes into the box. bo_ keeps its server until
// Btn5Click has logged in with it.
void TFrmConfig_scalora::BtnNetClick() {
  TFrmWeightUrl sw(this, nullptr);
  sw.FMode = WeightUrlMode::kChooseOnly;
  sw.FCurrentUrl = TrimText(EditText(edt_serverIp));
  sw.FExternalUrl = externalUrl;
  sw.refuse = refuse;
  if (runSwitch) {
    runSwitch(sw);
  } else {
    sw.exec();
  }
  if (sw.FAccepted) edt_serverIp->setText(Q(sw.NewUrl()));
}

void TFrmConfig_scalora::BtnLoginTestClick() {
  const std::string url = EditText(edt_serverIp), user = EditText(edt_loginUser);
  // Checked before the wait begins, so a missing entry is reported at once and nothing is sent.
  if (SettingsStep check = CheckLoginEntries(url, user); !check.ok) {
    Show(check);
    return;
  }
  // Declared outside the block so that the wait has ended before Show puts up its message.
  SettingsStep step;
  {
    FormWait wait(*this, QStringLiteral("正在登录测试，请稍等…"));
    if (!wait.Started()) return;
    step = TestBackofficeLogin(bo_, url, user, EditText(edt_loginPwd));
    if (wait.Cancelled()) return;
  }
  Show(step);
}

void TFrmConfig_scalora::Btn5Click() {
  const std::string url = EditText(edt_serverIp), user = EditText(edt_loginUser);
  if (SettingsStep check = CheckLoginEntries(url, user); !check.ok) {
    Show(check);
    return;
  }
  SettingsStep step;
  {
    FormWait wait(*this, QStringLiteral("正在登录，请稍等…"));
    if (!wait.Started()) return;
    // The cancel question is passed in because it must be asked between the login's answer and the
    // change of bo_. The test after the call comes too late for that and only keeps a closed form
    // from showing a message or turning the page.
    step = ApplyBackofficeLogin(bo_, url, user, EditText(edt_loginPwd),
                                [&wait] { return wait.Cancelled(); });
    if (wait.Cancelled()) return;
  }
  Show(step);
  if (!step.ok) return;
  // Reached only after bo_ has taken the login. With a weighbridge number already filled in, the
  // focus skips to the operator password, which is not prefilled.
  pages->setCurrentIndex(1);
  (TrimText(EditText(edt_loadometerNo)).empty() ? edt_loadometerNo : edt_reprintPassword)
      ->setFocus();
}

void TFrmConfig_scalora::BtnThreeClick() {
  DeviceEntries e;
  e.deviceId = EditText(edt_deviceId);
  e.loadometerNo = EditText(edt_loadometerNo);
  e.loadometerName = EditText(edt_loadometerName);
  e.loadometerPhone = EditText(edt_loadometerPhone);
  // With nothing selected this is -1, which SaveDeviceEntries stores as such.
  e.siteMode = edt_tmark->currentIndex();
  e.operatorPassword = EditText(edt_reprintPassword);
  if (SettingsStep check = CheckDeviceEntries(e); !check.ok) {
    Show(check);
    return;
  }
  SettingsStep step;
  {
    FormWait wait(*this, QStringLiteral("正在保存，请稍等…"));
    if (!wait.Started()) return;
    step = SaveDeviceEntries(bo_, e);
    // The save may have reached the back office, but a closed form reports
    // nothing: its opener neither stores nor reloads on its word.
    if (wait.Cancelled()) return;
  }
  Show(step);
  if (!step.ok) return;
  // Set before accept() closes the form, so the opener finds it as soon as the dialog returns.
  FAccepted = true;
  accept();
}

}  // namespace velmar
