// The card forms through `velmar-devtool lane`: the driver's swipes and the
// form's buttons come from the script, against the fake back office and the
// fake partner systems.
#include "tests/tools/lane/LanePartnerScript.h"

namespace velmar::test {
namespace {

// A card the kiosk bound in the transfer system, by its id, card and serial
// number; kind "1" is a ship card.
ordered_json Card(const char* id, const char* card, const char* serial, const char* kind = "0") {
  const ordered_json own = {{"id", id}, {"NFCId", card}, {"serialNumber", serial}};
  return std::string(kind) == "1" ? ShipCard(own) : TransferCard(own);
}

class LaneCardScriptTest : public LanePartnerScriptTest {
 protected:
  // The back office with these records, the transfer system and the phase-two
  // system with these records; an issue trip closes its card's binding.
  void Systems(ordered_json weights, ordered_json transfer,
               ordered_json phaseTwo = ordered_json::object()) {
    SeedWithPartners(std::move(weights), std::move(transfer), std::move(phaseTwo),
                     {{"harlo2_nfcFlag", "1"}});
  }
  // The plate's open first weighing of this flow, with this card.
  static ordered_json OpenRecord(const char* card, const char* serial, const char* flow) {
    return ordered_json::array(
        {OpenWeighing({{"arriveType", flow}, {"nfcId", card}, {"nfcUuid", serial}})});
  }
  // What the card forms printed: their message lines and how they closed.
  static Lines FormEvents(const Lines& events) {
    Lines out;
    for (const auto& e : events)
      if (e.starts_with("formmsg ") || e.starts_with("dialog TFrmNFC")) out.push_back(e);
    return out;
  }
  static bool Has(const Lines& events, const std::string& line) {
    return std::find(events.begin(), events.end(), line) != events.end();
  }
  // Requests to the internal-transfer system that change something.
  size_t Changes() const {
    size_t n = 0;
    for (const auto& r : it_->Journal()) {
      const std::string path = r["path"];
      n += path.find("update") != std::string::npos || path.find("add") != std::string::npos;
    }
    return n;
  }
};

TEST_F(LaneCardScriptTest, AnotherTrucksCardIsRefusedAndTheDriverMayLeave) {
  Systems(OpenRecord("000000A1", "SN-A1", "01内转称重"),
          {{"materials", {Card("M1", "000000A1", "SN-A1"), Card("M2", "000000A2", "SN-A2")}}});
  const LaneRun run = Run(kTakeTruck + OnScale("30500") +
                          "answer card 0000000162\n"
                          "answer card 12345\n"
                          "answer button BtnLeave\n"
                          "answer yes\n"
                          "press BtnNFC\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 3u);
  EXPECT_EQ(run.states[1]["caption"], "出场过磅");
  EXPECT_EQ(FormEvents(run.parts[2]),
            (Lines{"formmsg TFrmNFC 不是该车牌号称毛重【绑定的nfcid卡号】 请换卡",
                   "formmsg TFrmNFC 卡号错误, 请重新刷卡",
                   "dialog TFrmNFC 卡号错误, 请重新刷卡 -> button BtnLeave"}));
  // The form's leave is the lane's: asked, then the barrier opens.
  EXPECT_TRUE(Has(run.parts[2], "dialog TFrmChoiseMessage 未过磅,确定下地磅吗？ -> yes"));
  EXPECT_EQ(run.states[2]["leaving"], true);
  EXPECT_EQ(run.states[2]["weighed"], false);
  EXPECT_EQ(backoffice_->Weights()[0]["tFlag"], "1");
  EXPECT_EQ(Changes(), 0u);
}

TEST_F(LaneCardScriptTest, FirstWeighingRefusalsOfTheTwoCardForms) {
  // Another plate's shift tare only.
  Systems(ordered_json::array(),
          {{"materials", {Card("M1", "000000B1", "SN-B1"), Card("M2", "000000B2", "SN-B2", "1")}},
           {"classWeighs", {ShiftTare("15", "0", {{"id", "T1"}, {"carNumber", "闽B00001"}})}}});
  const std::string noTare = std::string(kPlate) + "没有班次皮重，请核对车牌（或修改）再过重车";
  const LaneRun run = Run(kTakeTruck + OnScale("30500") +
                          // A ship card at the vehicle form, then no shift tare.
                          "answer card 0000000178\nanswer card 0000000177\n"
                          "answer button BtnClose\npress BtnNFC\nstate\n"
                          // A vehicle card at the ship form; a card bound to no one.
                          "answer card 0000000177\nanswer card 0000002457\n"
                          "press BtnNFCShip\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 4u);
  EXPECT_EQ(run.states[1]["caption"], "进场过磅");
  EXPECT_EQ(
      FormEvents(run.parts[2]),
      (Lines{"formmsg TFrmNFC 该卡为船绑物料，本页面为内转刷卡【非卸船】", "formmsg TFrmNFC ",
             "formmsg TFrmNFC " + noTare, "dialog TFrmNFC " + noTare + " -> button BtnClose"}));
  EXPECT_EQ(FormEvents(run.parts[3]),
            (Lines{"formmsg TFrmNFCShip 该卡为内转绑物料，本页面为卸船刷卡【非内转】",
                   "formmsg TFrmNFCShip ", "formmsg TFrmNFCShip nfc未绑定商品",
                   "dialog TFrmNFCShip nfc未绑定商品 -> cancel"}));
  EXPECT_TRUE(backoffice_->Weights().empty());
  EXPECT_EQ(Changes(), 0u);
}

TEST_F(LaneCardScriptTest, TheCheckFormUnbindsOnlyACardThatWasNotWeighed) {
  Systems(OpenRecord("000000C1", "SN-C1", "01内转称重"),
          {{"materials", {Card("MC1", "000000C1", "SN-C1"), Card("MC2", "000000C2", "SN-C2")}}});
  const std::string line = " 商品:铁精粉 启运地:一号堆场 备注:备注 【一期】";
  const LaneRun run = Run(kStart +
                          "answer card 0000000193\nanswer button BtnLeave\n"
                          "answer card 0000000194\nanswer button BtnLeave\n"
                          "answer button BtnInsideWeigh\n"
                          "press BtnNFCCheck\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 2u);
  EXPECT_EQ(
      FormEvents(run.parts[1]),
      (Lines{"formmsg TFrmNFCCheck 0000000193" + line + "【已过磅】", "formmsg TFrmNFCCheck ",
             "formmsg TFrmNFCCheck " + line, "formmsg TFrmNFCCheck " + line + "【已过磅】无法解绑 ",
             "formmsg TFrmNFCCheck ", "formmsg TFrmNFCCheck 0000000194" + line,
             "formmsg TFrmNFCCheck ", "formmsg TFrmNFCCheck " + line,
             "formmsg TFrmNFCCheck " + line + "【解绑一期成功】",
             // The site does not use this receipt: its button is not there.
             "dialog TFrmNFCCheck " + line + "【解绑一期成功】 -> cancel"}));
  const auto rows = it_->Rows("materials");
  EXPECT_EQ(rows[0]["flag"], "0");
  EXPECT_EQ(rows[1]["flag"], "1");
}

// A card truck through both weighings: the card form weighs it in, the goods
// are taken off it, and the same card weighs it out and closes its binding.
TEST_F(LaneCardScriptTest, CardTrucksThroughBothWeighings) {
  struct Case {
    const char* name;
    const char* button;
    const char* form;
    const char* typed;
    ordered_json binding;
    const char* flow;
    const char* gross;
    const char* tare;
    std::string shown;                             // the form's message when it weighs the truck in
    ordered_json phase2 = ordered_json::object();  // the phase-two system's cards and papers
  } cases[] = {
      {"vehicle", "BtnNFC", "TFrmNFC", "0169552957", TransferCard(), "01内转称重",
       "内转毛重成功且已打印,请拿小票后下磅", "出场过磅成功且已打印,请拿小票后下磅", ""},
      {"ship", "BtnNFCShip", "TFrmNFCShip", "0185273099", ShipCard(), "15船评铁",
       "船毛重成功且已打印,请拿小票后下磅", "船过磅成功且已打印,请拿小票后下磅",
       " 船号:海船1 商品:矿石 卸载地:一号码头 备注:备注 【一期】"},
      // Phase-two cards: bound in both systems under one id, read back from
      // the phase-two system at the second weighing.
      {"phase-two issue",
       "BtnNFC",
       "TFrmNFC",
       "0202116108",
       BoundInBoth(IssueCard()),
       "44内转发料",
       "二期车毛重成功且已打印,请拿小票后下磅",
       "二期内转刷卡 离场过磅成功且已打印,请拿小票后下磅",
       "",
       {{"materials", {IssueCard()}}, {"receiptSales", {IssueDocument()}}}},
      {"phase-two ship sale",
       "BtnNFCShip",
       "TFrmNFCShip",
       "0218959117",
       BoundInBoth(SaleCard()),
       "42船销售",
       "二期船毛重成功且已打印,请拿小票后下磅",
       "二期船 离场过磅成功且已打印,请拿小票后下磅",
       " 船号:船1 商品:钢坯 卸载地:一号泊位 备注:发料 【二期】",
       {{"materials", {SaleCard()}}, {"notes", {SaleNote()}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ship's delivery note, whose consignor the ship trip takes.
    Systems(ordered_json::array(), ShipCardRecords(c.binding), c.phase2);
    // The driver unticks the shift-tare box: this truck weighs its own tare.
    const std::string swipe = std::string("answer type ckb_tareWeigh 0\nanswer card ") + c.typed +
                              "\npress " + c.button + "\nstate\n";
    LaneRun run = Run(kTakeTruck + OnScale("30250") + swipe);
    ASSERT_EQ(run.exit, 0) << run.errors;
    ASSERT_EQ(run.states.size(), 3u);
    Lines shown;
    if (!c.shown.empty()) shown.push_back(std::string("formmsg ") + c.form + " " + c.shown);
    shown.push_back(std::string("dialog ") + c.form + " " + c.shown + " -> weighed");
    EXPECT_EQ(FormEvents(run.parts[2]), shown);
    EXPECT_EQ(run.states[2]["weighed"], true);
    EXPECT_TRUE(Has(run.parts[2], std::string("say 13 ") + c.gross))
        << ::testing::PrintToString(run.parts[2]);
    EXPECT_EQ(run.tickets.size(), 1u);
    auto weights = backoffice_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0]["arriveType"], c.flow);
    EXPECT_EQ(weights[0]["tFlag"], "1");
    EXPECT_EQ(weights[0]["nfcId"], c.binding["NFCId"]);

    // Unloaded (and received, for the vehicle's inside weighing), empty.
    for (const auto& trip : it_->Rows("inside"))
      ASSERT_TRUE(it_->Edit("inside", trip["id"], {{"flag", "3"}}));
    // The driver swipes once more after the weighing: the lane does not
    // open the form again.
    const std::string again =
        "answer card " + std::string(c.typed) + "\npress " + c.button + "\nstate\n";
    run = Run(kTakeTruck + OnScale("10500") + again + again);
    ASSERT_EQ(run.exit, 0) << run.errors;
    ASSERT_EQ(run.states.size(), 4u);
    EXPECT_EQ(run.states[1]["caption"], "出场过磅");
    EXPECT_EQ(FormEvents(run.parts[2]), (Lines{std::string("dialog ") + c.form + "  -> weighed"}));
    EXPECT_EQ(run.states[2]["weighed"], true);
    EXPECT_TRUE(Has(run.parts[2], std::string("say 13 ") + c.tare));
    weights = backoffice_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0]["tFlag"], "2");
    EXPECT_EQ(weights[0]["leaveWeighAmount"], "10.5");
    const bool phaseTwo = c.phase2.contains("materials");
    EXPECT_EQ((phaseTwo ? h2_->Rows("materials") : it_->Rows("materials"))[0]["flag"], "1");

    EXPECT_EQ(FormEvents(run.parts[3]), Lines{});
    EXPECT_EQ(backoffice_->Weights().size(), 1u);
    EXPECT_EQ(run.states[3]["caption"], "已完成");
  }
}

}  // namespace
}  // namespace velmar::test
