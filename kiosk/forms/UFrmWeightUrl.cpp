/*
 * Lets the operator pick one of five preset addresses and confirms the choice. ResetResult fills
 * the buttons and clears the last choice, Choose copies the picked address into edt_newIp, and
 * NewUrl reads it back from there, so that edit holds the choice. BtnThreeClick hands it to
 * ConfirmWeightUrl, with a cancellable wait around the login. FCurrentUrl and FExternalUrl must be
 * set before the reset, which reads both.
 */
#include "kiosk/forms/UFrmWeightUrl.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "kiosk/forms/FormWait.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

TFrmWeightUrl::TFrmWeightUrl(QWidget* parent, UnitScalora* backoffice)
    : VelmarDialog(parent, QStringLiteral("TFrmWeightUrl"), 760, 560), backoffice_(backoffice) {
  setWindowTitle(QStringLiteral("称重服务器网址"));
  // Builds one row at height top: a caption, a read-only edit and a label for the address kind.
  // The last two go out through the references, which is how the members get set.
  auto line = [this](const char* caption, const char* editName, const char* labelName, int top,
                     QLineEdit*& edit, QLabel*& kind) {
    auto* l = new QLabel(QString::fromUtf8(caption), this);
    l->setGeometry(20, top, 150, 36);
    edit = new QLineEdit(this);
    edit->setObjectName(QString::fromUtf8(editName));
    edit->setReadOnly(true);
    edit->setGeometry(170, top, 420, 36);
    kind = new QLabel(this);
    kind->setObjectName(QString::fromUtf8(labelName));
    kind->setGeometry(600, top, 140, 36);
    kind->setStyleSheet(QStringLiteral("color: blue;"));
  };
  line("当前后台地址:", "edt_serverIp", "Lbl_serverIp", 20, edt_serverIp, Lbl_serverIp);

  RadioGroup1 = new QGroupBox(QStringLiteral("选择 网址切换 "), this);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->setGeometry(20, 70, 720, 300);
  RadioGroup1->setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(RadioGroup1);
  group_ = new QButtonGroup(this);
  for (int i = 0; i < 5; ++i) {
    items[static_cast<std::size_t>(i)] = new QRadioButton(RadioGroup1);
    items[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("RadioItem%1").arg(i));
    // The id is the preset's index, which idClicked passes on to Choose, so buttons and presets_
    // must keep the same order and count.
    group_->addButton(items[static_cast<std::size_t>(i)], i);
    column->addWidget(items[static_cast<std::size_t>(i)]);
  }
  connect(group_, &QButtonGroup::idClicked, this, &TFrmWeightUrl::Choose);

  line("新的后台地址:", "edt_newIp", "Lbl_newIp", 390, edt_newIp, Lbl_newIp);
  WaitLine()->setGeometry(170, 426, 570, 32);
  BtnThree = AddButton(QStringLiteral("BtnThree"), QStringLiteral("保存更新"),
                       QRect(170, 460, 200, 70), 26, true);
  Btn7 = AddButton(QStringLiteral("Btn7"), QStringLiteral("取消"), QRect(420, 460, 200, 70), 26);
  connect(BtnThree, &QPushButton::clicked, this, &TFrmWeightUrl::BtnThreeClick);
  connect(Btn7, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmWeightUrl::ResetResult() {
  FAccepted = false;
  presets_ = WeightUrlPresets(FExternalUrl);
  edt_serverIp->setText(Q(FCurrentUrl));
  Lbl_serverIp->setText(Q(AddressKind(FCurrentUrl)));
  edt_newIp->clear();
  Lbl_newIp->clear();
  // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
  // while the buttons are cleared; otherwise the last choice would stay marked.
  group_->setExclusive(false);
  for (std::size_t i = 0; i < presets_.size(); ++i) {
    items[i]->setChecked(false);
    items[i]->setText(Q(PresetItemText(presets_[i])));
    // With no external address the fifth preset is empty and its button hidden.
    items[i]->setVisible(!presets_[i].empty());
  }
  group_->setExclusive(true);
}

std::string TFrmWeightUrl::NewUrl() const { return TrimText(edt_newIp->text().toStdString()); }

// The range is tested before presets_ is indexed. An index outside 0..4 or an empty preset falls
// back to FCurrentUrl: Choose(-1) puts the current address into edt_newIp and leaves the buttons
// as they are.
void TFrmWeightUrl::Choose(int item) {
  const bool preset = item >= 0 && item < static_cast<int>(presets_.size()) &&
                      !presets_[static_cast<std::size_t>(item)].empty();
  const std::string url = preset ? presets_[static_cast<std::size_t>(item)] : FCurrentUrl;
  // For calls made from code; setChecked does not emit idClicked, so this does not call Choose
  // again.
  if (preset) items[static_cast<std::size_t>(item)]->setChecked(true);
  edt_newIp->setText(Q(url));
  Lbl_newIp->setText(Q(AddressKind(url)));
}

void TFrmWeightUrl::BtnThreeClick() {
  WeightUrlConfirm result;
  if (FMode == WeightUrlMode::kChooseOnly || NewUrl().empty()) {
    // Nothing to wait for: the choice alone decides.
    result = ConfirmWeightUrl(FMode, NewUrl(), nullptr);
  } else {
    FormWait wait(*this, QStringLiteral("正在登录新的后台地址，请稍等…"));
    if (!wait.Started()) return;
    // The callback lets ConfirmWeightUrl notice a cancel that came during the login and return
    // before it switches the client.
    result = ConfirmWeightUrl(FMode, NewUrl(), backoffice_, [&wait] { return wait.Cancelled(); });
    if (wait.Cancelled()) return;
  }
  // Success can carry a message too: a login that worked reports it here before the form closes,
  // while choose-only mode closes without one.
  if (!result.message.empty()) Refuse(Q(result.message));
  if (!result.accepted) {
    // After a failed login the chosen address stays in the edit for another try; only a missing
    // choice sends the focus back to the presets.
    if (NewUrl().empty()) RadioGroup1->setFocus();
    return;
  }
  FAccepted = true;
  accept();
}

}  // namespace velmar
