#pragma once
// The scene of each partner flow on the lane, and a run of it that stops
// the kiosk at a chosen moment, as a kill would: from then on no peer takes
// any request of the dead kiosk, and the program folder holds what the
// journal held then. The kiosk starts again on that folder with the truck
// on the scale, the driver tries again, and what the peers hold is read
// back against what the truck weighed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"
#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {

// Where a flow writes its partner trip and what a trip holds.
struct SceneTrips {
  bool phaseTwo;      // the phase-two system's rows, else the transfer system's
  const char* rows;   // the trips' collection
  const char* gross;  // the field checked on the trip
  // It cannot be looked up (a document): one in doubt is left to a person.
  bool unknowable = false;
};

// One flow's weighing, as the truck and the driver go through it.
struct FlowScene {
  const char* name;
  ordered_json (*transfer)();  // the transfer system's records (nullptr: off)
  ordered_json (*phaseTwo)();  // the phase-two system's records (nullptr: off)
  const char* card;            // the card swiped; nullptr: the weigh button is pressed
  bool phaseTwoCard;           // read from the phase-two system, else the transfer system
  bool leave;                  // the weighing under test is the second one
  const char* flow;            // the own record's flow
  const char* arriveT;         // the own record's weights afterwards ("": none)
  const char* leaveT;
  const SceneTrips* trips;  // nullptr: no partner trip
  const char* tripGross;    // the trip's checked field afterwards
  // The back office's seed beyond the lane's device (own records, goods
  // lines, settings); nullptr: none.
  void (*seed)(ordered_json& seed) = nullptr;
  const char* kg = nullptr;  // the scale's reading (nullptr: the scene's loaded or empty truck)
  bool unbinds = false;      // the weighing closes the card's one-trip binding
};

inline constexpr SceneTrips kSceneInside{false, "inside", "InGrossWeigh"};
inline constexpr SceneTrips kSceneShip{false, "details", "grossWeight"};
inline constexpr SceneTrips kSceneIssue{true, "insideWeighs", "inGrossWeigh"};
inline constexpr SceneTrips kSceneSale{true, "details", "grossWeight"};

inline std::ostream& operator<<(std::ostream& os, const FlowScene& s) { return os << s.name; }

// The truck's weights (kg as the scale reads them).
inline constexpr const char* kSceneLoadedKg = "30250";
inline constexpr const char* kSceneEmptyKg = "10500";

class FlowSceneRunner : public RealLaneTest {
 protected:
  void StartScene(const FlowScene& s) {
    ordered_json transfer = s.transfer ? s.transfer() : ordered_json(nullptr);
    ordered_json phaseTwo = s.phaseTwo ? s.phaseTwo() : ordered_json(nullptr);
    auto seed = SeedWithPartners(std::move(transfer), std::move(phaseTwo));
    AddSetting(seed, "harlo2_nfcFlag", "1");
    if (s.seed) s.seed(seed);
    if (!s.phaseTwo) h2_.reset();
    if (!s.transfer) it_.reset();
    StartRealLane(std::move(seed));
    std::error_code ec;
    std::filesystem::remove_all(tmp_.path() / "Log", ec);
  }
  // The driver swipes the scene's card, read back as the card forms read
  // it, or presses the weigh button.
  bool Swipe(const FlowScene& s) {
    if (!s.card) {
      lane_->Click("BtnWeight");
      return lane_->Weighed();
    }
    TITNFCMaterial card;
    if (s.phaseTwoCard) {
      card = PhaseTwoCard(s.card);
    } else {
      // The card form's read is the test's own: no fault is meant for it.
      cardRead_ = true;
      card.NFCId = s.card;
      EXPECT_TRUE(ITNFCMaterialGetByCard(*internal_, &card)) << s.card;
      cardRead_ = false;
    }
    return WeighCard(card);
  }
  // The truck on the scale for the weighing under test: for a leave, the
  // arrival went through first and its goods were received.
  void Prepare(const FlowScene& s) {
    StartScene(s);
    TruckOnScale(s.leave && s.card ? kSceneLoadedKg : Kg(s));
    if (s.leave && s.card) {
      ASSERT_TRUE(Swipe(s));
      ASSERT_TRUE(lane_->Weighed());
      if (s.trips == &kSceneInside) {
        ASSERT_TRUE(it_->Edit("inside", it_->Rows("inside").back()["id"], {{"flag", "3"}}));
      }
      TruckOnScale(kSceneEmptyKg);
    }
    tickets_.captions.clear();
  }
  const char* Kg(const FlowScene& s) const {
    if (s.kg) return s.kg;
    return s.leave ? kSceneEmptyKg : kSceneLoadedKg;
  }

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
    RestartAndRetry(s, atKill);
    return true;
  }

  // The kiosk starts again on what the journal held at the kill, the truck
  // on the scale; the driver tries again (once more when the lane has not
  // weighed it yet).
  void RestartAndRetry(const FlowScene& s, const std::string& atKill) {
    Restart(atKill);
    if (lane_->Fields().edt_carNo.empty()) {
      // Killed before anything of the truck was kept: it is recognised anew.
      Weigh("0");
      Plate(3, kPlate);
    }
    Weigh(Kg(s));
    Swipe(s);
    if (!lane_->Weighed()) Swipe(s);
  }

  // One request of the weighing (the `request`-th, counting every peer's)
  // goes wrong as `fault` says: the kiosk killed before the peer stores it
  // or after, its reply lost, or its send stored and answered with a
  // refusal. False when the weighing made fewer requests.
  enum class RequestFault { kKillBefore, kKillAfter, kReplyLost, kStoredRefused };
  bool FaultAtRequest(const FlowScene& s, int request, RequestFault fault) {
    Prepare(s);
    std::string journal;
    lane_->WatchJournal([&](const std::string& text) { journal = text; });
    std::mutex m;
    int n = 0;
    bool hit = false, dead = false;
    std::string atKill;
    size_t ticketsAtKill = 0;
    const bool kill = fault == RequestFault::kKillBefore || fault == RequestFault::kKillAfter;
    SetHooks([&](const std::string& path, const std::string&) -> std::optional<fake::PeerFault> {
      std::lock_guard lock(m);
      fake::PeerFault f;
      f.path = "*";
      if (cardRead_) return std::nullopt;
      if (dead) {
        f.drop = true;
        return f;
      }
      if (++n != request) return std::nullopt;
      hit = true;
      faultedPath_ = path;
      switch (fault) {
        case RequestFault::kKillBefore:
          f.drop = true;
          break;
        case RequestFault::kKillAfter:
        case RequestFault::kReplyLost:
          f.served = f.drop = true;
          break;
        case RequestFault::kStoredRefused:
          f.served = true;
          f.code = 1;
          f.msg = "操作失败";
          break;
      }
      if (kill) {
        // The lane waits for this reply: its journal is what a kill leaves.
        dead = true;
        atKill = journal;
        ticketsAtKill = tickets_.captions.size();
      }
      return f;
    });
    Swipe(s);
    SetHooks(nullptr);
    if (!hit) return false;
    if (kill) {
      tickets_.captions.resize(std::min(tickets_.captions.size(), ticketsAtKill));
      RestartAndRetry(s, atKill);
      return true;
    }
    // The driver tries again (twice at most) until the lane has weighed it.
    if (!lane_->Weighed()) Swipe(s);
    if (!lane_->Weighed()) Swipe(s);
    return true;
  }
  std::atomic<bool> cardRead_{false};
  std::string faultedPath_;  // the request FaultAtRequest steered
  void SetHooks(const fake::FakePeer::FaultHook& hook) {
    fake_->SetFaultHook(hook);
    if (it_) it_->SetFaultHook(hook);
    if (h2_) h2_->SetFaultHook(hook);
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
    if (s.trips) {
      const auto trips = s.trips->phaseTwo ? h2_->Rows(s.trips->rows) : it_->Rows(s.trips->rows);
      // A document cannot be looked up: one whose send is unknown is left
      // to a person, the failure log holding it.
      const bool leftToAPerson =
          s.trips->unknowable && trips.empty() &&
          (LogFilesText(tmp_.path() / "Log", "FailLog_").find("称重步骤已作废") !=
               std::string::npos ||
           LogFilesText(tmp_.path() / "Log", "FailLog_").find("上传2期单据失败") !=
               std::string::npos);
      if (!leftToAPerson) {
        ASSERT_EQ(trips.size(), 1u) << "partner trips";
        EXPECT_EQ(fake::Text(trips[0], s.trips->gross), s.tripGross);
      }
    }
    EXPECT_GE(tickets_.captions.size(), 1u)
        << "a ticket of the stored weighing; the driver was told: " << lane_->Fields().edt_msg;
    if (s.unbinds) {
      const auto cards = s.phaseTwoCard ? h2_->Rows("materials") : it_->Rows("materials");
      for (const auto& m : cards) {
        if (fake::Text(m, "NFCId") == s.card) {
          EXPECT_EQ(fake::Text(m, "flag"), "1") << "the card's one-trip binding is still open";
        }
      }
    }
  }
};

class FlowSceneTest : public FlowSceneRunner, public ::testing::WithParamInterface<FlowScene> {};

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

// The card flows, arrival and leave.
inline const FlowScene kCardScenes[] = {
    {"VehicleCardGrossOnly", SceneTransferCard, nullptr, "0A1B2C3D", false, false, "01内转称重",
     "30.25", "", &kSceneInside, "30.25"},
    {"VehicleCardShiftTare", SceneTransferCardShiftTare, nullptr, "0A1B2C3D", false, false,
     "01内转称重", "30.25", "10.5", &kSceneInside, "30.25"},
    {"VehicleCardLeave", SceneTransferCard, nullptr, "0A1B2C3D", false, true, "01内转称重", "30.25",
     "10.5", &kSceneInside, "30.25", nullptr, nullptr, true},
    {"ShipCardGrossOnly", SceneShipCard, nullptr, "0B0B0B0B", false, false, "15船评铁", "30.25", "",
     &kSceneShip, "30.25"},
    {"ShipCardShiftTare", SceneShipCardShiftTare, nullptr, "0B0B0B0B", false, false, "15船评铁",
     "30.25", "10.5", &kSceneShip, "30.25", nullptr, nullptr, true},
    {"ShipCardLeave", SceneShipCard, nullptr, "0B0B0B0B", false, true, "15船评铁", "30.25", "10.5",
     &kSceneShip, "30.25", nullptr, nullptr, true},
    {"PhaseTwoVehicleArrival", SceneNoTransfer, SceneIssueCard, "0C0C0C0C", true, false,
     "44内转发料", "30.25", "", &kSceneIssue, "30.25"},
    {"PhaseTwoVehicleLeave", SceneNoTransfer, SceneIssueCard, "0C0C0C0C", true, true, "44内转发料",
     "30.25", "10.5", &kSceneIssue, "30.25", nullptr, nullptr, true},
    {"PhaseTwoShipArrival", SceneNoTransfer, SceneSaleCard, "0D0D0D0D", true, false, "42船销售",
     "30.25", "", &kSceneSale, "30.25"},
    {"PhaseTwoShipLeave", SceneNoTransfer, SceneSaleCard, "0D0D0D0D", true, true, "42船销售",
     "30.25", "10.5", &kSceneSale, "30.25", nullptr, nullptr, true},
};

}  // namespace velmar::test
