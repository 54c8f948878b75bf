#pragma once
// The scene of each partner flow on the lane, and a run of it that stops
// the kiosk at a chosen moment, as a kill would: from then on no peer takes
// any request of the dead kiosk, and the program folder holds what the
// journal held then. The kiosk starts again on that folder with the truck
// on the scale, the driver tries again, and what the peers hold is read
// back against what the truck weighed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"
#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {

// Where a flow writes its partner trip and what a trip holds.
struct SceneTrips {
  bool phaseTwo;      // the phase-two system's rows, else the transfer system's
  const char* rows;   // the trips' collection
  const char* gross;  // a trip's gross field
};

// One flow's weighing, as the truck and the driver go through it.
struct FlowScene {
  const char* name;
  ordered_json (*transfer)();  // the transfer system's records
  ordered_json (*phaseTwo)();  // the phase-two system's records (nullptr: off)
  const char* card;            // the card swiped
  bool phaseTwoCard;           // read from the phase-two system, else the transfer system
  bool leave;                  // the weighing under test is the empty truck's
  const char* flow;            // the own record's flow
  const char* arriveT;         // the own record's weights afterwards ("": none)
  const char* leaveT;
  SceneTrips trips;
  const char* tripGross;  // the trip's gross afterwards
};

inline std::ostream& operator<<(std::ostream& os, const FlowScene& s) { return os << s.name; }

// The truck's weights (kg as the scale reads them).
inline constexpr const char* kSceneLoadedKg = "30250";
inline constexpr const char* kSceneEmptyKg = "10500";

class FlowSceneTest : public RealLaneTest, public ::testing::WithParamInterface<FlowScene> {
 protected:
  void StartScene(const FlowScene& s) {
    ordered_json transfer = s.transfer();
    ordered_json phaseTwo = s.phaseTwo ? s.phaseTwo() : ordered_json(nullptr);
    auto seed = SeedWithPartners(std::move(transfer), std::move(phaseTwo));
    AddSetting(seed, "harlo2_nfcFlag", "1");
    if (!s.phaseTwo) h2_.reset();
    StartRealLane(std::move(seed));
    std::error_code ec;
    std::filesystem::remove_all(tmp_.path() / "Log", ec);
  }
  // The driver swipes the scene's card, read back as the card forms read it.
  bool Swipe(const FlowScene& s) {
    TITNFCMaterial card;
    if (s.phaseTwoCard) {
      card = PhaseTwoCard(s.card);
    } else {
      card.NFCId = s.card;
      EXPECT_TRUE(ITNFCMaterialGetByCard(*internal_, &card)) << s.card;
    }
    return WeighCard(card);
  }
  // The truck on the scale for the weighing under test: for a leave, the
  // arrival went through first and its goods were received.
  void Prepare(const FlowScene& s) {
    StartScene(s);
    TruckOnScale(kSceneLoadedKg);
    if (s.leave) {
      ASSERT_TRUE(Swipe(s));
      ASSERT_TRUE(lane_->Weighed());
      if (!s.trips.phaseTwo && std::string(s.trips.rows) == "inside") {
        ASSERT_TRUE(it_->Edit("inside", it_->Rows("inside").back()["id"], {{"flag", "3"}}));
      }
      TruckOnScale(kSceneEmptyKg);
    }
    tickets_.captions.clear();
  }
  const char* Kg(const FlowScene& s) const { return s.leave ? kSceneEmptyKg : kSceneLoadedKg; }

  // No peer takes a request from now on: the kiosk is dead.
  void FreezePeers() {
    const ordered_json all = {{"path", "*"}, {"drop", true}};
    Fault(*fake_, all);
    if (it_) Fault(*it_, all);
    if (h2_) Fault(*h2_, all);
  }
  void ThawPeers() {
    fake_->ClearFaults();
    if (it_) it_->ClearFaults();
    if (h2_) h2_->ClearFaults();
  }

  // The weighing killed right after its journal write `write` (from 1):
  // false when it made fewer writes. Then the kiosk starts again with the
  // truck on the scale and the driver swipes again (once more when the lane
  // has not weighed it yet).
  bool KilledAtWrite(const FlowScene& s, int write) {
    Prepare(s);
    int n = 0;
    std::string atKill;
    size_t ticketsAtKill = 0;
    lane_->WatchJournal([&](const std::string& text) {
      if (++n != write) return;
      atKill = text;
      ticketsAtKill = tickets_.captions.size();
      FreezePeers();
    });
    Swipe(s);
    if (atKill.empty()) return false;
    ThawPeers();
    // Tickets of the dead kiosk after its kill never came out.
    tickets_.captions.resize(std::min(tickets_.captions.size(), ticketsAtKill));
    Restart(atKill);
    Weigh(Kg(s));
    Swipe(s);
    if (!lane_->Weighed()) Swipe(s);
    return true;
  }

  // What the peers hold is the truck's one weighing with its own weights.
  void ExpectOneWeighing(const FlowScene& s) {
    EXPECT_TRUE(lane_->Weighed()) << lane_->Fields().edt_msg;
    std::vector<ordered_json> own;
    for (auto& w : fake_->Weights())
      if (w["carNo"] == kPlate) own.push_back(w);
    ASSERT_EQ(own.size(), 1u) << "own records of the truck";
    EXPECT_EQ(own[0]["arriveType"], s.flow);
    EXPECT_EQ(fake::Text(own[0], "arriveWeighAmount"), s.arriveT);
    EXPECT_EQ(fake::Text(own[0], "leaveWeighAmount"), s.leaveT);
    const auto trips = s.trips.phaseTwo ? h2_->Rows(s.trips.rows) : it_->Rows(s.trips.rows);
    ASSERT_EQ(trips.size(), 1u) << "partner trips";
    EXPECT_EQ(fake::Text(trips[0], s.trips.gross), s.tripGross);
    EXPECT_GE(tickets_.captions.size(), 1u)
        << "a ticket of the stored weighing; the driver was told: " << lane_->Fields().edt_msg;
  }
};

// ---- the scenes' records ---------------------------------------------------------------

inline ordered_json SceneTransferCard() { return {{"materials", {TransferCard()}}}; }
inline ordered_json SceneTransferCardShiftTare() {
  return {{"materials", {TransferCard()}}, {"classWeighs", {ShiftTare("10.5")}}};
}
inline ordered_json SceneShipCard() { return ShipCardRecords(); }
inline ordered_json SceneShipCardShiftTare() {
  ordered_json r = ShipCardRecords();
  r["classWeighs"] = {ShiftTare("10.5")};
  return r;
}
inline ordered_json SceneNoTransfer() { return ordered_json::object(); }
inline ordered_json SceneIssueCard() {
  return {{"materials", {IssueCard()}}, {"receiptSales", {IssueDocument()}}};
}
inline ordered_json SceneSaleCard() {
  return {{"materials", {SaleCard()}}, {"notes", {SaleNote()}}};
}

inline constexpr SceneTrips kInsideTrips{false, "inside", "InGrossWeigh"};
inline constexpr SceneTrips kShipTrips{false, "details", "grossWeight"};
inline constexpr SceneTrips kIssueTrips{true, "insideWeighs", "inGrossWeigh"};
inline constexpr SceneTrips kSaleTrips{true, "details", "grossWeight"};

// The card flows, arrival and leave.
inline const FlowScene kCardScenes[] = {
    {"VehicleCardGrossOnly", SceneTransferCard, nullptr, "0A1B2C3D", false, false, "01内转称重",
     "30.25", "", kInsideTrips, "30.25"},
    {"VehicleCardShiftTare", SceneTransferCardShiftTare, nullptr, "0A1B2C3D", false, false,
     "01内转称重", "30.25", "10.5", kInsideTrips, "30.25"},
    {"VehicleCardLeave", SceneTransferCard, nullptr, "0A1B2C3D", false, true, "01内转称重", "30.25",
     "10.5", kInsideTrips, "30.25"},
    {"ShipCardGrossOnly", SceneShipCard, nullptr, "0B0B0B0B", false, false, "15船评铁", "30.25", "",
     kShipTrips, "30.25"},
    {"ShipCardShiftTare", SceneShipCardShiftTare, nullptr, "0B0B0B0B", false, false, "15船评铁",
     "30.25", "10.5", kShipTrips, "30.25"},
    {"ShipCardLeave", SceneShipCard, nullptr, "0B0B0B0B", false, true, "15船评铁", "30.25", "10.5",
     kShipTrips, "30.25"},
    {"PhaseTwoVehicleArrival", SceneNoTransfer, SceneIssueCard, "0C0C0C0C", true, false,
     "44内转发料", "30.25", "", kIssueTrips, "30.25"},
    {"PhaseTwoVehicleLeave", SceneNoTransfer, SceneIssueCard, "0C0C0C0C", true, true, "44内转发料",
     "30.25", "10.5", kIssueTrips, "30.25"},
    {"PhaseTwoShipArrival", SceneNoTransfer, SceneSaleCard, "0D0D0D0D", true, false, "42船销售",
     "30.25", "", kSaleTrips, "30.25"},
    {"PhaseTwoShipLeave", SceneNoTransfer, SceneSaleCard, "0D0D0D0D", true, true, "42船销售",
     "30.25", "10.5", kSaleTrips, "30.25"},
};

}  // namespace velmar::test
