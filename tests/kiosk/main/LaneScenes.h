#pragma once
// The scene of each partner flow on the lane, and a run of it that stops
// the kiosk at a chosen moment, as a kill would: from then on no peer takes
// any request of the dead kiosk, and the program folder holds what the
// journal held then. The kiosk starts again on that folder with the truck
// on the scale, the driver tries again, and what the peers hold is read
// back against what the truck weighed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kiosk/forms/LaneFormPorts.h"
#include "kiosk/forms/UFrmBaseClassWeigh_Rules.h"
#include "kiosk/partners/UnitHarlo2_WhDeliver.h"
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
  // The failure log's words for such a trip, beside the ones every flow uses.
  const char* leftToAPerson = nullptr;
};

// How the driver starts a weighing that no card starts.
enum class SceneStart {
  kWeighButton,      // 称重
  kRepeatButton,     // 重车复磅
  kOutsideShipForm,  // 外船过磅: the form, when it opens, weighs with the ship note N1
  kShiftTareForm,    // 班次称皮: the form's 确认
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
  SceneStart start = SceneStart::kWeighButton;  // when no card is swiped
  // The own record's link afterwards (nullptr: not checked; kSceneLinkTrip:
  // the partner trip's id).
  const char* link = nullptr;
  const char* ticket = nullptr;  // the ticket printed (nullptr: any)
  // The truck's shift tare the weighing registers (nullptr: none checked).
  const char* shiftTare = nullptr;
};
// A flow that writes no own record (the shift tare) has flow nullptr.

inline constexpr const char* kSceneLinkTrip = "the partner trip's id";

inline constexpr SceneTrips kSceneInside{false, "inside", "InGrossWeigh"};
inline constexpr SceneTrips kSceneShip{false, "details", "grossWeight"};
inline constexpr SceneTrips kSceneIssue{true, "insideWeighs", "inGrossWeigh"};
inline constexpr SceneTrips kSceneSale{true, "details", "grossWeight"};

inline std::ostream& operator<<(std::ostream& os, const FlowScene& s) { return os << s.name; }

// The truck's weights (kg as the scale reads them).
inline constexpr const char* kSceneLoadedKg = "30250";
inline constexpr const char* kSceneEmptyKg = "10500";

// The next truck: another plate, its own card (in a card scene) bound like
// the scene's card, loaded to a weight of its own.
inline constexpr const char* kNextPlate = "闽B54321";
inline constexpr const char* kNextCard = "0E1F2A3B";
inline constexpr const char* kNextKg = "28750";
inline constexpr const char* kNextT = "28.75";

class FlowSceneRunner : public RealLaneTest {
 protected:
  void StartScene(const FlowScene& s) {
    ordered_json transfer = s.transfer ? s.transfer() : ordered_json(nullptr);
    ordered_json phaseTwo = s.phaseTwo ? s.phaseTwo() : ordered_json(nullptr);
    if (nextTruck_ != NextTruck::kNone) AddNextTruck(s, transfer, phaseTwo);
    auto seed = SeedWithPartners(std::move(transfer), std::move(phaseTwo));
    AddSetting(seed, "harlo2_nfcFlag", "1");
    if (s.seed) s.seed(seed);
    if (!s.phaseTwo) h2_.reset();
    if (!s.transfer) it_.reset();
    StartRealLane(std::move(seed));
    seeded_ = fake_->Weights();
    std::error_code ec;
    std::filesystem::remove_all(tmp_.path() / "Log", ec);
  }
  // The back office's records as seeded: one the weighing left as it was
  // (an earlier weighing of the truck) is not the weighing's.
  std::vector<ordered_json> seeded_;
  bool Seeded(const ordered_json& w) const {
    return std::find(seeded_.begin(), seeded_.end(), w) != seeded_.end();
  }
  // The driver swipes the scene's card, read back as the card forms read
  // it, or presses the weigh button.
  bool Swipe(const FlowScene& s) {
    if (!s.card) {
      Press(s);
      return lane_->Weighed();
    }
    return Swipe(s, s.card);
  }
  bool Swipe(const FlowScene& s, const char* nfc) {
    if (!nfc) {
      lane_->Click("BtnWeight");
      return lane_->Weighed();
    }
    TITNFCMaterial card;
    if (s.phaseTwoCard) {
      card = PhaseTwoCard(nfc);
    } else {
      // The card form's read is the test's own: no fault is meant for it.
      cardRead_ = true;
      card.NFCId = nfc;
      EXPECT_TRUE(ITNFCMaterialGetByCard(*internal_, &card)) << nfc;
      cardRead_ = false;
    }
    return WeighCard(card);
  }
  // The driver presses the scene's button; a form it opens does its part.
  void Press(const FlowScene& s) {
    switch (s.start) {
      case SceneStart::kWeighButton:
        lane_->Click("BtnWeight");
        return;
      case SceneStart::kRepeatButton:
        lane_->Click("BtnRepeat");
        return;
      case SceneStart::kOutsideShipForm:
        forms_.during = [this] {
          TKT2WhDeliver note;
          for (const auto& n : h2_->Rows("notes"))
            if (n["id"] == "N1") KT2WhDeliverFromJson(&note, &n);
          TSCBaseWeight record;
          record.carNo = kPlate;
          const bool weighed = flows_->OutsideShipArrive(*lane_, *real_, &note, record);
          forms_.outcome = {};
          forms_.outcome.weighed = forms_.outcome.leaveRequested = weighed;
        };
        lane_->Click("BtnShipOutside2");
        break;
      case SceneStart::kShiftTareForm:
        forms_.during = [this] {
          ShiftTareSteps form(LaneShiftTarePorts(*lane_, *printers_));
          form.Show(kPlate, lane_->Fields().Edt_weightValue);
          form.Confirm(lane_->Fields().lbl_inputPlate);
          forms_.outcome = {};
          forms_.outcome.tareWritten = form.TareWritten();
        };
        lane_->Click("BtnBaseClassWeigh");
        break;
    }
    forms_.during = nullptr;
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
    DropTicketsAfter(0);
  }
  const char* Kg(const FlowScene& s) const {
    if (s.kg) return s.kg;
    return s.leave ? kSceneEmptyKg : kSceneLoadedKg;
  }

  // Tickets of the dead kiosk after its kill never came out.
  void DropTicketsAfter(size_t n) {
    if (tickets_.captions.size() <= n) return;
    tickets_.captions.resize(n);
    tickets_.workbooks.resize(n);
    tickets_.texts.resize(n);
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
    DropTicketsAfter(ticketsAtKill);
    RestartAfterKill(s, atKill);
    return true;
  }

  // The kiosk starts again on what the journal held at the kill. In the
  // pass of the next truck (nextTruck_), the truck drove off while the
  // kiosk was down, and the next truck (another plate, its own card) swipes
  // (or presses) once it is on the scale; else the truck is still on the
  // scale and the driver tries again.
  void RestartAfterKill(const FlowScene& s, const std::string& atKill) {
    if (nextTruck_ == NextTruck::kNone) {
      RestartAndRetry(s, atKill);
      return;
    }
    const bool onAtStart = nextTruck_ == NextTruck::kOnTheScaleAtStart;
    scale_.replies[kWeightUrl] = RecordingScale::Weight(onAtStart ? kNextKg : "0");
    // What the dead kiosk logged after its kill never was.
    failLogBeforeRestart_ = FailLogText().size();
    Restart(atKill);
    lane_->weightTimerTimer();
    ticketsBeforeNext_ = tickets_.captions.size();
    if (onAtStart) {
      // The lane still holds the truck that drove off, and takes the
      // camera's read of the next one for a truck queueing. The operator
      // types its plate, clearing the lane first when it says its truck
      // was weighed.
      Weigh(kNextKg);
      Plate(3, kNextPlate);
      if (lane_->Fields().edt_carNo != kNextPlate) TypePlate(kNextPlate);
      if (lane_->Fields().edt_carNo != kNextPlate) {
        lane_->Click("BtnClear");
        TypePlate(kNextPlate);
      }
      EXPECT_EQ(lane_->Fields().edt_carNo, kNextPlate) << lane_->Fields().edt_msg;
    } else {
      Weigh("0");
      Plate(3, kNextPlate);
      Weigh(kNextKg);
    }
    NextTruckWeighs(s);
    if (!lane_->Weighed()) NextTruckWeighs(s);
  }

  // The next truck swipes its card; without one it weighs in by the
  // scene's button when that weighs a truck in (the outside-ship form),
  // else by the weigh button.
  void NextTruckWeighs(const FlowScene& s) {
    if (s.card)
      Swipe(s, kNextCard);
    else if (s.start == SceneStart::kOutsideShipForm)
      Press(s);
    else
      Swipe(s, nullptr);
  }
  // The operator types a plate for the truck on the scale.
  void TypePlate(const char* plate) {
    operator_.Queue({OperatorAnswer::Kind::kPassword, kOperator});
    operator_.Queue({OperatorAnswer::Kind::kPlate, plate});
    lane_->Click("BtnCarInput");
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
  // With onlyPath, only the requests to paths holding it are counted.
  enum class RequestFault { kKillBefore, kKillAfter, kReplyLost, kStoredRefused };
  bool FaultAtRequest(const FlowScene& s, int request, RequestFault fault,
                      const char* onlyPath = nullptr) {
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
      if (onlyPath && path.find(onlyPath) == std::string::npos) return std::nullopt;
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
      DropTicketsAfter(ticketsAtKill);
      RestartAfterKill(s, atKill);
      return true;
    }
    // The driver tries again (twice at most) until the lane has weighed it.
    if (!lane_->Weighed()) Swipe(s);
    if (!lane_->Weighed()) Swipe(s);
    return true;
  }
  std::atomic<bool> cardRead_{false};
  std::string faultedPath_;  // the request FaultAtRequest steered
  // The pass of the next truck: StartScene adds its records, and a kill is
  // followed by the next truck (RestartAfterKill), on the scale once the
  // kiosk has seen it empty, or already when the kiosk starts again.
  enum class NextTruck { kNone, kOnceTheScaleIsEmpty, kOnTheScaleAtStart };
  NextTruck nextTruck_ = NextTruck::kNone;
  size_t ticketsBeforeNext_ = 0;
  size_t failLogBeforeRestart_ = 0;
  std::string FailLogText() const { return LogFilesText(tmp_.path() / "Log", "FailLog_"); }

  // The next truck's records beside the scene's: a card bound like the
  // scene's (and the papers its serial names), a note the plate brings.
  static void AddNextTruck(const FlowScene& s, ordered_json& transfer, ordered_json& phaseTwo) {
    if (s.card) {
      ordered_json& records = s.phaseTwoCard ? phaseTwo : transfer;
      const char* nfcKey = s.phaseTwoCard ? "nfcSequence" : "NFCId";
      ordered_json twins = ordered_json::object();
      for (const auto& m : records["materials"]) {
        if (m.value(nfcKey, "") != s.card) continue;
        ordered_json card = m;
        card["id"] = m.value("id", "") + "b";
        card[nfcKey] = kNextCard;
        card["serialNumber"] = m.value("serialNumber", "") + "B";
        card["flag"] = "0";
        twins["materials"].push_back(card);
        for (const auto& [name, rows] : records.items()) {
          if (name == "materials" || !rows.is_array()) continue;
          for (const auto& r : rows) {
            if (!r.is_object() || r.value("idCard", "") != m.value("serialNumber", "")) continue;
            ordered_json paper = r;
            paper["id"] = r.value("id", "") + "b";
            paper["idCard"] = card["serialNumber"];
            if (r.contains("serialNumber"))
              paper["serialNumber"] = r.value("serialNumber", "") + "B";
            twins[name].push_back(paper);
          }
        }
      }
      for (auto& [name, rows] : twins.items())
        for (auto& r : rows) records[name].push_back(r);
    }
    if (transfer.is_object() && transfer.contains("delivers")) {
      ordered_json notes = ordered_json::array();
      for (const auto& n : transfer["delivers"]) {
        if (n.value("carNumber", "") != kPlate) continue;
        ordered_json note = n;
        note["id"] = n.value("id", "") + "b";
        note["deliverNo"] = n.value("deliverNo", "") + "B";
        note["carNumber"] = kNextPlate;
        notes.push_back(note);
      }
      for (auto& n : notes) transfer["delivers"].push_back(n);
    }
  }

  // The serial of a card (its nfc id) as its system holds it: what the own
  // record's nfcUuid and the trips' idCard name.
  std::string CardSerial(const FlowScene& s, const char* nfc) const {
    if (!nfc) return {};
    const auto cards = s.phaseTwoCard ? h2_->Rows("materials") : it_->Rows("materials");
    for (const auto& m : cards)
      if (m.value(s.phaseTwoCard ? "nfcSequence" : "NFCId", "") == nfc)
        return m.value("serialNumber", "");
    ADD_FAILURE() << "no card " << nfc;
    return {};
  }
  // The partner rows a card's serial may name (trips, details, papers).
  std::vector<ordered_json> CardRows() const {
    std::vector<ordered_json> rows;
    auto add = [&](const std::vector<ordered_json>& more) {
      rows.insert(rows.end(), more.begin(), more.end());
    };
    if (it_)
      for (const char* c : {"details", "inside", "weighs"}) add(it_->Rows(c));
    if (h2_)
      for (const char* c : {"details", "insideWeighs", "receiptSales"}) add(h2_->Rows(c));
    return rows;
  }
  // The plate a partner row names.
  static std::string RowPlate(const ordered_json& row) {
    return row.contains("carNo") ? fake::Text(row, "carNo") : fake::Text(row, "carNumber");
  }
  // No truck weighed under another's card: every own record and every
  // partner row that names one of these cards (nfc id or serial) names its
  // truck's plate (a paper not yet on a truck names none).
  void ExpectCardsOnTheirTrucks(const std::map<std::string, std::string>& plateOfCard) {
    for (const auto& w : fake_->Weights())
      for (const char* key : {"nfcId", "nfcUuid"}) {
        const auto it = plateOfCard.find(fake::Text(w, key));
        if (it == plateOfCard.end() || it->first.empty()) continue;
        EXPECT_EQ(fake::Text(w, "carNo"), it->second) << "own record of card " << it->first;
      }
    for (const auto& r : CardRows()) {
      const auto it = plateOfCard.find(fake::Text(r, "idCard"));
      if (it == plateOfCard.end() || it->first.empty() || RowPlate(r).empty()) continue;
      EXPECT_EQ(RowPlate(r), it->second) << "partner row of card " << it->first << ": " << r.dump();
    }
  }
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
      if (w["carNo"] == kPlate && !Seeded(w)) own.push_back(w);
    std::vector<ordered_json> trips;
    if (s.trips) trips = s.trips->phaseTwo ? h2_->Rows(s.trips->rows) : it_->Rows(s.trips->rows);
    if (s.flow) {
      ASSERT_EQ(own.size(), 1u) << "own records of the truck";
      EXPECT_EQ(own[0]["arriveType"], s.flow);
      EXPECT_EQ(fake::Text(own[0], "arriveWeighAmount"), s.arriveT);
      EXPECT_EQ(fake::Text(own[0], "leaveWeighAmount"), s.leaveT);
      if (s.link == kSceneLinkTrip && trips.size() == 1) {
        EXPECT_EQ(fake::Text(own[0], "externalCode"), fake::Text(trips[0], "id"));
      } else if (s.link && s.link != kSceneLinkTrip) {
        EXPECT_EQ(fake::Text(own[0], "externalCode"), s.link);
      }
    } else {
      EXPECT_TRUE(own.empty()) << "own records of the truck: " << own.size();
    }
    const std::string serial = CardSerial(s, s.card);
    if (s.card) {
      EXPECT_EQ(fake::Text(own[0], "nfcId"), s.card);
      EXPECT_EQ(fake::Text(own[0], "nfcUuid"), serial);
      ExpectCardsOnTheirTrucks({{s.card, kPlate}, {serial, kPlate}});
    }
    if (s.trips) {
      // A document cannot be looked up: one whose send is unknown is left
      // to a person, the failure log holding it.
      const std::string failLog = LogFilesText(tmp_.path() / "Log", "FailLog_");
      const bool leftToAPerson =
          s.trips->unknowable && trips.empty() &&
          (failLog.find("称重步骤已作废") != std::string::npos ||
           failLog.find("上传2期单据失败") != std::string::npos ||
           (s.trips->leftToAPerson && failLog.find(s.trips->leftToAPerson) != std::string::npos));
      if (!leftToAPerson) {
        ASSERT_EQ(trips.size(), 1u) << "partner trips";
        EXPECT_EQ(fake::Text(trips[0], s.trips->gross), s.tripGross);
        // A paper the truck's weighing completes may name no truck.
        if (!RowPlate(trips[0]).empty()) {
          EXPECT_EQ(RowPlate(trips[0]), kPlate);
        }
        if (s.card) {
          EXPECT_EQ(fake::Text(trips[0], "idCard"), serial);
        }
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
    if (s.ticket) {
      EXPECT_NE(std::find(tickets_.captions.begin(), tickets_.captions.end(), s.ticket),
                tickets_.captions.end())
          << "the " << s.ticket << " ticket";
    }
    if (s.shiftTare) {
      std::vector<ordered_json> tares;
      for (const auto& t : it_->Rows("classWeighs"))
        if (fake::Text(t, "carNumber") == kPlate) tares.push_back(t);
      ASSERT_EQ(tares.size(), 1u) << "shift tares of the truck";
      EXPECT_EQ(fake::Text(tares[0], "tareWeigh"), s.shiftTare);
    }
  }

  // After a kill in the pass of the next truck: the next truck is weighed
  // as its own truck,
  // under its plate and card; the truck that drove off keeps what it had
  // stored, gains nothing of the next one, and what of its weighing stayed
  // partial is in the failure log.
  void ExpectNextTruckWeighed(const FlowScene& s) {
    EXPECT_EQ(lane_->Fields().edt_carNo, kNextPlate);
    EXPECT_TRUE(lane_->Weighed()) << lane_->Fields().edt_msg;
    const std::string serial = CardSerial(s, s.card);
    const std::string nextSerial = CardSerial(s, s.card ? kNextCard : nullptr);
    std::vector<ordered_json> own, next;
    for (auto& w : fake_->Weights()) {
      if (w["carNo"] == kPlate && !Seeded(w)) own.push_back(w);
      if (w["carNo"] == kNextPlate) next.push_back(w);
    }
    ASSERT_EQ(next.size(), 1u) << "own records of the next truck";
    EXPECT_EQ(fake::Text(next[0], "arriveWeighAmount"), kNextT);
    EXPECT_EQ(fake::Text(next[0], "leaveWeighAmount"), "");
    if (s.card) {
      EXPECT_EQ(fake::Text(next[0], "nfcId"), kNextCard);
      EXPECT_EQ(fake::Text(next[0], "nfcUuid"), nextSerial);
      ExpectCardsOnTheirTrucks(
          {{s.card, kPlate}, {serial, kPlate}, {kNextCard, kNextPlate}, {nextSerial, kNextPlate}});
    }
    // The truck that drove off: its one record, with its own weights at most.
    ASSERT_LE(own.size(), 1u) << "own records of the truck that drove off";
    bool ownStored = false;
    for (const auto& w : own) {
      EXPECT_EQ(fake::Text(w, "arriveWeighAmount"), s.arriveT);
      const std::string leave = fake::Text(w, "leaveWeighAmount");
      EXPECT_TRUE(leave.empty() || leave == s.leaveT) << leave;
      ownStored = s.leave ? leave == s.leaveT : true;
    }
    bool tripStored = !s.trips;
    if (s.trips) {
      const auto trips = s.trips->phaseTwo ? h2_->Rows(s.trips->rows) : it_->Rows(s.trips->rows);
      std::vector<ordered_json> mine, theirs;
      for (const auto& t : trips) {
        if (RowPlate(t) == kPlate) mine.push_back(t);
        if (RowPlate(t) == kNextPlate) theirs.push_back(t);
      }
      ASSERT_LE(mine.size(), 1u) << "partner trips of the truck that drove off";
      for (const auto& t : mine) {
        // The trip of a leave the truck drove off from may wait for its tare.
        const std::string field = fake::Text(t, s.trips->gross);
        EXPECT_TRUE(field == s.tripGross || (s.leave && field.empty())) << field;
      }
      tripStored = !mine.empty();
      if (s.card) {
        ASSERT_EQ(theirs.size(), 1u) << "partner trips of the next truck";
        EXPECT_EQ(fake::Text(theirs[0], s.trips->gross), kNextT);
      }
    }
    // Part of the truck's weighing stored and part not: a person completes
    // it. (A flow with no own record has only its trip.)
    if (s.trips && s.flow && ownStored != tripStored && !s.leave) {
      EXPECT_NE(FailLogText().substr(failLogBeforeRestart_).find(kPlate), std::string::npos)
          << "own record " << (ownStored ? "stored" : "absent") << ", partner trip "
          << (tripStored ? "stored" : "absent") << ", and no failure log line";
    }
    // Every ticket since the next truck drove on is its own.
    ASSERT_GT(tickets_.texts.size(), ticketsBeforeNext_) << lane_->Fields().edt_msg;
    for (size_t i = ticketsBeforeNext_; i < tickets_.texts.size(); ++i) {
      EXPECT_NE(tickets_.texts[i].find(kNextPlate), std::string::npos) << tickets_.texts[i];
      EXPECT_EQ(tickets_.texts[i].find(kPlate), std::string::npos) << tickets_.texts[i];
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
     "30.25", "10.5", &kSceneIssue, "30.25", nullptr, nullptr, true, SceneStart::kWeighButton,
     nullptr, nullptr, "10.5"},
    {"PhaseTwoShipArrival", SceneNoTransfer, SceneSaleCard, "0D0D0D0D", true, false, "42船销售",
     "30.25", "", &kSceneSale, "30.25"},
    {"PhaseTwoShipLeave", SceneNoTransfer, SceneSaleCard, "0D0D0D0D", true, true, "42船销售",
     "30.25", "10.5", &kSceneSale, "30.25", nullptr, nullptr, true, SceneStart::kWeighButton,
     nullptr, nullptr, "10.5"},
};

}  // namespace velmar::test
