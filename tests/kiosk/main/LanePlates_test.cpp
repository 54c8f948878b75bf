/*
 * Feeds plate reads from the entry and exit cameras to a running lane and checks what it does with
 * them. An accepted read fills edt_carNo, opens that camera's barrier and calls the truck on. A
 * read that comes while another truck holds the lane waits in edt_inputPlate until FinishWeight
 * takes it up. Outcomes are read from the lane's fields and from trail_, the running log of gate,
 * screen and voice actions. Most tests start the lane and weigh 0 first, since a loaded scale
 * keeps the barrier shut.
 */
#include <gtest/gtest.h>

#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

TEST(LaneRules, PlatesOfTheSitesOwnTrucksAreNormalised) {
  struct Case {
    // Trimming and upper-casing come with the repair: " 闽kt1d1 " ends as 闽KT101, its D read as 0.
    // Plates outside 闽KT keep their D, and the last 1 of 闽KT12311 goes only when the colour is
    // yellow.
    const char* plate;
    const char* colour;
    const char* normalised;
  } cases[] = {
      {"闽KT12311", "黄色", "闽KT1231"}, {"闽KT12311", "蓝色", "闽KT12311"},
      {"闽KTD123", "蓝色", "闽KT0123"},  {"闽A12D34", "黄色", "闽A12D34"},
      {" 闽kt1d1 ", "蓝色", "闽KT101"},  {"闽KT123411", "黄色", "闽KT123411"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LaneCore::NormalisePlate(c.plate, c.colour), c.normalised) << c.plate << c.colour;
  EXPECT_TRUE(LaneCore::IsInternalPlate(" 闽kt0001"));
  EXPECT_FALSE(LaneCore::IsInternalPlate("闽A0001"));
}

class PlateTest : public LaneTest {
 protected:
  // The lane is not started here, so a test can still replace the seed before its own Start().
  void SetUp() override {
    LaneTest::SetUp();
    StandardIni();
  }
};

TEST_F(PlateTest, AcceptedPlateOpensTheBarrierAndCallsTheTruckOn) {
  Start();
  Weigh("0");
  // Marks the end of the trail so that Since(from) leaves out what starting and weighing logged.
  const size_t from = trail_.size();
  Plate(3, " 闽A12345 ");
  const LaneFields& f = lane_->Fields();
  EXPECT_EQ(f.edt_carNo, "闽A12345");
  EXPECT_EQ(f.edt_inputPlate, "闽A12345");
  EXPECT_EQ(f.lbl_inputPlate, "进场过磅");
  EXPECT_EQ(lane_->EntryCamera(), 3);
  EXPECT_FALSE(f.Edt_carNoImage.empty());
  EXPECT_TRUE(std::filesystem::exists(tmp_.path() / f.Edt_carNoImage));
  const Trail t = Since(from);
  EXPECT_TRUE(Has(t, "gate 3"));
  EXPECT_TRUE(Has(t, "frame 3 b 1 闽A12345"));
  EXPECT_TRUE(Has(t, "frame 3 b 2 "));
  EXPECT_TRUE(Has(t, "say 3 闽A12345请上磅"));
  EXPECT_TRUE(Has(t, "savelast 3"));

  // The same truck read again causes nothing.
  const size_t again = trail_.size();
  Plate(3, "闽A12345");
  EXPECT_TRUE(Since(again).empty());
}

TEST_F(PlateTest, OpenRecordMakesItASecondWeighing) {
  auto seed = Seed();
  seed["weights"] = {{{"id", "9"},
                      {"carNo", "闽A12345"},
                      {"arriveNo", "JC1"},
                      {"arriveWeighAmount", "30"},
                      {"tFlag", "1"}}};
  StartFake(seed);
  StandardIni();
  Start();
  Weigh("0");
  Plate(13, "闽A12345");
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "出场过磅");
}

TEST_F(PlateTest, BusyScaleParksThePlateAndTakesItAtTheReset) {
  Start();
  Weigh("0");
  Plate(3, "闽A11111");
  // The scale still reads 0; the plate already accepted is what makes the lane busy.
  Plate(13, "闽B22222");
  EXPECT_TRUE(Has(trail_, "say 13 A01地磅上有车,请稍等排队中"));
  EXPECT_TRUE(Has(trail_, "speak A01地磅上有车,请稍等排队中"));
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A11111");
  EXPECT_EQ(lane_->Fields().edt_inputPlate, "闽B22222");

  lane_->FinishWeight();
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽B22222");
  EXPECT_EQ(lane_->EntryCamera(), 13);
  EXPECT_TRUE(Has(trail_, "gate 13"));

  // Emptied by hand, the parked field takes nothing at the next reset.
  lane_->MutableFields().edt_inputPlate.clear();
  lane_->FinishWeight();
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
}

TEST_F(PlateTest, LoadedScaleRefusesTheBarrier) {
  Start();
  Weigh("500");  // 0.5 t above the 0.002 t threshold
  Plate(3, "闽A12345");
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
  EXPECT_TRUE(Has(trail_, "say 3 A01地磅重量不为0,无法抬杆"));
  EXPECT_FALSE(Has(trail_, "gate 3"));
}

TEST_F(PlateTest, RecognitionsThatAreNotTaken) {
  Start();
  Weigh("0");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int camera;
    const char* plate;
  } cases[] = {
      {"no plate", [] {}, 3, "无牌车"},
      {"empty", [] {}, 3, "  "},
      {"camera offline", [this] { cameras_.online = false; }, 3, "闽A1"},
      {"camera switched off",
       [this] {
         // The lane is destroyed and started anew with the changed setting, and needs a fresh 0
         // reading. Camera 13 stays off for the case that follows.
         SetLocal("rightIPEnable", "0");
         lane_.reset();
         Start();
         Weigh("0");
       },
       13, "闽A2"},
      {"other camera", [] {}, 11, "闽A3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    Plate(c.camera, c.plate);
    EXPECT_EQ(lane_->Fields().edt_carNo, "");
    EXPECT_EQ(lane_->Fields().edt_inputPlate, "");
    // Undoes the offline case, so that later reads are refused for their own reason.
    cameras_.online = true;
  }
}

TEST_F(PlateTest, OddPlateTextsStayHarmless) {
  Start();
  Weigh("0");
  // The literal is split because \x1b would otherwise take the digits 12 into its escape.
  Plate(3,
        "../../闽A\x01\x1b"
        "12/..");
  const std::string plate = lane_->Fields().edt_carNo;
  EXPECT_EQ(plate.find('\x01'), std::string::npos);
  EXPECT_EQ(plate.find('\x1b'), std::string::npos);
  // Pictures stay below the program's folder.
  const auto image =
      std::filesystem::weakly_canonical(tmp_.path() / lane_->Fields().Edt_carNoImage);
  EXPECT_EQ(
      image.string().rfind(std::filesystem::weakly_canonical(tmp_.path() / "Log").string(), 0), 0u)
      << image;
  // Frees the lane first; otherwise the long plate would only be parked and edt_carNo would keep
  // the old one.
  lane_->FinishWeight();
  Plate(3, std::string(200, 'A'));
  EXPECT_EQ(lane_->Fields().edt_carNo, std::string(17, 'A'));
}

TEST_F(PlateTest, DoubleReadHoldsBackOneDisagreeingPlate) {
  auto seed = Seed();
  seed["devices"][0]["tFlag"] = "1";
  StartFake(seed);
  StandardIni();
  Start();
  Weigh("0");
  // The second read differs in its last digit, 6 against 5, so the first plate is only remembered
  // in Edt_inputPlateLast.
  cameras_.triggered = "闽A12346";
  Plate(3, "闽A12345");
  EXPECT_EQ(lane_->Fields().Edt_inputPlateLast, "闽A12345");
  EXPECT_EQ(lane_->Fields().edt_carNo, "");
  Plate(13, "闽A12345");  // the next read is taken whatever its second read says
  EXPECT_EQ(lane_->Fields().Edt_inputPlateLast, "");
  EXPECT_EQ(lane_->Fields().edt_carNo, "闽A12345");
}

TEST_F(PlateTest, AnnounceGoesToTheExitSideAndSpeaks) {
  Start();
  Weigh("0");
  Plate(3, "闽A12345");
  // The truck came in at camera 3, so the voice goes to 13. The field gets the trimmed text, while
  // both voices get it with its spaces.
  lane_->Announce(" 没有车牌号,无法称重 ");
  EXPECT_EQ(lane_->Fields().edt_msg, "没有车牌号,无法称重");
  EXPECT_TRUE(Has(trail_, "say 13  没有车牌号,无法称重 "));
  EXPECT_TRUE(Has(trail_, "speak  没有车牌号,无法称重 "));
}

}  // namespace
}  // namespace velmar::test
