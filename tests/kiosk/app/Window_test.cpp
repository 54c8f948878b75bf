// The kiosk's window over the lane core, offscreen: its controls, what it
// forwards to the core (clicks, keys, camera messages, timer ticks), the
// operator dialogs it opens, and its closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "common/qt/QtExecutor.h"
#include "kiosk/app/KioskPorts.h"
#include "kiosk/app/UFrmMain_scalora.h"
#include "kiosk/forms/LaneFormPorts.h"
#include "kiosk/forms/QtOperator.h"
#include "kiosk/forms/TilePicker.h"
#include "kiosk/forms/UFrmHarlo2_ShipOutside.h"
#include "kiosk/forms/UFrmNFC_Card.h"
#include "kiosk/forms/UFrmNFC_CardForm.h"
#include "kiosk/forms/UFrmNFC_LaneHost.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/main/UFrmMain_scalora_Weigh.h"
#include "tests/kiosk/forms/FormsApp.h"
#include "tests/kiosk/forms/SiteScreens.h"
#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

// Answers the modal dialogs that open while it lives, one step each in
// order, and notes the class of every dialog it saw. A dialog with no step
// left is closed with Esc, so a dialog nobody expected cannot hang a test.
class DialogAnswers {
 public:
  using Step = std::function<void(QWidget*)>;
  explicit DialogAnswers(std::vector<Step> steps = {}) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  const std::vector<std::string>& Seen() const { return seen_; }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last_.data()) return;
    last_ = modal;
    seen_.push_back(modal->metaObject()->className());
    if (steps_.empty()) {
      QTest::keyClick(modal, Qt::Key_Escape);
      return;
    }
    Step step = steps_.front();
    steps_.erase(steps_.begin());
    step(modal);
  }

  std::vector<Step> steps_;
  std::vector<std::string> seen_;
  QPointer<QWidget> last_;
  QTimer timer_;
};

void ClickButton(QWidget* dialog, const char* name) {
  QPushButton* b = dialog->findChild<QPushButton*>(name);
  ASSERT_NE(b, nullptr) << name;
  QTest::mouseClick(b, Qt::LeftButton);
}

// The password pad: types the password and confirms.
DialogAnswers::Step TypePassword(const char* password) {
  return [password](QWidget* pad) {
    auto* edit = pad->findChild<QLineEdit*>("edt_tareWeigh");
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, password);
    ClickButton(pad, "BtnSave");
  };
}

// The real window and the real operator dialogs over the lane core, with the
// recording stand-ins and the fake back office of the core's own tests.
class WindowTest : public LaneTest {
 protected:
  void SetUp() override {
    FormsApp();
    LaneTest::SetUp();
  }
  void TearDown() override {
    if (window_) window_->Attach(nullptr);
    hanging_.Release();  // a lane ends only after its ticket
    LaneTest::TearDown();
    weighingReal_.reset();
    printers_.reset();
    dialogs_.reset();
    window_.reset();
  }

  // The standard ini, with timers that do not tick within a test unless it
  // asks for them, and no light curtains.
  void WindowIni() {
    StandardIni();
    SetLocal("weightIPRate", "3600000");
    SetLocal("rasterIPRate", "3600000");
    SetLocal("rasterIPEnable", "0");
  }

  // Builds the window and the lane and runs the program's start; with show,
  // the window's first showing (and so the reload) too.
  void StartWindow(bool show = true) {
    if (!fake_) StartFake(Seed());
    window_ = std::make_unique<TFrmMain_scalora>();
    dialogs_ = std::make_unique<QtOperator>(window_.get());
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log", DebugLayout::Kiosk, time_);
    const PumpHook pump = QtEventPump();
    backoffice_ = std::make_unique<UnitScalora>(time_, *log_, pump, tmp_.path());
    internal_ = std::make_unique<UnitInternalTransfer>(time_, *log_, pump, tmp_.path());
    harlo2_ = std::make_unique<UnitHarlo2>(time_, *log_, pump, tmp_.path());
    lane_ = std::make_unique<LaneCore>(
        LaneDeps{tmp_.path(), time_, *log_, *backoffice_, *internal_, *harlo2_, scale_, cameras_,
                 plc_, video_, speech_, programs_, downloads_, *dialogs_,
                 formsPort_ != nullptr ? *formsPort_ : static_cast<LaneFormsPort&>(forms_),
                 weighing_, *window_, executor_, printTimeout_});
    window_->Attach(lane_.get());
    lane_->FormCreate();
    if (!show) return;
    window_->ShowAtStart();
    QCoreApplication::processEvents();  // runs the queued first showing
  }

  // The real weighing behind the weigh buttons, printing into tickets_.
  void RealWeighing() {
    printers_ = KeptPrinters(tickets_);
    weighingReal_ = std::make_unique<LaneWeighing>(*printers_, flows_);
    weighing_.inner = weighingReal_.get();
  }

  template <class T = QWidget>
  T* Control(const char* name) {
    T* w = window_->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString TextOf(const char* name) {
    QWidget* w = Control(name);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
  }
  void Press(const char* button) {
    QPushButton* b = Control<QPushButton>(button);
    ASSERT_TRUE(b->isVisible()) << button;
    QTest::mouseClick(b, Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  // A camera's recognition as the camera library leaves it.
  void CameraResult(int camera, const std::string& plate) {
    CarnoPlateResult r;
    r.ip = camera == 3 ? "127.0.0.3" : "127.0.0.13";
    r.plate = plate;
    r.color = "蓝色";
    r.fullPicture = "\xFF\xD8\xFF scene";
    r.closeUpPicture = "\xFF\xD8\xFF close";
    cameras_.results[camera] = r;
  }
  void TruckOnScale(const std::string& plate = "闽A12345") {
    Weigh("0");
    CameraResult(3, plate);
    window_->PostPlateMessage(3);
    QCoreApplication::processEvents();
    ASSERT_EQ(TextOf("edt_carNo"), QString::fromStdString(plate));
  }

  std::unique_ptr<TFrmMain_scalora> window_;
  std::unique_ptr<QtOperator> dialogs_;
  LaneFormsPort* formsPort_ = nullptr;  // the recording forms when not set
  KeptTickets tickets_;
  NoWeighFlows flows_;
  std::unique_ptr<LanePrinters> printers_;
  std::unique_ptr<LaneWeighing> weighingReal_;
  HangingTickets hanging_;
  std::unique_ptr<QtExecutor> gui_;
};

TEST_F(WindowTest, EveryControlWithItsNameAndCaption) {
  WindowIni();
  StartWindow();
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("自助称重系统"));
  EXPECT_TRUE(window_->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window_->isMaximized());

  const std::pair<const char*, const char*> buttons[] = {{"BtnWeight", "称重"},
                                                         {"BtnWeightPassword", "输入密码"},
                                                         {"BtnPrintBD", "密码补打"},
                                                         {"BtnCarInput", "改车牌号"},
                                                         {"BtnClear", "清"},
                                                         {"BtnTest", "地"},
                                                         {"BtnG", "光"},
                                                         {"BtnG1", "光1"},
                                                         {"BtnG2", "光2"},
                                                         {"BtnImage", "图"},
                                                         {"SpeedButton2", "刷新"},
                                                         {"BtnRefresh", "刷新"},
                                                         {"BtnLeave", "下地磅"},
                                                         {"BtnLeaveRight", "右下"},
                                                         {"BtnNFC", "内转刷卡"},
                                                         {"BtnBaseClassWeigh", "班次称皮"},
                                                         {"BtnNFCShip", "船刷卡"},
                                                         {"BtnNFCCheck", "解绑收料"},
                                                         {"BtnShipOutside2", "外船过磅"},
                                                         {"BtnRepeat", "重车复磅"},
                                                         {"BtnList", "过磅单列表"},
                                                         {"BtnClose", "退出"}};
  for (auto [name, caption] : buttons) {
    SCOPED_TRACE(name);
    QPushButton* b = Control<QPushButton>(name);
    if (!b) continue;
    EXPECT_EQ(b->text(), QString::fromUtf8(caption));
    // Shown exactly when the lane shows it (the back office allowed the
    // password weighing; the test buttons follow its settings).
    EXPECT_EQ(b->isVisible(), lane_->Visible(name));
  }
  EXPECT_TRUE(Control<QPushButton>("BtnWeightPassword")->isVisible());

  for (const char* name : {"edt_carNo",
                           "edt_inputPlate",
                           "Edt_inputPlateImage",
                           "Edt_carNoImage",
                           "Edt_inputPlateLast",
                           "lbl_inputPlate",
                           "Edt_weightValue",
                           "Edt_weightValue2",
                           "Edt_weightValue3",
                           "Edt_arriveWeigh",
                           "Edt_imageLeft",
                           "Edt_imageRight",
                           "Edt_imageLeftUrl",
                           "Edt_imageRightUrl",
                           "StaticText_AutoGetWeight",
                           "edt_msg",
                           "msgPanel",
                           "edt_MachineCode",
                           "edt_time",
                           "RzPanel_TopLeft",
                           "RzPanel_TopRight",
                           "RzPanel_TopMidLeft",
                           "RzPanel_TopMidRight",
                           "RzPanel_List"})
    Control(name);
  EXPECT_EQ(TextOf("lbl_inputPlateCaption"), QStringLiteral("入口车牌"));

  // The reload's outcome is on the screen.
  EXPECT_EQ(TextOf("edt_MachineCode"), QStringLiteral("设备编号: A01"));
  EXPECT_EQ(TextOf("edt_msg"), QStringLiteral("加载配置完成"));
  EXPECT_FALSE(Control("msgPanel")->isVisible());
  EXPECT_EQ(window_->focusWidget(), Control("edt_carNo"));
}

TEST_F(WindowTest, PanelsFollowTheWindowSize) {
  WindowIni();
  StartWindow();
  window_->showNormal();
  window_->resize(1920, 1080);
  QCoreApplication::processEvents();
  EXPECT_EQ(Control("RzPanel_TopLeft")->height(), 540);
  EXPECT_EQ(Control("RzPanel_TopLeft")->width(), 384);
  EXPECT_EQ(Control("RzPanel_TopRight")->width(), 384);
  EXPECT_EQ(Control("RzPanel_TopMidLeft")->width(), 576);
  QWidget* row = Control("RzPanel_List");
  QWidget* close = Control("BtnClose");
  QWidget* refresh = Control("BtnRefresh");
  QWidget* list = Control("BtnList");
  EXPECT_EQ(row->width() - close->geometry().right() - 1, 50);
  EXPECT_EQ(close->x() - refresh->geometry().right() - 1, 50);
  EXPECT_EQ(refresh->x() - list->geometry().right() - 1, 50);
  EXPECT_EQ(close->y(), std::max(10, (row->height() - refresh->height() + 1) / 2));
  // Nothing of the row overlaps: the left group ends before the list button.
  for (const char* name : {"BtnLeave", "BtnNFC", "BtnShipOutside2"})
    EXPECT_LT(Control(name)->geometry().right(), list->x()) << name;
}

// The window on a desktop of the screens kiosks stand at.
class SiteScreensWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    siteDesktop_ = SiteScreensApp();
    WindowTest::SetUp();
  }
  bool siteDesktop_ = false;
};

TEST_F(SiteScreensWindowTest, EveryControlWholeAndUncoveredOnEveryScreen) {
  if (!siteDesktop_) GTEST_SKIP() << "needs a process of its own";
  WindowIni();
  StartWindow();
  TruckOnScale();
  for (QSize size : kSiteScreens) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    QScreen* screen = SiteScreen(size);
    ASSERT_NE(screen, nullptr);
    window_->showNormal();
    window_->setGeometry(screen->availableGeometry());
    window_->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_EQ(window_->frameGeometry(), screen->availableGeometry());
    // Every button the lane may show, and the longest texts of a weighing.
    for (QPushButton* b : window_->findChildren<QPushButton*>()) b->show();
    Control<QLabel>("StaticText_AutoGetWeight")->setText(QStringLiteral("135.42 吨"));
    Control<QLabel>("lbl_inputPlate")->setText(QStringLiteral("出场过磅"));
    Control<QLineEdit>("edt_inputPlate")->setText(QStringLiteral("闽A12345"));
    Control<QLineEdit>("edt_msg")->setText(
        QStringLiteral("读取地磅数值失败，请稍等5秒 或 重启地磅服务【旧电脑】"));
    for (const std::string& fault : ScreenFaults(window_.get(), screen->availableGeometry()))
      ADD_FAILURE() << fault;
    for (QPushButton* b : window_->findChildren<QPushButton*>()) {
      EXPECT_GE(b->width(), kFingerPixels) << b->objectName().toStdString();
      EXPECT_GE(b->height(), kFingerPixels) << b->objectName().toStdString();
    }
  }
}

TEST_F(WindowTest, ButtonClickReachesTheLaneAndItsQuestion) {
  WindowIni();
  StartWindow();
  TruckOnScale();

  // An unweighed truck: the clear button asks first; "否" keeps the plate.
  {
    DialogAnswers answers({[](QWidget* d) { ClickButton(d, "BtnClose"); }});
    Press("BtnClear");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmChoiseMessage"});
  }
  EXPECT_EQ(TextOf("edt_carNo"), QStringLiteral("闽A12345"));
  {
    DialogAnswers answers({[](QWidget* d) { ClickButton(d, "BtnSave"); }});
    Press("BtnClear");
  }
  EXPECT_EQ(TextOf("edt_carNo"), QString());
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
}

TEST_F(WindowTest, CurtainAndLeaveButtonsShowTheLanesColours) {
  auto seed = Seed();
  seed["configs"].push_back({{"id", 9}, {"configNo", "updateWeight"}, {"configName", "1"}});
  StartFake(seed);
  WindowIni();
  StartWindow();
  auto colourOf = [this](const char* name) {
    QPushButton* b = Control<QPushButton>(name);
    b->ensurePolished();
    return b->palette().color(QPalette::ButtonText);
  };
  EXPECT_EQ(colourOf("BtnG1"), QColor(Qt::black));
  EXPECT_EQ(colourOf("BtnLeave"), QColor(Qt::blue));

  TruckOnScale();
  Press("BtnG1");  // curtain 1 broken now
  lane_->rasterTimerTimer();
  // With the curtains switched off an empty scale latches both, none broken now.
  EXPECT_EQ(colourOf("BtnG1"), QColor(Qt::blue));
  EXPECT_EQ(colourOf("BtnG2"), QColor(Qt::blue));

  {
    DialogAnswers answers({[](QWidget* d) { ClickButton(d, "BtnSave"); }});
    Press("BtnLeave");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmChoiseMessage"});
  }
  EXPECT_EQ(colourOf("BtnLeave"), QColor(Qt::red));
}

TEST_F(WindowTest, CtrlKeysReachTheKeyHandler) {
  WindowIni();
  StartWindow();
  const QString before = TextOf("edt_msg");
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> dialogs;  // opened, each closed with Esc
    const char* message;               // nullptr: the message line is unchanged
  } cases[] = {
      {"ctrl+P reprints, nothing weighed", Qt::Key_P, Qt::ControlModifier, {}, "未过磅,无法补打"},
      {"P alone", Qt::Key_P, Qt::NoModifier, {}, nullptr},
      {"F1 alone", Qt::Key_F1, Qt::NoModifier, {}, nullptr},
      {"ctrl+Q device settings behind the password",
       Qt::Key_Q,
       Qt::ControlModifier,
       {"velmar::TFrmPasswordUpdate"},
       nullptr},
      {"ctrl+F1 settings, then the reprint",
       Qt::Key_F1,
       Qt::ControlModifier,
       {"velmar::TFrmPasswordUpdate"},
       "未过磅,无法补打"},
      {"ctrl+F5 server address behind the password",
       Qt::Key_F5,
       Qt::ControlModifier,
       {"velmar::TFrmPasswordUpdate"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lane_->ShowMessage(before.toStdString());
    DialogAnswers answers;
    QTest::keyClick(Control("edt_carNo"), c.key, c.modifiers);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.Seen(), c.dialogs);
    EXPECT_EQ(TextOf("edt_msg"), c.message ? QString::fromUtf8(c.message) : before);
    EXPECT_EQ(window_->focusWidget(), Control("edt_carNo"));
  }
  EXPECT_TRUE(Has(trail_, "speak 未过磅,无法补打"));
}

TEST_F(WindowTest, ClosesOnlyAfterTheExitButtonAllowedIt) {
  WindowIni();
  StartWindow();
  EXPECT_FALSE(window_->close());
  EXPECT_TRUE(window_->isVisible());

  // A wrong password ends the exit button silently (the pad refuses it).
  {
    DialogAnswers answers;
    Press("BtnClose");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmPasswordUpdate"});
  }
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(Has(trail_, "video close"));

  {
    DialogAnswers answers({TypePassword(kOperator)});
    Press("BtnClose");
  }
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(Has(trail_, "video close"));
}

TEST_F(WindowTest, OperatorDialogOpenedByTheCoreInTheWindow) {
  WindowIni();
  StartWindow();
  TruckOnScale();
  {
    DialogAnswers answers;  // Esc: no weighing
    Press("BtnWeightPassword");
  }
  EXPECT_FALSE(Has(trail_, "weigh password"));
  {
    DialogAnswers answers({TypePassword(kOperator)});
    Press("BtnWeightPassword");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmPasswordUpdate"});
  }
  EXPECT_TRUE(Has(trail_, "weigh password"));
  // The button is back once the weighing has ended.
  EXPECT_TRUE(Control("BtnWeightPassword")->isVisible());
}

TEST_F(WindowTest, WeighPressPrintsTheTicket) {
  WindowIni();
  StartWindow();
  RealWeighing();
  TruckOnScale();
  Weigh("30000");
  EXPECT_EQ(TextOf("StaticText_AutoGetWeight"), QStringLiteral("30 吨"));
  Press("BtnWeight");
  ASSERT_EQ(tickets_.captions.size(), 1u);
  EXPECT_EQ(TextOf("lbl_inputPlate"), QStringLiteral("已完成"));
  EXPECT_EQ(TextOf("edt_msg"), QStringLiteral("进场过磅单已打印,请拿小票后下磅"));
  EXPECT_TRUE(Control("BtnWeight")->isVisible());
}

TEST_F(WindowTest, HungPrinterLeavesTheWindowGoing) {
  WindowIni();
  gui_ = std::make_unique<QtExecutor>();
  executor_ = gui_.get();
  StartWindow();
  std::string error;
  ASSERT_TRUE(CopyTicketTemplates(backoffice_->ExcelDir(), error)) << error;
  printers_ = std::make_unique<LanePrinters>(*backoffice_, internal_->ExcelDir(),
                                             harlo2_->ExcelDir(), hanging_);
  weighingReal_ = std::make_unique<LaneWeighing>(*printers_, flows_);
  weighing_.inner = weighingReal_.get();
  TruckOnScale();
  Weigh("30000");
  Press("BtnWeight");
  // The click has returned while lp still holds the ticket: the driver
  // hears why nothing has come out yet, and the window goes on.
  EXPECT_EQ(TextOf("edt_msg"), QStringLiteral("正在打印小票,请稍等"));
  EXPECT_TRUE(Control("BtnWeight")->isVisible());
  EXPECT_FALSE(Has(trail_, "gate 13"));
  Weigh("30100");
  EXPECT_EQ(TextOf("StaticText_AutoGetWeight"), QStringLiteral("30.1 吨"));
  CameraResult(13, "闽B67890");
  window_->PostPlateMessage(13);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Has(trail_, "say 13 A01地磅上有车,请稍等排队中"));
  EXPECT_EQ(TextOf("edt_inputPlate"), QStringLiteral("闽B67890"));

  hanging_.Release();
  lane_->WaitForPrint();
  QCoreApplication::processEvents();  // the outcome, posted to the window's thread
  EXPECT_EQ(TextOf("edt_msg"), QStringLiteral("进场过磅单已打印,请拿小票后下磅"));
  EXPECT_TRUE(Has(trail_, "gate 13"));
  EXPECT_EQ(hanging_.captions, std::vector<std::string>{"进场过磅单"});

  // The operator's reprint, the printer hanging again: the click waits for
  // the ticket, and the window goes on meanwhile.
  hanging_.Jam();
  bool wentOn = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (wentOn || TextOf("edt_msg") != QStringLiteral("正在打印小票,请稍等")) return;
    wentOn = true;
    Weigh("30200");
    EXPECT_EQ(TextOf("StaticText_AutoGetWeight"), QStringLiteral("30.2 吨"));
    hanging_.Release();
  });
  look.start(5);
  {
    DialogAnswers answers({TypePassword(kOperator)});
    Press("BtnPrintBD");
  }
  EXPECT_TRUE(wentOn);
  EXPECT_EQ(hanging_.captions.size(), 2u);
  EXPECT_EQ(TextOf("edt_msg"), QStringLiteral("进场过磅单已打印,请拿小票后下磅"));
}

TEST_F(WindowTest, FormsWaitForAWeighingThatWaitsOnTheBackOffice) {
  WindowIni();
  StartWindow();
  RealWeighing();
  TruckOnScale();
  Weigh("30000");
  // Clicked while the weighing pumps the window's events during its calls.
  bool busy = false;
  QTimer::singleShot(0, window_.get(), [&] {
    busy = lane_->WeighBusy();
    for (const char* opener :
         {"BtnNFC", "BtnNFCShip", "BtnBaseClassWeigh", "BtnShipOutside2", "BtnImage"})
      Control<QPushButton>(opener)->click();
  });
  Press("BtnWeight");
  ASSERT_TRUE(busy);
  for (const auto& line : trail_) EXPECT_FALSE(line.starts_with("form ")) << line;
  EXPECT_EQ(Bodies("saveBaseWeight").size(), 1u);
  EXPECT_EQ(tickets_.captions.size(), 1u);
}

// The card form: the shift-tare box off, the card's digits typed as the
// reader does, then Enter. A form still open long after that was refused:
// its message fails the test and Esc closes it, so the test cannot hang.
DialogAnswers::Step SwipeCard(std::string typed) {
  return [typed](QWidget* form) {
    auto* tare = form->findChild<QCheckBox*>("ckb_tareWeigh");
    auto* field = form->findChild<QLineEdit*>("edt_nfcIdNew");
    ASSERT_NE(tare, nullptr);
    ASSERT_NE(field, nullptr);
    tare->setChecked(false);
    QTest::keyClicks(field, QString::fromStdString(typed));
    QTest::keyClick(field, Qt::Key_Return);
    QTimer::singleShot(30000, [open = QPointer<QWidget>(form)] {
      if (!open) return;
      auto* msg = open->findChild<QLabel*>("edt_msgNfc");
      ADD_FAILURE() << "card form still open: " << (msg ? msg->text().toStdString() : "");
      QTest::keyClick(open, Qt::Key_Escape);
    });
  };
}

// The kiosk's own forms port with its card forms, the real flows, and the
// fake transfer system the cards are bound in.
class CardWindowTest : public WindowTest {
 protected:
  // partner: the transfer system's records; site: changes to the back
  // office's seed; phase2: the phase-two system's records.
  void StartCardLane(ordered_json partner, const std::function<void(ordered_json&)>& site = {},
                     ordered_json phase2 = ordered_json::object()) {
    ordered_json seed = SeedWithPartners(std::move(partner), std::move(phase2));
    if (site) site(seed);
    StartFake(seed);
    WindowIni();
    formsPort_ = &kioskForms_;
    StartWindow();
    printers_ = KeptPrinters(tickets_);
    cardFlows_ = std::make_unique<LaneFlows>(*printers_);
    weighingReal_ = std::make_unique<LaneWeighing>(*printers_, *cardFlows_);
    weighing_.inner = weighingReal_.get();
    host_ = std::make_unique<LaneCardHost>(*lane_, *weighingReal_);
    kioskForms_.SetCardForms(LaneCardClients(*lane_), host_.get());
    kioskForms_.SetOutsideShip(
        [this] { return LaneOutsideShipPorts(*lane_, *cardFlows_, *weighingReal_); });
  }

  KioskForms kioskForms_{operator_};
  std::unique_ptr<LaneFlows> cardFlows_;
  std::unique_ptr<LaneCardHost> host_;
};

TEST_F(CardWindowTest, CardTruckWeighsInAndOutThroughItsCardForm) {
  StartCardLane({{"materials", {TransferCard()}}});
  const std::string typed = TypedFromCardId(TransferCard()["NFCId"].get<std::string>());
  TruckOnScale();
  Weigh("30250");
  {
    DialogAnswers answers({SwipeCard(typed)});
    Press("BtnNFC");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmNFC"});
  }
  ASSERT_EQ(it_->Rows("inside").size(), 1u);
  EXPECT_EQ(it_->Rows("inside")[0]["InGrossWeigh"], "30.25");
  EXPECT_EQ(TextOf("lbl_inputPlate"), QStringLiteral("已完成"));
  EXPECT_EQ(TextOf("edt_msg"), QStringLiteral("内转毛重成功且已打印,请拿小票后下磅"));
  EXPECT_EQ(tickets_.captions.size(), 1u);

  // Its goods were received; the empty truck comes back and leaves.
  ASSERT_TRUE(it_->Edit("inside", it_->Rows("inside")[0]["id"], {{"flag", "3"}}));
  lane_->FinishWeight();
  TruckOnScale();
  Weigh("10500");
  {
    DialogAnswers answers({SwipeCard(typed)});
    Press("BtnNFC");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmNFC"});
  }
  EXPECT_EQ(it_->Rows("inside")[0]["InTareWeigh"], "10.5");
  EXPECT_EQ(TextOf("lbl_inputPlate"), QStringLiteral("已完成"));
  EXPECT_EQ(tickets_.captions.size(), 2u);
}

TEST_F(CardWindowTest, ShipCardTruckWeighsInAndOutThroughTheShipForm) {
  StartCardLane(ShipCardRecords());
  const std::string typed = TypedFromCardId(ShipCard()["NFCId"].get<std::string>());
  TruckOnScale();
  Weigh("40500");
  {
    DialogAnswers answers({SwipeCard(typed)});
    Press("BtnNFCShip");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmNFCShip"});
  }
  ASSERT_EQ(it_->Rows("details").size(), 1u);
  EXPECT_EQ(it_->Rows("details")[0]["grossWeight"], "40.5");
  EXPECT_EQ(TextOf("edt_msg"), QStringLiteral("船毛重成功且已打印,请拿小票后下磅"));

  lane_->FinishWeight();
  TruckOnScale();
  Weigh("15000");
  {
    DialogAnswers answers({SwipeCard(typed)});
    Press("BtnNFCShip");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmNFCShip"});
  }
  EXPECT_EQ(it_->Rows("details")[0]["tareWeight"], "15");
  // A same-card leave is told at the exit, not on the message line.
  EXPECT_TRUE(Has(trail_, "say 13 船过磅成功且已打印,请拿小票后下磅"));
  EXPECT_EQ(TextOf("lbl_inputPlate"), QStringLiteral("已完成"));
  EXPECT_EQ(tickets_.captions.size(), 2u);
}

// A plate truck on its delivery note: no card form, the weigh button alone.
TEST_F(CardWindowTest, GradedScrapTruckWeighsInAndOutOnItsDeliveryNote) {
  StartCardLane({{"delivers", {ScrapNote()}},
                 {"supplierConsignors", SupplierConsignors()},
                 {"access", {ScrapGrading()}}},
                [](ordered_json& seed) {
                  seed["devices"][0]["tMark"] = "1";
                  AddSetting(seed, "arriveType", "0");
                });
  TruckOnScale();
  Weigh("32500");
  Press("BtnWeight");
  ASSERT_EQ(it_->Rows("weighs").size(), 1u);
  EXPECT_EQ(it_->Rows("weighs")[0]["arriveWeigh"], "32.5");
  EXPECT_EQ(TextOf("edt_msg"), QStringLiteral("车毛重成功且已打印,请拿小票后下磅"));

  // Graded at the hand-held terminal; the empty truck leaves.
  ASSERT_TRUE(it_->Edit("delivers", "D1", {{"flag", "3"}}));
  lane_->FinishWeight();
  TruckOnScale();
  Weigh("12250");
  Press("BtnWeight");
  EXPECT_EQ(it_->Rows("weighs")[0]["netWeigh"], "20.25");
  EXPECT_EQ(TextOf("edt_msg"), QStringLiteral("车废钢评铁过磅成功且已打印,请拿小票后下磅"));
  EXPECT_EQ(tickets_.captions.size(), 2u);
}

// A phase-two card truck: the card bound in both systems under one id,
// weighed in the phase-two system, an issue trip closing its card's binding.
struct PhaseTwoTruck {
  const char* button;
  const char* form;
  ordered_json card;    // in the phase-two system
  ordered_json papers;  // the phase-two system's issue document or ship note
  const char* rows;     // where the phase-two system keeps the trip
  const char* grossField;
  const char* tareField;
  const char* grossText;
  const char* tareText;
};

class PhaseTwoWindowTest : public CardWindowTest {
 protected:
  void WeighInAndOut(const PhaseTwoTruck& t) {
    const std::string nfcId = t.card["nfcSequence"];
    ordered_json phase2 = t.papers;
    phase2["materials"] = {t.card};
    StartCardLane(
        {{"materials", {BoundInBoth(t.card)}}},
        [](ordered_json& seed) { AddSetting(seed, "harlo2_nfcFlag", "1"); }, phase2);
    const std::string typed = TypedFromCardId(nfcId);
    TruckOnScale();
    Weigh("30250");
    {
      DialogAnswers answers({SwipeCard(typed)});
      Press(t.button);
      EXPECT_EQ(answers.Seen(), std::vector<std::string>{t.form});
    }
    ASSERT_EQ(h2_->Rows(t.rows).size(), 1u);
    EXPECT_EQ(h2_->Rows(t.rows)[0][t.grossField], "30.25");
    EXPECT_EQ(TextOf("lbl_inputPlate"), QStringLiteral("已完成"));
    EXPECT_EQ(TextOf("edt_msg"), QString::fromUtf8(t.grossText));
    EXPECT_EQ(tickets_.captions.size(), 1u);

    lane_->FinishWeight();
    TruckOnScale();
    Weigh("10500");
    {
      DialogAnswers answers({SwipeCard(typed)});
      Press(t.button);
      EXPECT_EQ(answers.Seen(), std::vector<std::string>{t.form});
    }
    ASSERT_EQ(h2_->Rows(t.rows).size(), 1u);
    EXPECT_EQ(h2_->Rows(t.rows)[0][t.tareField], "10.5");
    EXPECT_EQ(TextOf("lbl_inputPlate"), QStringLiteral("已完成"));
    EXPECT_TRUE(Has(trail_, std::string("say 13 ") + t.tareText));
    EXPECT_EQ(tickets_.captions.size(), 2u);
    const auto weights = fake_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0]["tFlag"], "2");
    EXPECT_EQ(h2_->Rows("materials")[0]["flag"], "1");
  }
};

TEST_F(PhaseTwoWindowTest, IssueCardTruckWeighsInAndOutThroughTheCardForm) {
  WeighInAndOut({"BtnNFC",
                 "velmar::TFrmNFC",
                 IssueCard(),
                 {{"receiptSales", {IssueDocument()}}},
                 "insideWeighs",
                 "inGrossWeigh",
                 "inTareWeigh",
                 "二期车毛重成功且已打印,请拿小票后下磅",
                 "二期内转刷卡 离场过磅成功且已打印,请拿小票后下磅"});
}

TEST_F(PhaseTwoWindowTest, ShipSaleCardTruckWeighsInAndOutThroughTheShipForm) {
  WeighInAndOut({"BtnNFCShip",
                 "velmar::TFrmNFCShip",
                 SaleCard(),
                 {{"notes", {SaleNote()}}},
                 "details",
                 "grossWeight",
                 "tareWeight",
                 "二期船毛重成功且已打印,请拿小票后下磅",
                 "二期船 离场过磅成功且已打印,请拿小票后下磅"});
}

// The outside-ship form: the driver picks the ship from its tiles for the
// loaded weighing; the same button weighs the empty truck out.
TEST_F(CardWindowTest, OutsideShipTruckPicksItsShipAndWeighsInAndOut) {
  StartCardLane(ordered_json::object(), {}, {{"notes", {OutsideShipNote()}}});
  TruckOnScale();
  Weigh("30500");
  {
    DialogAnswers answers({[](QWidget* form) {
      auto* tiles = form->findChild<TTilePicker*>("AdvLV1");
      ASSERT_NE(tiles, nullptr);
      ASSERT_EQ(tiles->count(), 1);
      const QRect r = tiles->visualRect(tiles->model()->index(0, 0));
      QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, r.center());
      ClickButton(form, "BtnNFCMaterialCar");
    }});
    Press("BtnShipOutside2");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmHarlo2_ShipOutside"});
  }
  ASSERT_EQ(h2_->Rows("details").size(), 1u);
  EXPECT_EQ(h2_->Rows("details")[0]["grossWeight"], "30.5");
  auto weights = fake_->Weights();
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_EQ(weights[0]["arriveType"], "40外船过磅");
  EXPECT_EQ(TextOf("lbl_inputPlate"), QStringLiteral("已完成"));
  EXPECT_EQ(tickets_.captions.size(), 1u);

  lane_->FinishWeight();
  TruckOnScale();
  Weigh("12250");
  {
    DialogAnswers answers;  // no form for the second weighing
    Press("BtnShipOutside2");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{});
  }
  EXPECT_EQ(h2_->Rows("details")[0]["tareWeight"], "12.25");
  EXPECT_EQ(fake_->Weights()[0]["tFlag"], "2");
  EXPECT_EQ(TextOf("edt_msg"), QStringLiteral("外船过磅 离场成功且已打印,请拿小票后下磅"));
  EXPECT_EQ(tickets_.captions.size(), 2u);
}

// A swipe belongs to its form and its truck. The transfer system is slow to
// answer the card's look-up; meanwhile the driver closes the form, sends the
// truck off (下地磅, 是), and the truck rolls off or the next one drives on.
// What the system answers afterwards weighs nothing, writes nothing and
// says nothing.
struct AbandonedSwipe {
  const char* name;
  const char* button;
  const char* form;
  const char* close;  // the form's close button; null: Esc
  bool cardForShip;
  bool goodsBinding;  // the site binds goods on the card form
  bool nextTruck;     // else the truck rolls off at 9 t
};

class AbandonedSwipeTest : public CardWindowTest,
                           public ::testing::WithParamInterface<AbandonedSwipe> {};

TEST_P(AbandonedSwipeTest, AnswerAfterTheFormClosedWeighsNothing) {
  const AbandonedSwipe& c = GetParam();
  const ordered_json card = c.cardForShip ? ShipCard() : TransferCard();
  StartCardLane(c.cardForShip ? ShipCardRecords() : ordered_json{{"materials", {card}}},
                [&](ordered_json& seed) {
                  if (c.goodsBinding) AddSetting(seed, "enableNFCMaterialCar", "1");
                });
  TruckOnScale();
  Weigh("30250");
  fake::PeerFault slow;
  slow.path = "api/nfc/getAllNFC";
  slow.delayMs = 300;
  it_->AddFault(slow);
  const size_t trailBefore = trail_.size();
  const std::string typed = TypedFromCardId(card["NFCId"].get<std::string>());
  {
    // The driver's steps run from timers of their own, so the question the
    // leave asks is answered while they wait.
    auto leave = [&](QWidget* form) {
      if (c.close)
        ClickButton(form, c.close);
      else
        QTest::keyClick(form, Qt::Key_Escape);
      Press("BtnLeave");
      if (c.nextTruck) {
        lane_->FinishWeight();
        TruckOnScale("闽B22222");
        Weigh("20000");
      } else {
        Weigh("9000");
      }
    };
    auto swipe = [&](QWidget* form) {
      if (auto* tare = form->findChild<QCheckBox*>("ckb_tareWeigh")) tare->setChecked(false);
      // Runs while the look-up waits on the slow system.
      QTimer::singleShot(0, window_.get(), [&, form] { leave(form); });
      auto* field = form->findChild<QLineEdit*>("edt_nfcIdNew");
      ASSERT_NE(field, nullptr);
      QTest::keyClicks(field, QString::fromStdString(typed));
      QTest::keyClick(field, Qt::Key_Return);
    };
    DialogAnswers answers(
        {[&](QWidget* form) { QTimer::singleShot(0, form, [&, form] { swipe(form); }); },
         [](QWidget* box) { ClickButton(box, "BtnSave"); }});
    Press(c.button);
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{c.form, "velmar::TFrmChoiseMessage"}));
  }
  EXPECT_TRUE(it_->Rows("inside").empty());
  EXPECT_TRUE(it_->Rows("details").empty());
  EXPECT_TRUE(fake_->Weights().empty());
  EXPECT_TRUE(tickets_.captions.empty());
  for (const auto& line : Since(trailBefore))
    EXPECT_EQ(line.find("成功"), std::string::npos) << line;
  if (c.nextTruck) {
    EXPECT_EQ(TextOf("edt_carNo"), QStringLiteral("闽B22222"));
    EXPECT_EQ(TextOf("lbl_inputPlate"), QStringLiteral("进场过磅"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    CardForms, AbandonedSwipeTest,
    ::testing::Values(AbandonedSwipe{"CardFormClosedNextTruck", "BtnNFC", "velmar::TFrmNFC",
                                     "BtnClose", false, false, true},
                      AbandonedSwipe{"CardFormEscTruckRollsOff", "BtnNFC", "velmar::TFrmNFC",
                                     nullptr, false, false, false},
                      AbandonedSwipe{"ShipFormClosedTruckRollsOff", "BtnNFCShip",
                                     "velmar::TFrmNFCShip", "BtnClose", true, false, false},
                      AbandonedSwipe{"GoodsBindingFormClosedNextTruck", "BtnNFC",
                                     "velmar::TFrmNFCMaterialCar", "BtnClose2", false, true, true}),
    [](const ::testing::TestParamInfo<AbandonedSwipe>& info) { return info.param.name; });

// The card check form closed while 解绑 looks the card up: the binding stays.
TEST_F(CardWindowTest, UnbindingWhoseFormClosedLeavesTheBinding) {
  StartCardLane({{"materials", {TransferCard()}}});
  const std::string typed = TypedFromCardId(TransferCard()["NFCId"].get<std::string>());
  {
    DialogAnswers answers({[&](QWidget* form) {
      auto* field = form->findChild<QLineEdit*>("edt_nfcIdNew");
      ASSERT_NE(field, nullptr);
      QTest::keyClicks(field, QString::fromStdString(typed));
      QTest::keyClick(field, Qt::Key_Return);
      fake::PeerFault slow;
      slow.path = "api/nfc/getAllNFC";
      slow.delayMs = 300;
      it_->AddFault(slow);
      QTimer::singleShot(0, window_.get(), [form] { ClickButton(form, "BtnClose"); });
      ClickButton(form, "BtnLeave");
    }});
    Press("BtnNFCCheck");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmNFCCheck"});
  }
  for (const auto& request : it_->Journal())
    EXPECT_EQ(request.value("path", "").find("api/nfc/update"), std::string::npos);
  EXPECT_EQ(it_->Rows("materials")[0]["flag"], "0");
}

// The shift tare has gone out: 关闭 waits for its answer, and the tare,
// its ticket and the lane's step follow from that answer.
TEST_F(CardWindowTest, ShiftTareFormStaysOpenWhileItsTareIsWritten) {
  StartCardLane({{"classTime", DayShift()}});
  kioskForms_.SetShiftTare([this] { return LaneShiftTarePorts(*lane_, *printers_); });
  TruckOnScale();
  Weigh("15200");
  fake::PeerFault slow;
  slow.path = "api/class/weigh/add";
  slow.delayMs = 300;
  it_->AddFault(slow);
  bool openAfterClose = false;
  {
    DialogAnswers answers({[&](QWidget* form) {
      QTimer::singleShot(0, window_.get(), [&, form] {
        ClickButton(form, "BtnClose");
        openAfterClose = form->isVisible();
      });
      ClickButton(form, "BtnLeave");
    }});
    Press("BtnBaseClassWeigh");
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmBaseClassWeigh"});
  }
  EXPECT_TRUE(openAfterClose);
  ASSERT_EQ(it_->Rows("classWeighs").size(), 1u);
  EXPECT_EQ(tickets_.captions.size(), 1u);
  EXPECT_EQ(TextOf("lbl_inputPlate"), QStringLiteral("已完成"));
}

// While the card is looked up the form says so; the refusal of the swipe
// before is gone as the new one starts.
TEST_F(CardWindowTest, CardLookUpShowsItsWaitInPlaceOfTheLastRefusal) {
  StartCardLane({{"materials", {TransferCard()}}});
  TruckOnScale();
  Weigh("30250");
  QString refusal, during, after;
  bool busyDuring = false, busyAfter = true;
  {
    DialogAnswers answers({[&](QWidget* form) {
      QTimer::singleShot(0, form, [&, form] {
        auto* field = form->findChild<QLineEdit*>("edt_nfcIdNew");
        auto* message = form->findChild<QLabel*>("edt_msgNfc");
        ASSERT_NE(field, nullptr);
        ASSERT_NE(message, nullptr);
        auto swipe = [field](const char* typed) {
          QTest::keyClicks(field, QString::fromLatin1(typed));
          QTest::keyClick(field, Qt::Key_Return);
        };
        swipe("0000000001");  // a card bound to nothing
        refusal = message->text();
        fake::PeerFault slow;
        slow.path = "api/nfc/getAllNFC";
        slow.delayMs = 300;
        it_->AddFault(slow);
        QTimer::singleShot(0, form, [&, form, message] {
          during = message->text();
          busyDuring = form->cursor().shape() == Qt::BusyCursor;
        });
        swipe("0000000002");
        after = message->text();
        busyAfter = form->cursor().shape() == Qt::BusyCursor;
        QTest::keyClick(form, Qt::Key_Escape);
      });
    }});
    Press("BtnNFC");
  }
  EXPECT_EQ(refusal, QStringLiteral("nfc未绑定商品"));
  EXPECT_EQ(during, Q(kCardLookupWaitText));
  EXPECT_TRUE(busyDuring);
  EXPECT_EQ(after, QStringLiteral("nfc未绑定商品"));
  EXPECT_FALSE(busyAfter);
}

// A double tap on 内转刷卡: its second tap lands where the card form now
// shows 卡使用检测, and goes nowhere. (A step's taps run from a timer of
// their own: a form they open is answered while they wait.)
TEST_F(CardWindowTest, DoubleTapOpensOneForm) {
  StartCardLane({{"materials", {TransferCard()}}});
  TruckOnScale();
  Weigh("30250");
  const unsigned long start = static_cast<unsigned long>(QTest::lastMouseTimestamp) + 1000;
  auto tap = [](QWidget* target, unsigned long at) {
    const QPointF inside(target->width() / 2.0, target->height() / 2.0);
    for (auto [type, time] : {std::pair{QEvent::MouseButtonPress, at},
                              std::pair{QEvent::MouseButtonRelease, at + 60}}) {
      QMouseEvent e(type, inside, target->mapToGlobal(inside), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                    Qt::NoModifier);
      e.setTimestamp(time);
      QApplication::sendEvent(target, &e);
    }
  };
  {
    DialogAnswers answers({[&](QWidget* form) {
      QTimer::singleShot(0, window_.get(), [&, form = QPointer<QWidget>(form)] {
        tap(form->findChild<QPushButton*>("BtnCheck"), start + 180);
        if (form) QTest::keyClick(form, Qt::Key_Escape);
      });
    }});
    tap(Control<QPushButton>("BtnNFC"), start);
    EXPECT_EQ(answers.Seen(), std::vector<std::string>{"velmar::TFrmNFC"});
  }
  QTest::lastMouseTimestamp = static_cast<int>(start) + 2000;
  // A tap after the double-tap time is a tap of its own.
  {
    DialogAnswers answers({[](QWidget* form) {
                             QTimer::singleShot(0, form, [form] {
                               ClickButton(form, "BtnCheck");
                               QTest::keyClick(form, Qt::Key_Escape);
                             });
                           },
                           [](QWidget* check) { QTest::keyClick(check, Qt::Key_Escape); }});
    Press("BtnNFC");
    EXPECT_EQ(answers.Seen(),
              (std::vector<std::string>{"velmar::TFrmNFC", "velmar::TFrmNFCCheck"}));
  }
}

TEST_F(WindowTest, CameraReportFromAnotherThreadArrivesOnTheWindowThread) {
  WindowIni();
  StartWindow();
  Weigh("0");
  CameraResult(3, "闽A12345");
  std::thread camera([this] {
    window_->PostPlateMessage(7);  // no camera of the lane has this id
    window_->PostPlateMessage(3);
  });
  camera.join();
  // Queued, not run on the camera's thread.
  EXPECT_EQ(lane_->Fields().edt_inputPlate, "");
  EXPECT_FALSE(Has(trail_, "gate 3"));

  QCoreApplication::processEvents();
  EXPECT_EQ(TextOf("edt_carNo"), QStringLiteral("闽A12345"));
  EXPECT_EQ(TextOf("edt_inputPlate"), QStringLiteral("闽A12345"));
  EXPECT_EQ(TextOf("lbl_inputPlate"), QStringLiteral("进场过磅"));
  EXPECT_TRUE(Has(trail_, "gate 3"));
}

TEST_F(WindowTest, HoldingTheScreenKeepsEventsGoing) {
  WindowIni();
  StartWindow();
  Weigh("0");
  CameraResult(3, "闽A12345");
  window_->PostPlateMessage(3);
  lane_->HoldScreen(std::chrono::milliseconds(50));
  // The camera's message was taken while the screen was held.
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  EXPECT_EQ(TextOf("edt_carNo"), QStringLiteral("闽A12345"));
}

TEST_F(WindowTest, StrangeTextsAreShownWithoutControlCharacters) {
  WindowIni();
  StartWindow();
  std::string longPlate;
  for (int i = 0; i < 100; ++i) longPlate += "闽\x01";
  longPlate += "\n\t\x7F";
  const struct {
    const char* name;
    std::function<void()> set;
  } cases[] = {
      {"edt_carNo", [&] { lane_->MutableFields().edt_carNo = longPlate; }},
      {"edt_inputPlate", [&] { lane_->MutableFields().edt_inputPlate = longPlate; }},
      {"edt_msg", [&] { lane_->ShowMessage(longPlate); }},
      {"StaticText_AutoGetWeight",
       [&] { lane_->MutableFields().StaticText_AutoGetWeight = longPlate; }},
      {"msgPanel", [&] { lane_->ShowProgress(longPlate, true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    lane_->Render();
    const QString shown = TextOf(c.name);
    EXPECT_EQ(shown.count(QStringLiteral("闽")), 100);
    EXPECT_EQ(shown.size(), 203);
    for (QChar ch : shown) EXPECT_FALSE(ch.unicode() < 0x20 || ch.unicode() == 0x7F);
  }
  // A plate the camera reports that way reaches the lane cleaned and cut.
  lane_->MutableFields().edt_carNo.clear();
  lane_->MutableFields().edt_inputPlate.clear();
  Weigh("0");
  CameraResult(13, longPlate);
  window_->PostPlateMessage(13);
  QCoreApplication::processEvents();
  EXPECT_EQ(TextOf("edt_carNo").toStdString(), lane_->Fields().edt_carNo);
  EXPECT_FALSE(lane_->Fields().edt_carNo.empty());
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(WindowTest, TimersRunWithTheLanesIntervals) {
  WindowIni();
  SetLocal("weightIPRate", "700");
  StartWindow();
  auto* weight = Control<QTimer>("weightTimer");
  auto* raster = Control<QTimer>("rasterTimer");
  auto* camera = Control<QTimer>("cameraTimer");
  EXPECT_TRUE(weight->isActive());
  EXPECT_EQ(weight->interval(), 700);
  EXPECT_TRUE(raster->isActive());
  EXPECT_EQ(raster->interval(), 3600000);
  EXPECT_TRUE(camera->isActive());
  EXPECT_EQ(camera->interval(), 300000);

  // The weight timer reads the scale and the display follows.
  scale_.replies[kWeightUrl] = RecordingScale::Weight("12500");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return TextOf("StaticText_AutoGetWeight") == "12.5 吨"; }, 20000));

  // The device settings take their rates at once; 0 stops a timer.
  forms_.accept = true;
  forms_.edit = [](LaneFormsPort::DeviceSettings& v) {
    v.weightRate = "0";
    v.curtainRate = "900";
  };
  {
    DialogAnswers answers({TypePassword(kOperator)});
    QTest::keyClick(Control("edt_carNo"), Qt::Key_Q, Qt::ControlModifier);
  }
  EXPECT_TRUE(Has(trail_, "form device"));
  EXPECT_FALSE(weight->isActive());
  EXPECT_TRUE(raster->isActive());
  EXPECT_EQ(raster->interval(), 900);
}

TEST_F(WindowTest, ReloadAgainstASlowOrMissingBackOffice) {
  struct Case {
    const char* name;
    bool slow;  // the login answers late: the window must keep running meanwhile
    const char* message;
  } cases[] = {
      {"slow", true, "加载配置完成"},
      {"down", false, "未配置注册或加载失败(服务断开)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (window_) window_->Attach(nullptr);
    lane_.reset();
    window_.reset();
    fake_.reset();
    WindowIni();
    // The slow login is answered only once the window has run an event.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    if (c.slow) {
      fake::FaultRule slow;
      slow.path = "api/sys/login";
      slow.delayMs = 10000;  // only if the window never runs the event
      slow.release = release;
      slow.times = 1;
      fake_->AddFault(slow);
    } else {
      fake::FaultRule down;  // every request: the connection closes unanswered
      down.path = "*";
      down.drop = true;
      fake_->AddFault(down);
    }
    StartWindow(false);
    window_->show();
    bool ranDuringReload = false;
    QString progress;
    QTimer::singleShot(0, [&] {
      ranDuringReload = true;
      progress = TextOf("msgPanel");
      *release = true;
    });
    lane_->FormShow();
    if (c.slow) {
      EXPECT_TRUE(ranDuringReload);
      EXPECT_EQ(progress, QStringLiteral("获取用户授权,请稍等..."));
    }
    EXPECT_EQ(TextOf("edt_msg"), QString::fromUtf8(c.message));
    EXPECT_FALSE(Control("msgPanel")->isVisible());
    QCoreApplication::processEvents();
  }
}

}  // namespace
}  // namespace velmar::test
