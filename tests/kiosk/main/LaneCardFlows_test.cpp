// Card trucks of phase one on the lane: the real weighing and flows against
// the fake back office and the fake transfer system, the card read back from
// the transfer system on every swipe as the card forms do.
#include <gtest/gtest.h>

#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"
#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

class CardFlowTest : public RealLaneTest {
 protected:
  // The transfer system with these records, the back office with these own
  // records, the phase-two system with these records; closeIssueCards: an
  // issue trip closes its card's binding.
  void StartCard(ordered_json partner, ordered_json weights = ordered_json::array(),
                 ordered_json phaseTwo = ordered_json::object(),
                 const char* closeIssueCards = "1") {
    auto seed = SeedWithPartners(std::move(partner), std::move(phaseTwo));
    AddSetting(seed, "harlo2_nfcFlag", closeIssueCards);
    seed["weights"] = std::move(weights);
    StartRealLane(std::move(seed));
  }
  // A new truck drives on: the lane starts over, its tickets counted anew.
  void TruckOnScale(const std::string& kg) {
    RealLaneTest::TruckOnScale(kg);
    tickets_.captions.clear();
  }
  // The card swiped now, its binding read as the card form reads it.
  bool Swipe(const std::string& nfcId) {
    TITNFCMaterial card;
    card.NFCId = nfcId;
    EXPECT_TRUE(ITNFCMaterialGetByCard(*internal_, &card)) << nfcId;
    return WeighCard(card);
  }
  // A phase-two card swiped now: its binding in the phase-two system, as the
  // card forms hand it over.
  bool SwipePhaseTwo(const std::string& nfcSequence) {
    TITNFCMaterial card = PhaseTwoCard(nfcSequence);
    return WeighCard(card);
  }
  // The phase-two card weighed in at 35.2 t: one trip in the phase-two
  // system's rows with that gross, the own gross-only record of this flow
  // linked to it, the message shown, the gate open, the card still bound.
  void PhaseTwoGross(const char* card, const char* rows, const char* grossField, const char* flow,
                     const char* message, ordered_json& trip) {
    TruckOnScale("35200");
    EXPECT_TRUE(SwipePhaseTwo(card));
    const auto trips = h2_->Rows(rows);
    ASSERT_EQ(trips.size(), 1u);
    trip = trips[0];
    EXPECT_EQ(trip["idCard"], h2_->Rows("materials")[0]["serialNumber"]);
    EXPECT_EQ(trip["carNo"], kPlate);
    EXPECT_EQ(trip[grossField], "35.2");
    EXPECT_EQ(trip["flag"], "1");
    const auto saved = Bodies("saveBaseWeight");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["arriveType"], flow);
    EXPECT_EQ(saved[0]["tFlag"], "1");
    ASSERT_EQ(Bodies("updateExternalCode").size(), 1u);
    EXPECT_EQ(Bodies("updateExternalCode")[0]["externalCode"], trip["id"]);
    EXPECT_EQ(Msg(), message);
    EXPECT_TRUE(Has(trail_, "gate 13"));
    EXPECT_EQ(h2_->Rows("materials")[0]["flag"], "0");
  }
  // The same truck back empty at 12.2 t: the tare on the trip, the own
  // record closed with it, the tare kept as the plate's shift tare, the
  // card's binding closed.
  void PhaseTwoTare(const char* card, const char* rows, const char* tareField, ordered_json& trip) {
    TruckOnScale("12200");
    EXPECT_TRUE(SwipePhaseTwo(card));
    trip = h2_->Rows(rows).at(0);
    EXPECT_EQ(trip[tareField], "12.2");
    const auto closes = Bodies("updateBaseWeight");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0]["externalCode"], trip["id"]);
    EXPECT_EQ(closes[0]["leaveweighAmount"], "12.2");
    ASSERT_EQ(it_->Rows("classWeighs").size(), 1u);
    EXPECT_EQ(it_->Rows("classWeighs")[0]["tareWeigh"], "12.2");
    EXPECT_EQ(h2_->Rows("materials")[0]["flag"], "1");
  }
  // The tare is written there, the own record fails: the next press, the
  // scale showing another weight, keeps the phase-two tare and writes it once.
  void TareKeptAfterAFailedOwnRecord(const char* card, const std::string& failed) {
    Fault(*fake_, {{"path", "api/sys/updateBaseWeight"}, {"code", 500}, {"times", 1}});
    TruckOnScale("12200");
    EXPECT_TRUE(SwipePhaseTwo(card));
    EXPECT_EQ(Msg(), failed);
    Weigh("12400");
    EXPECT_TRUE(SwipePhaseTwo(card));
    const auto closes = Bodies("updateBaseWeight");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[1]["leaveweighAmount"], "12.2");
    EXPECT_EQ(it_->Rows("classWeighs").size(), 1u);
  }
  const std::string& Msg() const { return lane_->Fields().edt_msg; }
  // A second weighing that went through is said to the driver; the panel
  // keeps the caption "已完成".
  bool SaidOnly(const std::string& text) const {
    return Msg().empty() && Has(trail_, "say 13 " + text);
  }
  std::string Binding(const char* id) {
    for (auto& m : it_->Rows("materials"))
      if (m["id"] == id) return m["flag"];
    return "?";
  }
};

// ---- inside transfers ------------------------------------------------------------------

TEST_F(CardFlowTest, TransferTripGrossThenReceivedThenTare) {
  StartCard({{"materials", {TransferCard()}}});
  TruckOnScale("30250");
  EXPECT_TRUE(Swipe("0A1B2C3D"));

  const auto saved = Bodies("saveBaseWeight");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["arriveType"], "01内转称重");
  EXPECT_EQ(saved[0]["tFlag"], "1");
  EXPECT_EQ(saved[0]["nfcId"], "0A1B2C3D");
  EXPECT_EQ(saved[0]["nfcUuid"], "U-1");
  const auto inside = it_->Rows("inside");
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0]["idCard"], "U-1");
  EXPECT_EQ(inside[0]["carNo"], kPlate);
  EXPECT_EQ(inside[0]["InGrossWeigh"], "30.25");
  EXPECT_EQ(inside[0]["goodsName"], "铁精粉");
  EXPECT_EQ(inside[0]["loadName"], "一号堆场");
  EXPECT_EQ(inside[0]["remark"], "备注");
  EXPECT_EQ(inside[0]["mark2"], "0");
  ASSERT_EQ(Bodies("updateExternalCode").size(), 1u);
  EXPECT_EQ(Bodies("updateExternalCode")[0]["externalCode"], inside[0]["InWeighNo"]);
  EXPECT_EQ(Msg(), "内转毛重成功且已打印,请拿小票后下磅");
  EXPECT_EQ(tickets_.captions.size(), 1u);
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(inside[0]["InWeighNo"], lane_->LastWeight().externalCode);
  EXPECT_TRUE(Has(trail_, "gate 13"));

  // Empty before the goods were received: the truck is sent back, nothing
  // closes, and the card form still closes (the swipe counts).
  TruckOnScale("10500");
  EXPECT_TRUE(Swipe("0A1B2C3D"));
  EXPECT_EQ(Msg(), "内转毛重单先收料【可先临时收料】，才能空车刷nfc卡");
  EXPECT_TRUE(Bodies("updateBaseWeight").empty());
  EXPECT_EQ(Binding("N1"), "0");
  EXPECT_FALSE(lane_->Weighed());
  EXPECT_FALSE(Has(trail_, "gate 13"));

  ASSERT_TRUE(it_->Edit("inside", inside[0]["id"], {{"flag", "3"}}));
  TruckOnScale("10500");
  EXPECT_TRUE(Swipe("0A1B2C3D"));
  const auto closes = Bodies("updateBaseWeight");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0]["leaveweighAmount"], "10.5");
  EXPECT_EQ(closes[0]["arriveType"], "01内转称重");
  const ordered_json trip = it_->Rows("inside")[0];
  EXPECT_EQ(trip["InTareWeigh"], "10.5");
  EXPECT_EQ(trip["mark"], "1");
  EXPECT_EQ(Binding("N1"), "1");
  EXPECT_TRUE(SaidOnly("出场过磅成功且已打印,请拿小票后下磅"));
  EXPECT_EQ(tickets_.captions.size(), 1u);
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "已完成");
  // A card trip leaves through its form: the lane keeps the barrier shut.
  EXPECT_FALSE(Has(trail_, "gate 13"));

  // The card's next trip starts afresh.
  ASSERT_TRUE(it_->Edit("materials", "N1", {{"flag", "0"}}));
  TruckOnScale("30000");
  EXPECT_TRUE(Swipe("0A1B2C3D"));
  EXPECT_EQ(Msg(), "内转毛重成功且已打印,请拿小票后下磅");
  EXPECT_EQ(it_->Rows("inside").size(), 2u);
}

TEST_F(CardFlowTest, ShiftTareDecidesWhetherTheTripClosesAtOnce) {
  struct Case {
    const char* name;
    const char* isTare;
    ordered_json shift;  // the plate's shift tare, or null
    const char* kg;
    bool combined;
  } cases[] = {
      {"tare card: no shift tare asked", "1", ShiftTare("12"), "30000", false},
      {"no shift tare", "0", nullptr, "30000", false},
      {"gross not above the shift tare", "0", ShiftTare("15.2"), "15200", false},
      {"gross above the shift tare", "0", ShiftTare("12"), "30000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json partner = {{"materials", {TransferCard({{"isTare", c.isTare}})}}};
    if (!c.shift.is_null()) partner["classWeighs"] = {c.shift};
    StartCard(partner);
    TruckOnScale(c.kg);
    EXPECT_TRUE(Swipe("0A1B2C3D"));
    EXPECT_EQ(ItBodies("api/class/weigh/select_car").size(),
              std::string(c.isTare) == "0" ? 1u : 0u);
    const auto saved = Bodies("saveBaseWeight");
    ASSERT_EQ(saved.size(), 1u);
    const auto record = fake_->Weights().back();
    const auto trip = it_->Rows("inside");
    ASSERT_EQ(trip.size(), 1u);
    if (c.combined) {
      EXPECT_EQ(saved[0]["tFlag"], "2");
      EXPECT_EQ(saved[0]["leaveWeighAmount"], "12");
      EXPECT_EQ(saved[0]["leaveSerial"], saved[0]["arriveSerial"]);
      EXPECT_EQ(saved[0]["loadometerNo2"], "A01");
      EXPECT_EQ(record["tFlag"], "2");
      EXPECT_EQ(trip[0]["mark2"], "1");
      EXPECT_EQ(Msg(), "内转过磅成功且已打印,请拿小票后下磅");
    } else {
      EXPECT_EQ(saved[0]["tFlag"], "1");
      EXPECT_FALSE(saved[0].contains("leaveWeighAmount"));
      EXPECT_EQ(record["tFlag"], "1");
      EXPECT_EQ(trip[0]["mark2"], "0");
      EXPECT_EQ(Msg(), "内转毛重成功且已打印,请拿小票后下磅");
    }
    // Gross only or not, the ticket can be printed again.
    EXPECT_EQ(record["id"], lane_->LastWeight().id);
    EXPECT_EQ(Binding("N1"), "0");
  }
}

TEST_F(CardFlowTest, TransferRefusalsWriteNothing) {
  ordered_json otherTruck = {{"id", "7"},           {"carNo", "闽B99999"},
                             {"arriveNo", "JC7"},   {"arriveType", "01内转称重"},
                             {"nfcId", "0A1B2C3D"}, {"nfcUuid", "U-1"},
                             {"tFlag", "1"}};
  struct Case {
    const char* name;
    ordered_json weights;
    ordered_json fault;
    std::string message;
  } cases[] = {
      {"card on another truck's open record",
       {otherTruck},
       nullptr,
       "nfc当前绑卡，已经称过毛重，无法重复过磅，先收料再绑卡"},
      {"shift tare unanswered",
       ordered_json::array(),
       {{"path", "api/class/weigh/select_car"}, {"code", 500}},
       "nfc获取皮重失败,请稍等后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCard({{"materials", {TransferCard()}}}, c.weights);
    if (!c.fault.is_null()) Fault(*it_, c.fault);
    TruckOnScale("30000");
    EXPECT_FALSE(Swipe("0A1B2C3D"));
    EXPECT_EQ(Msg(), c.message);
    EXPECT_TRUE(Bodies("saveBaseWeight").empty());
    EXPECT_TRUE(it_->Rows("inside").empty());
    EXPECT_FALSE(lane_->Weighed());
    EXPECT_FALSE(Has(trail_, "gate 13"));
  }

  // The card's finished trip on another truck does not hold it.
  otherTruck["tFlag"] = "2";
  StartCard({{"materials", {TransferCard()}}}, {otherTruck});
  TruckOnScale("30000");
  EXPECT_TRUE(Swipe("0A1B2C3D"));
  EXPECT_EQ(Bodies("saveBaseWeight").size(), 1u);
}

TEST_F(CardFlowTest, TransferSecondPressesReuseWhatWasWritten) {
  // The transfer system misses the gross weighing: the own record stands
  // unlinked, and the empty truck writes the trip there first.
  StartCard({{"materials", {TransferCard()}}});
  Fault(*it_, {{"path", "api/inside/arrive_app"}, {"code", 500}, {"times", 1}});
  TruckOnScale("30250");
  EXPECT_TRUE(Swipe("0A1B2C3D"));
  EXPECT_EQ(Msg(), "内转毛重成功且已打印,请拿小票后下磅");
  EXPECT_TRUE(it_->Rows("inside").empty());
  EXPECT_TRUE(Bodies("updateExternalCode").empty());

  TruckOnScale("10500");
  EXPECT_TRUE(Swipe("0A1B2C3D"));
  EXPECT_EQ(Msg(), "内转毛重单先收料【可先临时收料】，才能空车刷nfc卡");
  auto inside = it_->Rows("inside");
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0]["InGrossWeigh"], "30.25");
  EXPECT_EQ(Bodies("updateExternalCode").back()["externalCode"], inside[0]["InWeighNo"]);

  // Received now; the own record fails after the binding was closed. The
  // next swipe reads the closed binding and closes the record only.
  ASSERT_TRUE(it_->Edit("inside", inside[0]["id"], {{"flag", "3"}}));
  Fault(*fake_, {{"path", "api/sys/updateBaseWeight"}, {"code", 500}, {"times", 1}});
  TruckOnScale("10500");
  EXPECT_TRUE(Swipe("0A1B2C3D"));
  EXPECT_EQ(Msg(), "出场过磅失败！请重试");
  EXPECT_EQ(Binding("N1"), "1");
  EXPECT_FALSE(lane_->Weighed());
  EXPECT_TRUE(Swipe("0A1B2C3D"));
  EXPECT_TRUE(SaidOnly("出场过磅成功且已打印,请拿小票后下磅"));
  EXPECT_EQ(ItBodies("api/nfc/update").size(), 1u);
  EXPECT_EQ(ItBodies("api/inside/leave").size(), 1u);
  EXPECT_EQ(it_->Rows("inside").size(), 1u);
  EXPECT_EQ(Bodies("updateBaseWeight").size(), 2u);
}

TEST_F(CardFlowTest, ATransferCardNotBoundByTheKioskKeepsItsBinding) {
  StartCard({{"materials", {TransferCard({{"flag", "2"}})}}});
  TruckOnScale("30250");
  EXPECT_TRUE(Swipe("0A1B2C3D"));
  ASSERT_TRUE(it_->Edit("inside", it_->Rows("inside")[0]["id"], {{"flag", "3"}}));
  TruckOnScale("10500");
  EXPECT_TRUE(Swipe("0A1B2C3D"));
  EXPECT_TRUE(SaidOnly("出场过磅成功且已打印,请拿小票后下磅"));
  EXPECT_TRUE(ItBodies("api/nfc/update").empty());
  EXPECT_EQ(Binding("N1"), "2");
}

// ---- ship trips ------------------------------------------------------------------------

TEST_F(CardFlowTest, ShipTripGrossThenTare) {
  StartCard(ShipCardRecords());
  TruckOnScale("40500");
  EXPECT_TRUE(Swipe("0B0B0B0B"));

  const auto saved = Bodies("saveBaseWeight");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["arriveType"], "15船评铁");
  EXPECT_EQ(saved[0]["tFlag"], "1");
  const auto details = it_->Rows("details");
  ASSERT_EQ(details.size(), 1u);
  const ordered_json& d = details[0];
  EXPECT_EQ(d["idCard"], "U-2");
  EXPECT_EQ(d["deliverId"], "SD1");
  EXPECT_EQ(d["consignorId"], "C7");
  EXPECT_EQ(d["goodsName"], "矿石");
  EXPECT_EQ(d["carNo"], kPlate);
  EXPECT_EQ(d["grossWeight"], "40.5");
  EXPECT_EQ(d["placeId"], "");
  EXPECT_EQ(d["mark"], "");
  ASSERT_EQ(Bodies("updateExternalCode").size(), 1u);
  EXPECT_EQ(Bodies("updateExternalCode")[0]["externalCode"], d["id"]);
  EXPECT_EQ(Msg(), "船毛重成功且已打印,请拿小票后下磅");
  EXPECT_EQ(tickets_.captions.size(), 1u);
  EXPECT_TRUE(Has(trail_, "gate 13"));
  EXPECT_EQ(Binding("N2"), "0");

  TruckOnScale("15000");
  EXPECT_TRUE(Swipe("0B0B0B0B"));
  const auto closes = Bodies("updateBaseWeight");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0]["leaveweighAmount"], "15");
  const auto tare = ItBodies("api/weigh/outShipWeight");
  ASSERT_EQ(tare.size(), 1u);
  EXPECT_EQ(tare[0]["tareWeight"], "15");
  EXPECT_EQ(tare[0]["placeName"], "一号码头");
  EXPECT_EQ(tare[0]["mark"], "1");
  EXPECT_EQ(it_->Rows("details")[0]["netWeigh"], "25.5");
  EXPECT_EQ(Binding("N2"), "1");
  EXPECT_TRUE(SaidOnly("船过磅成功且已打印,请拿小票后下磅"));
  EXPECT_EQ(tickets_.captions.size(), 1u);
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_FALSE(Has(trail_, "gate 13"));
}

TEST_F(CardFlowTest, ShipTripClosedAtOnceWithTheShiftTare) {
  struct Case {
    const char* useCount;
    const char* message;
  } cases[] = {
      {"0", "船过磅成功且已打印,请拿小票后下磅"},
      {"2", "船过磅成功且已打印,请收货后空车过皮重(已3次)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.useCount);
    StartCard({{"materials", {ShipCard()}},
               {"delivers", {ShipNote({{"consignorId", "C2"}, {"consignorName", "甲"}})}},
               {"classWeighs", {ShiftTare("14", c.useCount)}}});
    TruckOnScale("40500");
    EXPECT_TRUE(Swipe("0B0B0B0B"));
    EXPECT_EQ(Msg(), c.message);
    const auto saved = Bodies("saveBaseWeight");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["tFlag"], "2");
    EXPECT_EQ(saved[0]["leaveWeighAmount"], "14");
    const auto details = it_->Rows("details");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0]["consignorId"], "C2");
    EXPECT_EQ(details[0]["placeName"], "一号码头");
    EXPECT_EQ(details[0]["mark"], "1");
    EXPECT_EQ(Binding("N2"), "1");
    EXPECT_TRUE(Has(trail_, "gate 13"));
  }
}

TEST_F(CardFlowTest, ShipRefusalsWriteNothing) {
  struct Case {
    const char* name;
    ordered_json partner;
    std::string message;
  } cases[] = {
      {"note finished",
       {{"delivers", {ShipNote({{"flag", "4"}})}}, {"supplierConsignors", SupplierConsignors()}},
       "海船1已完成 不能再过磅"},
      {"note missing", {{"supplierConsignors", SupplierConsignors()}}, "送货单查询失败！重新刷卡"},
      {"no consignor for the supplier", {{"delivers", {ShipNote()}}}, "卸船没有货主排班"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json partner = c.partner;
    partner["materials"] = {ShipCard()};
    StartCard(partner);
    TruckOnScale("40500");
    EXPECT_FALSE(Swipe("0B0B0B0B"));
    EXPECT_EQ(Msg(), c.message);
    EXPECT_TRUE(Bodies("saveBaseWeight").empty());
    EXPECT_TRUE(it_->Rows("details").empty());
    EXPECT_FALSE(Has(trail_, "gate 13"));
  }
}

TEST_F(CardFlowTest, ShipTareNeedsAnUnloadingPlace) {
  StartCard(ShipCardRecords(ShipCard({{"loadId1", ""}, {"loadName1", ""}})));
  TruckOnScale("40500");
  EXPECT_TRUE(Swipe("0B0B0B0B"));
  TruckOnScale("15000");
  EXPECT_TRUE(Swipe("0B0B0B0B"));
  EXPECT_EQ(Msg(), "船毛重单先收料(补充卸载地)，才能空车刷nfc卡");
  EXPECT_TRUE(Bodies("updateBaseWeight").empty());
  EXPECT_EQ(Binding("N2"), "0");

  // The place added in the transfer system: the same trip closes.
  ASSERT_TRUE(it_->Edit("details", it_->Rows("details")[0]["id"],
                        {{"placeId", "Q2"}, {"placeName", "二号码头"}}));
  EXPECT_TRUE(Swipe("0B0B0B0B"));
  EXPECT_TRUE(SaidOnly("船过磅成功且已打印,请拿小票后下磅"));
  EXPECT_EQ(ItBodies("api/weigh/outShipWeight").at(0)["placeName"], "二号码头");
}

TEST_F(CardFlowTest, ShipTripMissedAtArrivalIsWrittenOnceByTheTare) {
  StartCard(ShipCardRecords());
  Fault(*it_, {{"path", "api/weigh/inShipWeight"}, {"code", 500}, {"times", 1}});
  TruckOnScale("40500");
  EXPECT_TRUE(Swipe("0B0B0B0B"));
  EXPECT_EQ(Msg(), "船毛重成功且已打印,请拿小票后下磅");
  EXPECT_TRUE(it_->Rows("details").empty());
  EXPECT_TRUE(Bodies("updateExternalCode").empty());

  // The truck drives off before the gross could be sent again. The tare
  // press writes the gross trip, then the own record fails: the next press
  // finds that trip and writes no other.
  Weigh("0");
  Fault(*fake_, {{"path", "api/sys/updateBaseWeight"}, {"code", 500}, {"times", 1}});
  TruckOnScale("15000");
  EXPECT_TRUE(Swipe("0B0B0B0B"));
  EXPECT_EQ(Msg(), "船过磅失败！请重试");
  EXPECT_TRUE(Swipe("0B0B0B0B"));
  EXPECT_TRUE(SaidOnly("船过磅成功且已打印,请拿小票后下磅"));
  const auto details = it_->Rows("details");
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0]["grossWeight"], "40.5");
  EXPECT_EQ(details[0]["consignorId"], "");  // the note names none
  EXPECT_EQ(details[0]["tareWeight"], "15");
  EXPECT_EQ(Bodies("updateExternalCode").back()["externalCode"], details[0]["id"]);
  EXPECT_EQ(ItBodies("api/nfc/update").size(), 1u);
}

TEST_F(CardFlowTest, AnUnansweredTripLookupWritesNoSecondTrip) {
  // Not knowing whether the card's trip exists is no reason to write one:
  // the truck is asked to swipe again.
  struct Case {
    const char* name;
    ordered_json partner;
    const char* card;
    const char* lookup;
    const char* gross;
    std::string message;
  } cases[] = {
      {"inside transfer",
       {{"materials", {TransferCard()}}},
       "0A1B2C3D",
       "api/inside/list",
       "api/inside/arrive_app",
       "查询内转毛重失败, 请重新点击下(可联系现场人员)"},
      {"ship trip", ShipCardRecords(), "0B0B0B0B", "api/delicer/detail/list",
       "api/weigh/inShipWeight", "查询船评铁毛重失败, 请重新点击下(可联系现场人员)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCard(c.partner);
    TruckOnScale("30000");
    EXPECT_TRUE(Swipe(c.card));
    TruckOnScale("10500");
    Fault(*it_, {{"path", c.lookup}, {"code", 500}});
    EXPECT_TRUE(Swipe(c.card));
    EXPECT_EQ(Msg(), c.message);
    EXPECT_EQ(ItBodies(c.gross).size(), 1u);
    EXPECT_TRUE(Bodies("updateBaseWeight").empty());
    EXPECT_TRUE(ItBodies("api/nfc/update").empty());
  }
}

// ---- phase-two issue trips -------------------------------------------------------------

TEST_F(CardFlowTest, IssueTripGrossThenTare) {
  StartCard(ordered_json::object(), ordered_json::array(),
            {{"materials", {IssueCard()}}, {"receiptSales", {IssueDocument()}}});
  ordered_json trip;
  ASSERT_NO_FATAL_FAILURE(PhaseTwoGross("0C0C0C0C", "insideWeighs", "inGrossWeigh", "44内转发料",
                                        "二期车毛重成功且已打印,请拿小票后下磅", trip));
  EXPECT_EQ(trip["loadName"], "一号库");
  EXPECT_EQ(trip["loadName2"], "二号库");
  ordered_json doc = h2_->Rows("receiptSales")[0];
  EXPECT_EQ(doc["carNo"], kPlate);
  EXPECT_EQ(doc["grossWeight"], "35.2");

  ASSERT_NO_FATAL_FAILURE(PhaseTwoTare("0C0C0C0C", "insideWeighs", "inTareWeigh", trip));
  EXPECT_EQ(trip["weighPerson2"], "A01");
  EXPECT_EQ(Bodies("updateBaseWeight")[0]["arriveType"], "44内转发料");
  doc = h2_->Rows("receiptSales")[0];
  EXPECT_EQ(doc["tareWeight"], "12.2");
  EXPECT_EQ(doc["netWeight"], "23");
  EXPECT_EQ(Msg(), "二期内转刷卡 离场过磅成功且已打印,请拿小票后下磅");
  EXPECT_TRUE(Has(trail_, "gate 13"));
  EXPECT_TRUE(lane_->Weighed());
}

TEST_F(CardFlowTest, IssueTripWithTheShiftTareClosesAtOnce) {
  struct Case {
    const char* name;
    const char* shiftTare;
    const char* closeCards;
    bool combined;
    const char* binding;  // after the weighing
  } cases[] = {
      {"gross equal to the shift tare: gross only", "35.2", "1", false, "0"},
      {"combined, the lane closes the binding", "12", "1", true, "1"},
      {"combined, the lane keeps bindings open", "12", "0", true, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ordered_json shift = ShiftTare(c.shiftTare, "1", {{"createTime", "2026-12-16 07:30:00"}});
    StartCard({{"classWeighs", {shift}}}, ordered_json::array(),
              {{"materials", {IssueCard()}}, {"receiptSales", {IssueDocument()}}}, c.closeCards);
    TruckOnScale("35200");
    EXPECT_TRUE(SwipePhaseTwo("0C0C0C0C"));
    const auto saved = Bodies("saveBaseWeight");
    ASSERT_EQ(saved.size(), 1u);
    const auto trips = h2_->Rows("insideWeighs");
    ASSERT_EQ(trips.size(), 1u);
    if (c.combined) {
      EXPECT_EQ(saved[0]["tFlag"], "2");
      EXPECT_EQ(saved[0]["leaveWeighAmount"], "12");
      EXPECT_EQ(trips[0]["inTareWeigh"], "12");
      EXPECT_EQ(trips[0]["mark2"], "1");
      EXPECT_EQ(trips[0]["inTareWeighTime"], "2026-12-16 07:30:00");
      EXPECT_EQ(it_->Rows("classWeighs")[0]["useCount"], "2");
      EXPECT_EQ(h2_->Rows("receiptSales")[0]["tareWeight"], "12");
      EXPECT_EQ(Msg(), "二期车过磅成功且已打印,请拿小票后下磅");
    } else {
      EXPECT_EQ(saved[0]["tFlag"], "1");
      EXPECT_EQ(trips[0]["inTareWeigh"], "0");
      EXPECT_EQ(it_->Rows("classWeighs")[0]["useCount"], "1");
      EXPECT_EQ(Msg(), "二期车毛重成功且已打印,请拿小票后下磅");
    }
    EXPECT_EQ(h2_->Rows("materials")[0]["flag"], c.binding);
  }
}

TEST_F(CardFlowTest, IssueTripsAreWrittenOnceAndNeverTakenUpAgain) {
  // The card's finished trip, carried by an own closed record, is not this
  // trip: a new one is written with this weight.
  ordered_json earlier = {{"id", "5"},
                          {"carNo", kPlate},
                          {"arriveNo", "JC5"},
                          {"arriveType", "44内转发料"},
                          {"externalCode", "w9"},
                          {"tFlag", "2"},
                          {"nfcUuid", "S-1"}};
  ordered_json finished = {{"id", "w9"},           {"idCard", "S-1"},     {"carNo", kPlate},
                           {"inGrossWeigh", "30"}, {"inTareWeigh", "11"}, {"flag", "2"}};
  StartCard(ordered_json::object(), {earlier},
            {{"materials", {IssueCard()}},
             {"insideWeighs", {finished}},
             {"receiptSales", {IssueDocument()}}});
  // The trip is written there, the document lookup fails before the own
  // record: the next press takes that trip up and writes no other.
  Fault(*h2_, {{"path", "api/sys/getReceiptSalePage"}, {"code", 500}, {"times", 1}});
  TruckOnScale("35200");
  EXPECT_FALSE(SwipePhaseTwo("0C0C0C0C"));
  EXPECT_EQ(Msg(), "二期内转刷卡 称毛重失败？二期系统查询发料记录失败 请重新刷卡");
  EXPECT_TRUE(Bodies("saveBaseWeight").empty());
  EXPECT_EQ(h2_->Rows("insideWeighs").size(), 2u);
  EXPECT_TRUE(SwipePhaseTwo("0C0C0C0C"));
  const auto trips = h2_->Rows("insideWeighs");
  ASSERT_EQ(trips.size(), 2u);
  const auto saved = Bodies("saveBaseWeight");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["arriveweighAmount"], "35.2");
  EXPECT_EQ(saved[0]["tFlag"], "1");
  EXPECT_EQ(Bodies("updateExternalCode").back()["externalCode"], trips[1]["id"]);

  ASSERT_NO_FATAL_FAILURE(
      TareKeptAfterAFailedOwnRecord("0C0C0C0C", "二期内转刷卡 离场过磅失败！请重试"));
  EXPECT_EQ(Msg(), "二期内转刷卡 离场过磅成功且已打印,请拿小票后下磅");
  EXPECT_EQ(h2_->Rows("insideWeighs")[1]["inTareWeigh"], "12.2");
}

TEST_F(CardFlowTest, APhaseTwoTripWithoutOwnRecordIsTakenUpOnlyByTheTruckThatWroteIt) {
  // The trip is written in the phase-two system and the own record is not
  // (refused, as after a kill): the card's next swipe finds a trip no own
  // record holds. Another truck, or this one at another weight, is refused
  // and writes nothing; the truck at the weight that wrote it takes it up.
  struct Case {
    const char* name;
    const char* card;
    const char* rows;
    const char* shiftTare;  // "": gross only; else the trip closes at once
    const char* plate;      // the swipe after the failure
    const char* kg;
    const char* refusal;
  } cases[] = {
      {"issue, another truck", "0C0C0C0C", "insideWeighs", "", "闽B22222", "25000",
       "二期内转刷卡 称毛重失败？二期系统已有本卡另一车辆或重量的过磅记录,请联系现场人员"},
      {"issue, this truck at another weight", "0C0C0C0C", "insideWeighs", "", kPlate, "25000",
       "二期内转刷卡 称毛重失败？二期系统已有本卡另一车辆或重量的过磅记录,请联系现场人员"},
      {"issue, finished trip, another truck", "0C0C0C0C", "insideWeighs", "12", "闽B22222", "30250",
       "二期内转刷卡 称毛重失败？二期系统已有本卡另一车辆或重量的过磅记录,请联系现场人员"},
      {"ship sale, another truck", "0D0D0D0D", "details", "", "闽B22222", "25000",
       "二期船刷卡 称毛重失败？二期系统已有本卡另一车辆或重量的过磅记录,请联系现场人员"},
      {"ship sale, finished trip, another truck", "0D0D0D0D", "details", "12", "闽B22222", "30250",
       "二期船刷卡 称毛重失败？二期系统已有本卡另一车辆或重量的过磅记录,请联系现场人员"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json it = ordered_json::object();
    if (*c.shiftTare) it["classWeighs"] = {ShiftTare(c.shiftTare, "0")};
    StartCard(it, ordered_json::array(),
              {{"materials", {IssueCard(), SaleCard()}},
               {"notes", {SaleNote()}},
               {"receiptSales", {IssueDocument()}}});
    Fault(*fake_, {{"path", "api/sys/saveBaseWeight"}, {"code", 500}, {"times", 1}});
    TruckOnScale("30250");
    EXPECT_FALSE(SwipePhaseTwo(c.card));
    ASSERT_EQ(h2_->Rows(c.rows).size(), 1u);
    const ordered_json written = h2_->Rows(c.rows)[0];
    const ordered_json document = h2_->Rows("receiptSales")[0];

    lane_->FinishWeight();
    Weigh("0");
    Plate(3, c.plate);
    Weigh(c.kg);
    EXPECT_FALSE(SwipePhaseTwo(c.card));
    EXPECT_EQ(Msg(), c.refusal);
    EXPECT_EQ(Bodies("saveBaseWeight").size(), 1u);
    EXPECT_TRUE(Bodies("updateExternalCode").empty());
    EXPECT_EQ(h2_->Rows(c.rows), std::vector<ordered_json>{written});
    EXPECT_EQ(h2_->Rows("receiptSales")[0], document);
    EXPECT_FALSE(lane_->Weighed());

    TruckOnScale("30250");
    EXPECT_TRUE(SwipePhaseTwo(c.card)) << Msg();
    ASSERT_EQ(h2_->Rows(c.rows).size(), 1u);
    const auto saved = Bodies("saveBaseWeight");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1]["carNo"], kPlate);
    EXPECT_EQ(saved[1]["arriveweighAmount"], "30.25");
    EXPECT_EQ(Bodies("updateExternalCode").at(0)["externalCode"], written["id"]);
  }
}

// ---- phase-two ship sales ---------------------------------------------------------------

TEST_F(CardFlowTest, ShipSaleTripGrossThenTare) {
  StartCard(ordered_json::object(), ordered_json::array(),
            {{"materials", {SaleCard()}}, {"notes", {SaleNote()}}});
  ordered_json trip;
  ASSERT_NO_FATAL_FAILURE(PhaseTwoGross("0D0D0D0D", "details", "grossWeight", "42船销售",
                                        "二期船毛重成功且已打印,请拿小票后下磅", trip));
  EXPECT_EQ(trip["deliverId"], "n1");
  EXPECT_EQ(trip["weighPerson"], "A01");
  EXPECT_EQ(trip["placeId"], "");

  ASSERT_NO_FATAL_FAILURE(PhaseTwoTare("0D0D0D0D", "details", "tareWeight", trip));
  EXPECT_EQ(trip["placeName"], "一号泊位");
  EXPECT_EQ(trip["flag"], "5");
  EXPECT_TRUE(SaidOnly("二期船 离场过磅成功且已打印,请拿小票后下磅"));
  EXPECT_FALSE(Has(trail_, "gate 13"));
}

TEST_F(CardFlowTest, ShipSaleTripWithTheShiftTareClosesAtOnce) {
  struct Case {
    const char* shiftTare;
    const char* useCount;
    const char* message;
  } cases[] = {
      // Not lower than the shift tare counts for a ship truck.
      {"35.2", "0", "二期船过磅成功且已打印,请拿小票后下磅"},
      {"12", "2", "二期船过磅成功且已打印,请收货后空车过皮重(已3次)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shiftTare);
    StartCard({{"classWeighs", {ShiftTare(c.shiftTare, c.useCount)}}}, ordered_json::array(),
              {{"materials", {SaleCard()}}, {"notes", {SaleNote()}}});
    TruckOnScale("35200");
    EXPECT_TRUE(SwipePhaseTwo("0D0D0D0D"));
    EXPECT_EQ(Msg(), c.message);
    const auto saved = Bodies("saveBaseWeight");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["tFlag"], "2");
    EXPECT_EQ(saved[0]["leaveWeighAmount"], c.shiftTare);
    const auto details = h2_->Rows("details");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0]["tareWeight"], c.shiftTare);
    EXPECT_EQ(details[0]["placeName"], "一号泊位");
    EXPECT_EQ(details[0]["mark"], "1");
    EXPECT_EQ(it_->Rows("classWeighs")[0]["useCount"], std::to_string(std::stoi(c.useCount) + 1));
    EXPECT_EQ(h2_->Rows("materials")[0]["flag"], "1");
  }
}

TEST_F(CardFlowTest, AShiftTaresUseCountLostOnTheWayIsSetByTheNextPress) {
  // The count's request is lost before the transfer system stores it: the
  // journal keeps it, and the next press sets it (once, to the same value).
  StartCard({{"classWeighs", {ShiftTare("35.2", "0")}}}, ordered_json::array(),
            {{"materials", {SaleCard()}}, {"notes", {SaleNote()}}});
  Fault(*it_, {{"path", "api/class/weigh/update"}, {"drop", true}, {"times", 1}});
  TruckOnScale("35200");
  EXPECT_TRUE(SwipePhaseTwo("0D0D0D0D"));
  EXPECT_EQ(it_->Rows("classWeighs")[0]["useCount"], "0");
  lane_->Click("BtnWeight");
  EXPECT_EQ(it_->Rows("classWeighs")[0]["useCount"], "1");
  lane_->Click("BtnWeight");
  EXPECT_EQ(it_->Rows("classWeighs")[0]["useCount"], "1");
}

TEST_F(CardFlowTest, ShipSaleRefusalsAndTripsTakenUpAgain) {
  // A finished note takes no more trucks.
  StartCard(ordered_json::object(), ordered_json::array(),
            {{"materials", {SaleCard()}}, {"notes", {SaleNote({{"flag", "4"}})}}});
  TruckOnScale("35200");
  EXPECT_FALSE(SwipePhaseTwo("0D0D0D0D"));
  EXPECT_EQ(Msg(), "船1已完成 不能再进场过磅");
  EXPECT_TRUE(h2_->Rows("details").empty());
  EXPECT_TRUE(Bodies("saveBaseWeight").empty());

  // The card's trip left already in the phase-two system while the own
  // record failed: the truck that wrote it (its plate, its load read a
  // little lower now) takes that trip's weights, nothing is written there.
  // The card's earlier trip, carried by an own record, is not taken up.
  ordered_json earlier = {{"id", "5"},
                          {"carNo", kPlate},
                          {"arriveNo", "JC5"},
                          {"arriveType", "42船销售"},
                          {"externalCode", "d8"},
                          {"tFlag", "2"}};
  ordered_json done = {{"id", "d8"},      {"deliverId", "n1"},   {"idCard", "S-2"},
                       {"carNo", kPlate}, {"grossWeight", "30"}, {"tareWeight", "11"},
                       {"flag", "5"}};
  ordered_json left = done;
  left.update({{"id", "d9"}, {"grossWeight", "36"}, {"tareWeight", "12.5"}});
  StartCard(ordered_json::object(), {earlier},
            {{"materials", {SaleCard()}}, {"notes", {SaleNote()}}, {"details", {done, left}}});
  TruckOnScale("35900");
  EXPECT_TRUE(SwipePhaseTwo("0D0D0D0D"));
  const auto saved = Bodies("saveBaseWeight");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["arriveweighAmount"], "36");
  EXPECT_EQ(saved[0]["leaveWeighAmount"], "12.5");
  EXPECT_EQ(saved[0]["tFlag"], "2");
  EXPECT_EQ(Bodies("updateExternalCode").at(0)["externalCode"], "d9");
  EXPECT_EQ(h2_->Rows("details").size(), 2u);

  // Only the earlier trip: a new one is written.
  StartCard(ordered_json::object(), {earlier},
            {{"materials", {SaleCard()}}, {"notes", {SaleNote()}}, {"details", {done}}});
  TruckOnScale("35200");
  EXPECT_TRUE(SwipePhaseTwo("0D0D0D0D"));
  ASSERT_EQ(h2_->Rows("details").size(), 2u);
  EXPECT_EQ(Bodies("saveBaseWeight").at(0)["arriveweighAmount"], "35.2");
  EXPECT_EQ(Bodies("updateExternalCode").at(0)["externalCode"], h2_->Rows("details")[1]["id"]);

  ASSERT_NO_FATAL_FAILURE(TareKeptAfterAFailedOwnRecord("0D0D0D0D", "二期船 离场过磅失败！请重试"));
  EXPECT_TRUE(SaidOnly("二期船 离场过磅成功且已打印,请拿小票后下磅"));
}

}  // namespace
}  // namespace velmar::test
