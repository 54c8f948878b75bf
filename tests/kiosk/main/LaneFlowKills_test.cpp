// A card flow's weighing cut short by a kill after any of its journal
// writes: after the restart and the driver's swipe, the truck has one own
// record and one partner trip with the weights it was weighed at, and a
// ticket.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace velmar::test
