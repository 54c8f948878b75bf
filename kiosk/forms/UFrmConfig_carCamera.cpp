/*
 * Edits the lane's device settings and lets the operator try some of them before accepting.
 * SetValues fills the widgets and Values collects them again, with the logo address carried in
 * FLogoUrl because no widget shows it. 确认 passes the collected values through CheckDeviceSettings
 * and sets FAccepted only when they are accepted. The curtain test uses the fields as they stand,
 * accepted or not, while the server test opens FLogoUrl. Since the window keeps handling events
 * during a curtain test, curtainTestRuns_ keeps a second one from starting.
 */
#include "kiosk/forms/UFrmConfig_carCamera.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "common/Executor.h"
#include "common/qt/UMyUtils_qt.h"
#include "common/velmarToolUnit_speech.h"
#include "kiosk/forms/UFrmUrlTest.h"

namespace velmar {

namespace {

std::string S(const QLineEdit* e) { return e->text().toStdString(); }

// The public search site's home page the second web test opens.
constexpr std::string_view kSearchSite = "https://www.baidu.com/";

}  // namespace

TFrmConfig_carCamera::TFrmConfig_carCamera(QWidget* parent, PumpHook pump)
    : VelmarDialog(parent, QStringLiteral("TFrmConfig_carCamera"), 900, 640),
      pump_(std::move(pump)) {
  setWindowTitle(QStringLiteral("系统设置"));
  // A PLC that is off or silent costs the test a few seconds, never a hang.
  plcClient.ConnectTimeoutMs = 1000;
  plcClient.ReadTimeoutMs = 1000;
  // Kept in a replaceable function; BtnSpVoiceClick treats an unset one like a failed playback.
  speak = [](std::string_view text) { return SpeakText(text); };

  auto* root = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setVerticalSpacing(10);
  root->addLayout(grid);
  // The builders below capture row by reference and place their widgets on its current value. Only
  // the ++row lines move down, so the order of calls and increments is the layout.
  int row = 0;
  // Takes two grid columns, the caption at col and the field at col + 1, which is why a second
  // field on the same line starts at column 2.
  auto edit = [&](const char* name, const char* caption, int col) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromUtf8(name));
    e->setMinimumHeight(36);
    auto* l = new QLabel(QString::fromUtf8(caption), this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(l, row, col);
    grid->addWidget(e, row, col + 1);
    return e;
  };
  auto check = [&](const char* name, const char* caption, int col) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), this);
    c->setObjectName(QString::fromUtf8(name));
    // Ticked until SetValues writes the real state.
    c->setChecked(true);
    grid->addWidget(c, row, col);
    return c;
  };
  auto combo = [&](const char* name, const char* caption, int col) {
    auto* c = new QComboBox(this);
    c->setObjectName(QString::fromUtf8(name));
    c->setMinimumHeight(36);
    // The items keep the order of CurtainInputItems, because SetValues uses the result of
    // CurtainInputIndex directly as the box's index.
    for (std::string_view item : CurtainInputItems()) c->addItem(Q(item));
    auto* l = new QLabel(QString::fromUtf8(caption), this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(l, row, col);
    grid->addWidget(c, row, col + 1);
    return c;
  };
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    b->setMinimumHeight(40);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in one of the
    // edits could then start a test.
    b->setAutoDefault(false);
    return b;
  };

  edt_leftIp = edit("edt_leftIp", "左边摄像头", 0);
  ckb_leftIp = check("ckb_leftIp", "启用左边车牌识别", 2);
  ++row;
  edt_rightIp = edit("edt_rightIp", "右边摄像头", 0);
  ckb_rightIp = check("ckb_rightIp", "启用右边车牌识别", 2);
  ++row;
  edt_midIp = edit("edt_midIp", "中左摄像头", 0);
  ckb_midIp = check("ckb_midIp", "启用图片上传", 2);
  ++row;
  edt_midIp2 = edit("edt_midIp2", "中右摄像头", 0);
  ++row;
  edt_weightIp = edit("edt_weightIp", "地磅IP", 0);
  edt_weightIp->setText(QStringLiteral("http://127.0.0.1:44444/getcomm"));
  edt_weightIPRate = edit("edt_weightIPRate", "地磅速率ms", 2);
  edt_weightIPRate->setText(QStringLiteral("700"));
  ++row;
  edt_rasterIp = edit("edt_rasterIp", "光栅IP", 0);
  edt_rasterIPRate = edit("edt_rasterIPRate", "光栅速率ms", 2);
  edt_rasterIPRate->setText(QStringLiteral("900"));
  ++row;
  // The two addresses are read whole: room for the longest default one,
  // its frame and the edit's inner margins.
  const int addressWidth = edt_weightIp->fontMetrics().horizontalAdvance(
                               QStringLiteral("http://127.0.0.1:44444/getcomm3")) +
                           24;
  for (QLineEdit* address : {edt_weightIp, edt_rasterIp}) address->setMinimumWidth(addressWidth);
  ckb_rasterIP = check("ckb_rasterIP", "启用光栅限制过磅", 1);
  ++row;
  edt_raster1 = combo("edt_raster1", "左光栅1", 0);
  edt_raster2 = combo("edt_raster2", "右光栅2", 2);
  ++row;
  edt_rasterTest = new QLineEdit(this);
  edt_rasterTest->setObjectName(QStringLiteral("edt_rasterTest"));
  edt_rasterTest->setReadOnly(true);
  BtnRasterTest = button("BtnRasterTest", "光栅读取");
  grid->addWidget(BtnRasterTest, row, 0);
  grid->addWidget(edt_rasterTest, row, 1, 1, 3);

  auto* tests = new QHBoxLayout;
  BtnServerIp = button("BtnServerIp", "服务器连接测试");
  BtnWebTest = button("BtnWebTest", "百度");
  BtnSpVoice = button("BtnSpVoice", "预听语音");
  for (QPushButton* b : {BtnServerIp, BtnWebTest, BtnSpVoice}) tests->addWidget(b);
  tests->addStretch();
  root->addLayout(tests);
  root->addStretch();

  auto* actions = new QHBoxLayout;
  // The empty rectangles are deliberate: the layout places these three buttons, and only their
  // minimum size is set below.
  BtnDefault = AddButton(QStringLiteral("BtnDefault"), QStringLiteral("默认"), {}, 24);
  BtnYes = AddButton(QStringLiteral("BtnYes"), QStringLiteral("确认"), {}, 24, true);
  BtnCancle = AddButton(QStringLiteral("BtnCancle"), QStringLiteral("取消"), {}, 24);
  for (QPushButton* b : {BtnDefault, BtnYes, BtnCancle}) {
    b->setMinimumSize(160, 60);
    actions->addWidget(b);
  }
  root->addLayout(actions);
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  status->showMessage(QStringLiteral("本地配置"));
  root->addWidget(status);

  // An input method commits a whole text at once, past any key filter.
  for (QLineEdit* rate : {edt_weightIPRate, edt_rasterIPRate})
    new EditTextRule(rate, [](const std::string& text) { return RateTextAllowed(text); });
  connect(BtnYes, &QPushButton::clicked, this, &TFrmConfig_carCamera::BtnYesClick);
  connect(BtnCancle, &QPushButton::clicked, this, &QDialog::reject);
  connect(BtnDefault, &QPushButton::clicked, this, &TFrmConfig_carCamera::BtnDefaultClick);
  connect(BtnServerIp, &QPushButton::clicked, this, &TFrmConfig_carCamera::BtnServerIpClick);
  connect(BtnWebTest, &QPushButton::clicked, this, &TFrmConfig_carCamera::BtnWebTestClick);
  connect(BtnSpVoice, &QPushButton::clicked, this, &TFrmConfig_carCamera::BtnSpVoiceClick);
  connect(BtnRasterTest, &QPushButton::clicked, this, &TFrmConfig_carCamera::BtnRasterTestClick);
}

TFrmConfig_carCamera::~TFrmConfig_carCamera() = default;

// Clears the outcome of the last showing only; the setting fields keep their contents until
// SetValues replaces them.
void TFrmConfig_carCamera::ResetResult() {
  FAccepted = false;
  edt_rasterTest->clear();
}

// Form and settings use different names: videoIp and videoIp2 go to the edt_midIp pair, ckb_midIp
// holds pictureUpload, and the raster widgets hold the curtain values. A new setting needs its
// line both here and in Values(), or it is lost on the way through the form.
void TFrmConfig_carCamera::SetValues(const DeviceSettings& v) {
  edt_leftIp->setText(Q(v.leftIp));
  ckb_leftIp->setChecked(v.leftEnabled);
  edt_rightIp->setText(Q(v.rightIp));
  ckb_rightIp->setChecked(v.rightEnabled);
  edt_midIp->setText(Q(v.videoIp));
  edt_midIp2->setText(Q(v.videoIp2));
  ckb_midIp->setChecked(v.pictureUpload);
  edt_weightIp->setText(Q(v.weightUrl));
  edt_weightIPRate->setText(Q(v.weightRate));
  edt_rasterIp->setText(Q(v.curtainSource));
  ckb_rasterIP->setChecked(v.curtainEnabled);
  edt_rasterIPRate->setText(Q(v.curtainRate));
  // A name outside the list selects nothing.
  edt_raster1->setCurrentIndex(CurtainInputIndex(v.curtain1Input));
  edt_raster2->setCurrentIndex(CurtainInputIndex(v.curtain2Input));
  FLogoUrl = v.logoUrl;
}

DeviceSettings TFrmConfig_carCamera::Values() const {
  DeviceSettings v;
  v.leftIp = S(edt_leftIp);
  v.leftEnabled = ckb_leftIp->isChecked();
  v.rightIp = S(edt_rightIp);
  v.rightEnabled = ckb_rightIp->isChecked();
  v.videoIp = S(edt_midIp);
  v.videoIp2 = S(edt_midIp2);
  v.pictureUpload = ckb_midIp->isChecked();
  v.weightUrl = S(edt_weightIp);
  v.weightRate = S(edt_weightIPRate);
  v.curtainSource = S(edt_rasterIp);
  v.curtainEnabled = ckb_rasterIP->isChecked();
  v.curtainRate = S(edt_rasterIPRate);
  // With no item selected the text is empty, so an input name that SetValues could not match comes
  // back empty.
  v.curtain1Input = edt_raster1->currentText().toStdString();
  v.curtain2Input = edt_raster2->currentText().toStdString();
  v.logoUrl = FLogoUrl;
  return v;
}

void TFrmConfig_carCamera::BtnYesClick() {
  DeviceSettings v = Values();
  // The check may raise the rates in this local copy, so the fields show the raised values only
  // through the write-back that follows.
  const DeviceCheck check = CheckDeviceSettings(v);
  // Raised rates stay raised, accepted or not.
  edt_weightIPRate->setText(Q(v.weightRate));
  edt_rasterIPRate->setText(Q(v.curtainRate));
  if (!check.accepted) {
    Refuse(Q(check.message));
    // The focus name is looked up among the object names given in the constructor, so renaming a
    // widget there must be matched in the check. An unknown name just leaves the focus where it
    // is.
    if (!check.focus.empty())
      if (auto* w = findChild<QWidget*>(Q(check.focus))) w->setFocus();
    return;
  }
  // Set before accept(), so whoever waits for the dialog to close already finds the outcome.
  FAccepted = true;
  accept();
}

void TFrmConfig_carCamera::BtnDefaultClick() {
  // Starts from the current values and writes back just the six addresses. Ticks, rates and
  // curtain inputs on the form stay as the operator left them, and nothing counts as accepted
  // until 确认.
  DeviceSettings v = Values();
  ApplyDeviceDefaults(v);
  edt_leftIp->setText(Q(v.leftIp));
  edt_rightIp->setText(Q(v.rightIp));
  edt_midIp->setText(Q(v.videoIp));
  edt_midIp2->setText(Q(v.videoIp2));
  edt_weightIp->setText(Q(v.weightUrl));
  edt_rasterIp->setText(Q(v.curtainSource));
}

void TFrmConfig_carCamera::OpenUrlTest(const std::string& title, const std::string& url) {
  // The test form lives on this stack frame, so a runUrlTest hook must be done with it when it
  // returns and must not keep the reference.
  TFrmUrlTest test(this, pump_);
  test.FTitle = title;
  test.FUrl = url;
  if (runUrlTest) {
    runUrlTest(test);
  } else {
    test.exec();
  }
}

void TFrmConfig_carCamera::BtnServerIpClick() {
  if (FLogoUrl.empty()) {
    Refuse(QStringLiteral("未配置后台信息与logo.jpg图片"));
    return;
  }
  OpenUrlTest("测试打开 - logo图片", FLogoUrl);
}

void TFrmConfig_carCamera::BtnWebTestClick() {
  OpenUrlTest("测试打开 - 百度一下", std::string(kSearchSite));
}

void TFrmConfig_carCamera::BtnSpVoiceClick() {
  if (!speak || !speak("正在测试文字转语音，请稍等")) Refuse(QStringLiteral("文字转语音 播放失败"));
}

void TFrmConfig_carCamera::ColourCurtain(QComboBox* box, const std::string& state) {
  // Indexed by the numeric value of CurtainStateColour's result without a bounds check: 0 is
  // black, 1 blue, 2 red. The order must follow that enumeration, and a further value there needs
  // an entry here.
  static const char* const colours[] = {"black", "blue", "red"};
  box->setStyleSheet(
      QStringLiteral("color: %1;")
          .arg(QString::fromLatin1(colours[static_cast<int>(CurtainStateColour(state))])));
  // Draws the new colour at once instead of waiting for the next paint event.
  box->repaint();
}

void TFrmConfig_carCamera::BtnRasterTestClick() {
  // The flag stops a re-entrant call while the runner pumps events below; a source the test does
  // not apply to ends silently, with the previous result still shown.
  if (curtainTestRuns_ || !CurtainTestApplies(S(edt_rasterIp))) return;
  edt_rasterTest->clear();
  // Painted at once, so an old result is not on view while the new read runs.
  edt_rasterTest->repaint();
  // Source and inputs are copied here because widgets may be read on the GUI thread only, and the
  // worker needs them.
  const std::string source = S(edt_rasterIp);
  const std::string input1 = edt_raster1->currentText().toStdString();
  const std::string input2 = edt_raster2->currentText().toStdString();
  // A silent PLC costs its tries and pauses (the client's time-outs bound
  // them); they run on a worker while the window keeps answering. The
  // button stays off meanwhile, so the form's PLC has one user at a time.
  curtainTestRuns_ = true;
  BtnRasterTest->setEnabled(false);
  BackgroundRunner runner(pump_);
  // The lambda borrows these locals and the form's PLC objects by reference, so they must stay
  // untouched until Run has returned.
  const BackgroundResult<CurtainTest> run =
      runner.Run([&] { return RunCurtainTest(plc, plcClient, source, input1, input2); });
  // Released before the outcome is looked at, so a failed run also leaves the button usable.
  BtnRasterTest->setEnabled(true);
  curtainTestRuns_ = false;
  CurtainTest t;
  if (run.ok()) {
    t = *run.value;
  } else {
    // Only the text is filled in; both states stay empty.
    t.result = "读取失败: " + run.error;
  }
  edt_rasterTest->setText(Q(t.result));
  // Each box shows this read only: a failed read leaves no state, and an
  // empty state is black.
  ColourCurtain(edt_raster1, t.state1);
  ColourCurtain(edt_raster2, t.state2);
}

}  // namespace velmar
