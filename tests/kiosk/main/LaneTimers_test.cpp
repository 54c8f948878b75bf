#include <gtest/gtest.h>

#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

TEST(LaneRules, CurtainCodesNameTheBrokenInputs) {
  struct Case {
    long code;
    const char* input;
    bool broken;
  } cases[] = {
      {9, "X2", true},   {10, "X2", false}, {0, "X1", false},  {15, "x4", true},
      {1, "X1", true},   {7, "X4", true},   {7, "X2", false},  {14, "X1", false},
      {15, "X0", false}, {3, "X3", true},   {16, "X1", false}, {-1, "X1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LaneCore::CurtainCodeBreaks(c.code, c.input), c.broken) << c.code << c.input;
}

TEST(LaneRules, PlcInputsAreReadFromTheirPosition) {
  const std::string bits = "010000001001";  // X1, X10, X13
  struct Case {
    const char* input;
    const char* state;
  } cases[] = {{"X1", "1"},  {"X0", "0"}, {"x10", "1"}, {"X13", "1"},
               {"X12", "0"}, {"X8", "0"}, {"X14", "0"}, {"", "0"}};
  for (const auto& c : cases) EXPECT_EQ(LaneCore::PlcInputState(bits, c.input), c.state) << c.input;
  EXPECT_EQ(LaneCore::PlcInputState("01", "X13"), "0");  // a short read
}

TEST_F(LaneTest, WeightTickShowsTonnesAndKeepsThreeReadings) {
  StandardIni();
  Start();
  Weigh("20500", 1);
  Weigh("20510", 1);
  const LaneFields& f = lane_->Fields();
  EXPECT_EQ(f.Edt_weightValue, "20.51");
  EXPECT_EQ(f.Edt_weightValue2, "20.5");
  EXPECT_EQ(f.StaticText_AutoGetWeight, "20.51 吨");
  EXPECT_FALSE(f.edt_time.empty());
}

// Only a plain number the weighbridge can carry is a weight: anything else
// is a failed reading, never weighed or printed.
TEST_F(LaneTest, AbsurdReadingsAreFailedReadings) {
  StandardIni();
  SetLocal("weightCapacityKg", "150000");  // a smaller bridge than the default
  Start();
  struct Case {
    const char* kg;
    const char* shown;
  } cases[] = {
      {"30000", "30"},          {"150000", "150"},  {"-40", "-0.04"}, {"150001", "0.001"},
      {"99999999999", "0.001"}, {"1e300", "0.001"}, {"1e3", "0.001"}, {"nan", "0.001"},
      {"inf", "0.001"},         {"0x10", "0.001"},  {"", "0.001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kg);
    Weigh(c.kg, 1);
    EXPECT_EQ(lane_->Fields().Edt_weightValue, c.shown);
    EXPECT_EQ(lane_->WeightFailures() > 0, std::string(c.shown) == "0.001");
  }
  // Without the setting the bridge carries a few hundred tonnes.
  SetLocal("weightCapacityKg", "");
  lane_->LoadLocalSettings(0);
  Weigh("280000", 1);
  EXPECT_EQ(lane_->Fields().Edt_weightValue, "280");
  Weigh("300001", 1);
  EXPECT_EQ(lane_->Fields().Edt_weightValue, "0.001");
}

TEST_F(LaneTest, WeightFailuresCountAndRestartTheService) {
  StandardIni();
  SetLocal("weightIP", "http://127.0.0.1:44444/getweight");
  WriteFile(tmp_.path() / "velmarComm", "");
  programs_.running = true;
  Start();
  trail_.clear();
  scale_.replies.clear();  // nobody answers
  for (int i = 1; i <= 4; ++i) lane_->weightTimerTimer();
  EXPECT_EQ(lane_->Fields().Edt_weightValue, "0.001");
  EXPECT_EQ(lane_->Fields().StaticText_AutoGetWeight, "0.001 吨");
  EXPECT_EQ(lane_->Fields().edt_msg, "加载配置完成");
  lane_->weightTimerTimer();
  EXPECT_EQ(lane_->Fields().edt_msg, "读取地磅数值失败，请稍等5秒 或 重启地磅服务【旧电脑】");
  // A failing service is no empty scale: no truck is let on meanwhile.
  EXPECT_FALSE(lane_->ScaleEmpty());

  programs_.running = false;
  for (int i = 6; i <= 9; ++i) lane_->weightTimerTimer();
  EXPECT_FALSE(Has(trail_, "start velmarComm"));
  lane_->weightTimerTimer();  // the 10th
  EXPECT_EQ(CountOf(trail_, "start velmarComm"), 1u);
  // Started again at most once in 10 seconds, however many ticks fail.
  for (int i = 0; i < 5; ++i) lane_->weightTimerTimer();
  EXPECT_EQ(CountOf(trail_, "start velmarComm"), 1u);
  time_.Advance(std::chrono::seconds(11));
  lane_->weightTimerTimer();
  EXPECT_EQ(CountOf(trail_, "start velmarComm"), 2u);

  Weigh("0", 1);
  EXPECT_EQ(lane_->WeightFailures(), 0);
  EXPECT_EQ(lane_->Fields().edt_msg, "重新读取地磅数值成功！0 吨");
  EXPECT_TRUE(lane_->ScaleEmpty());
}

TEST_F(LaneTest, AnsweredFailuresDoNotAskToRestart) {
  StandardIni();
  Start();
  ScaleReading portFailed;
  portFailed.code = 2;
  portFailed.httpStatus = "200";
  scale_.replies[kWeightUrl] = portFailed;
  for (int i = 0; i < 6; ++i) lane_->weightTimerTimer();
  EXPECT_EQ(lane_->Fields().edt_msg, "加载配置完成");
  EXPECT_EQ(lane_->WeightFailures(), 6);
}

TEST_F(LaneTest, AWeightTickWhileTheLastWaitsIsSkippedWhole) {
  StandardIni();
  Start();
  Weigh("1000", 3);
  scale_.replies[kWeightUrl] = RecordingScale::Weight("20000");
  int nested = 0;
  scale_.during = [&] {
    scale_.during = nullptr;
    ++nested;
    lane_->weightTimerTimer();  // the window's timer fires while the request pumps
  };
  lane_->weightTimerTimer();
  EXPECT_EQ(nested, 1);
  const LaneFields& f = lane_->Fields();
  EXPECT_EQ(f.Edt_weightValue, "20");
  EXPECT_EQ(f.Edt_weightValue2, "1");
  EXPECT_EQ(f.Edt_weightValue3, "1");
}

TEST_F(LaneTest, TestWeightReplacesTheServiceUntilZero) {
  auto seed = Seed();
  seed["configs"].push_back({{"id", 3}, {"configNo", "updateWeight"}, {"configName", "1"}});
  StartFake(seed);
  StandardIni();
  Start();
  operator_.Queue({OperatorAnswer::Kind::kNumber, "20000"});
  ASSERT_TRUE(lane_->Click("BtnTest"));
  const size_t queries = CountOf(trail_, std::string("query ") + kWeightUrl);
  lane_->weightTimerTimer();
  EXPECT_EQ(lane_->Fields().StaticText_AutoGetWeight, "20 吨");
  EXPECT_EQ(CountOf(trail_, std::string("query ") + kWeightUrl), queries);
  operator_.Queue({OperatorAnswer::Kind::kNumber, "0.0"});
  lane_->Click("BtnTest");
  EXPECT_EQ(lane_->TestWeight(), "0.00");
  lane_->weightTimerTimer();
  EXPECT_EQ(CountOf(trail_, std::string("query ") + kWeightUrl), queries + 1);
}

// A truck on the scale through camera 3, the scale read empty again.
class CurtainTest : public LaneTest {
 protected:
  void SetUp() override {
    LaneTest::SetUp();
    StandardIni();
    SetLocal("rasterIP", kCurtainUrl);
    SetLocal("raster1_caption", "X1");
    SetLocal("raster2_caption", "X2");
    Start();
    Weigh("0");
    Plate(3, "闽A12345");
    ASSERT_EQ(lane_->Fields().edt_carNo, "闽A12345");
    Curtains(0);
  }
  void Curtains(long code) {
    ScaleReading r;
    r.code = 0;
    r.value = std::to_string(code);
    scale_.replies[kCurtainUrl] = r;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) lane_->rasterTimerTimer();
  }
  static constexpr const char* kCurtainUrl = "http://127.0.0.1:44444/getcomm3";
};

TEST_F(CurtainTest, IdleTruckIsCalledAt90AndSentBackAt180) {
  const size_t from = trail_.size();
  Ticks(89);
  EXPECT_EQ(lane_->Tick(), 89);
  Ticks(1);
  EXPECT_TRUE(Has(Since(from), "say 13 闽A12345,请快上磅称重"));
  EXPECT_TRUE(Has(Since(from), "speak 闽A12345,请快上磅称重"));
  Ticks(89);
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  Ticks(1);
  EXPECT_EQ(CountOf(Since(from), "say 13 闽A12345,请快上磅称重"), 1u);
  EXPECT_TRUE(Has(Since(from), "say 13 闽A12345超过3分钟未上磅,请后退重新识别车牌"));
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
  EXPECT_EQ(lane_->Tick(), 0);
}

TEST_F(CurtainTest, TheCountStopsWhileTheScaleIsLoadedOrACurtainIsBroken) {
  Ticks(5);
  Curtains(1);
  Ticks(5);
  Curtains(0);
  Weigh("15000");
  Ticks(5);
  EXPECT_EQ(lane_->Tick(), 5);
  EXPECT_EQ(lane_->CurtainsLatched(), "10");
}

TEST_F(CurtainTest, WeighedTruckLeavesPastTheExitCurtain) {
  // A written shift tare marks the lane weighed and lets the truck out.
  forms_.outcome.tareWritten = true;
  Weigh("30000");
  ASSERT_TRUE(lane_->Click("BtnBaseClassWeigh"));
  ASSERT_TRUE(lane_->Weighed());
  EXPECT_TRUE(Has(trail_, "gate 13"));
  Curtains(2);  // X2: the exit side of camera 3
  Ticks(1);
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");  // still on the scale
  Weigh("0");
  Curtains(0);
  Ticks(1);
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
  EXPECT_FALSE(lane_->Weighed());
}

TEST_F(CurtainTest, NegativeOrFailedReadingsDoNotResetAWeighedLane) {
  forms_.outcome.tareWritten = true;
  Weigh("30000");
  lane_->Click("BtnBaseClassWeigh");
  ASSERT_TRUE(lane_->Weighed());
  Weigh("-20");
  Ticks(20);
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  scale_.replies.erase(kWeightUrl);  // the scale service went down
  lane_->weightTimerTimer();
  Ticks(20);
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  Weigh("0", 1);
  Ticks(10);
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
}

TEST_F(CurtainTest, DisabledCurtainsCountAsPassedOnAnEmptyScale) {
  SetLocal("rasterIPEnable", "0");
  lane_.reset();
  Start();
  Weigh("0");
  Plate(13, "闽B11111");
  lane_->rasterTimerTimer();
  EXPECT_EQ(lane_->CurtainsLatched(), "11");
  EXPECT_EQ(lane_->CurtainsNow(), "00");
}

TEST_F(CurtainTest, PlcCurtainsAreReadFromTheirInputs) {
  SetLocal("rasterIP", "127.0.0.1");
  SetLocal("raster1_caption", "X10");
  SetLocal("raster2_caption", "X3");
  lane_.reset();
  Start();
  Weigh("0");
  Plate(3, "闽A12345");
  plc_.bits = "000100001000";
  lane_->rasterTimerTimer();
  EXPECT_EQ(lane_->CurtainsNow(), "11");
  // The PLC stopped answering: neither curtain is known (nor clear), and
  // the status line says why.
  plc_.bits.clear();
  lane_->rasterTimerTimer();
  EXPECT_EQ(lane_->CurtainsNow(), "??");
  EXPECT_EQ(lane_->CurtainsLatched(), "11");
  EXPECT_EQ(lane_->Fields().edt_msg, LaneCore::kPlcSilentText);
  plc_.bits = "000000000000";
  lane_->rasterTimerTimer();
  EXPECT_EQ(lane_->CurtainsNow(), "00");
  EXPECT_EQ(lane_->Fields().edt_msg, "");
}

// A truck whose curtains are unknown is neither counted as waiting nor let
// go as gone past the exit curtain.
TEST_F(CurtainTest, UnknownCurtainsNeitherCountNorReleaseTheTruck) {
  SetLocal("rasterIP", "127.0.0.1");
  SetLocal("raster1_caption", "X1");
  SetLocal("raster2_caption", "X2");
  lane_.reset();
  Start();
  Weigh("0");
  Plate(3, "闽A12345");
  plc_.bits = "000000000000";
  Ticks(3);
  EXPECT_EQ(lane_->Tick(), 3);
  plc_.bits.clear();
  Ticks(200);
  EXPECT_EQ(lane_->Tick(), 3);
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  // Asked to leave unweighed, it is let go only once the curtains are seen
  // clear after the exit side was broken.
  operator_.Queue({OperatorAnswer::Kind::kYes, ""});
  ASSERT_TRUE(lane_->LeaveScale(""));
  Ticks(20);
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
  plc_.bits = "001000000000";  // X2: the exit side of camera 3
  Ticks(1);
  plc_.bits = "000000000000";
  Ticks(1);
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
}

}  // namespace
}  // namespace velmar::test
