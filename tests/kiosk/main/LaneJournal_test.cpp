// The journal of the truck on the scale, as a hostile site tries it: a
// resend refused by the write it repeats, a journal that cannot be written,
// the kiosk killed between two journal writes, a plate changed while a
// write is in doubt, a resend answered with the stored record, and an
// earlier day's truck left in the journal. Each weighing is written once,
// on its own record, with its own weights.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kiosk/main/UFrmMain_scalora_Weigh.h"
#include "tests/kiosk/main/LaneFixture.h"
#include "tests/support/LocalTime.h"

namespace velmar::test {
namespace {

using Kind = OperatorAnswer::Kind;

class JournalTest : public RealLaneTest {
 protected:
  void StartLane(ordered_json weights = ordered_json::array(), ordered_json seed = nullptr) {
    if (lane_) lane_->FinishWeight();
    if (seed.is_null()) seed = Seed();
    AddSetting(seed, "arriveType", "0");
    seed["weights"] = std::move(weights);
    StartRealLane(std::move(seed));
    tickets_.captions.clear();
  }
  void OnScale(const std::string& kg, const std::string& plate = kPlate) {
    Weigh("0");
    Plate(3, plate);
    ASSERT_EQ(lane_->Fields().edt_carNo, plate);
    Weigh(kg);
  }
  static const char* Op(bool arrive) { return arrive ? "saveBaseWeight" : "updateBaseWeight"; }
  std::set<std::string> Serials(bool arrive) {
    std::set<std::string> serials;
    for (const auto& b : Bodies(Op(arrive)))
      serials.insert(b[arrive ? "arriveSerial" : "leaveSerial"].get<std::string>());
    return serials;
  }
  // The log files whose names start with prefix, joined.
  std::string Logs(const std::string& prefix) { return LogFilesText(tmp_.path() / "Log", prefix); }
  // A press whose first weighing goes out and whose reply is lost, after
  // the back office stored it or before.
  void PressWithTheReplyLost(bool stored) {
    if (stored)
      LoseOwnWriteReply(true, false);
    else
      Fault(*fake_, {{"path", "api/sys/saveBaseWeight"}, {"drop", true}, {"times", 1}});
    lane_->Click("BtnWeight");
  }
  std::filesystem::path TruckFile() const {
    return tmp_.path() / "bin" / std::string(LaneCore::kTruckFile);
  }
  // The lane's text for a weighing of this kind.
  static std::string Text(bool arrive, const std::string& tail) {
    return (arrive ? "进场" : "出场") + tail;
  }
};

TEST_F(JournalTest, ARefusedResendLeavesTheWriteInDoubtUntilALookFindsIt) {
  // The first send commits late: the look before the resend finds nothing,
  // and the resend hits the write it repeats.
  struct Case {
    const char* name;
    bool arrive;
    ordered_json resendReply;  // null: the back office's own refusal
  } cases[] = {
      {"first weighing, serial already stored", true, nullptr},
      {"first weighing, HTTP 409", true, {{"status", 409}}},
      {"second weighing, record no longer open", false, nullptr},
      {"second weighing, HTTP 409", false, {{"status", 409}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartLane(c.arrive ? ordered_json::array()
                       : ordered_json{OpenWeighing({{"arriveWeighAmount", "30"}})});
    OnScale(c.arrive ? "30000" : "12000");
    const std::string path = std::string("api/sys/") + Op(c.arrive);
    Fault(*fake_, {{"path", path}, {"late", true}, {"times", 1}});
    if (!c.resendReply.is_null()) {
      ordered_json rule = c.resendReply;
      rule["path"] = path;
      rule["times"] = 1;
      Fault(*fake_, rule);
    }
    lane_->Click("BtnWeight");
    lane_->Click("BtnWeight");
    EXPECT_EQ(Bodies(Op(c.arrive)).size(), 2u);
    EXPECT_FALSE(lane_->Weighed());
    EXPECT_EQ(lane_->Fields().edt_msg, Text(c.arrive, "过磅失败！请重试"));

    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(lane_->Fields().edt_msg, Text(c.arrive, "过磅单已打印,请拿小票后下磅"));
    EXPECT_EQ(tickets_.captions.size(), 1u);
    // One record with the truck's weights; no net-0 weighing, no new open
    // record at the empty truck's weight.
    const auto weights = fake_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0]["tFlag"], c.arrive ? "1" : "2");
    EXPECT_EQ(weights[0]["arriveWeighAmount"], "30");
    EXPECT_EQ(weights[0]["leaveWeighAmount"], c.arrive ? "" : "12");
    EXPECT_EQ(Bodies(Op(c.arrive)).size(), 2u);
    EXPECT_EQ(Serials(c.arrive).size(), 1u);
    EXPECT_TRUE(Bodies(Op(!c.arrive)).empty());
    EXPECT_EQ(lane_->LastWeight().id, weights[0]["id"].get<std::string>());
  }
}

TEST_F(JournalTest, NoWriteGoesOutThatTheJournalCannotHold) {
  for (const bool arrive : {true, false}) {
    SCOPED_TRACE(arrive ? "first weighing" : "second weighing");
    StartLane(arrive ? ordered_json::array()
                     : ordered_json{OpenWeighing({{"arriveWeighAmount", "30"}})});
    OnScale(arrive ? "30000" : "12000");
    // The replace's own file is a folder: no journal can be written.
    std::filesystem::create_directories(TruckFile().string() + ".tmp");
    lane_->Click("BtnWeight");
    EXPECT_TRUE(Bodies(Op(arrive)).empty());
    EXPECT_FALSE(lane_->Weighed());
    EXPECT_EQ(lane_->Fields().edt_msg, Text(arrive, "过磅失败！请联系现场管理人员"));
    EXPECT_TRUE(tickets_.captions.empty());
    EXPECT_FALSE(Has(trail_, "gate 13"));
    EXPECT_NE(Logs("ErrorLog_").find("称重步骤无法记录,未发送"), std::string::npos);
    std::filesystem::remove_all(TruckFile().string() + ".tmp");
  }
}

TEST_F(JournalTest, AKillAtAnyJournalWriteLeavesTheWeighingWithItsRecord) {
  for (const bool arrive : {true, false}) {
    SCOPED_TRACE(arrive ? "first weighing" : "second weighing");
    StartLane(arrive ? ordered_json::array()
                     : ordered_json{OpenWeighing({{"arriveWeighAmount", "30"}})});
    const std::string kg = arrive ? "30000" : "12000";
    OnScale(kg);
    // Everything the program folder held after each journal write of the
    // weighing: all that a kill at that moment leaves.
    std::vector<std::string> left;
    lane_->WatchJournal([&](const std::string& text) { left.push_back(text); });
    lane_->Click("BtnWeight");
    ASSERT_TRUE(lane_->Weighed());
    ASSERT_GE(left.size(), 2u);
    const std::string number = lane_->LastWeight().arriveNo;
    const std::string caption = arrive ? "进场过磅单" : "出场过磅单";
    for (size_t i = 0; i < left.size(); ++i) {
      SCOPED_TRACE("killed after journal write " + std::to_string(i + 1));
      tickets_.captions.clear();
      Restart(left[i]);
      Weigh(kg);
      EXPECT_TRUE(lane_->Weighed());
      // The operator can reprint the weighing the back office holds.
      operator_.Queue({Kind::kPassword, kOperator});
      lane_->Click("BtnPrintBD");
      EXPECT_NE(lane_->Fields().edt_msg, "未过磅,无法补打");
      ASSERT_EQ(tickets_.captions.size(), 1u);
      EXPECT_EQ(tickets_.captions[0], caption);
      EXPECT_EQ(lane_->LastWeight().arriveNo, number);
      // Nothing is written again.
      lane_->Click("BtnWeight");
      EXPECT_EQ(fake_->Weights().size(), 1u);
      EXPECT_EQ(Bodies(Op(arrive)).size(), 1u);
      EXPECT_TRUE(Bodies(Op(!arrive)).empty());
    }
  }
}

TEST_F(JournalTest, APlateChangeWaitsForTheWriteInDoubt) {
  struct Case {
    const char* name;
    bool lookAnswers;  // at the plate change
    const char* told;
  } cases[] = {
      {"stored, as a known weighing", true, "过磅已完成,不能修改车牌.建议称重前改"},
      {"look unanswered", false, LaneCore::kNetworkDownText.data()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartLane();
    OnScale("30500");
    // The camera misread the plate; the weighing is stored, its reply cut.
    LoseOwnWriteReply(true, false);
    lane_->Click("BtnWeight");
    ASSERT_FALSE(lane_->Weighed());
    if (!c.lookAnswers) LoseLooks(true);
    const size_t answers = operator_.inner.Pending();
    operator_.Queue({Kind::kPassword, kOperator});
    operator_.Queue({Kind::kPlate, "闽A54321"});
    lane_->Click("BtnCarInput");
    EXPECT_EQ(lane_->Fields().edt_carNo, kPlate);
    EXPECT_EQ(lane_->Fields().edt_msg, c.told);
    EXPECT_EQ(operator_.inner.Pending(), answers + 2);  // no dialog opened
    EXPECT_EQ(lane_->Weighed(), c.lookAnswers);

    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    const auto weights = fake_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0]["carNo"], kPlate);
    EXPECT_EQ(Bodies("saveBaseWeight").size(), 1u);
  }
}

TEST_F(JournalTest, AResendAnsweredWithTheStoredRecordKeepsItsWeights) {
  for (const bool arrive : {true, false}) {
    SCOPED_TRACE(arrive ? "first weighing" : "second weighing");
    ordered_json seed = Seed();
    seed["serialReplay"] = "stored";
    StartLane(arrive ? ordered_json::array()
                     : ordered_json{OpenWeighing({{"arriveWeighAmount", "30.5"}})},
              seed);
    OnScale(arrive ? "30500" : "12000");
    Fault(*fake_, {{"path", std::string("api/sys/") + Op(arrive)}, {"late", true}, {"times", 1}});
    lane_->Click("BtnWeight");
    ASSERT_FALSE(lane_->Weighed());
    // The scale reads otherwise by the next press.
    Weigh(arrive ? "31000" : "12500");
    lane_->Click("BtnWeight");
    ASSERT_TRUE(lane_->Weighed());
    EXPECT_EQ(Bodies(Op(arrive)).size(), 2u);
    const auto weights = fake_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    const char* key = arrive ? "arriveWeighAmount" : "leaveWeighAmount";
    const std::string stored = weights[0][key];
    EXPECT_EQ(stored, arrive ? "30.5" : "12");
    EXPECT_EQ(arrive ? lane_->LastWeight().arriveWeighAmount : lane_->LastWeight().leaveWeighAmount,
              stored);
    EXPECT_NE(ReadFile(TruckFile()).find("\"" + std::string(key) + "\":\"" + stored + "\""),
              std::string::npos);
    EXPECT_EQ(tickets_.captions.size(), 1u);
  }
}

TEST_F(JournalTest, AnEmptyScaleAtStartFreesTheLaneOfAnEarlierDaysTruck) {
  struct Case {
    const char* name;
    bool press;           // a weighing was tried before the kiosk ended
    bool stored;          // the back office holds it
    int unansweredLooks;  // looks by its serial that go unanswered after the start
    bool loggedInDoubt;
  } cases[] = {
      {"truck not weighed", false, false, 0, false},
      {"write in doubt, stored", true, true, 0, false},
      {"write in doubt, not stored", true, false, 0, false},
      {"write in doubt, looks unanswered", true, true, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartLane();
    std::filesystem::remove_all(tmp_.path() / "Log");
    time_.Set(LocalTime(2026, 12, 16, 23, 59, 50));
    OnScale("30000");
    if (c.press) {
      PressWithTheReplyLost(c.stored);
      ASSERT_FALSE(lane_->Weighed());
    }
    const std::string left = ReadFile(TruckFile());
    EXPECT_NE(left.find("\"day\":\"2026-12-16\""), std::string::npos);

    // The kiosk starts again after midnight; the truck has gone.
    time_.Set(LocalTime(2026, 12, 17, 0, 0, 20));
    if (c.unansweredLooks > 0) LoseLooks(true, c.unansweredLooks);
    scale_.replies[kWeightUrl] = RecordingScale::Weight("0");
    Restart(left);
    lane_->weightTimerTimer();
    EXPECT_EQ(lane_->Fields().edt_carNo, "");
    EXPECT_FALSE(std::filesystem::exists(TruckFile()));
    // The first truck of the day is taken at once.
    trail_.clear();
    Plate(3, "闽B22222");
    EXPECT_EQ(lane_->Fields().edt_carNo, "闽B22222");
    EXPECT_FALSE(Has(trail_, "say 3 A01地磅上有车,请稍等排队中"));
    // Nothing of the old truck was written again.
    EXPECT_EQ(fake_->Weights().size(), c.stored ? 1u : 0u);
    EXPECT_EQ(Bodies("saveBaseWeight").size(), c.press ? 1u : 0u);
    EXPECT_EQ(Logs("FailLog_").find("需核对") != std::string::npos, c.loggedInDoubt);
    lane_->FinishWeight();
  }
}

TEST_F(JournalTest, ATruckThatLeavesUnweighedHasItsWriteInDoubtLookedUpFirst) {
  // The press's write went out and its reply was lost; the driver gives up
  // and drives off.
  struct Case {
    const char* name;
    bool stored;
    bool lookAnswersAtTheLeave;
    bool loggedInDoubt;
  } cases[] = {
      {"stored, found at the leave", true, true, false},
      {"not stored, found absent at the leave", false, true, false},
      {"stored, the look at the leave unanswered too", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartLane();
    std::filesystem::remove_all(tmp_.path() / "Log");
    OnScale("30000");
    PressWithTheReplyLost(c.stored);
    ASSERT_FALSE(lane_->Weighed());
    if (!c.lookAnswersAtTheLeave) LoseLooks(true);
    operator_.Queue({Kind::kYes, ""});
    ASSERT_TRUE(lane_->LeaveScale(""));
    Weigh("0");
    for (int i = 0; i < 10 && !lane_->Fields().edt_carNo.empty(); ++i) lane_->rasterTimerTimer();
    EXPECT_EQ(lane_->Fields().edt_carNo, "");
    EXPECT_FALSE(std::filesystem::exists(TruckFile()));
    EXPECT_EQ(Logs("FailLog_").find("需核对") != std::string::npos, c.loggedInDoubt);
    // Nothing was written again for the truck that left.
    EXPECT_EQ(Bodies("saveBaseWeight").size(), 1u);
    EXPECT_EQ(fake_->Weights().size(), c.stored ? 1u : 0u);
  }
}

}  // namespace
}  // namespace velmar::test
