// A truck for an outside ship through `velmar-devtool lane`: the driver picks
// the ship on the outside-ship form for the first weighing, and the same
// button hands the second to the weigh dispatcher, against the fake back
// office and the fake phase-two system. Also the shift tare of an empty truck.
#include "tests/tools/lane/LanePartnerScript.h"

namespace velmar::test {
namespace {

class LaneOutsideScriptTest : public LanePartnerScriptTest {
 protected:
  void SetUp() override {
    LanePartnerScriptTest::SetUp();
    Systems(ordered_json::object());
  }
  // The transfer system with these records, the phase-two system with one
  // outside ship's note, these further settings.
  void Systems(ordered_json transfer,
               const std::vector<std::pair<std::string, std::string>>& more = {}) {
    SeedWithPartners(ordered_json::array(), std::move(transfer), {{"notes", {OutsideShipNote()}}},
                     more);
  }
  static Lines FormEvents(const Lines& events, const std::string& form) {
    Lines out;
    for (const auto& e : events)
      if (e.starts_with("formmsg " + form) || e.starts_with("dialog " + form)) out.push_back(e);
    return out;
  }
};

TEST_F(LaneOutsideScriptTest, OutsideShipTruckThroughBothWeighings) {
  LaneRun run = Run(kTakeTruck + OnScale("30500") +
                    // No ship chosen first: the form says so and stays.
                    "answer button BtnNFCMaterialCar\n"
                    "answer tile 1\nanswer button BtnNFCMaterialCar\n"
                    "press BtnShipOutside2\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 3u);
  EXPECT_EQ(FormEvents(run.parts[2], "TFrmHarlo2_ShipOutside"),
            (Lines{"formmsg TFrmHarlo2_ShipOutside 必须选择船号，才能有商品过磅",
                   "dialog TFrmHarlo2_ShipOutside 必须选择船号，才能有商品过磅 -> weighed"}));
  EXPECT_EQ(run.states[2]["weighed"], true);
  EXPECT_EQ(run.states[2]["caption"], "已完成");
  // The form asked to leave: the barrier opens for the weighed truck.
  EXPECT_NE(std::find(run.parts[2].begin(), run.parts[2].end(), "gate 13"), run.parts[2].end());
  EXPECT_EQ(run.tickets.size(), 1u);
  auto weights = backoffice_->Weights();
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_EQ(weights[0]["arriveType"], "40外船过磅");
  const auto details = h2_->Rows("details");
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(weights[0]["externalCode"], details[0]["id"]);
  EXPECT_EQ(details[0]["grossWeight"], "30.5");

  // Back empty: the same button weighs the truck out through the dispatcher.
  run = Run(kTakeTruck + OnScale("12250") + "press BtnShipOutside2\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 3u);
  EXPECT_EQ(run.states[2]["weighed"], true);
  EXPECT_EQ(run.states[2]["msg"], "外船过磅 离场成功且已打印,请拿小票后下磅");
  EXPECT_EQ(run.tickets.size(), 1u);
  weights = backoffice_->Weights();
  EXPECT_EQ(weights[0]["tFlag"], "2");
  EXPECT_EQ(h2_->Rows("details")[0]["tareWeight"], "12.25");
  EXPECT_EQ(h2_->Rows("details").size(), 1u);
}

TEST_F(LaneOutsideScriptTest, ShiftTareOfAnEmptyTruck) {
  const LaneRun run = Run(kTakeTruck + OnScale("15620") +
                          "answer button BtnLeave\npress BtnBaseClassWeigh\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 3u);
  EXPECT_EQ(FormEvents(run.parts[2], "TFrmBaseClassWeigh"),
            (Lines{"dialog TFrmBaseClassWeigh  -> written"}));
  EXPECT_EQ(run.states[2]["weighed"], true);
  EXPECT_EQ(run.states[2]["caption"], "已完成");
  EXPECT_EQ(run.tickets.size(), 1u);
  const auto tares = it_->Rows("classWeighs");
  ASSERT_EQ(tares.size(), 1u);
  EXPECT_EQ(tares[0]["carNumber"], kPlate);
  EXPECT_EQ(tares[0]["tareWeigh"], "15.62");
  EXPECT_TRUE(backoffice_->Weights().empty());
}

// A driver binds an unbound card at the goods-binding form and is weighed in
// with it; the card is bound once, to the goods of the place chosen.
TEST_F(LaneOutsideScriptTest, GoodsBindingOfAnUnboundCard) {
  Systems({{"inLoadGoods", {PlaceGoods("L1", "Tovane再生东区料场", "G1", "废钢")}}},
          {{"enableNFCMaterialCar", "1"}});
  const LaneRun run = Run(kTakeTruck + OnScale("30500") +
                          "answer type ckb_tareWeigh 0\nanswer card 0000000187\n"
                          "answer tile 1\nanswer button BtnNFCMaterialCar\n"
                          "press BtnNFC\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 3u);
  // Unbound at the swipe; bound, looked up again and weighed at the button.
  EXPECT_EQ(FormEvents(run.parts[2], "TFrmNFCMaterialCar"),
            (Lines{"formmsg TFrmNFCMaterialCar nfc未绑定商品 请选择启运地！",
                   "formmsg TFrmNFCMaterialCar ", "formmsg TFrmNFCMaterialCar nfc未绑定商品",
                   "formmsg TFrmNFCMaterialCar ", "dialog TFrmNFCMaterialCar  -> weighed"}));
  EXPECT_EQ(run.states[2]["weighed"], true);
  const auto bindings = it_->Rows("materials");
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0]["NFCId"], "000000BB");
  EXPECT_EQ(bindings[0]["loadId1"], "L1");
  EXPECT_EQ(bindings[0]["goodsName"], "废钢");
}

}  // namespace
}  // namespace velmar::test
