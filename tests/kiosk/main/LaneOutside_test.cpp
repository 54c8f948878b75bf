// Trucks for an outside ship through both weighings: the first from the
// outside-ship form (its call into the lane), the second through the weigh
// dispatcher, against the fake back office and the fake phase-two system.
#include <gtest/gtest.h>

#include <ctime>

#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

class OutsideShipTest : public RealLaneTest {
 protected:
  // The phase-two system with these notes and details; the back office with
  // these own records and the place outside ships unload at.
  void StartLane(ordered_json notes, ordered_json details = ordered_json::array(),
                 ordered_json weights = ordered_json::array()) {
    auto seed =
        SeedWithPartners(nullptr, {{"notes", std::move(notes)}, {"details", std::move(details)}});
    AddSetting(seed, "enableBaseInLoad", "1",
               {{"configValue2", "P7"}, {"configValue3", "三号泊位"}});
    seed["weights"] = std::move(weights);
    StartRealLane(std::move(seed));
  }
  // The form's call for the note with that id, as the driver's choice.
  bool Arrive(const std::string& id, TSCBaseWeight& record) {
    TKT2WhDeliver note;
    for (const auto& n : h2_->Rows("notes"))
      if (n["id"] == id) KT2WhDeliverFromJson(&note, &n);
    record.carNo = kPlate;
    return flows_->OutsideShipArrive(*lane_, *real_, note.id.empty() ? nullptr : &note, record);
  }
  // The outside-ship form, opened by the button, weighs with this note.
  void FormChooses(const std::string& id) {
    forms_.during = [this, id] {
      TSCBaseWeight record;
      const bool ok = Arrive(id, record);
      formMessage_ = record.message;
      forms_.outcome.weighed = forms_.outcome.leaveRequested = ok;
    };
  }
  std::string LaneDay() {
    const std::time_t t = std::chrono::system_clock::to_time_t(time_.Now());
    std::tm local{};
    localtime_r(&t, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return buf;
  }

  // The lane's clock on the day the partner stamped the trip's gross with;
  // with nextDay, 20 s into the day after it.
  void OnPartnersDay(const ordered_json& trip, bool nextDay = false) {
    std::tm tm{};
    ASSERT_TRUE(
        strptime(trip["planStartDate"].get<std::string>().c_str(), "%Y-%m-%d %H:%M:%S", &tm));
    if (nextDay) {
      tm.tm_mday += 1;
      tm.tm_hour = tm.tm_min = 0;
      tm.tm_sec = 20;
    }
    tm.tm_isdst = -1;
    time_.Set(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
  }

  std::string formMessage_;
};

TEST_F(OutsideShipTest, BothWeighingsOfAnUnloadingTruck) {
  StartLane({OutsideShipNote()});
  TruckOnScale("30000");
  FormChooses("N1");
  lane_->Click("BtnShipOutside2");

  // The gross goes to the phase-two system first; the own record links it.
  const auto gross = PhaseTwoBodies("arrive_weigh");
  ASSERT_EQ(gross.size(), 1u);
  EXPECT_EQ(
      gross[0],
      (ordered_json{
          {"deliverId", "N1"}, {"carNo", kPlate}, {"grossWeight", "30"}, {"weighPerson", "A01"}}));
  const std::string detailId = h2_->Rows("details").at(0)["id"];
  const auto saved = Bodies("saveBaseWeight");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["arriveType"], "40外船过磅");
  EXPECT_EQ(saved[0]["arriveweighAmount"], "30");
  EXPECT_EQ(saved[0]["tFlag"], "1");
  ASSERT_EQ(Bodies("updateExternalCode").size(), 1u);
  EXPECT_EQ(Bodies("updateExternalCode")[0]["externalCode"], detailId);
  EXPECT_EQ(tickets_.captions, std::vector<std::string>{"外船毛重单"});
  EXPECT_EQ(formMessage_, "外船毛重成功且已打印,请拿小票后下磅");
  EXPECT_TRUE(Has(trail_, "form 4 闽A12345 进场过磅 "));
  // The form asked to leave: the lane's leave step ran for the weighed truck.
  EXPECT_TRUE(Has(trail_, "gate 13"));

  // Back empty: the second press hands over to the dispatcher.
  trail_.clear();
  forms_.during = nullptr;
  TruckOnScale("12000");
  lane_->Click("BtnShipOutside2");
  EXPECT_FALSE(Has(trail_, "form 4"));
  const auto tare = PhaseTwoBodies("leave_weigh");
  ASSERT_EQ(tare.size(), 1u);
  EXPECT_EQ(tare[0]["detailId"], detailId);
  EXPECT_EQ(tare[0]["tareWeight"], "12");
  EXPECT_EQ(tare[0]["placeId"], "P7");
  EXPECT_EQ(tare[0]["placeName"], "三号泊位");
  EXPECT_EQ(tare[0]["weighPerson2"], "A01");
  const auto closed = Bodies("updateBaseWeight");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]["leaveweighAmount"], "12");
  EXPECT_EQ(closed[0]["arriveType"], "40外船过磅");
  EXPECT_EQ(tickets_.captions.back(), "船过磅单");
  EXPECT_EQ(lane_->Fields().edt_msg, "外船过磅 离场成功且已打印,请拿小票后下磅");
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "已完成");
  EXPECT_TRUE(Has(trail_, "gate 13"));
}

TEST_F(OutsideShipTest, NotesThatAreNoOpenOutsideShipAreRefused) {
  struct Case {
    const char* id;  // "" : none chosen
    const char* said;
  } cases[] = {
      {"", "未选择外船船号，不能外传过磅"},
      {"N0", "停运号未开启或已停运 不能再 进场过磅"},
      {"NX", "停运号未开启或已停运 不能再 进场过磅"},
      {"N1", "内河号不是外部船运 不能再 进场过磅"},
  };
  StartLane({OutsideShipNote("N0", "停运号", "2", {{"flag", "0"}}),
             OutsideShipNote("NX", "停运号", "3", {{"flag", "x"}}),
             OutsideShipNote("N1", "内河号", "1")});
  TruckOnScale("30000");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TSCBaseWeight record;
    EXPECT_FALSE(Arrive(c.id, record));
    EXPECT_EQ(lane_->Fields().edt_msg, c.said);
  }
  EXPECT_TRUE(PhaseTwoBodies("arrive_weigh").empty());
  EXPECT_TRUE(Bodies("saveBaseWeight").empty());
}

TEST_F(OutsideShipTest, TheButtonSendsOtherOpenWeighingsToTheWeighButton) {
  StartLane({OutsideShipNote()});
  TruckOnScale("30000");
  lane_->Click("BtnWeight");  // a plain first weighing
  ASSERT_EQ(Bodies("saveBaseWeight").size(), 1u);
  TruckOnScale("12000");
  trail_.clear();
  lane_->Click("BtnShipOutside2");
  EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅非外船过磅,出场按钮无效,请点击称重");
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "出场过磅");
  EXPECT_FALSE(Has(trail_, "weigh normal"));
  EXPECT_TRUE(Bodies("updateBaseWeight").empty());
  EXPECT_TRUE(lane_->Visible("BtnShipOutside2"));

  // A truck the form was opened for earlier cannot weigh in twice.
  TSCBaseWeight record;
  EXPECT_FALSE(Arrive("N1", record));
  EXPECT_EQ(lane_->Fields().edt_msg, "外船已首次过磅，请确认后【点击关闭，再次点击外船过磅】");
  EXPECT_TRUE(PhaseTwoBodies("arrive_weigh").empty());
}

// What the form's call refuses is shown on the lane's line and spoken by the
// kiosk; the voice box at the exit says none of it. A truck weighed already
// gets a refusal of its own for the form, not the line's last ticket text.
TEST_F(OutsideShipTest, RefusalsAreShownAndSpokenAndAWeighedTruckIsToldSo) {
  const std::string network = "网络连接失败！请等1分钟再试下（联系现场管理人员）";
  const std::string arrived = "外船已首次过磅，请确认后【点击关闭，再次点击外船过磅】";
  StartLane({OutsideShipNote()}, ordered_json::array(),
            ordered_json::array({OpenWeighing({{"arriveType", "40外船过磅"}})}));
  TruckOnScale("30000");
  struct Case {
    const char* name;
    std::function<void()> before;
    std::string shown;
  } cases[] = {
      {"query fails",
       [&] {
         Fault(*fake_, {{"path", "api/sys/getBaseWeightPage"}, {"code", 500}, {"times", 1}});
       },
       network},
      {"open record", [] {}, arrived},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    trail_.clear();
    TSCBaseWeight record;
    EXPECT_FALSE(Arrive("N1", record));
    EXPECT_EQ(lane_->Fields().edt_msg, c.shown);
    EXPECT_TRUE(Has(trail_, "speak " + c.shown));
    EXPECT_FALSE(Has(trail_, "say 13 " + c.shown));
    EXPECT_FALSE(Has(trail_, "say 3 " + c.shown));
  }

  // Weighed in and printed: "图" opens the form once more.
  StartLane({OutsideShipNote()});
  TruckOnScale("30000");
  FormChooses("N1");
  lane_->Click("BtnShipOutside2");
  ASSERT_EQ(lane_->Fields().lbl_inputPlate, "已完成");
  const std::string printed = lane_->Fields().edt_msg;
  TSCBaseWeight record;
  EXPECT_FALSE(Arrive("N1", record));
  EXPECT_EQ(record.message, "已完成！无需重复过磅");
  EXPECT_EQ(lane_->Fields().edt_msg, printed);
  EXPECT_EQ(Bodies("saveBaseWeight").size(), 1u);
}

TEST_F(OutsideShipTest, ASecondPressReusesThePartnersGrossOfToday) {
  StartLane({OutsideShipNote()});
  TruckOnScale("30000");
  // The gross is in the phase-two system, the own record is not.
  Fault(*fake_, {{"path", "api/sys/saveBaseWeight"}, {"code", 500}, {"times", 1}});
  TSCBaseWeight record;
  EXPECT_FALSE(Arrive("N1", record));
  EXPECT_EQ(record.message, "外船过磅-毛重过磅失败！请重试");
  EXPECT_FALSE(lane_->Weighed());
  ASSERT_EQ(h2_->Rows("details").size(), 1u);
  const ordered_json first = h2_->Rows("details")[0];
  // The lane's day is the one the partner stamped the gross with.
  std::tm tm{};
  ASSERT_TRUE(
      strptime(first["planStartDate"].get<std::string>().c_str(), "%Y-%m-%d %H:%M:%S", &tm));
  tm.tm_isdst = -1;
  time_.Set(std::chrono::system_clock::from_time_t(std::mktime(&tm)));

  // The partner refuses a second gross: the one of today with this weight is taken.
  Fault(*h2_, {{"path", "api/sys/arrive_weigh"}, {"code", 500}, {"msg", "已有毛重"}});
  TSCBaseWeight again;
  EXPECT_TRUE(Arrive("N1", again));
  const auto saved = Bodies("saveBaseWeight");
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(Bodies("updateExternalCode").at(0)["externalCode"], first["id"]);
  EXPECT_EQ(h2_->Rows("details").size(), 1u);
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(again.message, "外船毛重成功且已打印,请拿小票后下磅");
}

// A press whose own record was refused, or stored with its reply lost,
// leaves the gross in the phase-two system: the truck still ends with one
// trip there and one own record linked to it, never a second gross, also
// when the next press comes after midnight.
TEST_F(OutsideShipTest, AFailedOwnSaveLeavesOneTripAndOneRecord) {
  struct Case {
    const char* name;
    ordered_json fault;
    bool afterMidnight;
  } cases[] = {
      {"refused", {{"code", 500}}, false},
      {"refused, pressed again after midnight", {{"code", 500}}, true},
      {"stored, reply lost", {{"served", true}, {"status", 500}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tickets_.captions.clear();
    StartLane({OutsideShipNote()});
    TruckOnScale("30000");
    ordered_json fault = c.fault;
    fault["path"] = "api/sys/saveBaseWeight";
    fault["times"] = 1;
    Fault(*fake_, fault);
    TSCBaseWeight first;
    const bool weighed = Arrive("N1", first);
    ASSERT_EQ(h2_->Rows("details").size(), 1u);
    const ordered_json trip = h2_->Rows("details")[0];
    OnPartnersDay(trip, c.afterMidnight);
    if (!weighed) {
      TSCBaseWeight again;
      EXPECT_TRUE(Arrive("N1", again));
    }
    EXPECT_EQ(PhaseTwoBodies("arrive_weigh").size(), 1u);
    EXPECT_EQ(h2_->Rows("details").size(), 1u);
    std::vector<ordered_json> records;
    for (const auto& w : fake_->Weights())
      if (w["carNo"] == kPlate) records.push_back(w);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["tFlag"], "1");
    EXPECT_EQ(records[0]["externalCode"], trip["id"]);
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(tickets_.captions, std::vector<std::string>{"外船毛重单"});
  }
}

TEST_F(OutsideShipTest, AnArrivalInDoubtIsCompletedNeverClosedAtItsOwnWeight) {
  // The own record of the arrival is stored, its reply lost and the look
  // for it unanswered: the driver is sent to press again. Whichever button
  // he presses, the record found is that arrival: it is completed with its
  // gross ticket, and no leave is written at the same weight.
  for (const char* button : {"BtnShipOutside2", "BtnWeight"}) {
    SCOPED_TRACE(button);
    tickets_.captions.clear();
    StartLane({OutsideShipNote()});
    TruckOnScale("30000");
    LoseOwnWriteReply(/*arrive=*/true, /*lookUnanswered=*/true);
    TSCBaseWeight first;
    EXPECT_FALSE(Arrive("N1", first));
    EXPECT_EQ(first.message, "外船过磅-毛重过磅失败！请重试");
    EXPECT_FALSE(lane_->Weighed());

    lane_->Click(button);
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(lane_->Fields().edt_msg, "外船毛重成功且已打印,请拿小票后下磅");
    EXPECT_EQ(tickets_.captions, std::vector<std::string>{"外船毛重单"});
    EXPECT_TRUE(PhaseTwoBodies("leave_weigh").empty());
    EXPECT_TRUE(Bodies("updateBaseWeight").empty());
    ASSERT_EQ(h2_->Rows("details").size(), 1u);
    ASSERT_EQ(fake_->Weights().size(), 1u);
    EXPECT_EQ(fake_->Weights()[0]["tFlag"], "1");
    EXPECT_EQ(fake_->Weights()[0]["externalCode"], h2_->Rows("details")[0]["id"]);
    EXPECT_EQ(lane_->LastWeight().tFlag, "1");
  }
}

TEST_F(OutsideShipTest, AnArrivalStoredBeforeAKillIsCompletedByThePressAfterIt) {
  // The own record is stored, its reply lost, and the kiosk dies before it
  // learns of it: after the restart, that day or after midnight, a press
  // finds that arrival in the journal and completes it with its gross
  // ticket. Nothing is written again and no leave is written at the weight
  // it arrived with.
  for (const bool afterMidnight : {false, true}) {
    SCOPED_TRACE(afterMidnight ? "after midnight" : "same day");
    StartLane({OutsideShipNote()});
    TruckOnScale("30000");
    LoseOwnWriteReply(/*arrive=*/true, /*lookUnanswered=*/true);
    TSCBaseWeight first;
    EXPECT_FALSE(Arrive("N1", first));
    ASSERT_EQ(h2_->Rows("details").size(), 1u);
    OnPartnersDay(h2_->Rows("details")[0], afterMidnight);
    const std::string atKill = ReadFile(tmp_.path() / "bin" / std::string(LaneCore::kTruckFile));
    tickets_.captions.clear();

    Restart(atKill);
    Weigh("30000");
    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(lane_->Fields().edt_msg, "外船毛重成功且已打印,请拿小票后下磅");
    EXPECT_EQ(tickets_.captions, std::vector<std::string>{"外船毛重单"});
    EXPECT_EQ(PhaseTwoBodies("arrive_weigh").size(), 1u);
    EXPECT_TRUE(PhaseTwoBodies("leave_weigh").empty());
    EXPECT_TRUE(Bodies("updateBaseWeight").empty());
    EXPECT_EQ(Bodies("saveBaseWeight").size(), 1u);
    ASSERT_EQ(h2_->Rows("details").size(), 1u);
    ASSERT_EQ(fake_->Weights().size(), 1u);
    EXPECT_EQ(fake_->Weights()[0]["tFlag"], "1");
    EXPECT_EQ(fake_->Weights()[0]["externalCode"], h2_->Rows("details")[0]["id"]);
  }
}

TEST_F(OutsideShipTest, AnArrivalWeighedBeforeAKillGetsItsTicketAtTheNextPress) {
  // The kiosk dies right after the write that completes the arrival,
  // before its gross ticket: after the restart the driver presses 外船过磅
  // again and gets the ticket; nothing is written again.
  StartLane({OutsideShipNote()});
  TruckOnScale("30000");
  std::string atKill;
  lane_->WatchJournal([&](const std::string& text) {
    if (atKill.empty() && text.find("\"weighed\":true") != std::string::npos) atKill = text;
  });
  FormChooses("N1");
  lane_->Click("BtnShipOutside2");
  ASSERT_FALSE(atKill.empty());
  forms_.during = nullptr;
  tickets_.captions.clear();

  Restart(atKill);
  Weigh("30000");
  ASSERT_TRUE(lane_->Weighed());
  trail_.clear();
  lane_->Click("BtnShipOutside2");
  EXPECT_EQ(tickets_.captions, std::vector<std::string>{"外船毛重单"});
  EXPECT_FALSE(Has(trail_, "form 4 闽A12345 已完成 "));
  EXPECT_EQ(PhaseTwoBodies("arrive_weigh").size(), 1u);
  EXPECT_EQ(Bodies("saveBaseWeight").size(), 1u);
}

TEST_F(OutsideShipTest, ALeaveStoredWithItsOutcomeUnknownIsCompletedByTheButton) {
  // The leave's record is closed, its reply lost and the look for it
  // unanswered: the next 外船过磅 finds no open record, yet the truck is
  // not weighed in again empty; its leave is completed with its ticket.
  StartLane(
      {OutsideShipNote()},
      {{{"id", "D5"},
        {"deliverId", "N1"},
        {"carNo", kPlate},
        {"grossWeight", "30"},
        {"tareWeight", ""},
        {"flag", "1"},
        {"planStartDate", LaneDay() + " 07:00:00"}}},
      ordered_json::array({OpenWeighing(
          {{"arriveWeighAmount", "30"}, {"arriveType", "40外船过磅"}, {"externalCode", "D5"}})}));
  TruckOnScale("12000");
  LoseOwnWriteReply(/*arrive=*/false, /*lookUnanswered=*/true);
  lane_->Click("BtnShipOutside2");
  ASSERT_FALSE(lane_->Weighed());
  FormChooses("N1");
  trail_.clear();
  lane_->Click("BtnShipOutside2");
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_FALSE(Has(trail_, "form 4 闽A12345 进场过磅 "));
  EXPECT_EQ(tickets_.captions, std::vector<std::string>{"船过磅单"});
  EXPECT_TRUE(PhaseTwoBodies("arrive_weigh").empty());
  ASSERT_EQ(fake_->Weights().size(), 1u);
  EXPECT_EQ(fake_->Weights()[0]["tFlag"], "2");
  EXPECT_EQ(fake_->Weights()[0]["leaveWeighAmount"], "12");
}

TEST_F(OutsideShipTest, APartnerGrossOfAnotherWeightOrDayIsNotReused) {
  struct Case {
    const char* name;
    const char* mark;
    const char* gross;
    const char* tare;
    bool today;
  } cases[] = {
      {"another weight", "2", "29.5", "", true},
      {"another day", "2", "30", "", false},
      {"loading: the tare counts", "3", "30", "12", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trail_.clear();
    // The lane's day, as its clock tells it.
    const std::string day = c.today ? LaneDay() : "2020-01-01";
    StartLane({OutsideShipNote("N1", "远航号", c.mark)}, {{{"id", "D5"},
                                                           {"deliverId", "N1"},
                                                           {"carNo", kPlate},
                                                           {"grossWeight", c.gross},
                                                           {"tareWeight", c.tare},
                                                           {"flag", "1"},
                                                           {"planStartDate", day + " 07:00:00"},
                                                           {"planEndDate", day + " 07:00:00"}}});
    Fault(*h2_, {{"path", "api/sys/arrive_weigh"}, {"code", 500}, {"msg", "已有毛重"}});
    TruckOnScale("30000");
    TSCBaseWeight record;
    EXPECT_FALSE(Arrive("N1", record));
    EXPECT_EQ(lane_->Fields().edt_msg, "外船过磅 称毛重失败？ 2期系统已有一条毛重记录");
    EXPECT_TRUE(Bodies("saveBaseWeight").empty());
  }
}

TEST_F(OutsideShipTest, LeaveFailuresAndATareThePartnerTookAlready) {
  const auto openRecord = [](const char* externalCode) {
    return ordered_json::array({OpenWeighing({{"arriveWeighAmount", "30"},
                                              {"arriveType", "40外船过磅"},
                                              {"externalCode", externalCode}})});
  };
  const ordered_json left = {{"id", "D5"},          {"deliverId", "N1"},    {"carNo", kPlate},
                             {"grossWeight", "30"}, {"tareWeight", "11.5"}, {"flag", "5"}};
  struct Case {
    const char* name;
    const char* externalCode;
    const char* message;
    const char* leaveWeight;  // recorded; "" when nothing is
  } cases[] = {
      {"no detail linked", "", "外船过磅 称毛重单，无法离场（请联系管理员）", ""},
      {"detail unknown", "D404", "外船过磅 称毛重单 查询失败，请稍等5秒后重新点击", ""},
      {"tare taken already", "D5", "外船过磅 离场成功且已打印,请拿小票后下磅", "11.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartLane({OutsideShipNote()}, {left}, openRecord(c.externalCode));
    TruckOnScale("12000");
    lane_->Click("BtnShipOutside2");
    EXPECT_EQ(lane_->Fields().edt_msg, c.message);
    EXPECT_TRUE(PhaseTwoBodies("leave_weigh").empty());
    const auto closed = Bodies("updateBaseWeight");
    ASSERT_EQ(closed.size(), *c.leaveWeight ? 1u : 0u);
    if (!closed.empty()) {
      EXPECT_EQ(closed[0]["leaveweighAmount"], c.leaveWeight);
    }
  }
}

// The arrival's link to its trip was not written: the leave finds the trip
// by the truck, the day and weight of its arrival, among those no other own
// record holds, writes the link and leaves; two that fit alike are not
// guessed between.
TEST_F(OutsideShipTest, ALeaveFindsTheTripOfAnArrivalWhoseLinkFailed) {
  // Through the form: the link write fails once.
  StartLane({OutsideShipNote()});
  TruckOnScale("30000");
  Fault(*fake_, {{"path", "api/sys/updateExternalCode"}, {"code", 500}, {"times", 1}});
  FormChooses("N1");
  lane_->Click("BtnShipOutside2");
  ASSERT_EQ(h2_->Rows("details").size(), 1u);
  const std::string detailId = h2_->Rows("details")[0]["id"];
  ASSERT_EQ(fake_->Weights().at(0)["externalCode"], "");
  forms_.during = nullptr;
  TruckOnScale("12000");
  lane_->Click("BtnShipOutside2");
  EXPECT_EQ(lane_->Fields().edt_msg, "外船过磅 离场成功且已打印,请拿小票后下磅");
  ASSERT_EQ(PhaseTwoBodies("leave_weigh").size(), 1u);
  EXPECT_EQ(PhaseTwoBodies("leave_weigh")[0]["detailId"], detailId);
  EXPECT_EQ(fake_->Weights().at(0)["externalCode"], detailId);
  EXPECT_EQ(fake_->Weights().at(0)["tFlag"], "2");

  // Seeded: the truck arrived with 30 t on 2026-12-16 and its record has no link.
  const auto trip = [](const char* id, const char* gross, const char* day,
                       const ordered_json& extra = ordered_json::object()) {
    ordered_json d = {{"id", id},
                      {"deliverId", "N1"},
                      {"carNo", kPlate},
                      {"grossWeight", gross},
                      {"tareWeight", ""},
                      {"flag", "1"},
                      {"planStartDate", std::string(day) + " 07:29:00"}};
    d.update(extra);
    return d;
  };
  const ordered_json open = OpenWeighing({{"arriveWeighAmount", "30"},
                                          {"arriveWeighTime", "2026-12-16 07:30:00"},
                                          {"arriveType", "40外船过磅"}});
  // An earlier trip of the truck that day, held by its own closed record.
  const ordered_json held = OpenWeighing({{"id", "8"},
                                          {"arriveNo", "JC8"},
                                          {"tFlag", "2"},
                                          {"arriveWeighAmount", "30"},
                                          {"arriveType", "40外船过磅"},
                                          {"externalCode", "D8"}});
  struct Case {
    const char* name;
    ordered_json details;
    const char* trip;         // "" : refused
    const char* leaveWeight;  // what the record closes with
    size_t tareWrites;
  } cases[] = {
      {"the one of that day and weight",
       {trip("D6", "30", "2026-12-15"), trip("D7", "29", "2026-12-16"),
        trip("D8", "30", "2026-12-16"), trip("D9", "30", "2026-12-16", {{"carNo", "闽B99999"}}),
        trip("D5", "30", "2026-12-16")},
       "D5",
       "12",
       1},
      {"its tare written already",
       {trip("D5", "30", "2026-12-16", {{"flag", "5"}, {"tareWeight", "11.5"}})},
       "D5",
       "11.5",
       0},
      {"two alike", {trip("D5", "30", "2026-12-16"), trip("D4", "30", "2026-12-16")}, "", "", 0},
      {"none", {trip("D6", "30", "2026-12-15")}, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartLane({OutsideShipNote()}, c.details, ordered_json::array({held, open}));
    TruckOnScale("12000");
    lane_->Click("BtnShipOutside2");
    const auto tare = PhaseTwoBodies("leave_weigh");
    ASSERT_EQ(tare.size(), c.tareWrites);
    if (!tare.empty()) {
      EXPECT_EQ(tare[0]["detailId"], c.trip);
    }
    const auto closed = Bodies("updateBaseWeight");
    if (*c.trip) {
      EXPECT_EQ(lane_->Fields().edt_msg, "外船过磅 离场成功且已打印,请拿小票后下磅");
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0]["leaveweighAmount"], c.leaveWeight);
      ASSERT_EQ(Bodies("updateExternalCode").size(), 1u);
      EXPECT_EQ(Bodies("updateExternalCode")[0]["externalCode"], c.trip);
    } else {
      EXPECT_EQ(lane_->Fields().edt_msg, "外船过磅 称毛重单，无法离场（请联系管理员）");
      EXPECT_TRUE(closed.empty());
      EXPECT_TRUE(Bodies("updateExternalCode").empty());
    }
  }
}

}  // namespace
}  // namespace velmar::test
