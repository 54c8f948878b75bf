// The search for lost and doubled weighings, as a hostile site runs it: the
// scene of every flow, each fault in turn at each point of its weighing (a
// kill after each journal write, a kill before and after each request is
// stored, each reply lost, each send stored and answered with a refusal),
// then the driver tries again. What the peers hold afterwards is the
// truck's one weighing with its own weights and card, one partner trip and
// a ticket. Each kill is tried once more with the truck driving off while
// the kiosk is down and the next truck (another plate, its own card)
// driving on: it is weighed as its own truck, nothing of the first truck's
// weighing lands under its plate or card, and what of the first stays half
// written is in the failure log.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/kiosk/main/LaneScenes.h"

namespace velmar::test {
namespace {

// ---- the scenes of the flows that are not card flows -----------------------------------

// Plain second weighings are allowed (no other system needs to be linked).
void SweepPlainSeed(ordered_json& seed) {
  seed["configs"].push_back(
      {{"id", seed["configs"].size() + 1}, {"configNo", "arriveType"}, {"configName", "0"}});
}
void SweepPlainLeaveSeed(ordered_json& seed) {
  SweepPlainSeed(seed);
  seed["weights"] = {OpenWeighing()};
}
ordered_json SweepScrapNote() {
  return {{"delivers", {ScrapNote()}}, {"supplierConsignors", SupplierConsignors()}};
}
void SweepScrapArrivalSeed(ordered_json& seed) {
  SweepPlainSeed(seed);
  seed["devices"][0]["tMark"] = "1";
}
ordered_json SweepScrapGross() {
  return {{"weighs", {ScrapGross()}}, {"access", {ScrapGrading()}}};
}
void SweepScrapLeaveSeed(ordered_json& seed) {
  SweepPlainSeed(seed);
  seed["weights"] = {OpenWeighing(
      {{"arriveWeighAmount", "32.5"}, {"arriveType", "12车评铁"}, {"externalCode", "SH-1"}})};
  seed["details"] = {GoodsLine(
      {{"arriveType", "评铁"}, {"carType", "0"}, {"deliverGuid", "D1"}, {"orderNo", "SH-1"}})};
}
ordered_json SweepNoReceipts() { return {{"receiptSales", ordered_json::array()}}; }
void SweepPickupSeed(ordered_json& seed) {
  seed["weights"] = {OpenWeighing()};
  seed["details"] = {LoadLine({{"arriveType", "销售提货"}})};
}
void SweepTransferSeed(ordered_json& seed) {
  seed["weights"] = {OpenWeighing()};
  seed["details"] = {LoadLine({{"arriveType", "仓库调拨"}})};
}
ordered_json SweepReceipt() {
  return {{"receiptSales",
           {{{"id", "R1"}, {"serialNumber", "RS-1"}, {"remark", "退回"}, {"goodName", "废铁"}}}}};
}
void SweepReceiptSeed(ordered_json& seed) {
  seed["weights"] = {OpenWeighing()};
  seed["details"] = {GoodsLine({{"arriveType", "二期其它退货"},
                                {"deliverGuid", "R1"},
                                {"orderNo", "DD-7"},
                                {"richardWeight", "0.1"}})};
}

// A transfer weighed loaded at another bridge today (30.5 t), weighed again
// here within 10 kg.
void SweepRepeatSeed(ordered_json& seed) {
  seed["configs"].push_back({{"id", seed["configs"].size() + 1},
                             {"configNo", "enableCarRepeat"},
                             {"configName", "1"},
                             {"configValue2", "-10"},
                             {"configValue3", "10"}});
  seed["weights"] = {FinishedTransfer()};
  seed["details"] = {TransferLine()};
}
// The outside ship N1 unloads at place P7.
ordered_json SweepOutsideShip() { return {{"notes", {OutsideShipNote()}}}; }
void SweepOutsidePlaceSeed(ordered_json& seed) {
  seed["configs"].push_back({{"id", seed["configs"].size() + 1},
                             {"configNo", "enableBaseInLoad"},
                             {"configName", "1"},
                             {"configValue2", "P7"},
                             {"configValue3", "三号泊位"}});
}
// The truck arrived loaded this morning: trip OD1 holds its gross.
ordered_json SweepOutsideShipTrip() {
  return {{"notes", {OutsideShipNote()}},
          {"details",
           {{{"id", "OD1"},
             {"deliverId", "N1"},
             {"carNo", kPlate},
             {"grossWeight", "30.25"},
             {"tareWeight", ""},
             {"flag", "1"},
             {"planStartDate", Today() + " 07:00:00"}}}}};
}
void SweepOutsideLeaveSeed(ordered_json& seed) {
  SweepOutsidePlaceSeed(seed);
  seed["weights"] = {OpenWeighing(
      {{"arriveWeighAmount", "30.25"}, {"arriveType", "40外船过磅"}, {"externalCode", "OD1"}})};
}
ordered_json SweepNoShiftTares() { return {{"classWeighs", ordered_json::array()}}; }

constexpr SceneTrips kSweepScrapGross{false, "weighs", "arriveWeigh"};
constexpr SceneTrips kSweepDocument{true, "receiptSales", "grossWeight", true};
constexpr SceneTrips kSweepReceipt{true, "receiptSales", "tareWeight"};
constexpr SceneTrips kSweepRepeatDocument{true, "receiptSales", "impurities", true,
                                          "上传2期单据结果未知"};
constexpr SceneTrips kSweepOutsideTare{true, "details", "tareWeight"};
constexpr SceneTrips kSweepShiftTare{false, "classWeighs", "tareWeigh"};

const FlowScene kSweepScenes[] = {
    {"PlainArrival", nullptr, nullptr, nullptr, false, false, "", "30.25", "", nullptr, "",
     SweepPlainSeed},
    {"PlainLeave", nullptr, nullptr, nullptr, false, true, "00无", "12", "10.5", nullptr, "",
     SweepPlainLeaveSeed},
    {"GradedScrapArrival", SweepScrapNote, nullptr, nullptr, false, false, "12车评铁", "30.25", "",
     &kSweepScrapGross, "30.25", SweepScrapArrivalSeed},
    {"GradedScrapLeave", SweepScrapGross, nullptr, nullptr, false, true, "10车废钢评铁", "32.5",
     "10.5", &kSweepScrapGross, "32.5", SweepScrapLeaveSeed},
    {"PickupLeave", nullptr, SweepNoReceipts, nullptr, false, true, "30销售提货", "12", "32.02",
     &kSweepDocument, "32.02", SweepPickupSeed, "32020"},
    {"TransferLeave", nullptr, SweepNoReceipts, nullptr, false, true, "32仓库调拨", "12", "32.02",
     &kSweepDocument, "32.02", SweepTransferSeed, "32020"},
    {"ReceiptLeave", nullptr, SweepReceipt, nullptr, false, true, "25二期其他退料", "12", "30",
     &kSweepReceipt, "30", SweepReceiptSeed, "30000"},
    {"Repeat", nullptr, SweepNoReceipts, nullptr, false, false, "02重车复磅", "30.5", "12.2",
     &kSweepRepeatDocument, "30.5", SweepRepeatSeed, "30500", false, SceneStart::kRepeatButton,
     "T5", "复检过磅单"},
    {"OutsideShipArrival", nullptr, SweepOutsideShip, nullptr, false, false, "40外船过磅", "30.25",
     "", &kSceneSale, "30.25", SweepOutsidePlaceSeed, nullptr, false, SceneStart::kOutsideShipForm,
     kSceneLinkTrip, "外船毛重单"},
    {"OutsideShipLeave", nullptr, SweepOutsideShipTrip, nullptr, false, true, "40外船过磅", "30.25",
     "10.5", &kSweepOutsideTare, "10.5", SweepOutsideLeaveSeed, nullptr, false,
     SceneStart::kOutsideShipForm, "OD1", "船过磅单"},
    {"ShiftTareForm", SweepNoShiftTares, nullptr, nullptr, false, false, nullptr, "", "",
     &kSweepShiftTare, "10.5", nullptr, "10500", false, SceneStart::kShiftTareForm, nullptr,
     "班次皮重"},
};

enum class SweepFault {
  kKillAtWrite,
  kKillBefore,
  kKillAfter,
  kReplyLost,
  kStoredRefused,
  // The truck drives off while the kiosk is down; the next truck drives on.
  kKillAtWriteThenNextTruck,
  kKillAfterThenNextTruck
};

const char* FaultName(SweepFault f) {
  switch (f) {
    case SweepFault::kKillAtWrite:
      return "KillAfterJournalWrite";
    case SweepFault::kKillBefore:
      return "KillBeforeRequestStored";
    case SweepFault::kKillAfter:
      return "KillAfterRequestStored";
    case SweepFault::kReplyLost:
      return "ReplyLost";
    case SweepFault::kStoredRefused:
      return "StoredButRefused";
    case SweepFault::kKillAtWriteThenNextTruck:
      return "KillAfterJournalWriteThenNextTruck";
    case SweepFault::kKillAfterThenNextTruck:
      return "KillAfterRequestStoredThenNextTruck";
  }
  return "";
}

using SweepCase = std::tuple<FlowScene, SweepFault>;
class LaneSweep : public FlowSceneRunner, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(LaneSweep, OneWeighingWhateverFails) {
  const auto& [scene, fault] = GetParam();
  // Each of the next truck's two ways on: at a journal write the kiosk
  // comes back to an empty scale; after a request was stored, to the next
  // truck on the scale, whose plate the operator types.
  if (fault == SweepFault::kKillAtWriteThenNextTruck) nextTruck_ = NextTruck::kOnceTheScaleIsEmpty;
  if (fault == SweepFault::kKillAfterThenNextTruck) nextTruck_ = NextTruck::kOnTheScaleAtStart;
  int point = 1;
  for (; point < 200; ++point) {
    SCOPED_TRACE(std::string(FaultName(fault)) + " at " + std::to_string(point));
    bool ran = false;
    switch (fault) {
      case SweepFault::kKillAtWrite:
      case SweepFault::kKillAtWriteThenNextTruck:
        ran = KilledAtWrite(scene, point);
        break;
      case SweepFault::kKillBefore:
        ran = FaultAtRequest(scene, point, RequestFault::kKillBefore);
        break;
      case SweepFault::kKillAfter:
      case SweepFault::kKillAfterThenNextTruck:
        ran = FaultAtRequest(scene, point, RequestFault::kKillAfter);
        break;
      case SweepFault::kReplyLost:
        ran = FaultAtRequest(scene, point, RequestFault::kReplyLost);
        break;
      case SweepFault::kStoredRefused:
        ran = FaultAtRequest(scene, point, RequestFault::kStoredRefused);
        break;
    }
    if (!ran) break;
    SCOPED_TRACE("the faulted request went to " + faultedPath_);
    if (nextTruck_ != NextTruck::kNone)
      ExpectNextTruckWeighed(scene);
    else
      ExpectOneWeighing(scene);
    if (HasFailure()) break;
  }
  EXPECT_GT(point, 2) << "the weighing made too few writes or requests";
}

const SweepFault kSweepFaults[] = {SweepFault::kKillAtWrite,
                                   SweepFault::kKillBefore,
                                   SweepFault::kKillAfter,
                                   SweepFault::kReplyLost,
                                   SweepFault::kStoredRefused,
                                   SweepFault::kKillAtWriteThenNextTruck,
                                   SweepFault::kKillAfterThenNextTruck};

std::string SweepName(const ::testing::TestParamInfo<SweepCase>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + FaultName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(CardFlows, LaneSweep,
                         ::testing::Combine(::testing::ValuesIn(kCardScenes),
                                            ::testing::ValuesIn(kSweepFaults)),
                         SweepName);
INSTANTIATE_TEST_SUITE_P(OtherFlows, LaneSweep,
                         ::testing::Combine(::testing::ValuesIn(kSweepScenes),
                                            ::testing::ValuesIn(kSweepFaults)),
                         SweepName);

}  // namespace
}  // namespace velmar::test
