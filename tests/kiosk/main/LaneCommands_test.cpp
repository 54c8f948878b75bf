/*
 * Presses the buttons and shortcuts of a weighbridge lane and checks what it carries out, asks
 * about or refuses. A test typically puts a plate on the lane through a camera recognition, feeds
 * scale readings by timer ticks and queues the operator's answers before the click that needs
 * them. It then reads the lane's fields, the dialog transcript and the trail shared by the
 * recording ports. SetUp already starts a lane with the default device, so a test needing other
 * device settings destroys that lane and starts again. Hooks run inside an open dialog or a
 * running weighing stand for events that arrive halfway through a command.
 */
#include <gtest/gtest.h>

#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

using Kind = OperatorAnswer::Kind;

class CommandTest : public LaneTest {
 protected:
  // Swaps in this device record, then starts back office, ini and lane in that order, since the
  // ini needs the fake's address and the lane reads the ini. If a lane already exists, reset lane_
  // first: Start replaces the log and back office it was built on before it replaces the lane.
  void StartWith(ordered_json device) {
    auto seed = Seed();
    seed["devices"][0] = std::move(device);
    StartFake(seed);
    StandardIni();
    Start();
    Weigh("0");
  }
  void SetUp() override {
    LaneTest::SetUp();
    StartWith(Device());
  }
  void OnScale(const std::string& plate = "闽A12345", int camera = 3) {
    Plate(camera, plate);
    ASSERT_EQ(lane_->Fields().edt_carNo, plate);
  }
  // One string per dialog, form name and text together, so a comparison checks which dialog opened
  // as well as its wording.
  std::vector<std::string> Dialogs() const {
    std::vector<std::string> d;
    for (const auto& s : operator_.Transcript()) d.push_back(s.form + ": " + s.text);
    return d;
  }
};

TEST_F(CommandTest, ClearAsksOnlyForAnUnweighedTruck) {
  OnScale();
  operator_.Queue({Kind::kNo, ""});
  lane_->Click("BtnClear");
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  ASSERT_EQ(operator_.Transcript().size(), 1u);
  EXPECT_EQ(operator_.Transcript()[0].text, "未过磅,确定清空车牌吗？");
  operator_.Queue({Kind::kYes, ""});
  lane_->Click("BtnClear");
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
  EXPECT_EQ(lane_->Fields().edt_inputPlate, "");  // it was the cleared plate

  forms_.outcome.tareWritten = true;
  OnScale("闽B1");
  Weigh("30000");
  lane_->Click("BtnBaseClassWeigh");
  ASSERT_TRUE(lane_->Weighed());
  const size_t asked = operator_.Transcript().size();
  lane_->Click("BtnClear");
  EXPECT_EQ(operator_.Transcript().size(), asked);
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
}

TEST_F(CommandTest, AnswersGivenAfterTheLaneMovedOnChangeNothing) {
  // While each question is open the truck drives off and the parked one is
  // taken: the answer meant the first truck and must not touch the second.
  struct Case {
    const char* button;
    Kind answer;
    const char* text;
  } cases[] = {{"BtnClear", Kind::kYes, ""},
               {"BtnLeave", Kind::kYes, ""},
               {"BtnCarInput", Kind::kPassword, kOperator}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // The case before ends with 闽C3 on the lane; the reload frees it so that 闽A1 can be taken.
    lane_->ReloadConfig();
    OnScale("闽A1");
    // The parked truck: FinishWeight moves this plate up to edt_carNo.
    lane_->MutableFields().edt_inputPlate = "闽C3";
    operator_.Queue({c.answer, c.text});
    // Meant for BtnCarInput: were its password still honoured, the plate dialog would follow and
    // put 闽D4 on the second truck.
    operator_.Queue({Kind::kPlate, "闽D4"});
    // The hook clears itself before it runs, so it is set again for each case. It fires before the
    // queued answer is returned, so the lane has already moved on when the button's code gets its
    // reply.
    operator_.whileOpen = [this] { lane_->FinishWeight(); };
    lane_->Click(c.button);
    EXPECT_EQ(lane_->Fields().edt_carNo, "闽C3");
    EXPECT_FALSE(lane_->Leaving());
  }
}

TEST_F(CommandTest, LeavingUnweighedAsksThenCountsTenTicks) {
  OnScale();
  operator_.Queue({Kind::kYes, ""});
  const size_t from = trail_.size();
  ASSERT_TRUE(lane_->LeaveScale(""));
  EXPECT_EQ(Dialogs(), std::vector<std::string>{"TFrmChoiseMessage: 未过磅,确定下地磅吗？"});
  // The truck came in at camera 3, so the opposite barrier, 13, opens. The next test has it the
  // other way round: in at 13, out at 3.
  EXPECT_TRUE(Has(Since(from), "gate 13"));
  EXPECT_TRUE(Has(Since(from), "say 13 无法称重,可先下磅,请联系管理员处理"));
  EXPECT_TRUE(lane_->Leaving());
  EXPECT_EQ(lane_->Fields().BtnLeaveColour, LaneFields::Colour::kRed);
  // Nine ticks leave the plate in place; the tenth frees the lane and ends the leaving state.
  for (int i = 0; i < 9; ++i) lane_->rasterTimerTimer();
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  lane_->rasterTimerTimer();
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
  EXPECT_FALSE(lane_->Leaving());
}

TEST_F(CommandTest, LeavingWithoutQuestionWhenTheSiteSaysSo) {
  auto device = Device();
  // "0" waives the question for an unweighed truck; the default device has "1", which asks.
  device["commStopBits"] = "0";
  lane_.reset();
  StartWith(device);
  OnScale("闽A12345", 13);
  ASSERT_TRUE(lane_->Click("BtnLeave"));
  EXPECT_TRUE(operator_.Transcript().empty());
  EXPECT_TRUE(Has(trail_, "gate 3"));
  EXPECT_TRUE(lane_->Leaving());
}

TEST_F(CommandTest, WeighButtonHandsOverOnceAndRefusesWithoutAPlate) {
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "没有车牌号,无法称重");
  EXPECT_FALSE(Has(trail_, "weigh normal"));

  OnScale();
  int nested = 0;
  // Runs inside the weighing. Had the second press got through, it would enter this hook again and
  // nested would pass 1.
  weighing_.during = [&] {
    ++nested;
    EXPECT_TRUE(lane_->WeighBusy());
    lane_->Click("BtnWeight");  // a second press while the first pumps
  };
  lane_->Click("BtnWeight");
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(CountOf(trail_, "weigh normal"), 1u);
  EXPECT_FALSE(lane_->WeighBusy());
  EXPECT_TRUE(lane_->Visible("BtnWeight"));
}

TEST_F(CommandTest, CommandsThatChangeTheLaneWaitForTheWeighing) {
  OnScale();
  weighing_.during = [&] {
    lane_->Click("BtnClear");
    lane_->Click("BtnCarInput");
    lane_->Click("BtnRefresh");
    lane_->FormKeyDown('Q', true);
  };
  // A yes is ready in case BtnClear does ask during the weighing: the plate would then vanish and
  // the test fail, instead of passing for lack of an answer.
  operator_.Queue({Kind::kYes, ""});
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  EXPECT_TRUE(operator_.Transcript().empty());
}

TEST_F(CommandTest, FormsThatWeighWaitForTheWeighing) {
  // A card swiped, a tile picked or a tare written while a weighing waits on
  // the back office would weigh the same truck twice.
  OnScale();
  // A settled, sufficient weight, so that a form staying shut is due to the running weighing and
  // not to a refused reading.
  Weigh("30000");
  const char* openers[] = {"BtnNFC",          "BtnNFCShip",        "BtnNFCCheck", "BtnImage",
                           "BtnShipOutside2", "BtnBaseClassWeigh", "BtnList",     "BtnRepeat"};
  for (const char* button : openers) {
    SCOPED_TRACE(button);
    const size_t from = trail_.size();
    weighing_.during = [&] { lane_->Click(button); };
    operator_.Queue({Kind::kPassword, kOperator});
    lane_->Click("BtnWeight");
    for (const auto& line : Since(from)) {
      EXPECT_FALSE(line.starts_with("form ")) << line;
      EXPECT_FALSE(line.starts_with("repeat ")) << line;
    }
    EXPECT_EQ(CountOf(Since(from), "weigh normal"), 1u);
  }
  // A form open on its own is no weighing of the lane's: it still opens.
  weighing_.during = nullptr;
  lane_->Click("BtnNFCCheck");
  EXPECT_TRUE(Has(trail_, "form 3 闽A12345 进场过磅 "));
}

TEST_F(CommandTest, InternalPlatesAreRefusedBySiteMode) {
  struct Case {
    const char* mode;
    const char* text;  // empty: handed to the weighing
  } cases[] = {{"1", "闽KT0001 内部车牌,无法过磅-回收废钢"},
               {"3", "闽KT0001 内部车牌,无法过磅-销售与收料"},
               {"0", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto device = Device();
    device["tMark"] = c.mode;
    lane_.reset();
    trail_.clear();
    StartWith(device);
    OnScale("闽KT0001");
    lane_->Click("BtnWeight");
    if (*c.text) {
      EXPECT_EQ(lane_->Fields().edt_msg, c.text);
    }
    // One check for both outcomes: a case with a refusal text must not reach the weighing, and the
    // case with an empty text must.
    EXPECT_EQ(Has(trail_, "weigh normal"), *c.text == 0);
  }
}

TEST_F(CommandTest, WeighWithoutBackOfficeReloads) {
  // The seed knows only DEV-1. Start is called directly because StartWith would write DEV-1 back
  // through StandardIni.
  SetLocal("MachineCode", "UNKNOWN");
  lane_.reset();
  Start();
  OnScale();
  lane_->Click("BtnWeight");
  EXPECT_EQ(Dialogs(),
            std::vector<std::string>{"MessageBox: 地磅后台未能连接！点击确定后重新连接"});
  EXPECT_EQ(lane_->Fields().edt_carNo, "");  // the reload freed the lane
  EXPECT_FALSE(Has(trail_, "weigh normal"));
}

TEST_F(CommandTest, PlateChangeAsksPasswordUnlessTheSiteWaivesIt) {
  OnScale();
  operator_.Queue({Kind::kPassword, "wrong"});
  lane_->Click("BtnCarInput");
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");

  auto device = Device();
  // "0" drops the password, so the keyboard is the first dialog and only a plate is queued. With
  // the default "1" above, a wrong password left the plate as it was.
  device["commPort"] = "0";
  lane_.reset();
  StartWith(device);
  OnScale();
  operator_.Queue({Kind::kPlate, "闽A54321"});
  lane_->Click("BtnCarInput");
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A54321");
  EXPECT_EQ(lane_->Fields().edt_inputPlate, "闽A54321");
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "进场过磅");
  EXPECT_EQ(Dialogs().back(), "TFrmCarKeyboard: 闽A12345");
  // The camera's read and the typed plate differ: both pictures are kept.
  EXPECT_TRUE(std::filesystem::exists(tmp_.path() / "error"));
}

TEST_F(CommandTest, PlateChangeOnAFreeLaneTakesItWithoutBarrier) {
  auto device = Device();
  device["commPort"] = "0";
  lane_.reset();
  StartWith(device);
  Weigh("15000");  // even with weight on the scale
  operator_.Queue({Kind::kPlate, "闽A77777"});
  const size_t from = trail_.size();
  lane_->Click("BtnCarInput");
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A77777");
  EXPECT_EQ(lane_->Fields().edt_inputPlate, "闽A77777");
  for (const auto& l : Since(from)) EXPECT_NE(l.rfind("gate", 0), 0u) << l;
}

TEST_F(CommandTest, SettingsRefuseWhileATruckIsOnTheScale) {
  OnScale();
  lane_->FormKeyDown('Q', true);
  EXPECT_EQ(lane_->Fields().edt_msg, "地磅上有车牌号,不能改配置");
  // The refusal comes before the password is asked, so no dialog was shown.
  EXPECT_TRUE(operator_.Transcript().empty());
}

TEST_F(CommandTest, ShortcutsRunTheirRowsInOrder) {
  struct Case {
    int key;
    bool ctrl;
    std::vector<std::string> forms;
  } cases[] = {
      {112, true, {"form device"}},                     // F1: device settings, then reprint
      {113, true, {"form device", "form backoffice"}},  // F2: both settings forms
      {'T', true, {"form server " + fake_->BaseUrl()}},
      {112, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // One password per expected form: Ctrl+F2 opens two and asks for each separately.
    for (size_t i = 0; i < c.forms.size(); ++i) operator_.Queue({Kind::kPassword, kOperator});
    const size_t from = trail_.size();
    lane_->FormKeyDown(c.key, c.ctrl);
    std::vector<std::string> forms;
    for (const auto& l : Since(from))
      if (l.rfind("form ", 0) == 0) forms.push_back(l);
    EXPECT_EQ(forms, c.forms);
  }
  // Ctrl+F1's second row: the reprint refuses an unweighed lane.
  EXPECT_EQ(lane_->Fields().edt_msg, "未过磅,无法补打");
}

TEST_F(CommandTest, DeviceSettingsTakeEffectAtOnce) {
  forms_.accept = true;
  forms_.edit = [](LaneFormsPort::DeviceSettings& v) {
    v.weightRate = "300";
    v.curtainRate = "abc";
    v.leftIp = " 127.0.0.5 ";
  };
  operator_.Queue({Kind::kPassword, kOperator});
  lane_->FormKeyDown('Q', true);
  // The accepted values apply as typed: 300 is kept although it lies below the floor used at
  // start, "abc" becomes 0, and the address loses its blanks before it is stored and connected.
  EXPECT_EQ(lane_->WeightInterval(), 300);
  EXPECT_EQ(lane_->CurtainInterval(), 0);
  EXPECT_EQ(Local("weightIPRate"), "300");
  EXPECT_EQ(Local("leftIP"), "127.0.0.5");
  EXPECT_TRUE(Has(trail_, "connect 3 127.0.0.5"));
  // After a restart the stored rate is read with its floor.
  lane_.reset();
  Start();
  // The stored 300 is below the floor, so the restarted lane uses 700.
  EXPECT_EQ(lane_->WeightInterval(), 700);
}

TEST_F(CommandTest, ExitAndVersionFormNeedTheOperator) {
  operator_.Queue({Kind::kPassword, "wrong"});
  lane_->Click("BtnClose");
  EXPECT_FALSE(lane_->FormCloseQuery());
  EXPECT_FALSE(view_.closed);

  operator_.Queue({Kind::kPassword, "wrong"});
  lane_->DoubleClick("edt_MachineCode");
  EXPECT_FALSE(Has(trail_, "form version 21.07.07.83"));
}

TEST_F(CommandTest, HiddenButtonsCannotBeClicked) {
  EXPECT_FALSE(lane_->Visible("BtnTest"));
  // Click's result tells whether the name is known, not whether anything ran: true for the hidden
  // button, false for the unknown one.
  EXPECT_TRUE(lane_->Click("BtnTest"));
  EXPECT_TRUE(operator_.Transcript().empty());
  EXPECT_FALSE(lane_->Click("NoSuchButton"));
}

TEST_F(CommandTest, CardButtonsCheckTheLaneFirst) {
  struct Case {
    const char* button;
    const char* weightKg;
    const char* text;
  } cases[] = {
      {"BtnNFC", "0", "未识别到车牌号,无法绑定NFC"},
      {"BtnNFCShip", "0", "未识别到车牌号,无法绑定NFC"},
      {"BtnBaseClassWeigh", "0", "未识别到车牌号,无法写班次皮重"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    lane_->Click(c.button);
    EXPECT_EQ(lane_->Fields().edt_msg, c.text);
  }
  OnScale();
  // Readings come in kg and messages show tonnes: 500 reads as 0.5, under the 0.8 minimum.
  Weigh("500");
  lane_->Click("BtnNFC");
  EXPECT_EQ(lane_->Fields().edt_msg, "0.5当前重量低于最小值0.8");
  // A single tick instead of three, so the weight fields do not agree yet and the reading counts
  // as unsettled.
  Weigh("30000", 1);
  lane_->Click("BtnBaseClassWeigh");
  EXPECT_EQ(lane_->Fields().edt_msg, "30地磅重量未稳定,请稍等");
  forms_.outcome.leaveRequested = true;
  // Answers the question about leaving unweighed that follows the form's leave request. BtnNFC
  // opens its form on the same one-tick reading that BtnBaseClassWeigh has just refused.
  operator_.Queue({Kind::kYes, ""});
  lane_->Click("BtnNFC");
  EXPECT_TRUE(Has(trail_, "form 0 闽A12345 进场过磅 "));
  EXPECT_TRUE(lane_->Leaving());
}

TEST_F(CommandTest, CurtainBoxTellsBothCurtainsAndTheCount) {
  lane_->FormKeyDown('E', true);  // "updateWeight" is not "0": nothing opens
  EXPECT_FALSE(lane_->Visible("BtnG"));
  operator_.Queue({Kind::kPassword, kOperator});
  lane_->OpenSettingsDialog(3);
  ASSERT_TRUE(lane_->Visible("BtnG"));
  OnScale();
  // Gives curtain 1 its signal; curtain 2 gets none and the count on the last line of the box
  // stays 0.
  lane_->Click("BtnG1");
  operator_.Queue({Kind::kOk, ""});
  lane_->Click("BtnG");
  ASSERT_FALSE(operator_.Transcript().empty());
  EXPECT_EQ(operator_.Transcript().back().text, "光栅1 出现信号(响过)\n光栅2 没有信号\n0");
}

}  // namespace
}  // namespace velmar::test
