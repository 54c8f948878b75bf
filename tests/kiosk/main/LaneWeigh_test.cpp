#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "kiosk/devices/UnitPLC_XinJe.h"
#include "kiosk/main/UFrmMain_scalora_Weigh.h"
#include "tests/kiosk/main/LaneFixture.h"
#include "tests/support/PlcSim.h"

namespace velmar::test {
namespace {

using Kind = OperatorAnswer::Kind;

// Business flows that were routed to, with what they were handed; only the
// flows in `present` exist.
struct RoutedFlows : WeighFlowHandlers {
  bool Has(WeighFlow flow) const override { return present.count(flow) > 0; }
  bool Run(WeighFlow flow, LaneCore& lane, TSCBaseWeight& weight, const WeighFlowInput& input,
           bool) override {
    ran.push_back(flow);
    if (breaks == Break::kThrows) throw std::runtime_error("flow broke off");
    if (breaks == Break::kSilently) {
      weight.message.clear();
      return false;
    }
    if (input.goodsLine) line = *input.goodsLine;
    if (input.deliveryNote) note = *input.deliveryNote;
    bool ok = true;
    if (prints) {
      // As the partner flows do: the weighing is the lane's, then its ticket.
      lane.CompleteWeighing(weight);
      ok = prints(weight);
    }
    weight.message = ok ? "流程完成" : "流程完成但打印失败";
    return ok;
  }
  // Set: the flow weighs and prints its ticket through this.
  std::function<bool(TSCBaseWeight&)> prints;
  // How the flow fails, if it does: ending without a word, or with an
  // exception as a library call deep in a flow would.
  enum class Break { kNo, kSilently, kThrows } breaks = Break::kNo;
  std::set<WeighFlow> present;
  std::vector<WeighFlow> ran;
  TSCBaseWeightDetail line;
  TITWhDeliver note;
};

// A lane with the real weighing, printing into KeptTickets.
class WeighTest : public LaneTest {
 protected:
  void SetUp() override {
    LaneTest::SetUp();
    StartLane(Seed());
  }
  void StartLane(ordered_json seed, bool curtains = false) {
    lane_.reset();
    StartFake(std::move(seed));
    StandardIni();
    SetLocal("rasterIPEnable", curtains ? "1" : "0");
    Start();
    printers_ = KeptPrinters(tickets_);
    real_ = std::make_unique<LaneWeighing>(*printers_, flows_);
    weighing_.inner = real_.get();
  }
  ordered_json SeedWith(const char* setting, const char* value) {
    auto seed = Seed();
    AddSetting(seed, setting, value);
    return seed;
  }
  void TruckOnScale(const std::string& kg = "30000", const std::string& plate = "闽A12345") {
    Weigh("0");
    Plate(3, plate);
    ASSERT_EQ(lane_->Fields().edt_carNo, plate);
    Weigh(kg);
  }
  ordered_json LastBody(const std::string& op) { return LastBodyAt(*fake_, "api/sys/" + op); }
  size_t Calls(const std::string& op) { return RequestsAt(*fake_, "api/sys/" + op).size(); }

  KeptTickets tickets_;
  RoutedFlows flows_;
  std::unique_ptr<LanePrinters> printers_;
  std::unique_ptr<LaneWeighing> real_;
};

TEST(LaneWeighRules, MinimumAndPictureList) {
  EXPECT_FALSE(LaneWeighing::BelowMinimum(0.8, 0.8));
  EXPECT_TRUE(LaneWeighing::BelowMinimum(0.79, 0.8));
  EXPECT_FALSE(LaneWeighing::BelowMinimum(0.8000000000000000001, 0.8));
  LaneFields f;
  EXPECT_EQ(LaneWeighing::PictureList(f), "");
  f.Edt_imageRightUrl = " r.jpg ";
  EXPECT_EQ(LaneWeighing::PictureList(f), "r.jpg");
  f.Edt_imageLeftUrl = "l.jpg";
  EXPECT_EQ(LaneWeighing::PictureList(f), "l.jpg,r.jpg");
}

TEST_F(WeighTest, PlainTruckWeighsInAndOut) {
  StartLane(SeedWith("arriveType", "0"));
  TruckOnScale("30000");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅单已打印,请拿小票后下磅");
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "已完成");
  EXPECT_TRUE(Has(trail_, "gate 13"));
  EXPECT_TRUE(Has(trail_, "say 13 进场过磅单已打印,请拿小票后下磅"));
  const ordered_json body = LastBody("saveBaseWeight");
  ASSERT_FALSE(body.is_null());
  EXPECT_EQ(body["carNo"], "闽A12345");
  EXPECT_EQ(body["arriveType"], "");
  EXPECT_EQ(body["loadometerNo1"], "A01");
  ASSERT_EQ(tickets_.captions.size(), 1u);
  EXPECT_FALSE(lane_->LastWeight().arriveNo.empty());

  // A second press only repeats the goodbye.
  lane_->Click("BtnWeight");
  EXPECT_EQ(Calls("saveBaseWeight"), 1u);
  EXPECT_EQ(lane_->Fields().edt_msg, "已过磅,发送打印成功,请拿好小票,请离开A01地磅");

  // The truck leaves and comes back empty.
  Weigh("0");
  for (int i = 0; i < 3; ++i) lane_->rasterTimerTimer();
  ASSERT_EQ(lane_->Fields().edt_carNo, "");
  TruckOnScale("12000");
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "出场过磅");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "出场过磅单已打印,请拿小票后下磅");
  const ordered_json update = LastBody("updateBaseWeight");
  ASSERT_FALSE(update.is_null());
  EXPECT_EQ(update["arriveType"], "00无");
  EXPECT_EQ(update["loadometerNo2"], "A01");
  EXPECT_EQ(tickets_.captions.size(), 2u);
}

TEST_F(WeighTest, SecondWeighingNeedsLinkOrPassword) {
  TruckOnScale("30000");
  lane_->Click("BtnWeight");
  ASSERT_TRUE(lane_->Weighed());
  lane_->FinishWeight();
  TruckOnScale("12000");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "未与其他系统关联,无法二次称重");
  EXPECT_EQ(Calls("updateBaseWeight"), 0u);

  operator_.Queue({Kind::kPassword, kOperator});
  lane_->Click("BtnWeightPassword");
  EXPECT_EQ(lane_->Fields().edt_msg, "出场过磅单已打印,请拿小票后下磅");
  EXPECT_EQ(LastBody("updateBaseWeight")["note"], "密码");
}

TEST_F(WeighTest, RefusalsLeaveTheLaneAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* text;
  } cases[] = {
      {"light", [this] { Weigh("790"); }, "0.79当前重量低于最小值0.8"},
      {"unstable",
       [this] {
         Weigh("12340", 2);
         auto& f = lane_->MutableFields();
         f.Edt_weightValue3 = "12.340";
       },
       "12.34地磅重量未稳定,请稍等5秒后重复操作"},
      {"no back office",
       [this] {
         fake::FaultRule fault;
         fault.path = "api/sys/getBaseWeightPage";
         fault.status = 500;
         fault.times = 1;
         fake_->AddFault(fault);
       },
       "网络连接失败！请等1分钟再试下（联系现场管理人员）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lane_->FinishWeight();
    TruckOnScale("30000");
    c.prepare();
    lane_->Click("BtnWeight");
    EXPECT_EQ(lane_->Fields().edt_msg, c.text);
    EXPECT_FALSE(lane_->Weighed());
  }
  EXPECT_EQ(Calls("saveBaseWeight"), 0u);
  lane_->FinishWeight();
  TruckOnScale("800");  // exactly the minimum passes
  lane_->Click("BtnWeight");
  EXPECT_TRUE(lane_->Weighed());
}

TEST_F(WeighTest, CurtainsMustBeClear) {
  StartLane(Seed(), true);
  operator_.Queue({Kind::kPassword, kOperator});
  lane_->OpenSettingsDialog(3);  // the curtain test buttons
  TruckOnScale();
  lane_->Click("BtnG1");  // curtain 1 broken now
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "车尾未通过光栅，请向前一点");
  EXPECT_FALSE(lane_->Weighed());
}

// A camera that answers the barrier command with a refusal: each call that
// raises a barrier logs the camera and its answer and names the barrier on
// the status line, and the driver hears the call for the staff in place of
// the words that would send him on.
TEST_F(WeighTest, ABarrierThatStaysDownIsLoggedShownAndTold) {
  auto weighed = [this](const char* plate) {
    TruckOnScale("30000", plate);
    lane_->Click("BtnWeight");
    ASSERT_TRUE(lane_->Weighed());
  };
  struct Case {
    const char* name;
    int camera;  // whose barrier stays down
    std::function<void()> before, call;
    const char* insteadOf;  // what the driver would have heard
  } cases[] = {
      {"entry on plate acceptance", 3, [&] { Weigh("0"); }, [&] { Plate(3, "闽A10001"); },
       "say 3 闽A10001请上磅"},
      {"exit after the ticket", 13, [&] { TruckOnScale("30000", "闽A10002"); },
       [&] { lane_->Click("BtnWeight"); }, "say 13 进场过磅单已打印,请拿小票后下磅"},
      {"a second press after the ticket", 13, [&] { weighed("闽A10003"); },
       [&] { lane_->Click("BtnWeight"); }, "say 13 已过磅,发送打印成功,请拿好小票,请离开A01地磅"},
      {"leave button after the weighing", 13, [&] { weighed("闽A10004"); },
       [&] { lane_->Click("BtnLeave"); }, "say 13 请拿小票下磅,没有则联系管理员补打"},
      {"leave button unweighed", 13, [&] { TruckOnScale("30000", "闽A10005"); },
       [&] {
         operator_.Queue({Kind::kYes, ""});
         lane_->Click("BtnLeave");
       },
       "say 13 无法称重,可先下磅,请联系管理员处理"},
      {"operator's leave by the right", 13,
       [&] {
         Weigh("0");
         Plate(13, "闽A10006");
         Weigh("30000");
       },
       [&] {
         operator_.Queue({Kind::kPassword, kOperator});
         operator_.Queue({Kind::kYes, ""});
         lane_->Click("BtnLeaveRight");
       },
       "say 13 无法称重,可先下磅,请联系管理员处理"},
  };
  size_t logged = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lane_->FinishWeight();
    cameras_.refusedGates.clear();
    c.before();
    cameras_.refusedGates = {c.camera};
    trail_.clear();
    c.call();
    const std::string id = std::to_string(c.camera);
    const std::string closed = LaneCore::BarrierClosedText(c.camera);
    EXPECT_EQ(closed,
              (c.camera == 3 ? "左边" : "右边") + std::string("道闸未打开,请联系现场管理人员"));
    EXPECT_TRUE(Has(trail_, "gate " + id));
    EXPECT_FALSE(Has(trail_, c.insteadOf));
    const std::string say = "say " + id + " ";
    EXPECT_TRUE(std::any_of(trail_.begin(), trail_.end(), [&](const std::string& l) {
      return l.rfind(say, 0) == 0 && l.size() >= closed.size() &&
             l.compare(l.size() - closed.size(), closed.size(), closed) == 0;
    }));
    EXPECT_EQ(lane_->Fields().edt_msg, closed);
    const std::string log = LogFilesText(tmp_.path() / "Log", "ErrorLog_");
    const std::string line = std::string("道闸抬杆失败: ") + (c.camera == 3 ? "左边" : "右边") +
                             "道闸 摄像头" + id + "(127.0.0." + id + ") 应答0";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    size_t n = 0;
    for (size_t at = 0; (at = log.find("道闸抬杆失败", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, ++logged);
  }
}

TEST_F(WeighTest, FailedTicketKeepsTheWeighingAndTellsWhy) {
  tickets_.works = false;
  TruckOnScale();
  lane_->Click("BtnWeight");
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_FALSE(lane_->Fields().edt_msg.empty());
  EXPECT_TRUE(Has(trail_, "say 13 进场过磅单打印失败,请联系管理员"));
  EXPECT_FALSE(Has(trail_, "gate 13"));
}

TEST_F(WeighTest, PicturesAreTakenAndUploadedOnce) {
  TruckOnScale();
  lane_->Click("BtnWeight");
  const LaneFields& f = lane_->Fields();
  EXPECT_FALSE(f.Edt_imageLeftUrl.empty());
  EXPECT_FALSE(f.Edt_imageRightUrl.empty());
  EXPECT_EQ(LastBody("saveBaseWeight")["arriveImage"],
            f.Edt_imageLeftUrl + "," + f.Edt_imageRightUrl);
  EXPECT_EQ(Calls("image/upload"), 2u);
}

// A full or read-only program folder: no press can get further, so the
// driver hears the call for the staff, the status line names the fault and
// its cause goes to standard error (the logs may be on that disk), and
// nothing is sent. Once the folder takes writes again, the next press weighs.
TEST_F(WeighTest, UnwritableProgramFolderCallsTheStaffUntilItTakesWritesAgain) {
  struct Case {
    const char* name;
    std::errc error;
    const char* fault;
    const char* plate;
  } cases[] = {{"full", std::errc::no_space_on_device, "磁盘已满", "闽A10001"},
               {"read-only", std::errc::read_only_file_system, "磁盘只读", "闽A10002"}};
  const std::string staff(LaneCore::kJournalFailedText);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lane_->FinishWeight();
    TruckOnScale("30000", c.plate);
    trail_.clear();
    const size_t saves = Calls("saveBaseWeight"), uploads = Calls("image/upload");
    const std::error_code error = std::make_error_code(c.error);
    lane_->CheckFolderWith([error](const std::filesystem::path&) { return error; });
    for (int press = 0; press < 2; ++press) {
      ::testing::internal::CaptureStderr();
      lane_->Click("BtnWeight");
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(said.find(error.message()), std::string::npos) << said;
      EXPECT_EQ(lane_->Fields().edt_msg, std::string("程序目录无法写入(") + c.fault + ")," + staff);
      EXPECT_FALSE(lane_->Weighed());
    }
    EXPECT_TRUE(Has(trail_, "say 13 " + staff));
    EXPECT_FALSE(Has(trail_, "say 13 上传图片失败,请重新点击"));
    EXPECT_EQ(Calls("saveBaseWeight"), saves);
    EXPECT_EQ(Calls("image/upload"), uploads);

    lane_->CheckFolderWith({});
    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅单已打印,请拿小票后下磅");
  }
}

// A picture the camera wrote while the disk was full holds nothing and can
// never be uploaded: it is taken again, so a press weighs once the disk
// takes writes, where the driver was told to press again for ever.
TEST_F(WeighTest, PictureLeftEmptyByAFullDiskIsTakenAgain) {
  TruckOnScale();
  const std::string empty = "Log/snapshot/left-on-a-full-disk.jpg";
  WriteFile(tmp_.path() / empty, "");
  lane_->MutableFields().Edt_imageLeft = empty;
  lane_->Click("BtnWeight");
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅单已打印,请拿小票后下磅");
  EXPECT_NE(lane_->Fields().Edt_imageLeft, empty);
  EXPECT_EQ(Calls("image/upload"), 2u);
}

// The probe leaves nothing behind, and says why a folder takes no write.
TEST(LaneProgramFolder, WriteCheckLeavesNothingAndTellsWhyItFailed) {
  TempDir tmp;
  EXPECT_FALSE(TryFolderWrite(tmp.path() / "bin"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path() / "bin"));
  WriteFile(tmp.path() / "file", "x");
  EXPECT_TRUE(TryFolderWrite(tmp.path() / "file"));
}

TEST_F(WeighTest, GoodsLineWithoutHandlerTellsTheDriver) {
  auto seed = SeedWith("arriveType", "0");
  seed["weights"] = {OpenWeighing({{"arriveWeighAmount", "30"}})};
  seed["details"] = {GoodsLine({{"arriveType", "销售提货"}, {"goodsName", "螺纹钢"}})};
  StartLane(seed);
  TruckOnScale("12000");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "销售提货还没有对应的处理流程,请联系现场人员");
  EXPECT_TRUE(Has(trail_, "speak 还没有对应的处理流程,请联系现场人员"));
  EXPECT_EQ(Calls("updateBaseWeight"), 0u);
}

// No press ends with neither a ticket nor a word: a card weighing of a flow
// the plate press has no text for, a flow that fails without a word of its
// own, and a press that breaks off with an exception all tell the driver.
TEST_F(WeighTest, EveryPressThatFailsTellsTheDriver) {
  struct Case {
    const char* name;
    ordered_json open;  // the plate's open record
    RoutedFlows::Break breaks;
    std::string shown;
    std::string said;
  };
  const std::string again(LaneCore::kPressFailedText);
  const Case cases[] = {
      {"card weighing of another flow",
       OpenWeighing({{"arriveType", "44内转发料"}, {"nfcId", "N1"}, {"nfcUuid", "U1"}}),
       RoutedFlows::Break::kNo, "44内转发料的出场过磅未完成，无法进行其他称重！请刷卡",
       "44内转发料的出场过磅未完成，无法进行其他称重，请点击下磅！"},
      {"flow fails without a word", OpenWeighing({{"arriveWeighAmount", "30"}}),
       RoutedFlows::Break::kSilently, again, again},
      {"flow throws", OpenWeighing({{"arriveWeighAmount", "30"}}), RoutedFlows::Break::kThrows,
       again, again},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json seed = Seed();
    seed["weights"] = {c.open};
    seed["details"] = {GoodsLine({{"arriveType", "销售提货"}, {"goodsName", "螺纹钢"}})};
    StartLane(seed);
    flows_.present = {WeighFlow::kSalesPickupLeave};
    flows_.breaks = c.breaks;
    TruckOnScale("12000");
    trail_.clear();
    lane_->Click("BtnWeight");
    EXPECT_EQ(lane_->Fields().edt_msg, c.shown);
    EXPECT_TRUE(Has(trail_, "say 13 " + c.said));
    EXPECT_FALSE(lane_->Weighed());
    EXPECT_TRUE(lane_->Visible("BtnWeight"));
  }
}

TEST_F(WeighTest, ReprintChoosesTheTicketByFlowAndWeighing) {
  struct Case {
    const char* flow;
    const char* tFlag;
    bool printed;
    bool failedBox;
  } cases[] = {
      {"", "1", true, false},
      {"00无", "2", true, false},
      {"02重车复磅", "2", true, false},
      {"", "2", false, true},              // no branch for a plain record's second ticket
      {"10车废钢评铁", "1", false, true},  // no first ticket for graded scrap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flow) + " " + c.tFlag);
    TSCBaseWeight w;
    w.arriveNo = "JC1";
    w.carNo = "闽A1";
    w.arriveType = c.flow;
    w.tFlag = c.tFlag;
    w.arriveWeighAmount = "30";
    w.arriveWeighTime = "2026-12-16 08:00:00";
    w.leaveWeighAmount = "12";
    w.leaveWeighTime = "2026-12-16 09:00:00";
    const size_t before = tickets_.captions.size();
    view_.progress.clear();
    EXPECT_EQ(real_->ReprintTicket(*lane_, w, "PrintOut", "", false), c.printed);
    EXPECT_EQ(tickets_.captions.size(), before + (c.printed ? 1 : 0));
    EXPECT_EQ(Has(view_.progress, "补打失败"), c.failedBox);
    // The failure stays on screen long enough to be read.
    EXPECT_EQ(view_.held.size(), c.failedBox ? 1u : 0u);
    view_.held.clear();
  }
  TSCBaseWeight none;
  view_.progress.clear();
  EXPECT_FALSE(real_->ReprintTicket(*lane_, none, "PrintOut", "", false));
  EXPECT_TRUE(view_.progress.empty());
}

TEST_F(WeighTest, LateLookUpAnswerLeavesAWeighedTruckAlone) {
  // The driver weighs while the look-up of the plate still waits; its answer
  // (an open record: the one just written) must not undo the weighing.
  Weigh("0");
  onPump_ = [this] {
    Weigh("30000");
    lane_->Click("BtnWeight");
  };
  Plate(3, "闽A12345");
  ASSERT_TRUE(lane_->Weighed());
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "已完成");
  EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅单已打印,请拿小票后下磅");
  operator_.Queue({Kind::kPassword, kOperator});
  lane_->Click("BtnPrintBD");
  EXPECT_EQ(tickets_.captions.size(), 2u);
  // A plate change stays closed on the weighed truck.
  lane_->Click("BtnCarInput");
  EXPECT_EQ(lane_->Fields().edt_msg, "过磅已完成,不能修改车牌.建议称重前改");
}

TEST_F(WeighTest, PasswordReprintOfTheLastWeighing) {
  TruckOnScale();
  lane_->Click("BtnWeight");
  ASSERT_TRUE(lane_->Weighed());
  operator_.Queue({Kind::kPassword, kOperator});
  lane_->Click("BtnPrintBD");
  EXPECT_EQ(tickets_.captions.size(), 2u);
  EXPECT_TRUE(Has(trail_, "reprint " + lane_->LastWeight().arriveNo));
}

TEST_F(WeighTest, SecondPressAfterAFailedTicketPrintsItAgain) {
  StartLane(SeedWith("arriveType", "0"));
  tickets_.works = false;
  TruckOnScale();
  lane_->Click("BtnWeight");
  ASSERT_TRUE(lane_->Weighed());
  // Pressed again with the printer still down: the failure again, never a
  // ticket said to be printed, never the barrier.
  const size_t from = trail_.size();
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅成功但打印失败,请联系管理员补打");
  EXPECT_TRUE(Has(Since(from), "say 13 进场过磅单打印失败,请联系管理员"));
  EXPECT_FALSE(Has(trail_, "gate 13"));
  EXPECT_EQ(tickets_.captions.size(), 2u);
  // The printer is back: the same weighing's ticket, then the barrier.
  tickets_.works = true;
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅单已打印,请拿小票后下磅");
  EXPECT_TRUE(Has(trail_, "gate 13"));
  ASSERT_EQ(tickets_.captions.size(), 3u);
  EXPECT_EQ(tickets_.captions[2], tickets_.captions[0]);
  EXPECT_EQ(Calls("saveBaseWeight"), 1u);
  // Only now does a further press repeat the goodbye.
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "已过磅,发送打印成功,请拿好小票,请离开A01地磅");
  EXPECT_EQ(tickets_.captions.size(), 3u);

  // The second weighing's ticket the same way.
  Weigh("0");
  for (int i = 0; i < 3; ++i) lane_->rasterTimerTimer();
  ASSERT_EQ(lane_->Fields().edt_carNo, "");
  tickets_.works = false;
  TruckOnScale("12000");
  lane_->Click("BtnWeight");
  ASSERT_EQ(lane_->Fields().edt_msg, "出场过磅成功但打印失败,请联系管理员补打");
  tickets_.works = true;
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "出场过磅单已打印,请拿小票后下磅");
  EXPECT_EQ(Calls("updateBaseWeight"), 1u);
}

TEST_F(WeighTest, RestartTakesUpTheTruckAndItsWeighing) {
  // The kiosk ends (killed: nothing runs at its end) after the back office
  // stored the weighing and before a ticket came out.
  tickets_.works = false;
  TruckOnScale();
  lane_->Click("BtnWeight");
  ASSERT_TRUE(lane_->Weighed());
  const std::string number = lane_->LastWeight().arriveNo;
  ASSERT_FALSE(number.empty());
  auto restart = [this] {
    lane_.reset();
    Start();
    printers_ = KeptPrinters(tickets_);
    real_ = std::make_unique<LaneWeighing>(*printers_, flows_);
    weighing_.inner = real_.get();
  };
  restart();
  tickets_.works = true;
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "已完成");
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(lane_->LastWeight().arriveNo, number);
  // The camera reads the truck again: it is the truck on the scale.
  Weigh("30000");
  const size_t from = trail_.size();
  Plate(3, "闽A12345");
  EXPECT_FALSE(Has(Since(from), "say 3 A01地磅重量不为0,无法抬杆"));
  // The operator's reprint has its ticket; the weigh button prints it
  // without a second weighing.
  operator_.Queue({Kind::kPassword, kOperator});
  lane_->Click("BtnPrintBD");
  EXPECT_TRUE(Has(trail_, "reprint " + number));
  EXPECT_EQ(tickets_.captions.size(), 2u);
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅单已打印,请拿小票后下磅");
  EXPECT_EQ(Calls("saveBaseWeight"), 1u);
  EXPECT_EQ(Calls("updateBaseWeight"), 0u);

  // Once the truck has left, a restart finds a free lane.
  Weigh("0");
  for (int i = 0; i < 3; ++i) lane_->rasterTimerTimer();
  ASSERT_EQ(lane_->Fields().edt_carNo, "");
  restart();
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
  EXPECT_FALSE(lane_->Weighed());

  // A truck taken but not weighed comes back with its caption looked up.
  TruckOnScale("12000");
  restart();
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "出场过磅");
  EXPECT_FALSE(lane_->Weighed());
}

class BackgroundTicketTest : public WeighTest {
 protected:
  void SetUp() override {
    LaneTest::SetUp();  // NOLINT(bugprone-parent-virtual-call)
    executor_ = &gui_;
  }
  void TearDown() override {
    hanging_.Release();  // a lane ends only after its ticket
    WeighTest::TearDown();
  }
  void StartHanging() { StartHanging(Seed()); }
  void StartHanging(ordered_json seed) {
    StartLane(std::move(seed));
    std::string error;
    ASSERT_TRUE(CopyTicketTemplates(backoffice_->ExcelDir(), error)) << error;
    printers_ = std::make_unique<LanePrinters>(*backoffice_, internal_->ExcelDir(),
                                               harlo2_->ExcelDir(), hanging_);
    real_ = std::make_unique<LaneWeighing>(*printers_, flows_);
    weighing_.inner = real_.get();
  }
  ManualExecutor gui_;
  HangingTickets hanging_;
};

TEST_F(BackgroundTicketTest, LaneGoesOnWhileTheTicketPrints) {
  StartHanging();
  TruckOnScale();
  lane_->Click("BtnWeight");
  // The press has returned while the printer still holds the ticket.
  EXPECT_FALSE(lane_->WeighBusy());
  EXPECT_EQ(lane_->Fields().edt_msg, "正在打印小票,请稍等");
  EXPECT_TRUE(Has(trail_, "say 13 正在打印小票,请稍等"));
  EXPECT_FALSE(Has(trail_, "gate 13"));
  // Weights are read; a second press waits for the ticket.
  Weigh("30100");
  EXPECT_EQ(lane_->Fields().Edt_weightValue, "30.1");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "正在打印小票,请稍等");
  EXPECT_EQ(Calls("saveBaseWeight"), 1u);

  hanging_.Release();
  lane_->WaitForPrint();
  EXPECT_FALSE(Has(trail_, "gate 13"));  // only on the lane's own thread
  gui_.RunPending();
  EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅单已打印,请拿小票后下磅");
  EXPECT_TRUE(Has(trail_, "gate 13"));
  EXPECT_EQ(hanging_.captions.size(), 1u);
}

TEST_F(BackgroundTicketTest, TicketThatDoesNotEndInTimeIsToldAsNotPrinted) {
  printTimeout_ = std::chrono::milliseconds(1);
  StartHanging();
  TruckOnScale();
  lane_->Click("BtnWeight");
  while (gui_.Pending() == 0) std::this_thread::yield();  // the short time-out
  gui_.RunPending();
  EXPECT_EQ(lane_->Fields().edt_msg, "小票打印超时,请联系管理员补打");
  EXPECT_FALSE(Has(trail_, "gate 13"));
  // It came out after all: the next press lets the truck go.
  hanging_.Release();
  lane_->WaitForPrint();
  gui_.RunPending();
  EXPECT_FALSE(Has(trail_, "gate 13"));
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "已过磅,发送打印成功,请拿好小票,请离开A01地磅");
  EXPECT_TRUE(Has(trail_, "gate 13"));
}

// Tickets printed in line (a partner flow's, the password reprint): the
// window goes on while the printer holds them, the driver hears why nothing
// has come out yet, and the wait ends with the lane's time-out.
class InLineTicketTest : public BackgroundTicketTest {
 protected:
  // An empty truck on the scale whose open record has a goods line for a
  // flow that prints its ticket.
  void FlowTruck() {
    auto seed = SeedWith("arriveType", "0");
    seed["weights"] = {OpenWeighing({{"arriveWeighAmount", "30"}})};
    seed["details"] = {GoodsLine({{"arriveType", "销售提货"}, {"goodsName", "螺纹钢"}})};
    StartHanging(seed);
    flows_.present = {WeighFlow::kSalesPickupLeave};
    flows_.prints = [this](TSCBaseWeight& w) {
      return printers_->weighing.PrintLeaveTicket("PrintOut", "", &w);
    };
    TruckOnScale("12000");
  }
  // A truck weighed in whose ticket came out; the printer jams after it.
  void WeighedTruck() {
    StartHanging();
    TruckOnScale();
    lane_->Click("BtnWeight");
    hanging_.Release();
    lane_->WaitForPrint();
    gui_.RunPending();
    ASSERT_EQ(lane_->Ticket(), LaneCore::TicketState::kPrinted);
    hanging_.Jam();
    operator_.Queue({Kind::kPassword, kOperator});
  }
  // Runs at each pump of the back office's wait until the driver was told
  // that the ticket prints, then does what the test wants once.
  void WhilePrinting(std::function<void()> then) {
    watch_ = [this, then = std::move(then)] {
      if (lane_->Fields().edt_msg == "正在打印小票,请稍等")
        then();
      else
        onPump_ = watch_;
    };
    onPump_ = watch_;
  }
  std::function<void()> watch_;
};

TEST_F(InLineTicketTest, WindowGoesOnWhileTheTicketPrints) {
  struct Case {
    const char* name;
    bool flow;  // a partner flow's ticket, else the password reprint
    const char* button;
    size_t tickets;     // all printed by the end
    const char* after;  // the message line once printed
  } cases[] = {
      {"partner flow", true, "BtnWeight", 1, "流程完成"},
      // The reprint says nothing of its own once printed: the line is as
      // it was before the wait.
      {"password reprint", false, "BtnPrintBD", 2, "进场过磅单已打印,请拿小票后下磅"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.flow)
      FlowTruck();
    else
      WeighedTruck();
    bool waited = false;
    WhilePrinting([&] {
      waited = true;
      // The window's events run while the printer holds the ticket: a
      // reading arrives, and the weigh button starts nothing meanwhile.
      EXPECT_TRUE(lane_->WeighBusy());
      EXPECT_TRUE(Has(trail_, "say 13 正在打印小票,请稍等"));
      Weigh("30100");
      lane_->Click("BtnWeight");
      hanging_.Release();
    });
    lane_->Click(c.button);
    EXPECT_TRUE(waited);
    EXPECT_EQ(lane_->Fields().Edt_weightValue, "30.1");
    EXPECT_FALSE(lane_->WeighBusy());
    EXPECT_EQ(hanging_.captions.size(), c.tickets);
    EXPECT_EQ(lane_->Fields().edt_msg, c.after);
    EXPECT_EQ(lane_->Ticket(), LaneCore::TicketState::kPrinted);
    EXPECT_TRUE(Has(trail_, "gate 13"));
    lane_->WaitForPrint();
    hanging_.Jam();
    hanging_.captions.clear();
    trail_.clear();
  }
}

TEST_F(InLineTicketTest, FlowTicketThatDoesNotEndInTimeIsNotPrinted) {
  printTimeout_ = std::chrono::milliseconds(1);
  FlowTruck();
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "流程完成但打印失败");
  EXPECT_EQ(lane_->Ticket(), LaneCore::TicketState::kFailed);
  EXPECT_FALSE(Has(trail_, "gate 13"));
  // It came out after all: the next press lets the truck go and prints
  // nothing again.
  hanging_.Release();
  lane_->WaitForPrint();
  gui_.RunPending();
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "已过磅,发送打印成功,请拿好小票,请离开A01地磅");
  EXPECT_TRUE(Has(trail_, "gate 13"));
  EXPECT_EQ(hanging_.captions.size(), 1u);
}

// An open graded-scrap record without goods line leaves only once its
// delivery note in the transfer system is graded and received.
// The PLC at the simulator's port, each read held until the test lets it
// go, so what the lane does while a read is out shows whatever the
// machine's pace; short waits, so a silent PLC fails soon once let go.
class HeldPlc : public CurtainPlcPort {
 public:
  explicit HeldPlc(uint16_t port) {
    plc_.Port = port;
    client_.ReadTimeoutMs = 50;
    plc_.RetryPauseMs = 10;
  }
  bool Connect(const std::string&, int unitId) override {
    return plc_.Connect(&client_, "127.0.0.1", unitId);
  }
  bool Connected() const override { return plc_.Status; }
  CoilBits ReadArea(std::string_view area, int count) override {
    {
      std::unique_lock lock(m_);
      const int mine = ++started_;
      cv_.notify_all();
      // Bounded only so that a read made on the test's own thread ends.
      if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_ || let_ >= mine; }))
        heldOnCaller_ = true;
    }
    return plc_.ReadArea(area, count);
  }
  void LetOneGo() {
    std::lock_guard lock(m_);
    ++let_;
    cv_.notify_all();
  }
  // Every read from now on goes at once.
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  int Started() {
    std::lock_guard lock(m_);
    return started_;
  }
  bool WaitStarted(int n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return started_ >= n; });
  }
  bool HeldOnCaller() {
    std::lock_guard lock(m_);
    return heldOnCaller_;
  }

 private:
  TModbusTcpClient client_;
  TPLC_XinJe plc_;
  std::mutex m_;
  std::condition_variable cv_;
  int started_ = 0, let_ = 0;
  bool open_ = false, heldOnCaller_ = false;
};

// Light curtains on a PLC that takes the connection and then says nothing.
class SilentPlcTest : public WeighTest {
 protected:
  void SetUp() override {
    LaneTest::SetUp();  // NOLINT(bugprone-parent-virtual-call)
    ASSERT_NE(sim_.port(), 0);
    ASSERT_EQ(sim_.Command("mode silent"), "ok silent");
    executor_ = &gui_;
    plcPort_ = &held_;
    SetLocal("rasterIP", "127.0.0.1");
    SetLocal("raster1_caption", "X10");
    SetLocal("raster2_caption", "X3");
    StartLane(Seed(), /*curtains=*/true);
    lane_->WaitForPlc();
    gui_.RunPending();  // the reload's connect reports back
  }
  void TearDown() override {
    held_.Open();  // a lane ends only after its read
    WeighTest::TearDown();
  }
  // The reads that were let go have ended and reported back.
  void Settle() {
    lane_->WaitForPlc();
    gui_.RunPending();
  }
  ManualExecutor gui_;
  PlcSim sim_{tmp_.path() / "plc.jsonl"};
  HeldPlc held_{sim_.port()};
};

TEST_F(SilentPlcTest, LaneReadsOnAndWaitsToWeighWhileThePlcIsSilent) {
  TruckOnScale("30000");
  lane_->rasterTimerTimer();
  ASSERT_TRUE(held_.WaitStarted(1));
  // The tick has returned with its read still out: weights and plates are
  // read meanwhile, and the ticks that find the read out start no other.
  const std::string weightQuery = std::string("query ") + kWeightUrl;
  const size_t queries = CountOf(trail_, weightQuery);
  for (int i = 0; i < 5; ++i) {
    lane_->weightTimerTimer();
    lane_->rasterTimerTimer();
  }
  EXPECT_EQ(CountOf(trail_, weightQuery), queries + 5);
  Plate(13, "闽B22222");
  EXPECT_EQ(lane_->Fields().edt_inputPlate, "闽B22222");
  EXPECT_EQ(held_.Started(), 1);
  EXPECT_FALSE(held_.HeldOnCaller());
  // Where the truck stands is not known: it is not weighed.
  EXPECT_EQ(lane_->CurtainsNow(), "??");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, LaneCore::kCurtainsUnknownText);
  EXPECT_FALSE(real_->CheckReadyToWeigh(*lane_));
  EXPECT_FALSE(lane_->Weighed());
  EXPECT_EQ(Calls("saveBaseWeight"), 0u);

  // The read meets the silent PLC: the status line says so, once.
  held_.LetOneGo();
  Settle();
  EXPECT_EQ(lane_->Fields().edt_msg, LaneCore::kPlcSilentText);
  EXPECT_NE(LogFilesText(tmp_.path() / "Log", "ErrorLog_").find("光栅PLC无应答: time-out"),
            std::string::npos);
  lane_->rasterTimerTimer();
  EXPECT_EQ(lane_->CurtainsNow(), "??");
  ASSERT_TRUE(held_.WaitStarted(2));

  // It answers again: the note goes, the curtains are known at the next
  // tick, and the truck is weighed.
  ASSERT_EQ(sim_.Command("mode normal"), "ok normal");
  held_.LetOneGo();
  Settle();
  EXPECT_EQ(lane_->Fields().edt_msg, "");
  lane_->rasterTimerTimer();
  EXPECT_EQ(lane_->CurtainsNow(), "00");
  lane_->Click("BtnWeight");
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(Calls("saveBaseWeight"), 1u);
}

class GradedScrapTest : public WeighTest {
 protected:
  void SetUp() override {
    // Each case starts the lane with its own seed, so WeighTest's start is skipped.
    LaneTest::SetUp();  // NOLINT(bugprone-parent-virtual-call)
    flows_.present = {WeighFlow::kScrapCarLeave};
  }
  void Run(const char* externalCode, ordered_json partner) {
    it_ = TransferSystem(std::move(partner));
    auto seed = SeedWith("arriveType", "0");
    AddSetting(seed, "internalTransfer", it_->BaseUrl());
    seed["weights"] = {OpenWeighing(
        {{"arriveWeighAmount", "30"}, {"arriveType", "12车评铁"}, {"externalCode", externalCode}})};
    StartLane(seed);
    TruckOnScale("12000");
    lane_->Click("BtnWeight");
  }
  // The scrap note with this flag ("3": graded and received).
  static ordered_json Note(const char* flag) { return ScrapNote({{"flag", flag}}); }
};

TEST_F(GradedScrapTest, GradedNoteHandsItsGoodsLineToTheScrapFlow) {
  struct Case {
    const char* goods;
    const char* lineType;
  } cases[] = {{"废钢", "评铁"}, {"不锈钢", "不锈钢"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.goods);
    flows_.ran.clear();
    trail_.clear();
    Run("SH-1", {{"delivers", {Note("3")}}, {"weighs", {ScrapGross({{"goodsName", c.goods}})}}});
    ASSERT_EQ(flows_.ran, std::vector<WeighFlow>{WeighFlow::kScrapCarLeave});
    EXPECT_EQ(flows_.line.arriveType, c.lineType);
    EXPECT_EQ(flows_.line.arriveNo, "JC9");
    EXPECT_EQ(flows_.line.deliverGuid, "D1");
    EXPECT_EQ(flows_.line.orderNo, "SH-1");
    EXPECT_EQ(flows_.line.goodsNo, c.goods);
    EXPECT_EQ(flows_.line.goodsName, "重废");
    EXPECT_EQ(flows_.note.id, "D1");
    EXPECT_TRUE(Has(trail_, "gate 13"));
    EXPECT_EQ(lane_->Fields().edt_msg, "流程完成");
  }
}

TEST_F(GradedScrapTest, NoteNotYetGradedKeepsTheTruck) {
  struct Case {
    const char* name;
    const char* externalCode;
    ordered_json partner;
  } cases[] = {
      {"not graded", "SH-1", {{"delivers", {Note("2")}}}},
      {"unknown note", "SH-404", {{"delivers", {Note("3")}}}},
      {"no note for the plate", "", ordered_json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flows_.ran.clear();
    trail_.clear();
    Run(c.externalCode, c.partner);
    EXPECT_TRUE(flows_.ran.empty());
    EXPECT_EQ(lane_->Fields().edt_msg, "未评铁收料,无法离场称重");
    EXPECT_FALSE(Has(trail_, "gate 13"));
    EXPECT_FALSE(lane_->Weighed());
  }
}

TEST_F(GradedScrapTest, NoteWithoutGrossWeighingGetsTheArrivalRegistered) {
  // The consignor on duty the day of the gross weighing.
  Run("", {{"delivers", {Note("1")}},
           {"consignorRows",
            {{{"supplierId", "S1"},
              {"duringDay", "2026-12-16"},
              {"consignorId", "C7"},
              {"consignorName", "收货方"}}}}});
  const auto arrivals = ItBodies("api/weigh/arrive_weigh");
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0]["deliverId"], "D1");
  EXPECT_EQ(arrivals[0]["consignorId"], "C7");
  EXPECT_EQ(arrivals[0]["goodsId"], "1");
  EXPECT_EQ(arrivals[0]["goodsName"], "废钢");
  EXPECT_EQ(arrivals[0]["carNumber"], "闽A12345");
  EXPECT_EQ(arrivals[0]["gpsPicture"], "/image/harlo_gps.png");
  // Registered now, but not graded yet: the truck still may not leave.
  EXPECT_EQ(lane_->Fields().edt_msg, "未评铁收料,无法离场称重");

  // Without a consignor nothing is registered.
  Run("", {{"delivers", {Note("1")}}});
  EXPECT_TRUE(ItBodies("api/weigh/arrive_weigh").empty());
}

}  // namespace
}  // namespace velmar::test
