// The business flows through `velmar-devtool lane`: trucks with goods lines,
// the repeat weighing and graded scrap on a delivery note, against the fake
// back office, the fake phase-two system and the fake transfer system, the printer a stand-in that
// keeps each workbook.

#include "tests/tools/lane/LanePartnerScript.h"

namespace velmar::test {
namespace {

// A second weighing handed to a flow: pictures, ticket, barrier, then the
// flow's text.
Lines FlowWeighed(int picture, const std::string& caption, const std::string& text) {
  // The two cameras take consecutive picture numbers, so picture 1 expects 1_1.jpg from the first
  // and 2_2.jpg from the second. The ticket line holds a bare caption, so the run's events go
  // through Captions before they are compared with this list.
  return Join({{"snapshot 1 Log/snapshot/1_" + std::to_string(picture) + ".jpg",
                "snapshot 2 Log/snapshot/2_" + std::to_string(picture + 1) + ".jpg"},
               Told("正在上传图片,稍等"),
               {"msg 上传图片成功", "ticket " + caption, "gate 13"},
               Told(text)});
}

// Systems sets up h2_, and Documents reads through it, so a flow test calls Systems first. The
// scrap test seeds its partners another way and reads the transfer system through it_ instead.
class LaneFlowScriptTest : public LanePartnerScriptTest {
 protected:
  // The back office with these records and goods lines, the phase-two system
  // with these receipts and named in the settings with a login of its own
  // (the device has none); commRate "1" shows the repeat button.
  void Systems(ordered_json weights, ordered_json details, ordered_json receipts,
               ordered_json moreConfigs = ordered_json::array()) {
    // The phase-two system has to exist before Seed, because the settings row below takes its
    // address from h2_. The password here and configValue3 must stay the same, or the lane's login
    // would not match.
    h2_ = PhaseTwoSystem({{"receiptSales", std::move(receipts)}}, "pw2");
    // The lambda holds details and moreConfigs by reference, so it must have run by the time
    // Systems returns.
    Seed(std::move(weights), {}, [&](ordered_json& seed) {
      seed["details"] = details;
      seed["devices"][0]["commRate"] = "1";
      seed["configs"].push_back({{"id", 50},
                                 {"configNo", "Harlo2"},
                                 {"configName", h2_->BaseUrl()},
                                 {"configValue2", kPartnerUser},
                                 {"configValue3", "pw2"}});
      // Further rows go in beside the one with id 50, so a caller gives them other ids, as the
      // repeat weighing does with 51.
      for (auto& c : moreConfigs) seed["configs"].push_back(c);
    });
  }
  static ordered_json OpenRecord() { return ordered_json::array({OpenWeighing()}); }
  std::vector<ordered_json> Documents() const { return h2_->Rows("receiptSales"); }
  Workbook Kept(const ordered_json& ticket) const {
    return Workbook::Read(app() / ticket["file"].get<std::string>());
  }
};

TEST_F(LaneFlowScriptTest, AReceiptTruckReportsItsTare) {
  // The goods line finds its receipt by deliverGuid, which equals the receipt's id R1. The
  // receipt's serialNumber RS-1 is what ends up in the own record's externalCode.
  Systems(OpenRecord(),
          {GoodsLine({{"arriveType", "二期成品收料"}, {"deliverGuid", "R1"}, {"orderNo", ""}})},
          {{{"id", "R1"},
            {"serialNumber", "RS-1"},
            {"goodName", "废铁"},
            {"supplierName", "供方"},
            {"loadName1", "原料库"}}});
  const LaneRun run = Run(kTakeTruck + OnScale("30500") + "press BtnWeight\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  // kTakeTruck brings two states of its own, so index 2 in states and parts belongs to the press
  // that follows it.
  ASSERT_EQ(run.states.size(), 3u);
  EXPECT_EQ(Captions(run.parts[2]),
            FlowWeighed(1, "销售收料单", "出场过磅成功且已打印,请拿小票后下磅"));
  EXPECT_EQ(run.states[2]["weighed"], true);

  const auto receipts = Documents();
  ASSERT_EQ(receipts.size(), 1u);
  // The scale is scripted in kilograms and the records hold tonnes as text without trailing zeros:
  // 30500 becomes "30.5".
  EXPECT_EQ(receipts[0]["tareWeight"], "30.5");
  EXPECT_EQ(receipts[0]["freeItem1"], "a.jpg");
  const auto weights = backoffice_->Weights();
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_EQ(weights[0]["tFlag"], "2");
  // The flow's number 20 is put in front of the line's own arriveType.
  EXPECT_EQ(weights[0]["arriveType"], "20二期成品收料");
  EXPECT_EQ(weights[0]["externalCode"], "RS-1");

  ASSERT_EQ(run.tickets.size(), 1u);
  const Workbook t = Kept(run.tickets[0]);
  EXPECT_EQ(t.Beside("收货仓库:"), "原料库");
  EXPECT_EQ(t.Beside("供应商:"), "供方");
  EXPECT_EQ(t.Beside("物料:"), "废铁");
  EXPECT_EQ(t.Beside("毛重:"), "30.5");
}

TEST_F(LaneFlowScriptTest, APickupTruckOutsideItsBandNeedsThePassword) {
  const ordered_json line = LoadLine();
  const std::string password = "answer password " + std::string(kPassword) + "\n";
  const std::string done = "销售提货过磅成功且已打印,请拿小票后下磅";
  // The first weighing is 12 and the line ships 20, so the net is the scale less 12: 32.02 gives
  // 20.02, within 20.01~20.026, while 32.03 gives 20.03 and 32 gives 20, both outside. The figure
  // closing the message works out as (20 - net) / 20, so -0.0015 for 20.03 and 0 for 20.
  struct Case {
    const char* name;
    const char* kg;
    const char* gross;
    std::string band;  // "" inside
  } cases[] = {
      {"inside", "32020", "32.02", ""},
      {"over", "32030", "32.03", "净重20.03超过出货重量20的【20.01~20.026】 -0.0015"},
      {"under", "32000", "32", "净重20低于出货重量20的【20.01~20.026】 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeding again for each case gives it a fresh record and an empty document list, which the
    // counts of one below rely on.
    Systems(OpenRecord(), {line}, ordered_json::array());
    // The same script runs for all three cases. The password answer stands ahead of the second
    // press because the dialog takes it while that press is being handled.
    const LaneRun run = Run(kTakeTruck + OnScale(c.kg) + "press BtnWeight\nstate\n" + password +
                            "press BtnWeightPassword\nstate\n");
    ASSERT_EQ(run.exit, 0) << run.errors;
    ASSERT_EQ(run.states.size(), 4u);
    const auto docs = Documents();
    // One document after two presses: inside the band the second press must not write another, and
    // outside it the refused first press must not have written one.
    ASSERT_EQ(docs.size(), 1u);
    const ordered_json& d = docs[0];
    EXPECT_EQ(d["carNo"], kPlate);
    EXPECT_EQ(d["grossWeight"], c.gross);
    EXPECT_EQ(d["tareWeight"], "12");
    EXPECT_EQ(d["ttype"], "1");
    EXPECT_EQ(d["supplierName"], "客户甲");
    EXPECT_EQ(d["goodName"], "螺纹钢");
    EXPECT_EQ(d["loadName1"], "一号库");
    EXPECT_EQ(d["totalWeigh"], "20");
    EXPECT_EQ(d["numberCases"], "1");
    EXPECT_EQ(d["originalVoucher"], "JC9");
    ASSERT_EQ(run.tickets.size(), 1u);
    EXPECT_EQ(run.tickets[0]["caption"], "销售提货单");
    const auto weights = backoffice_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0]["arriveType"], "30销售提货");
    if (c.band.empty()) {
      // Weighed at the first press; the password press only says goodbye.
      EXPECT_EQ(Captions(run.parts[2]), FlowWeighed(1, "销售提货单", done));
      EXPECT_EQ(d["remark"], "");
      EXPECT_EQ(weights[0].value("note", ""), "");
    } else {
      // The pictures are uploaded before the band is checked, so a refused truck has them already
      // but gets no ticket and no open barrier.
      EXPECT_EQ(run.parts[2],
                Join({{"snapshot 1 Log/snapshot/1_1.jpg", "snapshot 2 Log/snapshot/2_2.jpg"},
                      Told("正在上传图片,稍等"),
                      {"msg 上传图片成功"},
                      Told(c.band)}));
      EXPECT_EQ(run.states[2]["weighed"], false);
      // No snapshot lines here: the password press finishes the weighing without taking new
      // pictures.
      EXPECT_EQ(
          Captions(run.parts[3]),
          Join({{"dialog TFrmPasswordUpdate  -> password", "msg ", "ticket 销售提货单", "gate 13"},
                Told(done)}));
      // The document keeps the whole band message behind the prefix, while the own record is only
      // marked 密码.
      EXPECT_EQ(d["remark"], "密码补打," + c.band);
      EXPECT_EQ(weights[0]["note"], "密码");
    }
    EXPECT_EQ(run.states[3]["weighed"], true);
  }
}

TEST_F(LaneFlowScriptTest, ALoadedTransferTruckIsWeighedAgain) {
  // The limits -10 and 10 are kilograms around the earlier gross of 30.5, which gives 30.49~30.51.
  // So 30520 is refused and 30505 passes.
  Systems({FinishedTransfer()}, {TransferLine()}, ordered_json::array(),
          {{{"id", 51},
            {"configNo", "enableCarRepeat"},
            {"configName", "1"},
            {"configValue2", "-10"},
            {"configValue3", "10"}}});
  const LaneRun run = Run(kTakeTruck + OnScale("30520") + "press BtnRepeat\nstate\n" +
                          OnScale("30505") + "press BtnRepeat\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 4u);
  // Over the band: told (the line shows it trimmed), nothing written.
  const std::string band = "毛重30.52超过 复磅重量30.5的【30.49~30.51】";
  EXPECT_EQ(run.parts[2], Join({{"msg " + band}, Say(13, band + " "), {"speak " + band + " "}}));
  EXPECT_EQ(run.states[2]["weighed"], false);
  // Numbering starts at 1 here, since the refused press took no pictures: this flow checks its
  // band first, unlike the pickup.
  EXPECT_EQ(Captions(run.parts[3]),
            Join({{"snapshot 1 Log/snapshot/1_1.jpg", "snapshot 2 Log/snapshot/2_2.jpg"},
                  Told("正在上传图片,稍等"),
                  {"msg 上传图片成功", "ticket 复检过磅单", "gate 13"},
                  Told("重车复磅成功且已打印,请拿小票后下磅")}));
  EXPECT_EQ(run.states[3]["caption"], "已完成");

  const auto weights = backoffice_->Weights();
  // The repeat weighing adds a record after the finished one instead of changing it.
  ASSERT_EQ(weights.size(), 2u);
  const ordered_json& r = weights[1];
  EXPECT_EQ(r["arriveType"], "02重车复磅");
  EXPECT_EQ(r["arriveWeighAmount"], "30.505");
  // The truck is still loaded and no tare is weighed in this run, so 12.2 is carried over from the
  // seeded data.
  EXPECT_EQ(r["leaveWeighAmount"], "12.2");
  EXPECT_EQ(r["externalCode"], "T5");
  const auto docs = Documents();
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["ttype"], "12");
  EXPECT_EQ(docs[0]["grossWeight"], "30.5");
  // The document keeps the earlier gross in grossWeight and carries the repeat weight in
  // impurities.
  EXPECT_EQ(docs[0]["impurities"], "30.505");
  EXPECT_EQ(docs[0]["loadName2"], "二号库");
  ASSERT_EQ(run.tickets.size(), 1u);
  const Workbook t = Kept(run.tickets[0]);
  EXPECT_EQ(t.Beside("车牌号:"), kPlate);
  EXPECT_EQ(t.Beside("毛重:"), "30.505吨");
  EXPECT_EQ(t.Beside("皮重:"), "12.2吨");
}

TEST_F(LaneFlowScriptTest, AGradedScrapTruckOnItsDeliveryNote) {
  SeedWithPartners(ordered_json::array(),
                   {{"delivers", {ScrapNote()}},
                    {"supplierConsignors", SupplierConsignors()},
                    {"access", {ScrapGrading()}}},
                   nullptr, {{"arriveType", "0"}},
                   [](ordered_json& seed) { seed["devices"][0]["tMark"] = "1"; });

  // Loaded: the own first weighing, registered on the note.
  LaneRun run = Run(kTakeTruck + OnScale("32500") + "press BtnWeight\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 3u);
  EXPECT_EQ(run.states[2]["weighed"], true);
  ASSERT_EQ(run.tickets.size(), 1u);
  EXPECT_EQ(run.tickets[0]["caption"], "车毛重单");
  auto weights = backoffice_->Weights();
  ASSERT_EQ(weights.size(), 1u);
  // The type is provisional: the same record changes from 12车评铁 to 10车废钢评铁 when the truck leaves.
  EXPECT_EQ(weights[0]["arriveType"], "12车评铁");
  EXPECT_EQ(weights[0]["externalCode"], "SH-1");
  auto gross = it_->Rows("weighs");
  ASSERT_EQ(gross.size(), 1u);
  EXPECT_EQ(gross[0]["arriveWeigh"], "32.5");
  EXPECT_EQ(gross[0]["consignorId"], "C7");
  EXPECT_EQ(gross[0]["goodsName"], "废钢");

  // Graded and received at the hand-held terminal; the empty truck leaves.
  ASSERT_TRUE(it_->Edit("delivers", "D1", {{"flag", "3"}}));
  // Nothing is seeded again, so this run continues from the record and the note the first one
  // left. Picture numbers start from 1 again with the new run.
  run = Run(kTakeTruck + OnScale("12250") + "press BtnWeight\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 3u);
  EXPECT_EQ(run.states[2]["weighed"], true);
  EXPECT_EQ(Captions(run.parts[2]),
            FlowWeighed(1, "废钢评铁单", "车废钢评铁过磅成功且已打印,请拿小票后下磅"));
  weights = backoffice_->Weights();
  // Still one record: leaving completes the first weighing's row, and the same holds for the
  // transfer system's row below.
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_EQ(weights[0]["arriveType"], "10车废钢评铁");
  EXPECT_EQ(weights[0]["leaveWeighAmount"], "12.25");
  gross = it_->Rows("weighs");
  ASSERT_EQ(gross.size(), 1u);
  EXPECT_EQ(gross[0]["leaveWeigh"], "12.25");
  // 32.5 loaded less 12.25 empty.
  EXPECT_EQ(gross[0]["netWeigh"], "20.25");
}

}  // namespace
}  // namespace velmar::test
