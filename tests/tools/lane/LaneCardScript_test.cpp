// The card forms through `velmar-devtool lane`: the driver's swipes and the
// form's buttons come from the script, against the fake back office and the
// fake partner systems.
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "tests/tools/lane/LaneWeighScript.h"
#include "tools/fake-partners/FakeHarlo2.h"
#include "tools/fake-partners/FakeInternalTransfer.h"

namespace velmar::test {
namespace {

// A card binding of the internal-transfer system.
ordered_json Binding(const char* id, const char* card, const char* serial, const char* kind,
                     const char* project = "一期") {
  return {{"id", id},           {"NFCId", card},           {"serialNumber", serial},
          {"flag", "0"},        {"isTare", "0"},           {"carType", kind},
          {"project", project}, {"goodsId", "G1"},         {"goodsName", "铁矿"},
          {"loadId1", "P1"},    {"loadName1", "一号码头"}, {"shipNo", "船-7"},
          {"remark", "无"}};
}

// A phase-two card's binding as the transfer system also holds it, with the
// place it goes to.
ordered_json PhaseTwo(ordered_json binding, const char* placeId, const char* place) {
  binding["loadId2"] = placeId;
  binding["loadName2"] = place;
  if (binding["carType"] == "1") binding["deliverId"] = "n1";
  return binding;
}
// The same card in the phase-two system.
ordered_json PhaseTwoCard(const char* id, const char* card, const char* serial, const char* kind,
                          const char* placeId, const char* place) {
  return {{"id", id},
          {"nfcSequence", card},
          {"serialNumber", serial},
          {"flag", "0"},
          {"carType", kind},
          {"project", "二期"},
          {"goodsId", "G1"},
          {"goodsName", "铁矿"},
          {"loadId1", "P1"},
          {"loadName1", "一号码头"},
          {"loadId2", placeId},
          {"loadName2", place},
          {"shipNo", "船-7"},
          {"deliverId", std::string(kind) == "1" ? "n1" : ""},
          {"remark", "无"}};
}

class LaneCardScriptTest : public LaneScriptTest {
 protected:
  void SetUp() override {
    LaneScriptTest::SetUp();
    std::string error;
    ASSERT_TRUE(WriteTicketTemplates(app() / "Excel", error)) << error;
  }
  // The back office with these records, the internal-transfer system with
  // these bindings and shift tares, the phase-two system, both named in the
  // settings with the lane's login; partner and phase2 add to the two
  // systems' seeds.
  void Systems(ordered_json weights, ordered_json bindings,
               ordered_json tares = ordered_json::array(),
               ordered_json partner = ordered_json::object(),
               ordered_json phase2 = ordered_json::object()) {
    partner["users"] = {{{"userNo", "lane1"}, {"password", "pw3"}}};
    partner["materials"] = std::move(bindings);
    partner["classWeighs"] = std::move(tares);
    it_ = std::make_unique<fake::FakeInternalTransfer>(std::move(partner));
    ASSERT_TRUE(it_->Start(0));
    phase2["users"] = {{{"username", "lane1"}, {"password", "pw3"}}};
    h2_ = std::make_unique<fake::FakeHarlo2>(std::move(phase2));
    ASSERT_TRUE(h2_->Start(0));
    // harlo2_nfcFlag: an issue trip closes its card's binding.
    Seed(
        std::move(weights),
        {{"internalTransfer", it_->BaseUrl()}, {"Harlo2", h2_->BaseUrl()}, {"harlo2_nfcFlag", "1"}},
        [](ordered_json& seed) {
          seed["devices"][0]["loginUser"] = "lane1";
          seed["devices"][0]["loginPassword"] = "pw3";
        });
  }
  static ordered_json OpenRecord(const char* card, const char* serial, const char* flow) {
    return ordered_json::array({{{"id", "9"},
                                 {"carNo", kPlate},
                                 {"arriveNo", "JC9"},
                                 {"arriveWeighAmount", "12"},
                                 {"arriveWeighTime", "2026-12-16 07:30:00"},
                                 {"arriveType", flow},
                                 {"nfcId", card},
                                 {"nfcUuid", serial},
                                 {"loadometerNo1", "A01"},
                                 {"tFlag", "1"}}});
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

  std::unique_ptr<fake::FakeInternalTransfer> it_;
  std::unique_ptr<fake::FakeHarlo2> h2_;
};

TEST_F(LaneCardScriptTest, AnotherTrucksCardIsRefusedAndTheDriverMayLeave) {
  Systems(OpenRecord("000000A1", "SN-A1", "01内转称重"),
          {Binding("M1", "000000A1", "SN-A1", "0"), Binding("M2", "000000A2", "SN-A2", "0")});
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
  Systems(ordered_json::array(),
          {Binding("M1", "000000B1", "SN-B1", "0"), Binding("M2", "000000B2", "SN-B2", "1")},
          {{{"id", "T1"}, {"carNumber", "闽B00001"}, {"tareWeigh", "15"}, {"useCount", "0"}}});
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
          {Binding("MC1", "000000C1", "SN-C1", "0"), Binding("MC2", "000000C2", "SN-C2", "0")});
  const std::string line = " 商品:铁矿 启运地:一号码头 备注:无 【一期】";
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
      {"vehicle", "BtnNFC", "TFrmNFC", "0169552957", Binding("N1", "0A1B2C3D", "U-1", "0"),
       "01内转称重", "内转毛重成功且已打印,请拿小票后下磅", "出场过磅成功且已打印,请拿小票后下磅",
       ""},
      {"ship", "BtnNFCShip", "TFrmNFCShip", "0185273099",
       [] {
         ordered_json b = Binding("N2", "0B0B0B0B", "U-2", "1");
         b["deliverId"] = "SD1";
         return b;
       }(),
       "15船评铁", "船毛重成功且已打印,请拿小票后下磅", "船过磅成功且已打印,请拿小票后下磅",
       " 船号:船-7 商品:铁矿 卸载地:一号码头 备注:无 【一期】"},
      // Phase-two cards: bound in both systems under one id, read back from
      // the phase-two system at the second weighing.
      {"phase-two issue",
       "BtnNFC",
       "TFrmNFC",
       "0202116108",
       PhaseTwo(Binding("m1", "0C0C0C0C", "S-1", "0", "二期"), "L2", "二号库"),
       "44内转发料",
       "二期车毛重成功且已打印,请拿小票后下磅",
       "二期内转刷卡 离场过磅成功且已打印,请拿小票后下磅",
       "",
       {{"materials", {PhaseTwoCard("m1", "0C0C0C0C", "S-1", "0", "L2", "二号库")}},
        {"receiptSales",
         {{{"id", "r1"}, {"idCard", "S-1"}, {"serialNumber", "RS1"}, {"carNo", ""}}}}}},
      {"phase-two ship sale",
       "BtnNFCShip",
       "TFrmNFCShip",
       "0218959117",
       PhaseTwo(Binding("m2", "0D0D0D0D", "S-2", "1", "二期"), "B1", "一号泊位"),
       "42船销售",
       "二期船毛重成功且已打印,请拿小票后下磅",
       "二期船 离场过磅成功且已打印,请拿小票后下磅",
       " 船号:船-7 商品:铁矿 卸载地:一号泊位 备注:无 【二期】",
       {{"materials", {PhaseTwoCard("m2", "0D0D0D0D", "S-2", "1", "B1", "一号泊位")}},
        {"notes",
         {{{"id", "n1"},
           {"deliverNo", "XS-1"},
           {"carNumber", "船1"},
           {"flag", "2"},
           {"mark", "3"},
           {"supplierId", "K1"},
           {"supplierName", "客户"},
           {"goodsName", "螺纹钢"},
           {"departureName", "一号库"}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ship's delivery note, whose consignor the ship trip takes.
    Systems(ordered_json::array(), {c.binding}, ordered_json::array(),
            {{"delivers",
              {{{"id", "SD1"},
                {"deliverNo", "SH-9"},
                {"carNumber", "海船1"},
                {"flag", "2"},
                {"supplierId", "S1"},
                {"supplierName", "供方"},
                {"consignorId", ""},
                {"consignorName", ""}}}},
             {"supplierConsignors",
              {{{"supplierId", "S1"}, {"consignorId", "C7"}, {"consignorName", "收货方"}}}}},
            c.phase2);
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
