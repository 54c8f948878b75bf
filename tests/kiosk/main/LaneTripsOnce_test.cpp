// Partner trips and repeat weighings exactly once: a write to the transfer
// system or the back office that fails, or whose reply is lost, never puts
// one truck's weights on another trip or record, and never doubles one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kiosk/forms/LaneFormPorts.h"
#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"
#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

// The two kinds of phase-one card trips, as the transfer system keeps them.
struct CardTripKind {
  const char* name;
  ordered_json (*records)();  // the transfer system's records: the card and what it needs
  const char* nfc;            // the card swiped
  const char* serial;         // the card's serial: the trips' idCard
  const char* binding;        // the card binding's id
  const char* rows;           // the trips' collection
  const char* gross;          // a trip's gross field, tare field, and the key an own record links
  const char* tare;
  const char* code;
  const char* list;        // the trip query by card
  const char* tarePath;    // the trip's tare write
  const char* flow;        // the own record's flow
  const char* missedTare;  // the failure log's line for a tare the system missed
  bool needsReceipt;       // the goods must be received before the tare
};

ordered_json InsideRecords() { return {{"materials", {TransferCard()}}}; }
ordered_json ShipRecords() { return ShipCardRecords(); }

const CardTripKind kInsideTrips{.name = "inside transfer",
                                .records = InsideRecords,
                                .nfc = "0A1B2C3D",
                                .serial = "U-1",
                                .binding = "N1",
                                .rows = "inside",
                                .gross = "InGrossWeigh",
                                .tare = "InTareWeigh",
                                .code = "InWeighNo",
                                .list = "api/inside/list",
                                .tarePath = "api/inside/leave",
                                .flow = "01内转称重",
                                .missedTare = "内转皮重回写失败",
                                .needsReceipt = true};
const CardTripKind kShipTrips{.name = "ship trip",
                              .records = ShipRecords,
                              .nfc = "0B0B0B0B",
                              .serial = "U-2",
                              .binding = "N2",
                              .rows = "details",
                              .gross = "grossWeight",
                              .tare = "tareWeight",
                              .code = "id",
                              .list = "api/delicer/detail/list",
                              .tarePath = "api/weigh/outShipWeight",
                              .flow = "15船评铁",
                              .missedTare = "船评铁皮重回写失败",
                              .needsReceipt = false};

class TripOnceTest : public RealLaneTest {
 protected:
  void StartTrips(const CardTripKind& k, ordered_json weights = ordered_json::array(),
                  ordered_json extraTrips = ordered_json::array()) {
    ordered_json records = k.records();
    if (!extraTrips.empty()) records[k.rows] = std::move(extraTrips);
    auto seed = SeedWithPartners(std::move(records), nullptr);
    seed["weights"] = std::move(weights);
    StartRealLane(std::move(seed));
  }
  // The card swiped now, its binding read as the card form reads it.
  bool Swipe(const CardTripKind& k) {
    TITNFCMaterial card;
    card.NFCId = k.nfc;
    EXPECT_TRUE(ITNFCMaterialGetByCard(*internal_, &card)) << k.nfc;
    return WeighCard(card);
  }
  // The goods of the card's newest trip are received where the kind needs it.
  void Receive(const CardTripKind& k) {
    if (!k.needsReceipt) return;
    ASSERT_TRUE(it_->Edit(k.rows, it_->Rows(k.rows).back()["id"], {{"flag", "3"}}));
  }
  // The card bound again for its next trip.
  void Rebind(const CardTripKind& k) {
    ASSERT_TRUE(it_->Edit("materials", k.binding, {{"flag", "0"}}));
  }
  std::vector<ordered_json> Trips(const CardTripKind& k) { return it_->Rows(k.rows); }
  // The own records of the card flow, oldest first.
  std::vector<ordered_json> Records(const CardTripKind& k) {
    std::vector<ordered_json> out;
    for (auto& w : fake_->Weights())
      if (w["arriveType"] == k.flow) out.push_back(w);
    return out;
  }
  const std::string& Msg() const { return lane_->Fields().edt_msg; }
  std::string FailLog() { return LogFilesText(tmp_.path() / "Log", "FailLog_"); }
};

TEST_F(TripOnceTest, AMissedTareIsWrittenFromItsOwnRecordBeforeTheCardsNextTrip) {
  for (const CardTripKind* k : {&kInsideTrips, &kShipTrips}) {
    SCOPED_TRACE(k->name);
    StartTrips(*k);
    TruckOnScale("30250");
    EXPECT_TRUE(Swipe(*k));
    Receive(*k);
    // The trip's tare is refused: the own record closes, the trip stays open.
    Fault(*it_, {{"path", k->tarePath}, {"code", 500}, {"times", 1}});
    TruckOnScale("10500");
    EXPECT_TRUE(Swipe(*k));
    EXPECT_TRUE(lane_->Weighed());
    ASSERT_EQ(Trips(*k).size(), 1u);
    EXPECT_EQ(fake::TrimmedNumber(fake::Text(Trips(*k)[0], k->tare)), 0);
    // Kept in the failure log for the next trip (or a person) to settle.
    const std::string log = FailLog();
    EXPECT_NE(log.find(k->missedTare), std::string::npos) << log;

    // The next trip of the card first gives the open trip its own record's
    // tare. That write is stored but its reply is lost: the truck is sent
    // to swipe again, and the swipe finds the tare there.
    Rebind(*k);
    Fault(*it_, {{"path", k->tarePath}, {"served", true}, {"drop", true}, {"times", 1}});
    TruckOnScale("31000");
    EXPECT_FALSE(Swipe(*k));
    EXPECT_EQ(Msg(), "nfc卡上一趟的皮重补写失败,请重新刷卡(可联系现场人员)");
    EXPECT_EQ(Records(*k).size(), 1u);
    EXPECT_TRUE(Swipe(*k));

    auto trips = Trips(*k);
    ASSERT_EQ(trips.size(), 2u);
    EXPECT_EQ(trips[0][k->gross], "30.25");
    EXPECT_EQ(trips[0][k->tare], "10.5");
    EXPECT_EQ(trips[1][k->gross], "31");
    EXPECT_EQ(ItBodies(k->tarePath).size(), 2u);  // the refused tare, the settled one

    Receive(*k);
    TruckOnScale("11000");
    EXPECT_TRUE(Swipe(*k));
    trips = Trips(*k);
    ASSERT_EQ(trips.size(), 2u);
    EXPECT_EQ(trips[0][k->tare], "10.5");
    EXPECT_EQ(trips[1][k->tare], "11");
    const auto records = Records(*k);
    ASSERT_EQ(records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(records[i]["tFlag"], "2");
      EXPECT_EQ(records[i]["externalCode"], trips[i][k->code]) << i;
    }
  }
}

TEST_F(TripOnceTest, ASecondWeighingNeverTakesUpATripAnotherRecordHolds) {
  // The card's trip A is held by the closed own record 5 (30 t in, 10 t
  // out) but has no tare. The next trip's look at the card goes unanswered:
  // its first weighing stands unlinked, and its second weighing finds A.
  for (const CardTripKind* k : {&kInsideTrips, &kShipTrips}) {
    SCOPED_TRACE(k->name);
    ordered_json trip = {{"id", "T1"},         {"idCard", k->serial},
                         {"carNo", kPlate},    {"flag", "3"},
                         {k->gross, "30"},     {k->tare, "0"},
                         {"deliverId", "SD1"}, {"planStartDate", "2026-12-16 07:00:00.000"}};
    if (std::string(k->code) != "id") trip[k->code] = "NZ1";
    const ordered_json held = {{"id", "5"},
                               {"carNo", kPlate},
                               {"arriveNo", "JC5"},
                               {"arriveType", k->flow},
                               {"arriveWeighAmount", "30"},
                               {"leaveWeighAmount", "10"},
                               {"nfcId", k->nfc},
                               {"nfcUuid", k->serial},
                               {"externalCode", trip[k->code]},
                               {"tFlag", "2"}};
    StartTrips(*k, {held}, {trip});
    Fault(*it_, {{"path", k->list}, {"code", 500}, {"times", 1}});
    TruckOnScale("31000");
    EXPECT_TRUE(Swipe(*k));
    EXPECT_EQ(Records(*k).size(), 2u);

    TruckOnScale("11000");
    Swipe(*k);
    Receive(*k);
    if (!lane_->Weighed()) {
      EXPECT_TRUE(Swipe(*k));
    }
    EXPECT_TRUE(lane_->Weighed());

    const auto trips = Trips(*k);
    ASSERT_EQ(trips.size(), 2u);
    EXPECT_EQ(trips[0][k->gross], "30");
    EXPECT_EQ(trips[0][k->tare], "10");
    EXPECT_EQ(trips[1][k->gross], "31");
    EXPECT_EQ(trips[1][k->tare], "11");
    const auto records = Records(*k);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["externalCode"], trips[0][k->code]);
    EXPECT_EQ(records[1]["externalCode"], trips[1][k->code]);
    EXPECT_EQ(records[1]["leaveWeighAmount"], "11");
  }
}

TEST_F(TripOnceTest, AnOpenTripNoClosedRecordCanSettleKeepsTheCardsNextTrip) {
  // The card's trip is open, and no closed own record of the flow holds
  // it: the truck is refused and nothing is written, not even its own record.
  struct Case {
    const char* name;
    const CardTripKind* kind;
    bool heldOpen;  // an open own record of another binding of the card holds it
    std::string message;
  } cases[] = {
      {"inside, no record", &kInsideTrips, false,
       "nfc卡上一趟没有回写皮重,也找不到它的过磅记录,请联系现场人员"},
      {"inside, held open", &kInsideTrips, true, "nfc卡上一趟还未出场过磅,请先完成上一趟"},
      {"ship, no record", &kShipTrips, false,
       "nfc卡上一趟没有回写皮重,也找不到它的过磅记录,请联系现场人员"},
      {"ship, held open", &kShipTrips, true, "nfc卡上一趟还未出场过磅,请先完成上一趟"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CardTripKind& k = *c.kind;
    ordered_json trip = {{"id", "T1"},          {"idCard", k.serial},
                         {"carNo", "闽B99999"}, {"flag", "3"},
                         {k.gross, "30"},       {k.tare, "0"},
                         {"deliverId", "SD1"},  {"planStartDate", "2026-12-16 07:00:00.000"}};
    if (std::string(k.code) != "id") trip[k.code] = "NZ1";
    ordered_json weights = ordered_json::array();
    if (c.heldOpen)
      weights.push_back({{"id", "5"},
                         {"carNo", "闽B99999"},
                         {"arriveNo", "JC5"},
                         {"arriveType", k.flow},
                         {"arriveWeighAmount", "30"},
                         {"nfcId", "FFFF0000"},
                         {"nfcUuid", k.serial},
                         {"externalCode", trip[k.code]},
                         {"tFlag", "1"}});
    StartTrips(k, weights, {trip});
    TruckOnScale("31000");
    EXPECT_FALSE(Swipe(k));
    EXPECT_EQ(Msg(), c.message);
    EXPECT_TRUE(Bodies("saveBaseWeight").empty());
    ASSERT_EQ(Trips(k).size(), 1u);
    EXPECT_EQ(Trips(k)[0][k.tare], "0");
    EXPECT_TRUE(ItBodies(k.tarePath).empty());
    EXPECT_FALSE(lane_->Weighed());
  }
}

TEST_F(TripOnceTest, AShipRecordWithoutCardSerialLeavesOnTheSwipedCardsTrip) {
  // A ship truck weighed in on a record that carries no card serial (the
  // card form lets the right card weigh it out). The trip is looked up and
  // written under the swiped card's serial: with the record's empty serial
  // no trip could ever be found or written and the truck could not leave.
  const CardTripKind& k = kShipTrips;
  struct Case {
    const char* name;
    ordered_json trips;  // the card's trips in the transfer system
    const char* link;    // the record's link to its trip
  } cases[] = {
      {"no trip yet", ordered_json::array(), ""},
      {"its linked trip",
       {{{"id", "T1"},
         {"idCard", k.serial},
         {"carNo", kPlate},
         {"grossWeight", "30"},
         {"tareWeight", "0"},
         {"deliverId", "SD1"},
         {"planStartDate", "2026-12-17 07:00:00.000"}}},
       "T1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ordered_json open = {{"id", "5"},
                               {"carNo", kPlate},
                               {"arriveNo", "JC5"},
                               {"arriveType", k.flow},
                               {"arriveWeighAmount", "30"},
                               {"nfcId", k.nfc},
                               {"nfcUuid", ""},
                               {"externalCode", c.link},
                               {"tFlag", "1"}};
    StartTrips(k, {open}, c.trips);
    TruckOnScale("11000");
    TITNFCMaterial card;
    card.NFCId = k.nfc;
    ASSERT_TRUE(ITNFCMaterialGetByCard(*internal_, &card));
    WeighRequest request;
    request.nfcId = card.NFCId;  // the record's serial, as the ship form passes it: none
    request.material = &card;
    EXPECT_TRUE(real_->DoWeigh(*lane_, request)) << Msg();
    EXPECT_TRUE(lane_->Weighed());

    const auto trips = Trips(k);
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0]["idCard"], k.serial);
    EXPECT_EQ(trips[0]["grossWeight"], "30");
    EXPECT_EQ(trips[0]["tareWeight"], "11");
    const auto records = Records(k);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["externalCode"], trips[0]["id"]);
    EXPECT_EQ(records[0]["leaveWeighAmount"], "11");
  }
}

TEST_F(TripOnceTest, AnOwnRecordWhoseReplyWasLostIsLookedUpNotWrittenAgain) {
  // The back office stores the card trip's record and loses its reply; in
  // the other rows the look by the write's serial goes unanswered too, and
  // the driver's next press looks again before anything is written, also
  // when the kiosk was killed and started again in between. By then the
  // scale reads another weight (the truck loaded again): the trip and the
  // ticket get the weights the record holds.
  enum class Then { kNothing, kPressAgain, kRestartAndPress };
  for (const CardTripKind* k : {&kInsideTrips, &kShipTrips}) {
    for (const bool arrive : {true, false}) {
      for (const Then then : {Then::kNothing, Then::kPressAgain, Then::kRestartAndPress}) {
        const bool lookUnanswered = then != Then::kNothing;
        SCOPED_TRACE(std::string(k->name) + (arrive ? " first" : " second") + " then " +
                     std::to_string(static_cast<int>(then)));
        StartTrips(*k);
        if (!arrive) {
          TruckOnScale("30250");
          ASSERT_TRUE(Swipe(*k)) << Msg();
          Receive(*k);
        }
        const char* write = arrive ? "saveBaseWeight" : "updateBaseWeight";
        LoseOwnWriteReply(arrive, lookUnanswered);
        TruckOnScale(arrive ? "30250" : "10500");
        Swipe(*k);
        if (lookUnanswered) {
          EXPECT_FALSE(lane_->Weighed());
          EXPECT_NE(Msg().find("请重试"), std::string::npos) << Msg();
          if (then == Then::kRestartAndPress)
            Restart(ReadFile(tmp_.path() / "bin" / std::string(LaneCore::kTruckFile)));
          Weigh(arrive ? "30750" : "28000");
          Swipe(*k);
        }
        EXPECT_TRUE(lane_->Weighed()) << Msg();
        EXPECT_EQ(Bodies(write).size(), 1u);
        const auto records = Records(*k);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["tFlag"], arrive ? "1" : "2");
        const auto trips = Trips(*k);
        ASSERT_EQ(trips.size(), 1u);
        EXPECT_EQ(records[0]["externalCode"], trips[0][k->code]);
        EXPECT_EQ(fake::TrimmedNumber(fake::Text(trips[0], k->tare)), arrive ? 0 : 10.5);
        EXPECT_EQ(trips[0][k->gross], "30.25");
        const TSCBaseWeight printed = lane_->LastWeight();
        EXPECT_EQ(printed.arriveWeighAmount, "30.25");
        EXPECT_EQ(printed.leaveWeighAmount, arrive ? "0" : "10.5");
      }
    }
  }
}

TEST_F(TripOnceTest, AReprintWritesNoTripAndLinksTheCardsTripOfItsWeighing) {
  // The trip closes at once on the plate's shift tare; the transfer system
  // stores it and the link to the own record is not written. A reprint (the
  // press after a kill, or the operator's from the record list) never
  // writes a trip: it finds the card's trip of this weighing and links it.
  // When the back office stores that link and its reply is lost, the next
  // reprint finds the link there: it is not written again, and the ticket
  // still names the trip.
  enum class Route { kPressAfterKill, kRecordList };
  for (const CardTripKind* k : {&kInsideTrips, &kShipTrips}) {
    for (const Route route : {Route::kPressAfterKill, Route::kRecordList}) {
      for (const bool linkReplyLost : {false, true}) {
        SCOPED_TRACE(std::string(k->name) +
                     (route == Route::kRecordList ? ", record list" : ", press after a kill") +
                     (linkReplyLost ? ", the link's reply lost" : ""));
        ordered_json records = k->records();
        records["classWeighs"] = {ShiftTare("10.5")};
        auto seed = SeedWithPartners(std::move(records), nullptr);
        StartRealLane(std::move(seed));
        Fault(*fake_, {{"path", "api/sys/updateExternalCode"}, {"code", 500}, {"times", 1}});
        // The kiosk dies as the link goes out: the truck file holds the
        // weighing without it.
        const auto truckFile = tmp_.path() / "bin" / std::string(LaneCore::kTruckFile);
        std::string atKill;
        std::function<void()> watch = [&] {
          if (!Trips(*k).empty())
            atKill = ReadFile(truckFile);
          else
            onPump_ = watch;
        };
        onPump_ = watch;
        TruckOnScale("30250");
        EXPECT_TRUE(Swipe(*k));
        ASSERT_EQ(Trips(*k).size(), 1u);
        ASSERT_EQ(Records(*k).size(), 1u);
        ASSERT_EQ(Records(*k)[0]["externalCode"], "");
        tickets_.captions.clear();
        tickets_.texts.clear();
        if (linkReplyLost)
          Fault(*fake_, {{"path", "api/sys/updateExternalCode"},
                         {"served", true},
                         {"drop", true},
                         {"times", 1}});
        const size_t linksBefore = Bodies("updateExternalCode").size();

        if (route == Route::kPressAfterKill) {
          ASSERT_FALSE(atKill.empty());
          Restart(atKill);
          Weigh("30250");
          lane_->Click("BtnWeight");
        } else {
          TSCBaseWeight listed;
          BaseWeightFromJson(listed, Records(*k)[0]);
          EXPECT_TRUE(real_->ReprintTicket(*lane_, listed, "PrintOut", "", true));
        }
        EXPECT_EQ(tickets_.captions.size(), 1u);
        const auto trips = Trips(*k);
        ASSERT_EQ(trips.size(), 1u);
        EXPECT_EQ(trips[0][k->gross], "30.25");
        ASSERT_EQ(Records(*k).size(), 1u);
        EXPECT_EQ(Records(*k)[0]["externalCode"], trips[0][k->code]);
        EXPECT_EQ(Bodies("updateExternalCode").size(), linksBefore + 1);

        // The operator's password reprint, the lane's next action.
        operator_.Queue({OperatorAnswer::Kind::kPassword, kOperator});
        lane_->Click("BtnPrintBD");
        EXPECT_EQ(Bodies("updateExternalCode").size(), linksBefore + 1);
        EXPECT_EQ(Records(*k)[0]["externalCode"], trips[0][k->code]);
        ASSERT_EQ(tickets_.texts.size(), 2u);
        for (const std::string& ticket : tickets_.texts)
          EXPECT_EQ(ticket.find("【缺失】"), std::string::npos) << ticket;
      }
    }
  }
}

TEST_F(TripOnceTest, AReprintsLinkGoesOutOnlyOnceTheJournalHoldsIt) {
  // As above, from the record list, with the truck's journal unwritable:
  // the link is not written and the lane says the weighing failed.
  for (const CardTripKind* k : {&kInsideTrips, &kShipTrips}) {
    SCOPED_TRACE(k->name);
    ordered_json records = k->records();
    records["classWeighs"] = {ShiftTare("10.5")};
    StartRealLane(SeedWithPartners(std::move(records), nullptr));
    Fault(*fake_, {{"path", "api/sys/updateExternalCode"}, {"code", 500}, {"times", 1}});
    TruckOnScale("30250");
    EXPECT_TRUE(Swipe(*k));
    ASSERT_EQ(Records(*k).size(), 1u);
    const size_t linksBefore = Bodies("updateExternalCode").size();
    const auto journal = tmp_.path() / "bin" / (std::string(LaneCore::kTruckFile) + ".tmp");
    std::filesystem::create_directories(journal);
    TSCBaseWeight listed;
    BaseWeightFromJson(listed, Records(*k)[0]);
    real_->ReprintTicket(*lane_, listed, "PrintOut", "", true);
    EXPECT_EQ(Bodies("updateExternalCode").size(), linksBefore);
    EXPECT_EQ(Records(*k)[0]["externalCode"], "");
    EXPECT_EQ(Msg(), LaneCore::kJournalFailedText);
    std::filesystem::remove_all(journal);
  }
}

TEST_F(TripOnceTest, AKillAfterTheLeavesOwnRecordIsCompletedAtTheRestart) {
  // The back office closes the card trip's record and the kiosk dies before
  // its answer: the restart finds the record closed by this leave, gives the
  // trip its tare and prints the ticket; the truck is told it is done.
  for (const CardTripKind* k : {&kInsideTrips, &kShipTrips}) {
    SCOPED_TRACE(k->name);
    StartTrips(*k);
    TruckOnScale("30250");
    ASSERT_TRUE(Swipe(*k)) << Msg();
    Receive(*k);
    LoseOwnWriteReply(/*arrive=*/false, /*lookUnanswered=*/true);
    TruckOnScale("10500");
    Swipe(*k);
    EXPECT_FALSE(lane_->Weighed());
    const std::string atKill = ReadFile(tmp_.path() / "bin" / std::string(LaneCore::kTruckFile));
    tickets_.captions.clear();

    Restart(atKill);
    Weigh("10500");
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(tickets_.captions.size(), 1u);
    const auto trips = Trips(*k);
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0][k->tare], "10.5");
    const auto records = Records(*k);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["tFlag"], "2");
    EXPECT_EQ(Bodies("updateBaseWeight").size(), 1u);
    EXPECT_EQ(lane_->LastWeight().leaveWeighAmount, "10.5");
  }
}

// ---- repeat weighings ------------------------------------------------------------------

// A transfer truck weighed at bridge B02 today, weighed again here.
class RepeatOnceTest : public RealLaneTest {
 protected:
  void StartRepeat() {
    auto seed = SeedWithPartners(nullptr, {{"receiptSales", ordered_json::array()}});
    AddSetting(seed, "enableCarRepeat", "",
               {{"configName", "1"}, {"configValue2", "-10"}, {"configValue3", "10"}});
    seed["weights"] = {FinishedTransfer()};
    seed["details"] = {TransferLine()};
    StartRealLane(std::move(seed));
  }
  void Repeat() {
    lane_->FinishWeight();
    Weigh("0");
    Plate(3, kPlate);
    Weigh("30505");
    lane_->Click("BtnRepeat");
  }
  std::vector<ordered_json> Repeats() {
    std::vector<ordered_json> out;
    for (auto& w : fake_->Weights())
      if (w["arriveType"] == "02重车复磅") out.push_back(w);
    return out;
  }
};

TEST_F(RepeatOnceTest, OneTransferIsRepeatedOnceWhateverItsWritesDo) {
  struct Case {
    const char* name;
    ordered_json fault;
  } cases[] = {
      {"the link is refused", {{"path", "api/sys/updateExternalCode"}, {"code", 500}}},
      {"the record's reply is lost",
       {{"path", "api/sys/saveBaseWeight"}, {"served", true}, {"drop", true}}},
      {"the record is stored and refused",
       {{"path", "api/sys/saveBaseWeight"}, {"served", true}, {"code", 1}, {"msg", "操作失败"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartRepeat();
    ordered_json fault = c.fault;
    fault["times"] = 1;
    Fault(*fake_, fault);
    Repeat();
    // The repeat is stored: the driver gets its ticket and leaves.
    EXPECT_EQ(lane_->Fields().edt_msg, "重车复磅成功且已打印,请拿小票后下磅");
    ASSERT_EQ(Repeats().size(), 1u);
    EXPECT_EQ(h2_->Rows("receiptSales").size(), 1u);

    Repeat();
    const std::string& said = lane_->Fields().edt_msg;
    EXPECT_EQ(said.rfind(std::string(kPlate) + "在", 0), 0u) << said;
    EXPECT_NE(said.find(" 一号磅已重车复磅的毛重30.505"), std::string::npos) << said;
    EXPECT_EQ(Repeats().size(), 1u);
    EXPECT_EQ(h2_->Rows("receiptSales").size(), 1u);
  }
}

TEST_F(RepeatOnceTest, ARepeatInDoubtIsCompletedNeverWeighedAgain) {
  // The repeat's record is stored, its reply lost and the look for it
  // unanswered: the driver hears the failure. Whichever button he presses
  // next, the lane looks again, finds the repeat and completes it (link,
  // document, ticket); no other record is written.
  for (const char* button : {"BtnWeight", "BtnRepeat"}) {
    SCOPED_TRACE(button);
    StartRepeat();
    tickets_.captions.clear();
    LoseOwnWriteReply(/*arrive=*/true, /*lookUnanswered=*/true);
    Repeat();
    EXPECT_EQ(lane_->Fields().edt_msg, "重车复磅失败,请稍等6秒后重试或请联系现场人员");
    EXPECT_FALSE(lane_->Weighed());

    Weigh("30505");
    lane_->Click(button);
    EXPECT_TRUE(lane_->Weighed());
    ASSERT_EQ(Repeats().size(), 1u);
    EXPECT_EQ(fake_->Weights().size(), 2u);  // the transfer and its repeat
    EXPECT_EQ(Repeats()[0]["externalCode"], FinishedTransfer()["id"]);
    const auto documents = h2_->Rows("receiptSales");
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0]["originalVoucher"], Repeats()[0]["arriveNo"]);
    EXPECT_EQ(tickets_.captions.size(), 1u);
  }
}

TEST_F(RepeatOnceTest, ADocumentAKillKeptFromThePhaseTwoSystemIsSentAtTheRestart) {
  // The kiosk dies after the repeat's record and its link, before its
  // document went out: the restart completes the repeat, its document sent
  // once and its ticket printed.
  StartRepeat();
  const auto truckFile = tmp_.path() / "bin" / std::string(LaneCore::kTruckFile);
  std::string atKill;
  std::function<void()> watch = [&] {
    if (!Bodies("updateExternalCode").empty())
      atKill = ReadFile(truckFile);
    else
      onPump_ = watch;
  };
  onPump_ = watch;
  // What the killed kiosk never sent is kept from the phase-two system.
  Fault(*h2_, {{"path", "api/sys/saveReceiptSale"}, {"code", 500}, {"times", 1}});
  Repeat();
  ASSERT_FALSE(atKill.empty());
  ASSERT_EQ(Repeats().size(), 1u);
  ASSERT_TRUE(h2_->Rows("receiptSales").empty());
  tickets_.captions.clear();

  Restart(atKill);
  Weigh("30505");
  const auto documents = h2_->Rows("receiptSales");
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0]["originalVoucher"], Repeats()[0]["arriveNo"]);
  EXPECT_EQ(documents[0]["impurities"], "30.505");
  EXPECT_EQ(Repeats().size(), 1u);
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(tickets_.captions.size(), 1u);
}

TEST_F(RepeatOnceTest, ARepeatWeighedBeforeAKillGetsItsTicketAtTheNextPress) {
  // The kiosk dies right after the write that completes the repeat, before
  // its ticket: after the restart the driver presses 重车复磅 again and gets
  // the ticket; nothing is written again.
  StartRepeat();
  std::string atKill;
  lane_->WatchJournal([&](const std::string& text) {
    if (atKill.empty() && text.find("\"weighed\":true") != std::string::npos) atKill = text;
  });
  Repeat();
  ASSERT_FALSE(atKill.empty());
  tickets_.captions.clear();

  Restart(atKill);
  Weigh("30505");
  ASSERT_TRUE(lane_->Weighed());
  lane_->Click("BtnRepeat");
  EXPECT_EQ(tickets_.captions, std::vector<std::string>{"复检过磅单"});
  EXPECT_EQ(Repeats().size(), 1u);
  EXPECT_EQ(h2_->Rows("receiptSales").size(), 1u);
  // Printed: a further press prints nothing more.
  lane_->Click("BtnRepeat");
  EXPECT_EQ(tickets_.captions.size(), 1u);
}

// ---- shift tares -----------------------------------------------------------------------

// An empty truck's shift tare, written from the shift-tare form that the
// lane's 班次称皮 opens, as the kiosk runs it.
class ShiftTareOnceTest : public RealLaneTest {
 protected:
  void StartShiftTares(ordered_json tares = ordered_json::array()) {
    StartRealLane(SeedWithPartners({{"classWeighs", std::move(tares)}}, nullptr));
    TruckOnScale("10500");
    formMessages_.clear();
  }
  // 班次称皮 opens the form for the truck on the scale; 确认 is pressed
  // once, then again after each step of `between` while the tare is not
  // written.
  void OpenForm(const std::vector<std::function<void()>>& between = {}) {
    forms_.outcome = {};
    formShown_ = false;
    forms_.during = [this, between] {
      formShown_ = true;
      ShiftTareSteps form(LaneShiftTarePorts(*lane_, *printers_));
      form.Show(kPlate, lane_->Fields().Edt_weightValue);
      form.Confirm(lane_->Fields().lbl_inputPlate);
      for (const auto& step : between) {
        if (form.TareWritten()) break;
        formMessages_.push_back(form.Message());
        step();
        form.Confirm(lane_->Fields().lbl_inputPlate);
      }
      formMessages_.push_back(form.Message());
      forms_.outcome.tareWritten = form.TareWritten();
    };
    lane_->Click("BtnBaseClassWeigh");
    forms_.during = nullptr;
  }
  void LoseTheTaresReply() {
    Fault(*it_, {{"path", "api/class/weigh/add"}, {"served", true}, {"drop", true}, {"times", 1}});
  }
  std::vector<ordered_json> Tares() { return it_->Rows("classWeighs"); }
  const std::string& Msg() const { return lane_->Fields().edt_msg; }

  bool formShown_ = false;
  std::vector<std::string> formMessages_;
};

TEST_F(ShiftTareOnceTest, ATareStoredWithItsReplyLostIsRegisteredOnce) {
  // The transfer system stores the tare and its reply is lost: the form
  // says it does not know. However the driver goes on, the tare is looked
  // up, found, and never registered a second time; the lane is done and
  // the ticket printed once.
  enum class Then { kConfirmAgain, kFormAgain, kKillAndRestart };
  const std::pair<Then, const char*> cases[] = {
      {Then::kConfirmAgain, "确认 again"},
      {Then::kFormAgain, "the form closed and opened again"},
      {Then::kKillAndRestart, "a kill and a restart"}};
  for (const auto& [then, name] : cases) {
    SCOPED_TRACE(name);
    // The plate's tare of the last shift, at the same weight.
    StartShiftTares({ShiftTare("10.5", "3", {{"id", "T0"}, {"carNumber", kPlate}})});
    tickets_.captions.clear();
    LoseTheTaresReply();
    if (then == Then::kConfirmAgain) {
      OpenForm({[] {}});
    } else {
      OpenForm();
      EXPECT_FALSE(lane_->Weighed());
      if (then == Then::kKillAndRestart) {
        Restart(ReadFile(tmp_.path() / "bin" / std::string(LaneCore::kTruckFile)));
        Weigh("10500");
      }
      OpenForm();
    }
    ASSERT_FALSE(formMessages_.empty());
    EXPECT_EQ(formMessages_[0], LaneCore::kNetworkDownText);
    const auto tares = Tares();
    ASSERT_EQ(tares.size(), 2u);
    EXPECT_EQ(tares[1]["tareWeigh"], "10.5");
    EXPECT_EQ(ItBodies("api/class/weigh/add").size(), 1u);
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(lane_->Fields().lbl_inputPlate, "已完成");
    EXPECT_EQ(tickets_.captions.size(), 1u);
    if (then != Then::kConfirmAgain) {
      EXPECT_EQ(Msg(), "已完成！无需重复写");
    }
  }
}

TEST_F(ShiftTareOnceTest, ATareInDoubtIsNeitherSentAgainNorGivenUpUntilItIsFound) {
  // The look for a tare whose reply was lost goes unanswered once: 确认
  // tells so and writes nothing; the next 确认 finds it.
  StartShiftTares();
  LoseTheTaresReply();
  OpenForm({[this] {
              Fault(*it_, {{"path", "api/class/weigh/select_car"}, {"drop", true}, {"times", 1}});
            },
            [] {}});
  ASSERT_EQ(formMessages_.size(), 3u);
  EXPECT_EQ(formMessages_[1], LaneCore::kNetworkDownText);
  EXPECT_EQ(Tares().size(), 1u);
  EXPECT_EQ(ItBodies("api/class/weigh/add").size(), 1u);
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(tickets_.captions.size(), 1u);

  // A tare the transfer system never got is sent again, under the same step.
  StartShiftTares();
  Fault(*it_, {{"path", "api/class/weigh/add"}, {"drop", true}, {"times", 1}});
  OpenForm({[] {}});
  EXPECT_EQ(Tares().size(), 1u);
  EXPECT_TRUE(lane_->Weighed());

  // The truck drives off instead: the tare is found as the lane lets the
  // truck go, and no ticket is printed for it.
  StartShiftTares();
  LoseTheTaresReply();
  OpenForm();
  tickets_.captions.clear();
  Weigh("0");
  lane_->FinishWeight();
  EXPECT_TRUE(tickets_.captions.empty());
  EXPECT_EQ(Tares().size(), 1u);
  EXPECT_EQ(lane_->Fields().edt_carNo, "");

  // A refusal the system did not store is its word: shown once a look finds
  // no new tare, and the next 确认 writes anew.
  StartShiftTares();
  Fault(*it_, {{"path", "api/class/weigh/add"}, {"code", 1}, {"msg", "班次未开始"}, {"times", 1}});
  OpenForm({[] {}});
  EXPECT_EQ(formMessages_.front(), "班次未开始");
  EXPECT_EQ(ItBodies("api/class/weigh/select_car").size(), 2u);  // the form's own, the look
  EXPECT_EQ(Tares().size(), 1u);
  EXPECT_TRUE(lane_->Weighed());
}

TEST_F(ShiftTareOnceTest, ATareStoredThoughRefusedIsTheTareWritten) {
  // The transfer system stores the tare and answers a refusal: the tare
  // stands, so the form closes with its ticket and nothing is sent again.
  StartShiftTares();
  tickets_.captions.clear();
  Fault(*it_, {{"path", "api/class/weigh/add"},
               {"served", true},
               {"code", 1},
               {"msg", "操作失败"},
               {"times", 1}});
  OpenForm();
  ASSERT_EQ(formMessages_.size(), 1u);
  EXPECT_NE(formMessages_[0], "操作失败");
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(tickets_.captions.size(), 1u);
  OpenForm();
  EXPECT_EQ(Tares().size(), 1u);
  EXPECT_EQ(ItBodies("api/class/weigh/add").size(), 1u);
}

TEST_F(ShiftTareOnceTest, NoTareGoesOutThatTheJournalCannotKeep) {
  StartShiftTares();
  const auto journal = tmp_.path() / "bin" / (std::string(LaneCore::kTruckFile) + ".tmp");
  std::filesystem::create_directories(journal);
  OpenForm();
  ASSERT_EQ(formMessages_.size(), 1u);
  EXPECT_EQ(formMessages_[0], LaneCore::kJournalFailedText);
  EXPECT_TRUE(ItBodies("api/class/weigh/add").empty());
  EXPECT_FALSE(lane_->Weighed());
  std::filesystem::remove_all(journal);
}

// A phase-two card's leave registers the empty truck's tare as its shift
// tare. The truck's tare of the last shift stands at the same weight.
class LeaveTareOnceTest : public ShiftTareOnceTest {
 protected:
  struct Kind {
    const char* name;
    const char* card;
    ordered_json phaseTwo;
  };
  static std::vector<Kind> Kinds() {
    return {
        {"issue", "0C0C0C0C", {{"materials", {IssueCard()}}, {"receiptSales", {IssueDocument()}}}},
        {"ship sale", "0D0D0D0D", {{"materials", {SaleCard()}}, {"notes", {SaleNote()}}}}};
  }
  // The card's gross only (the last shift's tare was above it), then that
  // tare as the truck's, at the weight the truck has now; the empty truck
  // on the scale.
  void WeighedIn(const Kind& k) {
    StartRealLane(SeedWithPartners(
        {{"classWeighs", {ShiftTare("40", "3", {{"id", "T0"}, {"carNumber", kPlate}})}}},
        k.phaseTwo));
    TruckOnScale("35200");
    ASSERT_TRUE(Swipe(k));
    ASSERT_TRUE(it_->Edit("classWeighs", "T0", {{"tareWeigh", "12.2"}}));
    TruckOnScale("12200");
    tickets_.captions.clear();
  }
  bool Swipe(const Kind& k) {
    TITNFCMaterial card = PhaseTwoCard(k.card);
    return WeighCard(card);
  }
  // The truck's tare is registered once, after the last shift's.
  void RegisteredOnce() {
    const auto tares = Tares();
    EXPECT_EQ(tares.size(), 2u);
    EXPECT_NE(tares.back()["id"], "T0");
    EXPECT_EQ(tares.back()["tareWeigh"], "12.2");
  }
};

TEST_F(LeaveTareOnceTest, ALostTareIsLookedUpAndRegisteredOnce) {
  // The transfer system stores the tare and the reply is lost, or the
  // request is lost before it gets there; then the truck drives off, or the
  // kiosk is killed as the request goes out and the driver swipes again
  // after the restart. The tare is found when it was stored and sent again
  // when it was not; a look that goes unanswered leaves it in the failure
  // log for a person.
  enum class Then { kDriveOff, kDriveOffUnlooked, kKillAndSwipe };
  const struct {
    const char* name;
    bool stored;
    Then then;
  } cases[] = {{"stored, drives off", true, Then::kDriveOff},
               {"lost, drives off", false, Then::kDriveOff},
               {"stored, killed", true, Then::kKillAndSwipe},
               {"lost, killed", false, Then::kKillAndSwipe},
               {"stored, drives off, look unanswered", true, Then::kDriveOffUnlooked}};
  for (const Kind& k : Kinds()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ", " + c.name);
      WeighedIn(k);
      ordered_json lost = {{"path", "api/class/weigh/add"}, {"drop", true}, {"times", 1}};
      if (c.stored) lost["served"] = true;
      Fault(*it_, lost);
      // All that a kill as the tare goes out leaves in the program folder.
      std::string atKill;
      lane_->WatchJournal([&](const std::string& text) {
        if (ItBodies("api/class/weigh/add").empty()) atKill = text;
      });
      EXPECT_TRUE(Swipe(k));
      lane_->WatchJournal(nullptr);
      EXPECT_TRUE(lane_->Weighed());
      EXPECT_EQ(ItBodies("api/class/weigh/add").size(), 1u);

      if (c.then == Then::kKillAndSwipe) {
        ASSERT_FALSE(atKill.empty());
        tickets_.captions.clear();
        Restart(atKill);
        Weigh("12200");
        EXPECT_TRUE(Swipe(k)) << Msg();
        EXPECT_TRUE(lane_->Weighed());
      } else {
        if (c.then == Then::kDriveOffUnlooked)
          Fault(*it_, {{"path", "api/class/weigh/select_car"}, {"drop", true}});
        Weigh("0");
        lane_->FinishWeight();
        EXPECT_EQ(lane_->Fields().edt_carNo, "");
      }
      if (c.then == Then::kDriveOffUnlooked) {
        const std::string log = LogFilesText(tmp_.path() / "Log", "FailLog_");
        const auto line = log.find("需核对");
        EXPECT_NE(line, std::string::npos) << log;
        if (line != std::string::npos) {
          EXPECT_NE(log.find("12.2", line), std::string::npos) << log;
        }
      }
      RegisteredOnce();
      EXPECT_EQ(ItBodies("api/class/weigh/add").size(), c.stored ? 1u : 2u);
      // The leave's ticket; a tare the flow registers prints none of its own.
      EXPECT_EQ(tickets_.captions.size(), 1u);
    }
  }
}

TEST_F(LeaveTareOnceTest, ATareTheJournalCannotHoldGoesOutAtTheNextSwipe) {
  // The journal becomes unwritable once it holds the trip's tare: the tare
  // is not registered and the leave stops there; the driver's next swipe,
  // the journal writable again, registers it.
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    WeighedIn(k);
    const auto journal = tmp_.path() / "bin" / (std::string(LaneCore::kTruckFile) + ".tmp");
    lane_->WatchJournal([&](const std::string& text) {
      const auto kept = ParseJsonObject(text);
      if (!kept) return;
      for (const auto& step : kept->at("steps"))
        if (step["kind"] == "partner.tare" && step["state"] == "done")
          std::filesystem::create_directories(journal);
    });
    Swipe(k);
    lane_->WatchJournal(nullptr);
    EXPECT_EQ(Msg(), LaneCore::kJournalFailedText);
    EXPECT_TRUE(ItBodies("api/class/weigh/add").empty());
    EXPECT_FALSE(lane_->Weighed());

    std::filesystem::remove_all(journal);
    EXPECT_TRUE(Swipe(k)) << Msg();
    EXPECT_TRUE(lane_->Weighed());
    RegisteredOnce();
    EXPECT_EQ(ItBodies("api/class/weigh/add").size(), 1u);
  }
}

TEST_F(LeaveTareOnceTest, NeitherARefusalNorAnUnansweredLookStopsTheLeave) {
  // A refusal is the system's word: the leave goes on, nothing is sent
  // again, and the failure log names the tare for a person. A look at the
  // plate's tare before it that goes unanswered does not keep the tare back.
  const struct {
    const char* name;
    const char* path;
    ordered_json fault;
    bool registered;
  } cases[] = {
      {"refused", "api/class/weigh/add", {{"code", 1}, {"msg", "班次未开始"}}, false},
      {"the plate's tare unknown", "api/class/weigh/select_car", {{"drop", true}}, true},
  };
  for (const Kind& k : Kinds()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ", " + c.name);
      WeighedIn(k);
      ordered_json fault = c.fault;
      fault["path"] = c.path;
      fault["times"] = 1;
      Fault(*it_, fault);
      Swipe(k);
      EXPECT_TRUE(lane_->Weighed()) << Msg();
      EXPECT_EQ(tickets_.captions.size(), 1u);
      Weigh("0");
      lane_->FinishWeight();
      EXPECT_EQ(ItBodies("api/class/weigh/add").size(), 1u);
      if (c.registered) {
        RegisteredOnce();
        continue;
      }
      EXPECT_EQ(Tares().size(), 1u);
      const std::string log = LogFilesText(tmp_.path() / "Log", "FailLog_");
      const auto line = log.find("班次未开始");
      EXPECT_NE(line, std::string::npos) << log;
      if (line != std::string::npos) {
        EXPECT_NE(log.rfind("12.2", line), std::string::npos) << log;
      }
    }
  }
}

TEST_F(LeaveTareOnceTest, ARefusedTareIsReadAgainstWhatTheSystemHolds) {
  // The transfer system refuses the tare's first send, or the send that
  // goes out again after a first one was lost, and may have stored it all
  // the same. A tare stored is the one written, with nothing in the failure
  // log; one still absent is refused: the failure log keeps it once for a
  // person, it is not sent again, and no press is told the network is down.
  const struct {
    const char* name;
    bool resend;  // the first send was lost; the refusal answers the one after
    ordered_json answer;
    bool stored;
    const char* words;
  } cases[] = {
      {"first send stored though refused",
       false,
       {{"code", 1}, {"msg", "操作失败"}, {"served", true}},
       true,
       ""},
      {"resend refused", true, {{"code", 1}, {"msg", "班次未开始"}}, false, "班次未开始"},
      {"resend HTTP 409", true, {{"status", 409}}, false, ""},
      {"resend stored though refused",
       true,
       {{"code", 1}, {"msg", "操作失败"}, {"served", true}},
       true,
       ""},
  };
  for (const Kind& k : Kinds()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ", " + c.name);
      WeighedIn(k);
      std::filesystem::remove_all(tmp_.path() / "Log");
      ordered_json answer = c.answer;
      answer["path"] = "api/class/weigh/add";
      answer["times"] = 1;
      if (c.resend) {
        Fault(*it_, {{"path", "api/class/weigh/add"}, {"drop", true}, {"times", 1}});
      } else {
        Fault(*it_, answer);
      }
      EXPECT_TRUE(Swipe(k)) << Msg();
      EXPECT_TRUE(lane_->Weighed());
      EXPECT_EQ(tickets_.captions.size(), 1u);
      if (c.resend) {
        Fault(*it_, answer);
        Swipe(k);
        EXPECT_NE(Msg(), LaneCore::kNetworkDownText);
      }
      const size_t sends = c.resend ? 2u : 1u;
      EXPECT_EQ(ItBodies("api/class/weigh/add").size(), sends);
      Swipe(k);
      EXPECT_NE(Msg(), LaneCore::kNetworkDownText);
      Weigh("0");
      lane_->FinishWeight();
      EXPECT_EQ(lane_->Fields().edt_carNo, "");
      EXPECT_EQ(ItBodies("api/class/weigh/add").size(), sends);
      EXPECT_EQ(tickets_.captions.size(), 1u);

      const std::string log = LogFilesText(tmp_.path() / "Log", "FailLog_");
      EXPECT_EQ(log.find("结果未知"), std::string::npos) << log;
      if (c.stored) {
        RegisteredOnce();
        EXPECT_EQ(log.find("被拒"), std::string::npos) << log;
        EXPECT_EQ(log.find("需补录"), std::string::npos) << log;
        continue;
      }
      EXPECT_EQ(Tares().size(), 1u);
      const size_t at = log.find("被拒,需补录");
      if (at == std::string::npos) {
        ADD_FAILURE() << "no refusal logged: " << log;
        continue;
      }
      EXPECT_EQ(log.find("被拒", at + 1), std::string::npos) << log;
      const size_t begin = log.rfind('\n', at) + 1;
      const std::string line = log.substr(begin, log.find('\n', at) - begin);
      EXPECT_NE(line.find("12.2"), std::string::npos) << line;
      EXPECT_NE(line.find(kPlate), std::string::npos) << line;
      EXPECT_NE(line.find(c.words), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace velmar::test
