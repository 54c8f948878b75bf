/*
 * Tests the weighing rules on their own first, then whole weighing flows on a lane joined to a
 * fake back office (fake_), a fake phase-two system (h2_) and a fake transfer system (it_). A flow
 * test seeds the fakes, starts the lane, puts a weight on the scale and presses a button, in that
 * order. It then reads the driver's message, the request bodies sent, the rows the fakes hold, the
 * tickets and the trail. Failure cases inject a refusal or a lost reply before the press and count
 * writes, so that a repeated press can be seen not to record a weighing twice.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

using Kind = OperatorAnswer::Kind;

// ---- the band arithmetic ------------------------------------------------------------

// A goods-line reply holding these lines.
std::string Reply(ordered_json lines) {
  // SumGoodsLines takes the reply as text, so the lines are wrapped under data.list with code 0
  // and dumped to a string.
  return ordered_json{{"code", 0}, {"data", {{"list", std::move(lines)}}}}.dump();
}
// Weights travel as strings. The unit decides how weight is read, while packing is in kilograms
// whatever the unit: two packings of "500" are deducted as 1000 KG in the table below.
ordered_json Line(const char* weight, const char* unit = "吨", const char* order = "",
                  const char* packing = "", const char* goods = "螺纹钢") {
  return {{"id", "L"},           {"weight", weight},         {"goodsUnit", unit},
          {"outOrderNo", order}, {"richardWeight", packing}, {"goodsName2", goods}};
}

// The net is leave minus arrive minus packing, and both bounds belong to the band. For 20 t of
// goods the default rates give 20 + 20 × 0.0005 = 20.01 and 20 + 20 × 0.0013 = 20.026. The number
// that ends a refusal is (goods − net) / goods: a net of 20.03 gives −0.0015 and 19.52 gives
// 0.024. With no goods it is 0, so nothing is divided by zero.
TEST(PickupBandRules, NetAgainstTheGoodsWithinTheTolerances) {
  // Packing counts once per order number. Two 10 t lines with 500 kg each leave 32.52 − 12 = 20.52
  // t; one order deducts 0.5 and lands inside at 20.02, two orders deduct 1.0 and fall below at
  // 19.52.
  struct Case {
    const char* name;
    ordered_json lines;
    // Both are scale weights in tonnes: leave is the loaded truck, arrive the empty one.
    double leave, arrive;
    const char* refusal;  // "" inside the band
  } cases[] = {
      {"inside", {Line("20")}, 32.02, 12, ""},
      {"on the upper bound", {Line("20")}, 32.026, 12, ""},
      {"on the lower bound", {Line("20")}, 32.01, 12, ""},
      {"below", {Line("20")}, 32.0, 12, "净重20低于出货重量20的【20.01~20.026】 0"},
      {"above", {Line("20")}, 32.03, 12, "净重20.03超过出货重量20的【20.01~20.026】 -0.0015"},
      {"kilograms count as tonnes",
       {Line("20000", "Kg")},
       32.03,
       12,
       "净重20.03超过出货重量20的【20.01~20.026】 -0.0015"},
      {"packing of one order deducted once",
       {Line("10", "吨", "O1", "500"), Line("10", "吨", "O1", "500")},
       32.52,
       12,
       ""},
      {"packing of two orders deducted both",
       {Line("10", "吨", "O1", "500"), Line("10", "吨", "O2", "500")},
       32.52,
       12,
       "净重19.52(已扣1000KG) 低于出货重量20的【20.01~20.026】 0.024"},
      {"section steel has no lower bound", {Line("20", "吨", "", "", "热轧H型钢")}, 25, 12, ""},
      {"section steel keeps its upper bound",
       {Line("20", "吨", "", "", "热轧H型钢")},
       32.03,
       12,
       "净重20.03超过出货重量20的【0~20.026】 -0.0015"},
      {"no lines: any load exceeds", ordered_json::array(), 12.5, 12,
       "净重0.5超过出货重量0的【0~0】 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GoodsLineSums sums = SumGoodsLines(Reply(c.lines), BandRates{});
    // The goods names are passed in because they can change the band: the section steel name sets
    // the lower bound to 0 and leaves the upper one. The last argument is the packing to fall back
    // on, none in this table.
    const PickupBand band = PickupBand::Of(sums, sums.goods.Text(), c.leave, c.arrive, 0);
    // The whole text is compared, so a change in rounding, in the printed bounds or in the spacing
    // fails the case.
    EXPECT_EQ(band.Refusal(), c.refusal);
  }
}

// A setting that is blank or not a number leaves its rate at the default, and spaces around a
// number are ignored. One bad setting does not disturb the other: "x" keeps the lower rate at
// 0.0005 while the upper one becomes 0.01.
TEST(PickupBandRules, SettingsAndTheFirstLinesPacking) {
  const BandRates wide = BandRates::FromSettings(" 0.01 ", "x");
  EXPECT_DOUBLE_EQ(wide.rate, 0.01);
  EXPECT_DOUBLE_EQ(wide.rateMin, 0.0005);
  const BandRates none = BandRates::FromSettings("", "");
  EXPECT_DOUBLE_EQ(none.rate, 0.0013);

  // Lines without order numbers add no packing: the first line's counts.
  const GoodsLineSums sums = SumGoodsLines(Reply({Line("20", "吨", "", "300")}), BandRates{});
  // The fallback packing is in tonnes, unlike the line's "300" in kilograms. The net is 32.32 − 12
  // − 0.3 = 20.02, inside 20.01 to 20.026; without the deduction 20.32 would be refused.
  const PickupBand band = PickupBand::Of(sums, "", 32.32, 12, 0.3);
  EXPECT_DOUBLE_EQ(band.assist, 0.3);
  EXPECT_EQ(band.Refusal(), "");
}

// Add trims the name, compares it without regard to case and returns whether it was new. A blank
// name is refused, and a repeated one keeps its first spelling, so "Bar" stays when "BAR" comes
// later.
TEST(PickupBandRules, ListsKeepEachNameOnceAndQuoteWhatNeedsIt) {
  NameList l;
  EXPECT_TRUE(l.Add("螺纹钢"));
  EXPECT_FALSE(l.Add(" 螺纹钢 "));
  EXPECT_TRUE(l.Add("Bar"));
  EXPECT_FALSE(l.Add("BAR"));
  EXPECT_FALSE(l.Add("  "));
  l.Add("H 型钢");
  l.Add("a,b");
  l.Add("say \"x\"");
  // Text joins with commas in the order of adding. A name holding a space, a comma or a quote is
  // put in quotes and its inner quotes are doubled, so a comma inside a name cannot pass for a
  // separator.
  EXPECT_EQ(l.Text(), "螺纹钢,Bar,\"H 型钢\",\"a,b\",\"say \"\"x\"\"\"");
  EXPECT_EQ(NameList().Text(), "");
}

// Matching ignores spaces around the type. The recorded name is not simply a number plus the type:
// 退货 is recorded as 退料 and 其它 as 其他. A type that is no receipt gives an empty string.
TEST(ReceiptRules, LineTypesRecordTheirFlow) {
  struct Case {
    const char* type;
    const char* flow;
  } cases[] = {{"二期成品收料", "20二期成品收料"},
               {" 二期成品退货 ", "21二期成品退料"},
               {"二期原料退料", "23二期原料退料"},
               {"二期其它收料", "24二期其他收料"},
               {"二期其它退货", "25二期其他退料"},
               {"二期其他发料", "27二期其他发料"},
               {"销售提货", ""}};
  for (const auto& c : cases) EXPECT_EQ(ReceiptFlowOf(c.type), c.flow) << c.type;
}

TEST(RepeatBandRules, GrossOfTheTransferWithTheOffsets) {
  struct Case {
    const char* lo;
    const char* hi;
    double w;
    const char* refusal;
  } cases[] = {
      {"-10", "10", 30.5, ""},
      {"-10", "10", 30.51, ""},
      {"-10", "10", 30.49, ""},
      {"-10", "10", 30.52, "毛重30.52超过 复磅重量30.5的【30.49~30.51】 "},
      {"-10", "10", 30.48, "毛重30.48低于 复磅重量30.5的【30.49~30.51】 "},
      {"", "x", 30.52, "毛重30.52超过 复磅重量30.5的【30.49~30.51】 "},
      {"-50", "0", 30.46, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << "/" << c.hi << " " << c.w);
    // Whichever weighing was the gross one.
    for (auto [a, l] : {std::pair{"30.5", "12.2"}, std::pair{"12.2", "30.5"}}) {
      // The heavier of the two weighings is taken as the gross and the lighter as the tare, so
      // swapping arrival and leaving must change nothing.
      const RepeatBand b = RepeatBand::Of(a, l, c.lo, c.hi);
      EXPECT_DOUBLE_EQ(b.tare, 12.2);
      // The raw refusal ends in a space. The driver's message and the trip's remark in the repeat
      // tests below carry the same text without it.
      EXPECT_EQ(b.Refusal(c.w), c.refusal);
    }
  }
}

// ---- the flows on the lane ----------------------------------------------------------

// A lane with the real weighing and flows, the fake back office and the fake
// phase-two system.
class FlowTest : public RealLaneTest {
 protected:
  static constexpr const char* kArrival = "12";  // the open record's tare

  // The back office with these own records, goods lines and settings
  // (configNo -> its fields); the phase-two system with these receipts; the
  // transfer system, when asked for, with these records.
  void StartLane(ordered_json weights, ordered_json details, ordered_json receipts,
                 const std::vector<std::pair<const char*, ordered_json>>& settings = {},
                 ordered_json transfer = nullptr) {
    // The seed has to be complete before StartRealLane takes it. sameBridges_ and siteMode_ are
    // copied into it during this call, so a test must set them before starting the lane.
    auto seed = SeedWithPartners(std::move(transfer), {{"receiptSales", std::move(receipts)}});
    for (const auto& [no, fields] : settings) AddSetting(seed, no, "", fields);
    seed["weights"] = std::move(weights);
    seed["details"] = std::move(details);
    seed["devices"][0]["commReadByte"] = sameBridges_;
    seed["devices"][0]["tMark"] = siteMode_;
    StartRealLane(std::move(seed));
  }
  // The plate's open first weighing, of this flow.
  static ordered_json OpenRecord(const char* arriveType = "") {
    // StartLane expects a list of records, hence the array around the single weighing.
    return ordered_json::array({OpenWeighing({{"arriveType", arriveType}})});
  }
  std::string FailLogText() { return LogFilesText(tmp_.path() / "Log", "FailLog_"); }

  // A comma-separated list, matched without regard to case: "C03,b02" makes a weighing at B02
  // count as one on this lane's own bridge.
  std::string sameBridges_;  // the device's further bridge numbers
  // Goes into the device's tMark. The scrap tests set "1" for the loaded truck arriving and leave
  // or set "0" for the empty one going out.
  std::string siteMode_ = "0";
};

// The second weighing closes two records: 30000 kg goes to the receipt as tareWeight "30", and the
// own record is closed with the flow name, the receipt's remark as its note and an external code.
// That code is the goods line's order number, or the receipt's serial number when the order number
// is empty.
TEST_F(FlowTest, ReceiptTakesTheTareAndRecordsItsFlow) {
  struct Case {
    const char* name;
    const char* orderNo;
    const char* externalCode;
  } cases[] = {
      {"the line's order number wins", "DD-7", "DD-7"},
      {"the receipt's serial fills in", "", "RS-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tickets and the trail are cleared by hand, so that the single ticket and the gate entry
    // expected below come from this case and not from the one before.
    tickets_.captions.clear();
    trail_.clear();
    StartLane(OpenRecord(),
              {GoodsLine({{"arriveType", "二期其它退货"},
                          {"deliverGuid", "R1"},
                          {"orderNo", c.orderNo},
                          {"richardWeight", "0.1"}})},
              {{{"id", "R1"}, {"serialNumber", "RS-1"}, {"remark", "退回"}, {"goodName", "废铁"}}});
    TruckOnScale("30000");
    lane_->Click("BtnWeight");

    const auto updates = PhaseTwoBodies("updateReceiptSale");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["id"], "R1");
    EXPECT_EQ(updates[0]["tareWeight"], "30");
    EXPECT_EQ(updates[0]["freeItem1"], "a.jpg");
    const auto closes = Bodies("updateBaseWeight");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["arriveType"], "25二期其他退料");
    EXPECT_EQ(closes[0]["externalCode"], c.externalCode);
    EXPECT_EQ(closes[0]["note"], "退回");
    EXPECT_EQ(tickets_.captions.size(), 1u);
    EXPECT_EQ(lane_->Fields().edt_msg, "出场过磅成功且已打印,请拿小票后下磅");
    EXPECT_EQ(lane_->Fields().lbl_inputPlate, "已完成");
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(lane_->LastWeight().arriveType, "25二期其他退料");
    EXPECT_TRUE(Has(trail_, "gate 13"));
  }
}

// The receipt is written before the own record is closed. A missing receipt or a refused tare
// therefore stops the flow with the own record still open, and a failed close leaves a receipt
// that already has its tare.
TEST_F(FlowTest, ReceiptFailuresKeepTheTruckAndWriteOnce) {
  const ordered_json line = GoodsLine({{"arriveType", "二期成品收料"}, {"deliverGuid", "R1"}});
  // No receipt in the phase-two system.
  StartLane(OpenRecord(), {line}, ordered_json::array());
  TruckOnScale("30000");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "找不到2期收料,请稍后重试");
  EXPECT_TRUE(Bodies("updateBaseWeight").empty());
  EXPECT_FALSE(Has(trail_, "gate 13"));

  // The receipt takes the tare, the own record does not close: the next
  // press closes it without writing the tare again.
  trail_.clear();
  StartLane(OpenRecord(), {line}, {{{"id", "R1"}}});
  // The fault hits one request only, so the second press gets through without any change to the
  // fake.
  Fault(*fake_, {{"path", "api/sys/updateBaseWeight"}, {"code", 500}, {"times", 1}});
  TruckOnScale("30000");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "出场过磅失败！请重试");
  EXPECT_FALSE(lane_->Weighed());
  // The receipt has its tare although the weighing failed for the driver. This is the half-done
  // state the next press must recognise.
  EXPECT_EQ(h2_->Rows("receiptSales")[0]["tareWeight"], "30");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "出场过磅成功且已打印,请拿小票后下磅");
  // One write of the tare against two attempts to close: the repeated press resumes at the step
  // that failed instead of starting again.
  EXPECT_EQ(PhaseTwoBodies("updateReceiptSale").size(), 1u);
  EXPECT_EQ(Bodies("updateBaseWeight").size(), 2u);

  // The phase-two system refuses the tare: its reason is told.
  StartLane(OpenRecord(), {line}, {{{"id", "R1"}}});
  Fault(*h2_, {{"path", "api/sys/updateReceiptSale"}, {"code", 500}, {"msg", "单据已关闭"}});
  TruckOnScale("30000");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "单据已关闭");
  EXPECT_TRUE(Bodies("updateBaseWeight").empty());
}

TEST_F(FlowTest, ASecondWeighingWhoseReplyWasLostClosesItsRecordOnce) {
  // The back office closes the record and loses its reply; in the second
  // row the look by the write's serial goes unanswered too. The next press
  // finds the record closed by this weighing: no new record, no second trip.
  struct Case {
    const char* name;
    ordered_json line;
    ordered_json receipts;
    const char* kg;
    const char* done;
  } cases[] = {
      {"receipt",
       GoodsLine({{"arriveType", "二期成品收料"}, {"deliverGuid", "R1"}}),
       {{{"id", "R1"}}},
       "30000",
       "出场过磅成功且已打印,请拿小票后下磅"},
      {"pick-up", LoadLine({{"arriveType", "销售提货"}}), ordered_json::array(), "32020",
       "销售提货过磅成功且已打印,请拿小票后下磅"},
  };
  for (const auto& c : cases) {
    for (const bool lookUnanswered : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (lookUnanswered ? ", look unanswered" : ""));
      trail_.clear();
      tickets_.captions.clear();
      StartLane(OpenRecord(), {c.line}, c.receipts);
      // Has to follow StartLane, which sets up the back office, and come before the press whose
      // reply is to be lost.
      LoseOwnWriteReply(/*arrive=*/false, lookUnanswered);
      TruckOnScale(c.kg);
      lane_->Click("BtnWeight");
      // When the look by serial is answered, the first press settles the matter by itself. When it
      // is not, the lane cannot tell whether the close was stored, so the truck stays unweighed
      // until the second press.
      if (lookUnanswered) {
        EXPECT_FALSE(lane_->Weighed());
        lane_->Click("BtnWeight");
      }
      EXPECT_TRUE(lane_->Weighed());
      EXPECT_EQ(lane_->Fields().edt_msg, c.done);
      // One close request even after two presses, and no request for a new record: the second
      // press finds out by reading, not by writing again.
      EXPECT_EQ(Bodies("updateBaseWeight").size(), 1u);
      EXPECT_TRUE(Bodies("saveBaseWeight").empty());
      const auto weights = fake_->Weights();
      ASSERT_EQ(weights.size(), 1u);
      // "2" marks a closed record; a first weighing is saved with "1".
      EXPECT_EQ(weights[0]["tFlag"], "2");
      EXPECT_EQ(tickets_.captions.size(), 1u);
    }
  }
}

// A loaded pick-up or transfer truck: 20 t of goods, empty at 12 t.
class PickupTest : public FlowTest {
 protected:
  void Load(const char* type, const std::string& kg, std::vector<ordered_json> more = {}) {
    // The braces build a JSON array holding one line, not a copy of that line, so further lines
    // can be appended to it.
    ordered_json lines = {LoadLine({{"arriveType", type}})};
    for (auto& l : more) lines.push_back(l);
    // The phase-two system starts without receipts, so the rows a test finds in receiptSales are
    // trips the flow saved.
    StartLane(OpenRecord(), lines, ordered_json::array());
    TruckOnScale(kg);
  }
};

// A sale and a warehouse transfer share the flow and differ in the trip's ttype and names: the
// transfer carries the receiving warehouse as loadName2, the sale carries the customer as
// supplierName. The net is 32.02 − 12 = 20.02, inside 20.01 to 20.026.
TEST_F(PickupTest, InsideTheBandTheTripGoesToThePhaseTwoSystem) {
  struct Case {
    const char* type;
    const char* flow;
    const char* ttype;
    const char* netWeight;
    bool transfer;
    const char* done;
  } cases[] = {
      {"销售提货", "30销售提货", "1", "20.02", false, "销售提货过磅成功且已打印,请拿小票后下磅"},
      {"仓库调拨", "32仓库调拨", "11", "20.02", true, "仓库调拨过磅成功且已打印,请拿小票后下磅"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    tickets_.captions.clear();
    Load(c.type, "32020");
    lane_->Click("BtnWeight");
    EXPECT_EQ(lane_->Fields().edt_msg, c.done);
    const auto closes = Bodies("updateBaseWeight");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["arriveType"], c.flow);
    // A note appears on the close when a password was used, so a plain weighing must send no such
    // field at all.
    EXPECT_FALSE(closes[0].contains("note"));
    const auto saved = h2_->Rows("receiptSales");
    ASSERT_EQ(saved.size(), 1u);
    const ordered_json& d = saved[0];
    EXPECT_EQ(d["carNo"], kPlate);
    EXPECT_EQ(d["grossWeight"], "32.02");
    EXPECT_EQ(d["tareWeight"], kArrival);
    EXPECT_EQ(d["netWeight"], c.netWeight);
    EXPECT_EQ(d["ttype"], c.ttype);
    EXPECT_EQ(d["originalVoucher"], "JC9");
    EXPECT_EQ(d["loadometerNumber1"], "JC9");
    EXPECT_FALSE(d["loadometerNumber2"].get<std::string>().empty());
    // totalWeigh is the weight of the goods lines, while netWeight above is what the scale found.
    // The two differ by what the band allows.
    EXPECT_EQ(d["totalWeigh"], "20");
    EXPECT_EQ(d["goodName"], "螺纹钢");
    EXPECT_EQ(d["loadName1"], "一号库");
    EXPECT_EQ(d.contains("loadName2"), c.transfer);
    EXPECT_EQ(d.contains("supplierName"), !c.transfer);
    if (!c.transfer) {
      EXPECT_EQ(d["supplierName"], "客户甲");
    }
    EXPECT_FALSE(d.contains("freeItem0"));
    // Follows the number of goods lines sent with the trip: "1" for this load, "2" in the test
    // with two lines.
    EXPECT_EQ(d["numberCases"], "1");
    ASSERT_EQ(d["receiptSaleInfoList"].size(), 1u);
    EXPECT_EQ(d["receiptSaleInfoList"][0]["weight"], "20");
    EXPECT_EQ(tickets_.captions.size(), 1u);
    EXPECT_TRUE(lane_->Weighed());
  }
}

// 32030 kg gives a net of 20.03, above 20.026, and 32000 kg gives 20, below 20.01. The plain
// button must refuse both before it writes to either system; the password button then weighs the
// same truck without a new start.
TEST_F(PickupTest, OutsideTheBandOnlyThePasswordWeighs) {
  struct Case {
    const char* kg;
    const char* text;
  } cases[] = {
      {"32030", "净重20.03超过出货重量20的【20.01~20.026】 -0.0015"},
      {"32000", "净重20低于出货重量20的【20.01~20.026】 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kg);
    Load("销售提货", c.kg);
    lane_->Click("BtnWeight");
    EXPECT_EQ(lane_->Fields().edt_msg, c.text);
    EXPECT_TRUE(Bodies("updateBaseWeight").empty());
    EXPECT_TRUE(h2_->Rows("receiptSales").empty());
    EXPECT_FALSE(lane_->Weighed());

    // The answer is queued before the click because the password is asked for while the click is
    // being handled.
    operator_.Queue({Kind::kPassword, kOperator});
    lane_->Click("BtnWeightPassword");
    EXPECT_EQ(lane_->Fields().edt_msg, "销售提货过磅成功且已打印,请拿小票后下磅");
    const auto closes = Bodies("updateBaseWeight");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["note"], "密码");
    const auto saved = h2_->Rows("receiptSales");
    ASSERT_EQ(saved.size(), 1u);
    // The trip's remark keeps the refusal that was overridden, so the phase-two system shows how
    // far outside the band the load was.
    EXPECT_EQ(saved[0]["remark"], std::string("密码补打,") + c.text);
    EXPECT_EQ(lane_->LastWeight().extraRemark, std::string("密码补打,") + c.text);
  }
}

// The second line is in kilograms, so the goods are 20 + 0.5 = 20.5 t and the band runs from about
// 20.510 to 20.527. The net is 32.54 − 12 − 0.02 packing = 20.52, inside. Without the packing
// deduction 20.54 would be refused.
TEST_F(PickupTest, ShipLinesAndSeveralOrders) {
  Load("仓库调拨", "32540",
       {GoodsLine({{"id", "L2"},
                   {"weight", "500"},
                   {"goodsUnit", "kg"},
                   {"goodsName2", "盘螺"},
                   {"outOrderNo", "O2"},
                   {"richardWeight", "20"},
                   {"outWarehouseName", "一号库"},
                   {"inWarehouseName", "三号库"}})});
  lane_->Click("BtnWeight");
  ASSERT_EQ(h2_->Rows("receiptSales").size(), 1u);
  const ordered_json d = h2_->Rows("receiptSales")[0];
  EXPECT_EQ(d["totalWeigh"], "20.5");
  EXPECT_EQ(d["assistWeight"], "0.02");
  EXPECT_EQ(d["goodName"], "螺纹钢,盘螺");
  // Both lines leave from the same warehouse, which is therefore named once. The receiving
  // warehouses differ and are joined in line order.
  EXPECT_EQ(d["loadName1"], "一号库");
  EXPECT_EQ(d["loadName2"], "二号库,三号库");
  EXPECT_EQ(d["numberCases"], "2");
  // A line's weight is converted to tonnes in the trip too, 500 kg becoming "0.5".
  EXPECT_EQ(d["receiptSaleInfoList"][1]["weight"], "0.5");
  EXPECT_EQ(lane_->LastWeight().inWarehouseList, "二号库,三号库");
}

// The trip goes out after the own record is closed, so its refusal no longer stops the weighing.
// The failure log is then what keeps the trip's data.
TEST_F(PickupTest, RefusedTripIsKeptInTheFailureLog) {
  Load("销售提货", "32020");
  Fault(*h2_, {{"path", "api/sys/saveReceiptSale"}, {"code", 500}, {"msg", "系统维护"}});
  lane_->Click("BtnWeight");
  // The own record is closed and the driver leaves with the ticket.
  EXPECT_EQ(lane_->Fields().edt_msg, "销售提货过磅成功且已打印,请拿小票后下磅");
  EXPECT_TRUE(lane_->Weighed());
  const std::string log = FailLogText();
  EXPECT_NE(log.find("销售提货上传2期单据失败"), std::string::npos) << log;
  // The log has to hold the body of the refused request and not just the reason, since the trip
  // can be entered again only from its fields.
  EXPECT_NE(log.find("\"originalVoucher\":\"JC9\""), std::string::npos) << log;
  // A second press only repeats the goodbye: nothing is written again.
  lane_->Click("BtnWeight");
  EXPECT_EQ(Bodies("updateBaseWeight").size(), 1u);
  EXPECT_EQ(PhaseTwoBodies("saveReceiptSale").size(), 1u);
}

// The repeat weighing of a transfer truck weighed at bridge B02 today.
class RepeatTest : public FlowTest {
 protected:
  // The mode is "0" for no checks, "1" for checks that refuse and "2" for checks a password can
  // override. The other two values are the band's offsets in kilograms. Run presses the button
  // itself, so operator answers and hooks must be set before it is called.
  void Run(const char* mode, ordered_json weights, const std::string& kg) {
    StartLane(weights, {TransferLine()}, ordered_json::array(),
              {{"enableCarRepeat",
                {{"configName", mode}, {"configValue2", "-10"}, {"configValue3", "10"}}}});
    TruckOnScale(kg);
    // A failed ASSERT leaves this helper only, not the test that called it; the caller's own
    // expectations still run.
    ASSERT_TRUE(lane_->Visible("BtnRepeat"));
    lane_->Click("BtnRepeat");
  }
  // The back office also holds the seeded transfer, so the records are picked by flow name instead
  // of counting them all.
  std::vector<ordered_json> Repeats() {
    std::vector<ordered_json> out;
    for (auto& w : fake_->Weights())
      if (w["arriveType"] == "02重车复磅") out.push_back(w);
    return out;
  }
};

// 30.505 lies inside 30.49 to 30.51. The repeat is saved already closed, with the new reading as
// its arrival, the transfer's tare of 12.2 as its leaving weight and the transfer's code T5 as the
// link.
TEST_F(RepeatTest, ATransferFromAnotherBridgeIsWeighedAgain) {
  Run("1", {FinishedTransfer()}, "30505");
  const auto repeats = Repeats();
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0]["tFlag"], "2");
  EXPECT_EQ(repeats[0]["arriveWeighAmount"], "30.505");
  EXPECT_EQ(repeats[0]["leaveWeighAmount"], "12.2");
  EXPECT_EQ(repeats[0]["externalCode"], "T5");
  EXPECT_EQ(repeats[0]["loadometerNo1"], "A01");
  const auto saved = h2_->Rows("receiptSales");
  ASSERT_EQ(saved.size(), 1u);
  const ordered_json& d = saved[0];
  EXPECT_EQ(d["ttype"], "12");
  // The trip keeps the gross of the first weighing, and its net is 30.5 − 12.2 = 18.3. The new
  // reading of 30.505 is sent in the impurities field instead.
  EXPECT_EQ(d["grossWeight"], "30.5");
  EXPECT_EQ(d["tareWeight"], "12.2");
  EXPECT_EQ(d["netWeight"], "18.3");
  EXPECT_EQ(d["impurities"], "30.505");
  EXPECT_EQ(d["assistWeight"], "0.1");
  EXPECT_EQ(d["totalWeigh"], "18");
  EXPECT_EQ(d["goodName"], "螺纹钢");
  EXPECT_EQ(d["loadName2"], "二号库");
  // The trip points at the repeat's own record, not at the transfer's.
  EXPECT_EQ(d["originalVoucher"], repeats[0]["arriveNo"]);
  EXPECT_EQ(d["numberCases"], "0");
  EXPECT_EQ(lane_->Fields().edt_msg, "重车复磅成功且已打印,请拿小票后下磅");
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "已完成");
  EXPECT_TRUE(Has(trail_, "gate 13"));
  EXPECT_EQ(tickets_.captions.size(), 1u);

  // Done: the button does nothing more.
  lane_->Click("BtnRepeat");
  EXPECT_EQ(Repeats().size(), 1u);
}

TEST_F(RepeatTest, RefusalsWriteNothing) {
  // An earlier repeat is recognised by the transfer's code in its externalCode. Its 30.5049 t is
  // shown to the driver rounded to 30.505.
  const ordered_json earlier = FinishedTransfer({{"id", "R1"},
                                                 {"arriveType", "02重车复磅"},
                                                 {"externalCode", "T5"},
                                                 {"arriveWeighAmount", "30.5049"},
                                                 {"loadometerName2", "三号磅"}});
  const ordered_json old = FinishedTransfer({{"leaveWeighTime", "2000-01-01 08:00:00"}});
  struct Case {
    const char* name;
    ordered_json weights;
    std::string kg;
    std::string text;
    // Empty by default and assigned for every row, so the bridge list of one case does not reach
    // the next.
    std::string sameBridges = "";
  } cases[] = {
      {"same bridge",
       {FinishedTransfer({{"loadometerNo2", "A01"}})},
       "30500",
       "闽A12345在26-12-15 17 二号磅过磅的毛重30.5 (同地磅 不能复磅)"},
      {"a bridge of this device's list",
       {FinishedTransfer()},
       "30500",
       "闽A12345在26-12-15 17 二号磅过磅的毛重30.5 (同地磅 不能复磅)",
       "C03,b02"},
      {"repeated before",
       {FinishedTransfer(), earlier},
       "30500",
       "闽A12345在26-12-15 17 三号磅已重车复磅的毛重30.505"},
      {"no transfer in the last day", {old}, "30500", "闽A12345查询不到仓库调拨的单据(24小时内)"},
      {"above the band",
       {FinishedTransfer()},
       "30520",
       "毛重30.52超过 复磅重量30.5的【30.49~30.51】"},
      {"open record", OpenRecord(), "30500", "该车牌存在未离场的,无法重复入场【重车复磅】！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trail_.clear();
    sameBridges_ = c.sameBridges;
    Run("1", c.weights, c.kg);
    EXPECT_EQ(lane_->Fields().edt_msg, c.text);
    // The row with two records was seeded with one repeat, so finding one there means that nothing
    // was added.
    EXPECT_EQ(Repeats().size(), c.weights.size() == 2 ? 1u : 0u);
    EXPECT_TRUE(h2_->Rows("receiptSales").empty());
    EXPECT_FALSE(Has(trail_, "gate 13"));
    // The button stays after a refusal, so the driver can try again.
    EXPECT_TRUE(lane_->Visible("BtnRepeat"));
  }
}

// 30.48 lies under the lower bound of 30.49. Mode "2" asks for the password within the same press,
// and the repeat's note and the trip's remark record that it was used.
TEST_F(RepeatTest, OutsideTheBandThePasswordUnlocksWhenSetSo) {
  operator_.Queue({Kind::kPassword, kOperator});
  Run("2", {FinishedTransfer()}, "30480");
  const auto repeats = Repeats();
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0]["note"], "密码");
  const auto saved = h2_->Rows("receiptSales");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["remark"], "密码补打,毛重30.48低于 复磅重量30.5的【30.49~30.51】");

  // A wrong password writes nothing.
  operator_.Queue({Kind::kCancel, ""});
  Run("2", {FinishedTransfer()}, "30480");
  EXPECT_TRUE(Repeats().empty());

  // Nor does a right one once the truck has left while the pad was open.
  operator_.Queue({Kind::kPassword, kOperator});
  // The hook runs while the password pad is open and ends the weighing under it. The flow must
  // look at the lane again after the pad closes; going on with what it knew before would record a
  // truck that is gone.
  operator_.whileOpen = [this] { lane_->FinishWeight(); };
  Run("2", {FinishedTransfer()}, "30480");
  EXPECT_TRUE(Repeats().empty());
  EXPECT_TRUE(h2_->Rows("receiptSales").empty());
  EXPECT_FALSE(lane_->Weighed());
}

// With checks off, a truck without a transfer on record can still be weighed. There is then no
// tare, no code and no first gross to copy, so they go out as "0", an empty string and "0".
TEST_F(RepeatTest, WithoutChecksTheRepeatStandsAlone) {
  Run("0", ordered_json::array(), "30480");
  const auto repeats = Repeats();
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0]["leaveWeighAmount"], "0");
  EXPECT_EQ(repeats[0]["externalCode"], "");
  ASSERT_EQ(h2_->Rows("receiptSales").size(), 1u);
  EXPECT_EQ(h2_->Rows("receiptSales")[0]["grossWeight"], "0");
}

// Scrap delivered on note SH-1 (id D1) by a truck: 32.5 t loaded.
class ScrapTest : public FlowTest {
 protected:
  // The last argument is the content of the transfer system: delivery notes, gross weighings,
  // gradings and consignors. The phase-two system gets no receipts.
  void StartScrap(ordered_json weights, ordered_json details, ordered_json partner) {
    StartLane(std::move(weights), std::move(details), ordered_json::array(),
              {{"arriveType", {{"configName", "0"}}}}, std::move(partner));
  }
  // The loaded truck's open weighing on the note.
  static ordered_json Loaded() {
    // The externalCode is the note's number and ties the open weighing to the note; the goods line
    // below refers to the same note both by id, D1, and by number, SH-1.
    return ordered_json::array({OpenWeighing(
        {{"arriveWeighAmount", "32.5"}, {"arriveType", "12车评铁"}, {"externalCode", "SH-1"}})});
  }
  // A carType of "1" stands for scrap of a ship, which the leaving flow refuses.
  static ordered_json ScrapLine(const char* type, const char* carType = "0") {
    return GoodsLine(
        {{"arriveType", type}, {"carType", carType}, {"deliverGuid", "D1"}, {"orderNo", "SH-1"}});
  }
};

// Three writes make up the arrival: the own record is saved open, the gross is registered on the
// note at the transfer system, and the note's number is then put on the own record. Without a
// consignor on the note the supplier's is looked up, C7 here, and missing goods become id "1".
TEST_F(ScrapTest, LoadedTruckOnItsNoteRegistersTheGrossWeighing) {
  struct Case {
    const char* name;
    ordered_json note;
    const char* consignorId;
    const char* goodsId;
    const char* goodsName;
  } cases[] = {
      {"consignor from the supplier, goods default to scrap", ScrapNote(), "C7", "1", "废钢"},
      {"consignor and goods of the note",
       ScrapNote({{"consignorId", "C2"},
                  {"consignorName", "甲"},
                  {"goodsId", "G5"},
                  {"goodsName", "不锈钢"}}),
       "C2", "G5", "不锈钢"},
  };
  // Set once before the loop, since StartScrap copies it into every seed.
  siteMode_ = "1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tickets_.captions.clear();
    trail_.clear();
    StartScrap(ordered_json::array(), ordered_json::array(),
               {{"delivers", {c.note}}, {"supplierConsignors", SupplierConsignors()}});
    TruckOnScale("32500");
    lane_->Click("BtnWeight");

    const auto saved = Bodies("saveBaseWeight");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["arriveType"], "12车评铁");
    EXPECT_EQ(saved[0]["tFlag"], "1");
    const auto gross = it_->Rows("weighs");
    ASSERT_EQ(gross.size(), 1u);
    EXPECT_EQ(gross[0]["deliverId"], "D1");
    EXPECT_EQ(gross[0]["consignorId"], c.consignorId);
    EXPECT_EQ(gross[0]["goodsId"], c.goodsId);
    EXPECT_EQ(gross[0]["goodsName"], c.goodsName);
    EXPECT_EQ(gross[0]["goodsName2"], "重废");
    EXPECT_EQ(gross[0]["arriveWeigh"], "32.5");
    const auto linked = Bodies("updateExternalCode");
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0]["externalCode"], "SH-1");
    EXPECT_EQ(tickets_.captions.size(), 1u);
    EXPECT_EQ(lane_->Fields().edt_msg, "车毛重成功且已打印,请拿小票后下磅");
    EXPECT_EQ(lane_->LastWeight().externalCode, "SH-1");
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_TRUE(Has(trail_, "gate 13"));
  }
}

// A missing consignor is found before the first write, so the truck is refused outright. A refusal
// by the transfer system comes after the own record is saved, so the driver still gets the success
// text and a ticket.
TEST_F(ScrapTest, ArrivalRefusalsAndAFailedRegistration) {
  siteMode_ = "1";
  // No consignor for the supplier: nothing is written anywhere.
  StartScrap(ordered_json::array(), ordered_json::array(), {{"delivers", {ScrapNote()}}});
  TruckOnScale("32500");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "车评铁没有货主排班[供方]");
  EXPECT_TRUE(Bodies("saveBaseWeight").empty());
  EXPECT_TRUE(it_->Rows("weighs").empty());
  EXPECT_FALSE(Has(trail_, "gate 13"));

  // The transfer system refuses the gross weighing: the own weighing stands
  // unlinked, and the second weighing registers it later.
  trail_.clear();
  StartScrap(ordered_json::array(), ordered_json::array(),
             {{"delivers", {ScrapNote({{"consignorId", "C2"}})}}});
  Fault(*it_, {{"path", "api/weigh/arrive_weigh"}, {"code", 1}, {"msg", "繁忙"}});
  TruckOnScale("32500");
  lane_->Click("BtnWeight");
  EXPECT_EQ(Bodies("saveBaseWeight").size(), 1u);
  EXPECT_TRUE(Bodies("updateExternalCode").empty());
  EXPECT_EQ(lane_->Fields().edt_msg, "车毛重成功且已打印,请拿小票后下磅");
  EXPECT_TRUE(lane_->Weighed());
}

// The tare goes to the transfer system and the own record is closed with the same 12.25 t. The net
// on the note is 32.5 − 12.25 = 20.25. Spaces around the goods type must not keep it from finding
// its flow.
TEST_F(ScrapTest, EmptyTruckClosesTheNoteWithItsTicket) {
  struct Case {
    const char* type;
    const char* flow;
    const char* message;
  } cases[] = {
      {"评铁", "10车废钢评铁", "车废钢评铁过磅成功且已打印,请拿小票后下磅"},
      {" 不锈钢 ", "11车废不锈钢", "车废不锈钢过磅成功且已打印,请拿小票后下磅"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    tickets_.captions.clear();
    trail_.clear();
    StartScrap(Loaded(), {ScrapLine(c.type)},
               {{"weighs", {ScrapGross()}}, {"access", {ScrapGrading()}}});
    TruckOnScale("12250");
    lane_->Click("BtnWeight");

    const auto leaves = ItBodies("api/weigh/leave_weigh");
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0]["deliverId"], "D1");
    EXPECT_EQ(leaves[0]["weigh"], "12.25");
    EXPECT_EQ(it_->Rows("weighs")[0]["netWeigh"], "20.25");
    const auto closes = Bodies("updateBaseWeight");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["arriveType"], c.flow);
    EXPECT_EQ(closes[0]["externalCode"], "SH-1");
    // The request spells this field with a small w, while the stored record has leaveWeighAmount.
    // A lookup by the other spelling would not find it.
    EXPECT_EQ(closes[0]["leaveweighAmount"], "12.25");
    EXPECT_EQ(tickets_.captions.size(), 1u);
    EXPECT_EQ(lane_->Fields().edt_msg, c.message);
    EXPECT_EQ(lane_->LastWeight().arriveType, c.flow);
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_TRUE(Has(trail_, "gate 13"));
  }
}

// A truck may leave once the transfer system holds its gross weighing and, for 评铁, a grading. Both
// are checked before the tare is sent, so a refusal leaves both systems as they were.
TEST_F(ScrapTest, LeavingRefusalsWriteNothing) {
  const std::string noFlow = "还没有对应的处理流程,请联系现场人员";
  struct Case {
    const char* name;
    ordered_json line;
    ordered_json partner;
    std::string message;
  } cases[] = {
      {"no gross weighing from the terminal",
       ScrapLine("评铁"),
       {{"access", {ScrapGrading()}}},
       "PDA未写毛重,无法称皮重"},
      {"not graded yet", ScrapLine("评铁"), {{"weighs", {ScrapGross()}}}, "PDA未评铁,无法称皮重"},
      {"scrap the terminal completes",
       ScrapLine("车评铁"),
       {{"weighs", {ScrapGross()}}, {"access", {ScrapGrading()}}},
       "车评铁" + noFlow},
      {"scrap of a ship",
       ScrapLine("评铁", "1"),
       {{"weighs", {ScrapGross()}}, {"access", {ScrapGrading()}}},
       "评铁" + noFlow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trail_.clear();
    StartScrap(Loaded(), {c.line}, c.partner);
    TruckOnScale("12250");
    lane_->Click("BtnWeight");
    EXPECT_EQ(lane_->Fields().edt_msg, c.message);
    EXPECT_TRUE(ItBodies("api/weigh/leave_weigh").empty());
    EXPECT_TRUE(Bodies("updateBaseWeight").empty());
    EXPECT_FALSE(lane_->Weighed());
    EXPECT_FALSE(Has(trail_, "gate 13"));
  }
}

// Whatever throws inside either graded-scrap weighing is kept in that flow's
// own debug log, beside the transfer system's calls.
TEST_F(ScrapTest, ExceptionsAreLoggedUnderTheScrapFlowsCategory) {
  struct Case {
    const char* name;
    // Kept as a function so that the site mode and the seed are set when the case runs; done while
    // the table is built, the second row would overwrite the first.
    std::function<void()> start;
    const char* kg;
  } cases[] = {
      {"loaded",
       [this] {
         siteMode_ = "1";
         StartScrap(ordered_json::array(), ordered_json::array(),
                    {{"delivers", {ScrapNote({{"consignorId", "C2"}})}}});
       },
       "32500"},
      {"empty",
       [this] {
         siteMode_ = "0";
         StartScrap(Loaded(), {ScrapLine("评铁")},
                    {{"weighs", {ScrapGross()}}, {"access", {ScrapGrading()}}});
       },
       "12250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.start();
    log_->SetDebugLogEnabled(true);
    // The exception is raised where the ticket is printed, which both weighings reach. It is
    // switched off again after the press, so that it does not spread into later steps.
    tickets_.throws = true;
    TruckOnScale(c.kg);
    lane_->Click("BtnWeight");
    tickets_.throws = false;
    std::map<std::string, std::string> logged;  // category -> text
    for (const auto& e : std::filesystem::recursive_directory_iterator(log_->DebugLogDir())) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      // The category is the file name up to its last underscore. Searching from the end matters
      // because the categories contain underscores themselves. Several files of one category are
      // joined.
      logged[name.substr(0, name.rfind('_'))] += text.str();
    }
    // Indexing the map with a category that wrote no file yields an empty text, so a missing log
    // fails this check and passes the next one.
    EXPECT_NE(logged["ITWhWeigh_CarPt"].find("printer stand-in threw"), std::string::npos);
    EXPECT_EQ(logged["velmarScalora_flow"].find("printer stand-in threw"), std::string::npos);
  }
}

// The truck's gross and tare on the note go to the transfer system only once
// the truck's journal holds them: with the journal unwritable nothing goes
// out and the driver hears the weighing failed; a reply lost is looked up at
// the next press, never written a second time.
TEST_F(ScrapTest, TransferSystemWritesAreJournaledFirst) {
  struct Case {
    const char* name;
    const char* path;
    bool arrive;
  } cases[] = {
      {"gross", "api/weigh/arrive_weigh", true},
      {"tare", "api/weigh/leave_weigh", false},
  };
  // Builds a fresh lane with the truck on the scale, and runs twice per case: once for the journal
  // that cannot be written and once for the lost reply. The leaving truck carries stainless steel,
  // which needs no grading, so none is seeded.
  const auto start = [this](bool arrive) {
    siteMode_ = arrive ? "1" : "0";
    if (arrive)
      StartScrap(ordered_json::array(), ordered_json::array(),
                 {{"delivers", {ScrapNote({{"consignorId", "C2"}})}}});
    else
      StartScrap(Loaded(), {ScrapLine("不锈钢")}, {{"weighs", {ScrapGross()}}});
    TruckOnScale(arrive ? "32500" : "12250");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.arrive);
    // A directory under the name of the journal's temporary file makes writing that file fail,
    // without touching permissions.
    const auto journal = tmp_.path() / "bin" / (std::string(LaneCore::kTruckFile) + ".tmp");
    if (c.arrive) {
      // The own record is written first: the journal fails once it holds
      // that write done, so the gross is the first write it cannot keep.
      lane_->WatchJournal([&journal](const std::string& text) {
        const ordered_json kept = ordered_json::parse(text);
        for (const auto& step : kept["steps"])
          if (step["kind"] == "flow.save" && step["state"] == "done")
            std::filesystem::create_directories(journal);
      });
    } else {
      // The tare is the first write of the leaving flow, so the journal can be blocked before the
      // press.
      std::filesystem::create_directories(journal);
    }
    trail_.clear();
    lane_->Click("BtnWeight");
    // The callback holds a reference to the path declared in this loop body, so it must be taken
    // off before that path goes out of scope.
    lane_->WatchJournal(nullptr);
    EXPECT_TRUE(ItBodies(c.path).empty());
    EXPECT_TRUE(Has(trail_, "say 13 " + std::string(LaneCore::kJournalFailedText)));
    // The own weighing stands with its ticket; the gross is not sent.
    EXPECT_EQ(Bodies("saveBaseWeight").size(), c.arrive ? 1u : 0u);
    // On arrival the own record was saved before the journal failed, so the truck counts as
    // weighed. On leaving nothing was written, and the truck must be weighed again.
    EXPECT_EQ(lane_->Weighed(), c.arrive);
    if (!c.arrive) {
      EXPECT_EQ(lane_->Fields().edt_msg, LaneCore::kJournalFailedText);
    }
    // With the directory gone the journal can be written again, which the second half of the case
    // relies on.
    std::filesystem::remove_all(journal);

    start(c.arrive);
    // The transfer system carries out the request and drops its reply, so the row exists although
    // the lane never heard so. Sending it again would be the mistake.
    Fault(*it_, {{"path", c.path}, {"served", true}, {"drop", true}, {"times", 1}});
    lane_->Click("BtnWeight");
    Weigh(c.arrive ? "32500" : "12250");
    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    // A single request over two presses shows that the second one looked the weighing up instead
    // of repeating it.
    EXPECT_EQ(ItBodies(c.path).size(), 1u);
    ASSERT_EQ(it_->Rows("weighs").size(), 1u);
    EXPECT_EQ(it_->Rows("weighs")[0][c.arrive ? "arriveWeigh" : "leaveWeigh"],
              c.arrive ? "32.5" : "12.25");
  }
}

TEST_F(ScrapTest, TheTransferSystemsTareStandsAndIsWrittenOnce) {
  // The tare was recorded there already: the own record takes it, whatever
  // the scale shows now.
  StartScrap(Loaded(), {ScrapLine("不锈钢")},
             {{"weighs", {ScrapGross({{"leaveWeigh", "14.36"}})}}});
  TruckOnScale("12250");
  lane_->Click("BtnWeight");
  EXPECT_TRUE(ItBodies("api/weigh/leave_weigh").empty());
  ASSERT_EQ(Bodies("updateBaseWeight").size(), 1u);
  // The scale shows 12.25 t, yet the own record closes with 14.36, so the two systems agree on the
  // tare.
  EXPECT_EQ(Bodies("updateBaseWeight")[0]["leaveweighAmount"], "14.36");

  // The tare goes there, the own record fails: the next press closes the
  // own record with that tare and writes nothing there again.
  StartScrap(Loaded(), {ScrapLine("评铁")},
             {{"weighs", {ScrapGross()}}, {"access", {ScrapGrading()}}});
  Fault(*fake_, {{"path", "api/sys/updateBaseWeight"}, {"code", 500}, {"times", 1}});
  TruckOnScale("12250");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "车废钢评铁过磅失败！请重试");
  EXPECT_FALSE(lane_->Weighed());
  // The scale now reads 12.3 t, a different value on purpose: it tells a tare that was kept from
  // one that was read again.
  Weigh("12300");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "车废钢评铁过磅成功且已打印,请拿小票后下磅");
  EXPECT_EQ(ItBodies("api/weigh/leave_weigh").size(), 1u);
  const auto closes = Bodies("updateBaseWeight");
  ASSERT_EQ(closes.size(), 2u);
  // The second close carries the 12.25 t already sent to the transfer system, not the new reading,
  // so both records end with the same tare.
  EXPECT_EQ(closes[1]["leaveweighAmount"], "12.25");
}

}  // namespace
}  // namespace velmar::test
