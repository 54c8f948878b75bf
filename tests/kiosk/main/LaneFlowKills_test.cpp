// A card flow's weighing cut short by a kill after any of its journal
// writes: after the restart and the driver's swipe, the truck has one own
// record and one partner trip with the weights it was weighed at, and a
// ticket.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "tests/kiosk/main/LaneScenes.h"

namespace velmar::test {
namespace {

using FlowKillTest = FlowSceneTest;

TEST_P(FlowKillTest, AKillAtAnyJournalWriteLeavesOneWeighing) {
  const FlowScene& s = GetParam();
  int write = 1;
  for (; write < 100; ++write) {
    SCOPED_TRACE("killed after journal write " + std::to_string(write));
    if (!KilledAtWrite(s, write)) break;
    ExpectOneWeighing(s);
    if (HasFailure()) break;
  }
  EXPECT_GT(write, 2) << "the weighing made too few journal writes";
}

INSTANTIATE_TEST_SUITE_P(CardFlows, FlowKillTest, ::testing::ValuesIn(kCardScenes),
                         [](const auto& info) { return std::string(info.param.name); });

using FlowKillDriveOffTest = FlowSceneRunner;

const FlowScene& CardSceneNamed(std::string_view name) {
  for (const FlowScene& s : kCardScenes)
    if (name == s.name) return s;
  ADD_FAILURE() << "no scene " << name;
  return kCardScenes[0];
}

TEST_F(FlowKillDriveOffTest, AWeighingLeftHalfWrittenByATruckThatDroveOffIsInTheFailureLog) {
  // One write of the weighing stands and the truck drives off before the
  // rest is written: while the kiosk is down (killed after the write was
  // stored; it starts again on an empty scale), or while the lane is up
  // (the next write refused; the driver gives up and leaves, or the next
  // truck is on the scale and the operator types its plate). A whole
  // weighing whose truck drives off leaves nothing to complete.
  enum class How { kKilled, kDriverLeaves, kPlateTyped };
  struct Case {
    const char* scene;
    const char* request;  // the write at fault (nullptr: none)
    How how;              // kKilled: stored, then the kiosk died; else refused
    const char* stands;   // the step the failure log names (nullptr: no line)
  } cases[] = {
      {"VehicleCardGrossOnly", "saveBaseWeight", How::kKilled, "flow.save"},
      {"PhaseTwoVehicleArrival", "inside/arrive", How::kKilled, "partner.trip"},
      {"PhaseTwoVehicleArrival", "saveBaseWeight", How::kDriverLeaves, "partner.trip"},
      {"PhaseTwoVehicleArrival", "saveBaseWeight", How::kPlateTyped, "partner.trip"},
      {"PhaseTwoVehicleArrival", nullptr, How::kDriverLeaves, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + " " + (c.request ? c.request : "whole") + " " +
                 std::to_string(static_cast<int>(c.how)));
    const FlowScene& s = CardSceneNamed(c.scene);
    std::string log;
    if (c.how == How::kKilled) {
      nextTruck_ = NextTruck::kOnceTheScaleIsEmpty;
      ASSERT_TRUE(FaultAtRequest(s, 1, RequestFault::kKillAfter, c.request));
      nextTruck_ = NextTruck::kNone;
      log = FailLogText().substr(failLogBeforeRestart_);
      EXPECT_EQ(lane_->Fields().edt_carNo, kNextPlate);
    } else {
      nextTruck_ = NextTruck::kOnTheScaleAtStart;  // the next truck's card
      Prepare(s);
      nextTruck_ = NextTruck::kNone;
      if (c.request)
        Fault(*fake_, {{"path", std::string("api/sys/") + c.request},
                       {"code", 1},
                       {"msg", "操作失败"},
                       {"times", 1}});
      Swipe(s);
      ASSERT_EQ(lane_->Weighed(), !c.request);
      if (c.how == How::kPlateTyped) {
        Weigh(kNextKg);
        TypePlate(kNextPlate);
        ASSERT_EQ(lane_->Fields().edt_carNo, kNextPlate) << lane_->Fields().edt_msg;
        // The next truck's weighing is its own.
        EXPECT_TRUE(Swipe(s, kNextCard)) << lane_->Fields().edt_msg;
        const auto trips = h2_->Rows("insideWeighs");
        ASSERT_EQ(trips.size(), 2u);
        EXPECT_EQ(RowPlate(trips[0]), kPlate);
        EXPECT_EQ(RowPlate(trips[1]), kNextPlate);
        EXPECT_EQ(fake::Text(trips[1], "inGrossWeigh"), kNextT);
      } else {
        if (c.request) {
          operator_.Queue({OperatorAnswer::Kind::kYes, ""});
          ASSERT_TRUE(lane_->LeaveScale(""));
        }
        Weigh("0");
        for (int i = 0; i < 10 && !lane_->Fields().edt_carNo.empty(); ++i)
          lane_->rasterTimerTimer();
        ASSERT_EQ(lane_->Fields().edt_carNo, "");
      }
      log = FailLogText();
    }
    const size_t line = log.find("称重未完成");
    ASSERT_EQ(line != std::string::npos, c.stands != nullptr) << log;
    if (c.stands) {
      EXPECT_NE(log.find(kPlate, line), std::string::npos) << log;
      EXPECT_NE(log.find(c.stands, line), std::string::npos) << log;
    }
  }
}

TEST_F(FlowKillDriveOffTest, ACardsUnfinishedWeighingIsFinishedByThatCardOnly) {
  // The kiosk was killed once the card's own record was stored; it comes
  // back to a loaded scale and still holds that truck. Another card's
  // swipe, or the weigh button, would weigh a second time beside that
  // record, or finish it under the other card: nothing is written until
  // the card whose weighing it is comes again.
  const FlowScene& s = CardSceneNamed("VehicleCardGrossOnly");
  nextTruck_ = NextTruck::kOnTheScaleAtStart;  // the other card
  Prepare(s);
  nextTruck_ = NextTruck::kNone;
  std::string journal, atKill;
  lane_->WatchJournal([&](const std::string& text) { journal = text; });
  // Killed once the back office stored the record: nothing after reaches a peer.
  bool dead = false;
  SetHooks([&](const std::string& path, const std::string&) -> std::optional<fake::PeerFault> {
    if (!dead && path.find("saveBaseWeight") == std::string::npos) return std::nullopt;
    fake::PeerFault f;
    f.path = "*";
    f.served = !dead;
    f.drop = true;
    if (!dead) atKill = journal;
    dead = true;
    return f;
  });
  Swipe(s);
  SetHooks(nullptr);
  ASSERT_FALSE(atKill.empty());
  Restart(atKill);
  Weigh(kSceneLoadedKg);
  ASSERT_EQ(lane_->Fields().edt_carNo, kPlate);
  ASSERT_EQ(fake_->Weights().size(), 1u);

  for (const char* other : {kNextCard, static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(other ? "another card" : "the weigh button");
    EXPECT_FALSE(Swipe(s, other));
    EXPECT_NE(lane_->Fields().edt_msg.find("U-1"), std::string::npos) << lane_->Fields().edt_msg;
    EXPECT_EQ(fake_->Weights().size(), 1u);
    EXPECT_TRUE(it_->Rows("inside").empty());
  }
  // The card comes again: its weighing is finished from the stored record.
  EXPECT_TRUE(Swipe(s));
  ExpectOneWeighing(s);
}

}  // namespace
}  // namespace velmar::test
