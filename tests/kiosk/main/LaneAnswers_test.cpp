// Every answer of a peer read against what it stored: an unbind refused as
// already done, a partner write a kill kept from going out, an own write
// refused after it was stored, a reply with odd fields, a damaged journal
// step and a step given up for a changed plate. The truck is told the truth,
// each weighing is written once with its measured weights and gets its
// ticket, and what stays unwritten is in the failure log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"
#include "tests/kiosk/main/LaneFixture.h"
#include "tests/kiosk/main/LaneScenes.h"

namespace velmar::test {
namespace {

using Kind = OperatorAnswer::Kind;

// A phase-one card kind as the transfer system keeps its trips.
struct AnswerCard {
  const char* name;
  ordered_json (*records)();
  const char* nfc;
  const char* rows;  // the trips' collection
  const char* gross;
  const char* tare;
  const char* flow;
  bool needsReceipt;
};

ordered_json AnswerInsideRecords() { return {{"materials", {TransferCard()}}}; }
ordered_json AnswerShipRecords() { return ShipCardRecords(); }

const AnswerCard kAnswerInside{"inside transfer", AnswerInsideRecords, "0A1B2C3D",   "inside",
                               "InGrossWeigh",    "InTareWeigh",       "01内转称重", true};
const AnswerCard kAnswerShip{"ship trip",   AnswerShipRecords, "0B0B0B0B", "details",
                             "grossWeight", "tareWeight",      "15船评铁", false};

class AnswerTest : public RealLaneTest {
 protected:
  void StartCards(ordered_json transfer, ordered_json phaseTwo = nullptr,
                  ordered_json weights = ordered_json::array()) {
    auto seed = SeedWithPartners(std::move(transfer), std::move(phaseTwo));
    AddSetting(seed, "harlo2_nfcFlag", "1");
    seed["weights"] = std::move(weights);
    StartRealLane(std::move(seed));
  }
  // The card swiped now, its binding read as the card form reads it.
  bool Swipe(const char* nfc) {
    TITNFCMaterial card;
    card.NFCId = nfc;
    EXPECT_TRUE(ITNFCMaterialGetByCard(*internal_, &card)) << nfc;
    return WeighCard(card);
  }
  void Receive(const AnswerCard& k) {
    if (!k.needsReceipt) return;
    ASSERT_TRUE(it_->Edit(k.rows, it_->Rows(k.rows).back()["id"], {{"flag", "3"}}));
  }
  std::vector<ordered_json> Records(const std::string& flow) {
    std::vector<ordered_json> out;
    for (auto& w : fake_->Weights())
      if (w["arriveType"] == flow) out.push_back(w);
    return out;
  }
  const std::string& Msg() const { return lane_->Fields().edt_msg; }
  std::string Logs(const std::string& prefix) { return LogFilesText(tmp_.path() / "Log", prefix); }
  std::string TruckFile() {
    return ReadFile(tmp_.path() / "bin" / std::string(LaneCore::kTruckFile));
  }
};

// ---- an unbind refused as already done ---------------------------------------------------

TEST_F(AnswerTest, AnUnbindWhoseReplyWasLostIsDoneWhenTheBindingIsFoundClosed) {
  // The one-trip card's binding is closed at the leave, and the reply is
  // lost: the next swipe finds the binding closed and finishes the leave.
  for (const AnswerCard* k : {&kAnswerInside, &kAnswerShip}) {
    SCOPED_TRACE(k->name);
    StartCards(k->records());
    TruckOnScale("30250");
    ASSERT_TRUE(Swipe(k->nfc)) << Msg();
    Receive(*k);
    Fault(*it_, {{"path", "api/nfc/update"}, {"served", true}, {"drop", true}, {"times", 1}});
    TruckOnScale("10500");
    tickets_.captions.clear();
    Swipe(k->nfc);
    EXPECT_FALSE(lane_->Weighed());
    EXPECT_EQ(Msg(), kUnbindFailed);
    ASSERT_EQ(it_->Rows("materials")[0]["flag"], "1");

    EXPECT_TRUE(Swipe(k->nfc)) << Msg();
    EXPECT_NE(Msg(), LaneCore::kNetworkDownText);
    EXPECT_TRUE(lane_->Weighed());
    ASSERT_EQ(tickets_.captions.size(), 1u);
    const auto records = Records(k->flow);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["tFlag"], "2");
    EXPECT_EQ(records[0]["arriveWeighAmount"], "30.25");
    EXPECT_EQ(records[0]["leaveWeighAmount"], "10.5");
    const auto trips = it_->Rows(k->rows);
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0][k->tare], "10.5");
    // The binding was closed once; nothing was sent to close it again.
    EXPECT_EQ(ItBodies("api/nfc/update").size(), 1u);
  }
}

TEST_F(AnswerTest, AKillAfterAPhaseTwoLeavesUnbindStillGivesTheWeighedTruckItsTicket) {
  struct Case {
    const char* name;
    ordered_json phaseTwo;
    const char* card;
    const char* flow;
  } cases[] = {
      {"issue truck",
       {{"materials", {IssueCard()}}, {"receiptSales", {IssueDocument()}}},
       "0C0C0C0C",
       "44内转发料"},
      {"ship-sale truck",
       {{"materials", {SaleCard()}}, {"notes", {SaleNote()}}},
       "0D0D0D0D",
       "42船销售"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartCards(ordered_json::object(), c.phaseTwo);
    TruckOnScale("35200");
    TITNFCMaterial card = PhaseTwoCard(c.card);
    ASSERT_TRUE(WeighCard(card)) << Msg();
    TruckOnScale("12200");
    // What a kill leaves just after the unbind went out.
    std::string atKill;
    lane_->WatchJournal([&](const std::string& text) {
      if (atKill.empty() && text.find("\"kind\":\"unbind\"") != std::string::npos) atKill = text;
    });
    card = PhaseTwoCard(c.card);
    ASSERT_TRUE(WeighCard(card)) << Msg();
    ASSERT_FALSE(atKill.empty());
    ASSERT_EQ(h2_->Rows("materials")[0]["flag"], "1");
    tickets_.captions.clear();

    Restart(atKill);
    Weigh("12200");
    lane_->Click("BtnWeight");
    EXPECT_NE(Msg(), LaneCore::kNetworkDownText);
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(tickets_.captions.size(), 1u);
    const auto records = Records(c.flow);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["tFlag"], "2");
    EXPECT_EQ(PhaseTwoBodies("updateNfcMaterial").size(), 1u);
  }
}

// ---- a write refused after it was stored ------------------------------------------------

TEST_F(AnswerTest, AWriteRefusedAfterItWasStoredIsThatWeighingDone) {
  struct Case {
    const char* name;
    bool arrive;
    ordered_json refusal;
  } cases[] = {
      {"first weighing, code 1", true, {{"code", 1}, {"msg", "保存失败"}}},
      {"first weighing, HTTP 409", true, {{"status", 409}}},
      {"second weighing, code 1", false, {{"code", 1}, {"msg", "保存失败"}}},
      {"second weighing, HTTP 409", false, {{"status", 409}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json seed = Seed();
    AddSetting(seed, "arriveType", "0");
    seed["weights"] = c.arrive ? ordered_json::array()
                               : ordered_json{OpenWeighing({{"arriveWeighAmount", "30"}})};
    StartRealLane(std::move(seed));
    const std::string kg = c.arrive ? "30000" : "12000";
    TruckOnScale(kg);
    tickets_.captions.clear();
    ordered_json rule = c.refusal;
    rule["path"] = c.arrive ? "api/sys/saveBaseWeight" : "api/sys/updateBaseWeight";
    rule["served"] = true;
    rule["times"] = 1;
    Fault(*fake_, rule);
    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    ASSERT_EQ(tickets_.captions.size(), 1u);
    EXPECT_EQ(tickets_.captions[0], c.arrive ? "进场过磅单" : "出场过磅单");
    // The driver presses again: the ticket's barrier, nothing written.
    lane_->Click("BtnWeight");
    const auto weights = fake_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0]["tFlag"], c.arrive ? "1" : "2");
    EXPECT_EQ(weights[0]["arriveWeighAmount"], "30");
    EXPECT_EQ(weights[0]["leaveWeighAmount"], c.arrive ? "" : "12");
    EXPECT_EQ(Bodies("saveBaseWeight").size(), c.arrive ? 1u : 0u);
    EXPECT_EQ(Bodies("updateBaseWeight").size(), c.arrive ? 0u : 1u);
    EXPECT_EQ(tickets_.captions.size(), 1u);
  }
}

TEST_F(AnswerTest, ACardWeighingRefusedAfterItWasStoredIsThatWeighingDone) {
  for (const bool arrive : {true, false}) {
    SCOPED_TRACE(arrive ? "gross" : "tare");
    StartCards(kAnswerInside.records());
    TruckOnScale("30250");
    if (arrive)
      Fault(*fake_,
            {{"path", "api/sys/saveBaseWeight"}, {"served", true}, {"code", 1}, {"times", 1}});
    ASSERT_TRUE(Swipe(kAnswerInside.nfc)) << Msg();
    Receive(kAnswerInside);
    TruckOnScale("10500");
    if (!arrive)
      Fault(
          *fake_,
          {{"path", "api/sys/updateBaseWeight"}, {"served", true}, {"status", 409}, {"times", 1}});
    EXPECT_TRUE(Swipe(kAnswerInside.nfc)) << Msg();
    EXPECT_TRUE(lane_->Weighed());
    const auto records = Records(kAnswerInside.flow);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["tFlag"], "2");
    EXPECT_EQ(records[0]["arriveWeighAmount"], "30.25");
    EXPECT_EQ(records[0]["leaveWeighAmount"], "10.5");
    EXPECT_EQ(Bodies("saveBaseWeight").size(), 1u);
    EXPECT_EQ(Bodies("updateBaseWeight").size(), 1u);
    const auto trips = it_->Rows("inside");
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0]["InTareWeigh"], "10.5");
  }
}

// ---- the lane's own faults ----------------------------------------------------------------

TEST_F(AnswerTest, ADamagedJournalStepSendsTheDriverToTheStaffAndIsLoggedOnce) {
  struct Case {
    const char* name;
    const char* kind;
    const char* key;
  } cases[] = {
      {"a kind the lane does not know", "own.frobnicate", "K-1"},
      {"an own record's write without its serial", "own.save", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json seed = Seed();
    StartRealLane(std::move(seed));
    TruckOnScale("30000");
    const ordered_json truck = {{"journal", 2},
                                {"day", Today()},
                                {"carNo", kPlate},
                                {"caption", "进场过磅"},
                                {"weighed", false},
                                {"ticket", ""},
                                {"lastWeight", ordered_json::object()},
                                {"nextStep", 2},
                                {"steps",
                                 {{{"id", "s1"},
                                   {"kind", c.kind},
                                   {"system", "backoffice"},
                                   {"flow", ""},
                                   {"key", c.key},
                                   {"values", {{"carNo", kPlate}, {"weight", "30"}}},
                                   {"state", "open"},
                                   {"sends", 1}}}}};
    std::filesystem::remove_all(tmp_.path() / "Log");
    Restart(truck.dump());
    Weigh("30000");
    for (int press = 0; press < 2; ++press) {
      lane_->Click("BtnWeight");
      EXPECT_NE(Msg().find("请联系现场管理人员"), std::string::npos) << Msg();
      EXPECT_EQ(Msg().find("网络连接失败"), std::string::npos) << Msg();
    }
    EXPECT_FALSE(lane_->Weighed());
    EXPECT_TRUE(Bodies("saveBaseWeight").empty());
    const std::string log = Logs("FailLog_");
    const std::string line = "称重记录已损坏";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  }
}

TEST_F(AnswerTest, AStepGivenUpForAChangedPlateIsLoggedAsOneThatMayStillLand) {
  ordered_json seed = Seed();
  StartRealLane(std::move(seed));
  TruckOnScale("30000");
  // The first weighing gets no reply; it commits only when the next save
  // arrives, after the look at the plate change found it absent.
  Fault(*fake_, {{"path", "api/sys/saveBaseWeight"}, {"late", true}, {"times", 1}});
  lane_->Click("BtnWeight");
  ASSERT_FALSE(lane_->Weighed());
  const auto sent = Bodies("saveBaseWeight");
  ASSERT_EQ(sent.size(), 1u);
  const std::string serial = sent[0]["arriveSerial"];
  operator_.Queue({Kind::kPassword, kOperator});
  operator_.Queue({Kind::kPlate, "闽A54321"});
  lane_->Click("BtnCarInput");
  ASSERT_EQ(lane_->Fields().edt_carNo, "闽A54321");
  const std::string log = Logs("FailLog_");
  const size_t at = log.find("称重步骤已放弃");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find(serial), std::string::npos) << line;
  EXPECT_NE(line.find(kPlate), std::string::npos) << line;
  EXPECT_NE(line.find("重量 30"), std::string::npos) << line;
  EXPECT_NE(line.find("仍可能被保存"), std::string::npos) << line;
}

// ---- a partner write a kill kept from going out --------------------------------------------

TEST_F(AnswerTest, ATripAKillKeptFromGoingOutIsSentWhileTheTruckIsOnTheScale) {
  struct Case {
    const char* name;
    const AnswerCard* kind;
    const char* path;  // the trip's write
    bool combined;     // gross and the shift tare at once
    bool resendFails;  // the transfer system refuses it again: the truck leaves without it
  } cases[] = {
      {"vehicle card with the shift tare", &kAnswerInside, "api/inside/arrive_app", true, false},
      {"vehicle card, gross only", &kAnswerInside, "api/inside/arrive_app", false, false},
      {"ship card, gross only", &kAnswerShip, "api/weigh/inShipWeight", false, false},
      {"vehicle card, the resend refused", &kAnswerInside, "api/inside/arrive_app", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json transfer = c.kind->records();
    if (c.combined) transfer["classWeighs"] = {ShiftTare("10.5")};
    StartCards(transfer);
    TruckOnScale("30250");
    // The kill comes once the trip's step is journaled, before its request
    // leaves: the transfer system never sees it.
    std::string atKill;
    lane_->WatchJournal([&](const std::string& text) {
      if (atKill.empty() && text.find("\"kind\":\"partner.trip\"") != std::string::npos)
        atKill = text;
    });
    Fault(*it_, {{"path", c.path}, {"drop", true}, {"times", 1}});
    ASSERT_TRUE(Swipe(c.kind->nfc)) << Msg();
    ASSERT_FALSE(atKill.empty());
    ASSERT_TRUE(it_->Rows(c.kind->rows).empty());
    std::filesystem::remove_all(tmp_.path() / "Log");
    if (c.resendFails) Fault(*it_, {{"path", c.path}, {"code", 500}});

    Restart(atKill);
    Weigh("30250");
    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    if (!c.resendFails) {
      EXPECT_NE(Msg(), LaneCore::kNetworkDownText);
    }
    const auto records = Records(c.kind->flow);
    ASSERT_EQ(records.size(), 1u);
    if (c.resendFails) {
      EXPECT_TRUE(it_->Rows(c.kind->rows).empty());
      // The truck leaves without its trip: the failure log holds the trip.
      Weigh("0");
      for (int i = 0; i < 10 && !lane_->Fields().edt_carNo.empty(); ++i) lane_->rasterTimerTimer();
      EXPECT_EQ(lane_->Fields().edt_carNo, "");
      const std::string log = Logs("FailLog_");
      const size_t at = log.find("partner.trip");
      ASSERT_NE(at, std::string::npos) << log;
      const std::string line = log.substr(at, log.find('\n', at) - at);
      EXPECT_NE(line.find("30.25"), std::string::npos) << line;
      continue;
    }
    auto trips = it_->Rows(c.kind->rows);
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0][c.kind->gross], "30.25");
    EXPECT_EQ(trips[0]["carNo"], kPlate);
    const std::string code = trips[0][c.kind->rows == std::string("inside") ? "InWeighNo" : "id"];
    EXPECT_EQ(fake_->Weights()[0]["externalCode"], code);
    if (c.combined) continue;

    // The empty truck comes back: its trip is there to receive and close.
    Receive(*c.kind);
    TruckOnScale("10500");
    EXPECT_TRUE(Swipe(c.kind->nfc)) << Msg();
    trips = it_->Rows(c.kind->rows);
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0][c.kind->tare], "10.5");
    EXPECT_EQ(Records(c.kind->flow)[0]["tFlag"], "2");
  }
}

// ---- a resent trip the transfer system refuses ----------------------------------------------

ordered_json AnswerScrapRecords() {
  return {{"delivers", {ScrapNote()}}, {"supplierConsignors", SupplierConsignors()}};
}

TEST_F(AnswerTest, AResentTripTheSystemRefusesIsReadAgainstWhatItStored) {
  // The trip's first send goes unanswered and is not stored; the next press
  // finds it absent and sends it again, and the transfer system refuses
  // that. A refusal is read against what the system holds: a trip stored
  // after all is this weighing's; one still absent is refused, which the
  // driver hears, the failure log keeps for a person to enter, and the lane
  // neither sends again nor blames the network for.
  struct Kind {
    const char* name;
    ordered_json (*records)();
    const char* nfc;   // nullptr: a graded scrap note's truck, at the weigh button
    const char* path;  // the trip's write
    const char* rows;  // the trips' collection
    const char* gross;
    const char* flow;
    const char* told;  // what the driver hears of the refusal
  } kinds[] = {
      {"vehicle card", AnswerInsideRecords, "0A1B2C3D", "api/inside/arrive_app", "inside",
       "InGrossWeigh", "01内转称重", "内转称重未写入内转系统,需补录"},
      {"ship card", AnswerShipRecords, "0B0B0B0B", "api/weigh/inShipWeight", "details",
       "grossWeight", "15船评铁", "船评铁明细未写入内转系统,需补录"},
      {"graded scrap", AnswerScrapRecords, nullptr, "api/weigh/arrive_weigh", "weighs",
       "arriveWeigh", "12车评铁", "车评铁毛重未写入内转系统,需补录"},
  };
  struct Answer {
    const char* name;
    ordered_json fault;  // the resend's answer
    bool stored;         // the system stored the resend all the same
    const char* words;   // the system's own text of the refusal
  } answers[] = {
      {"refused", {{"code", 1}, {"msg", "明细已存在"}}, false, "明细已存在"},
      {"HTTP 409", {{"status", 409}}, false, ""},
      {"refused after it was stored",
       {{"code", 1}, {"msg", "明细已存在"}, {"served", true}},
       true,
       ""},
  };
  for (const Kind& k : kinds) {
    for (const Answer& a : answers) {
      SCOPED_TRACE(std::string(k.name) + ", the resend " + a.name);
      auto seed = SeedWithPartners(k.records(), nullptr);
      if (!k.nfc) {
        AddSetting(seed, "arriveType", "0");
        seed["devices"][0]["tMark"] = "1";
      }
      StartRealLane(std::move(seed));
      TruckOnScale("30250");
      Fault(*it_, {{"path", k.path}, {"drop", true}, {"times", 1}});
      if (k.nfc) {
        Swipe(k.nfc);
      } else {
        lane_->Click("BtnWeight");
      }
      ASSERT_TRUE(lane_->Weighed()) << Msg();
      ASSERT_TRUE(it_->Rows(k.rows).empty());
      std::filesystem::remove_all(tmp_.path() / "Log");
      ordered_json fault = a.fault;
      fault["path"] = k.path;
      fault["times"] = 1;
      Fault(*it_, fault);
      const size_t said = trail_.size();

      lane_->Click("BtnWeight");
      EXPECT_NE(Msg(), LaneCore::kNetworkDownText);
      ASSERT_EQ(RequestsAt(*it_, k.path).size(), 2u);
      const auto records = Records(k.flow);
      ASSERT_EQ(records.size(), 1u);
      const auto trips = it_->Rows(k.rows);
      if (a.stored) {
        ASSERT_EQ(trips.size(), 1u);
        EXPECT_EQ(trips[0][k.gross], "30.25");
        EXPECT_NE(records[0]["externalCode"], "");
        EXPECT_EQ(Logs("FailLog_").find("partner.trip"), std::string::npos) << Logs("FailLog_");
      } else {
        EXPECT_TRUE(trips.empty());
        const std::string told = std::string(k.told) + (*a.words ? ": " : "") + a.words;
        EXPECT_TRUE(Has(Since(said), "say 13 " + told)) << told;
        const std::string log = Logs("FailLog_");
        const size_t at = log.find("partner.trip");
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find("partner.trip", at + 1), std::string::npos) << log;
        const size_t begin = log.rfind('\n', at) + 1;
        const std::string line = log.substr(begin, log.find('\n', at) - begin);
        EXPECT_NE(line.find("30.25"), std::string::npos) << line;
        EXPECT_NE(line.find(kPlate), std::string::npos) << line;
        EXPECT_NE(line.find(a.words), std::string::npos) << line;
      }

      // The next press sends nothing more; the truck leaves with nothing
      // in doubt.
      lane_->Click("BtnWeight");
      EXPECT_NE(Msg(), LaneCore::kNetworkDownText);
      EXPECT_EQ(RequestsAt(*it_, k.path).size(), 2u);
      Weigh("0");
      for (int i = 0; i < 10 && !lane_->Fields().edt_carNo.empty(); ++i) lane_->rasterTimerTimer();
      EXPECT_EQ(lane_->Fields().edt_carNo, "");
      EXPECT_EQ(Logs("FailLog_").find("结果未知"), std::string::npos) << Logs("FailLog_");
    }
  }
}

// ---- a resent later write the peer refuses -------------------------------------------------

class ResentWriteTest : public FlowSceneRunner {};

ordered_json ResentShiftTareOnly() { return {{"classWeighs", {ShiftTare("10.5")}}}; }
// A phase-two card's arrival that takes the truck's shift tare, and counts
// its use.
const FlowScene kResentShiftTareScene{"PhaseTwoVehicleShiftTare",
                                      ResentShiftTareOnly,
                                      SceneIssueCard,
                                      "0C0C0C0C",
                                      true,
                                      false,
                                      "44内转发料",
                                      "30.25",
                                      "10.5",
                                      &kSceneIssue,
                                      "30.25"};

TEST_F(ResentWriteTest, AResentLaterWriteThePeerRefusesIsReadAgainstWhatItHolds) {
  // A later write of a weighing goes unanswered and is not stored; the next
  // press sends it again, and the peer refuses that. The refusal is read
  // against what the peer holds: the value stored after all is the write
  // done; still absent, the refusal stands, the failure log keeps the write
  // once for a person, it is not sent again and nobody is told the network
  // is down.
  struct Kind {
    const char* name;
    const char* scene;
    int peer;          // 0 the back office, 1 the transfer system, 2 the phase-two system
    const char* path;  // the write
    const char* told;  // what the driver hears of a refusal (nullptr: nothing)
  } kinds[] = {
      {"use count", "PhaseTwoVehicleShiftTare", 1, "api/class/weigh/update", nullptr},
      {"issue document", "PhaseTwoVehicleArrival", 2, "api/sys/updateReceiptSale",
       "二期系统修改发料记录被拒,需补录"},
      {"link", "ShipCardGrossOnly", 0, "api/sys/updateExternalCode", nullptr},
      {"unbind", "PhaseTwoVehicleLeave", 2, "api/sys/updateNfcMaterial",
       "更新nfc的使用状态被拒,需补录"},
  };
  struct Answer {
    const char* name;
    int status;
    bool code;    // {"code": 1, "msg": words}
    bool stored;  // the peer stored the resend all the same
    const char* words;
  } answers[] = {
      {"code 1", 0, true, false, "操作失败"},
      {"HTTP 409", 409, false, false, ""},
      {"stored though refused", 0, true, true, ""},
  };
  for (const Kind& k : kinds) {
    const FlowScene* scene = nullptr;
    if (std::string_view(k.scene) == kResentShiftTareScene.name) scene = &kResentShiftTareScene;
    for (const FlowScene& s : kCardScenes)
      if (std::string_view(s.name) == k.scene) scene = &s;
    ASSERT_NE(scene, nullptr) << k.scene;
    for (const Answer& a : answers) {
      SCOPED_TRACE(std::string(k.name) + ", the resend " + a.name);
      Prepare(*scene);
      fake::FakePeer* peer = k.peer == 0   ? static_cast<fake::FakePeer*>(fake_.get())
                             : k.peer == 1 ? static_cast<fake::FakePeer*>(it_.get())
                                           : static_cast<fake::FakePeer*>(h2_.get());
      std::mutex m;
      int sends = 0;
      SetHooks([&](const std::string& path, const std::string&) -> std::optional<fake::PeerFault> {
        std::lock_guard lock(m);
        if (path.find(k.path) == std::string::npos || cardRead_) return std::nullopt;
        fake::PeerFault f;
        f.path = "*";
        if (++sends == 1) {
          f.drop = true;
          return f;
        }
        if (sends > 2) return std::nullopt;
        f.status = a.status;
        if (a.code) f.code = 1;
        f.msg = *a.words ? a.words : "已处理";
        f.served = a.stored;
        return f;
      });
      Swipe(*scene);
      ASSERT_EQ(RequestsAt(*peer, k.path).size(), 1u);
      const size_t said = trail_.size();

      // The next press settles the write, and the weighing goes on.
      Swipe(*scene);
      EXPECT_NE(lane_->Fields().edt_msg, LaneCore::kNetworkDownText);
      EXPECT_TRUE(lane_->Weighed()) << lane_->Fields().edt_msg;
      ASSERT_GE(RequestsAt(*peer, k.path).size(), 2u);
      const std::string log = FailLogText();
      const size_t at = log.find("称重步骤被拒,需补录");
      if (a.stored) {
        EXPECT_EQ(at, std::string::npos) << log;
      } else {
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find("称重步骤被拒,需补录", at + 1), std::string::npos) << log;
        const size_t begin = log.rfind('\n', at) + 1;
        const std::string line = log.substr(begin, log.find('\n', at) - begin);
        EXPECT_NE(line.find(kPlate), std::string::npos) << line;
        EXPECT_NE(line.find(a.words), std::string::npos) << line;
        if (k.told) {
          const std::string told = std::string(k.told) + (*a.words ? ": " : "") + a.words;
          EXPECT_TRUE(Has(Since(said), "say 13 " + told)) << told;
        }
      }
      if (!k.told || a.stored) {
        for (const std::string& event : Since(said)) {
          EXPECT_EQ(event.find("被拒"), std::string::npos) << event;
        }
      }

      // A later press sends nothing more; the truck leaves with nothing in
      // doubt.
      const size_t sent = RequestsAt(*peer, k.path).size();
      lane_->Click("BtnWeight");
      EXPECT_NE(lane_->Fields().edt_msg, LaneCore::kNetworkDownText);
      EXPECT_EQ(RequestsAt(*peer, k.path).size(), sent);
      SetHooks(nullptr);
      Weigh("0");
      for (int i = 0; i < 10 && !lane_->Fields().edt_carNo.empty(); ++i) lane_->rasterTimerTimer();
      EXPECT_EQ(lane_->Fields().edt_carNo, "");
      EXPECT_EQ(FailLogText().find("结果未知"), std::string::npos) << FailLogText();
    }
  }
}

// ---- a reply with odd fields ---------------------------------------------------------------

TEST_F(AnswerTest, AReplysOddFieldsNeverReplaceWhatTheLaneWeighed) {
  struct Case {
    const char* name;
    bool arrive;
    ordered_json data;        // the reply's record
    const char* printed;      // on the ticket
    const char* notPrinted;   // nowhere on it
    const char* discrepancy;  // in the error and failure logs, with the weighed value
  } cases[] = {
      {"stored gross of another weight",
       true,
       {{"id", "1"}, {"arriveNo", "JC1"}, {"carNo", kPlate}, {"arriveWeighAmount", "99.9"}},
       "30.5",
       "99.9",
       "99.9"},
      {"gross with a unit",
       true,
       {{"id", "1"}, {"arriveNo", "JC1"}, {"carNo", kPlate}, {"arriveWeighAmount", "30.5kg"}},
       "30.5",
       "30.5kg",
       "30.5kg"},
      {"gross as an object",
       true,
       {{"id", "1"}, {"arriveNo", "JC1"}, {"arriveWeighAmount", ordered_json::object()}},
       "30.5",
       nullptr,
       "{}"},
      {"gross as a tiny number",
       true,
       {{"id", "1"}, {"arriveNo", "JC1"}, {"arriveWeighAmount", 1e-7}},
       "30.5",
       nullptr,
       "1e-07"},
      {"gross as minus zero",
       true,
       {{"id", "1"}, {"arriveNo", "JC1"}, {"arriveWeighAmount", "-0"}},
       "30.5",
       nullptr,
       "-0"},
      {"stored tare of another weight",
       false,
       {{"id", "9"}, {"leaveNo", "CC1"}, {"arriveNo", "JC9"}, {"leaveWeighAmount", "99.9"}},
       "18.5",
       "99.9",
       "99.9"},
      {"a net of its own",
       false,
       {{"id", "9"}, {"leaveNo", "CC1"}, {"arriveNo", "JC9"}, {"realQuantity", "77"}},
       "18.5",
       "77",
       "77"},
      {"only the record and its leaving number",
       false,
       {{"id", "9"}, {"leaveNo", "CC1"}},
       "JC9",
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json seed = Seed();
    AddSetting(seed, "arriveType", "0");
    seed["weights"] = c.arrive ? ordered_json::array()
                               : ordered_json{OpenWeighing({{"arriveWeighAmount", "30.5"}})};
    StartRealLane(std::move(seed));
    TruckOnScale(c.arrive ? "30500" : "12000");
    tickets_.texts.clear();
    std::filesystem::remove_all(tmp_.path() / "Log");
    const ordered_json reply = {{"code", 0}, {"msg", "保存成功"}, {"data", c.data}};
    Fault(*fake_, {{"path", c.arrive ? "api/sys/saveBaseWeight" : "api/sys/updateBaseWeight"},
                   {"served", true},
                   {"body", reply.dump()},
                   {"times", 1}});
    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    ASSERT_EQ(tickets_.texts.size(), 1u) << Msg();
    const std::string& ticket = tickets_.texts[0];
    EXPECT_NE(ticket.find(c.printed), std::string::npos) << ticket;
    if (c.notPrinted) {
      EXPECT_EQ(ticket.find(c.notPrinted), std::string::npos) << ticket;
    }
    const std::string weighed = c.arrive ? "30.5" : "12";
    EXPECT_EQ(
        c.arrive ? lane_->LastWeight().arriveWeighAmount : lane_->LastWeight().leaveWeighAmount,
        weighed);
    for (const char* log : {"ErrorLog_", "FailLog_"}) {
      const std::string text = Logs(log);
      if (!c.discrepancy) {
        EXPECT_EQ(text.find("不一致"), std::string::npos) << text;
        continue;
      }
      const size_t at = text.find("不一致");
      ASSERT_NE(at, std::string::npos) << log << text;
      const std::string line = text.substr(at, text.find('\n', at) - at);
      EXPECT_NE(line.find(c.discrepancy), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace velmar::test
