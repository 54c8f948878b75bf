// The weighing-record list through `velmar-devtool lane`: opened from the
// lane's "过磅单列表" after the operator password, worked by the script's
// answers against the fake back office (its server day fixed).
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "tests/support/TicketTemplates.h"
#include "tests/tools/lane/LaneWeighScript.h"

namespace velmar::test {
namespace {

// The server's time: voids reach back to the day before, 2026-12-15.
constexpr const char* kServerTime = "2026-12-16 10:00:00";

ordered_json Record(const char* id, const char* arriveNo, const char* day, const char* tFlag) {
  const std::string at = std::string(day) + " 07:30:00";
  const bool left = std::string(tFlag) == "2";
  return {{"id", id},
          {"carNo", kPlate},
          {"arriveNo", arriveNo},
          {"arriveSerial", std::string("S") + id},
          {"arriveType", left ? "00无" : ""},  // as the lane's second weighing writes
          {"arriveTime", at},
          {"arriveWeighTime", at},
          {"arriveWeighAmount", "30.5"},
          {"loadometerNo1", "A01"},
          {"loadometerName1", "一号磅"},
          {"leaveTime", left ? at : ""},
          {"leaveWeighTime", left ? at : ""},
          {"leaveWeighAmount", left ? "12.25" : ""},
          {"realQuantity", left ? "18.25" : ""},
          {"loadometerNo2", left ? "A01" : ""},
          {"loadometerName2", left ? "一号磅" : ""},
          {"tFlag", tFlag},
          {"tMark", "0"},
          {"externalCode", ""}};
}

// The list opened from the lane: the operator password, then the answers
// given (one a line), then the press.
std::string OpenList(const std::vector<std::string>& answers) {
  std::string s = kStart + "answer password " + kPassword + "\n";
  for (const auto& a : answers) s += "answer " + a + "\n";
  return s + "press BtnList\nstate\n";
}

// Every record of any day and weighbridge: "清空", the from-date 30 days
// back, no upper date.
const std::vector<std::string> kAll = {"button SBtnClear", "key ctrl+Q", "type DTPorderdate2 ",
                                       "button SBtnSearch"};
std::vector<std::string> AllThen(std::vector<std::string> more) {
  std::vector<std::string> a = kAll;
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

const std::string kGranted = "dialog TFrmPasswordUpdate  -> password";
const std::string kQuestion =
    "dialog TFrmChoiseMessage3 是否确认 该入场数据作废？（请输入密码） -> ";

class LaneListScriptTest : public LaneScriptTest {
 protected:
  void SetUp() override {
    LaneScriptTest::SetUp();
    std::string error;
    ASSERT_TRUE(CopyTicketTemplates(app() / "Excel", error)) << error;
  }
  // These records, and the server's day fixed whatever the machine's clock.
  void Records(ordered_json weights) {
    Seed(std::move(weights));
    fake::PeerFault day;
    day.path = "api/sys/printTime";
    day.body = ordered_json{{"code", 0}, {"data", kServerTime}}.dump();
    backoffice_->AddFault(day);
  }
  std::vector<ordered_json> Queries() const {
    std::vector<ordered_json> q;
    for (const auto& j : backoffice_->Journal())
      if (j["path"] == "/api/sys/getBaseWeightPage")
        q.push_back(ordered_json::parse(j["body"].get<std::string>()));
    return q;
  }
};

TEST_F(LaneListScriptTest, AReprintFromTheListPrintsTheRecordsTicketAgain) {
  Records({Record("1", "JC1", "2026-12-16", "2")});
  const LaneRun run = Run(OpenList({"button SBtnSearch", "row 1 补打称重单"}));
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 2u);
  EXPECT_EQ(Captions(run.parts[1]),
            (Lines{kGranted, "ticket 出场过磅单", "dialog TFrmBaseWeightList  -> cancel"}));
  // "查询" as the list opens: from the void limit to today, this weighbridge.
  const auto queries = Queries();
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries.front(), ordered_json::parse(R"({"pageNum":1,"pageSize":500,
      "arriveTime":"2026-12-15","arriveWeighTime":"2026-12-16",
      "loadometerNo1":"A01","loadometerNo2":"A01","tMark":"0","sort":"1"})"));
  ASSERT_EQ(run.tickets.size(), 1u);
  const Workbook again = Workbook::Read(app() / run.tickets[0]["file"].get<std::string>());
  EXPECT_EQ(again.Beside("称重序号:"), "JC1");
  EXPECT_EQ(again.Beside("净重:"), "18.25吨");
  EXPECT_NE(again.Heading().find("补打"), std::string::npos) << again.Heading();
  EXPECT_EQ(run.tickets[0]["mode"], "print");
}

TEST_F(LaneListScriptTest, AnOldOpenFirstWeighingIsVoidedAfterTheQuestionAndThePassword) {
  struct Case {
    const char* name;
    const char* weighed;  // the record's day
    std::vector<std::string> answers;
    Lines events;       // between the lane's password and the list's closing
    const char* tFlag;  // the record's afterwards
  } cases[] = {
      {"confirmed",
       "2026-12-13",
       AllThen({"cell 1 首次重量", "yes", std::string("password ") + kPassword, "ok",
                "row 1 补打二维码", "button SBtnExit"}),
       // The reprint button stays at the row's end; a voided record prints no
       // ticket.
       {kQuestion + "yes", kGranted, "dialog TFrmOKMessage 作废成功！ -> ok",
        "dialog TFrmOKMessage 补打失败！ -> cancel"},
       "0"},
      {"declined", "2026-12-13", AllThen({"cell 1 首次重量", "no"}), {kQuestion + "no"}, "1"},
      {"wrong password",
       "2026-12-13",
       AllThen({"cell 1 首次重量", "yes", "password 1357"}),
       {kQuestion + "yes", "dialog MessageBox 操作密码 错误！ -> cancel",
        "dialog TFrmPasswordUpdate  -> cancel"},
       "1"},
      // Weighed on the limit's day: not old enough, nothing is asked.
      {"too young", "2026-12-15", AllThen({"cell 1 首次重量"}), {}, "1"},
      // Only the first weight's cell voids.
      {"other cell", "2026-12-13", AllThen({"cell 1 车牌号", "cell 1 全选"}), {}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Records({Record("1", "JC1", c.weighed, "1")});
    const LaneRun run = Run(OpenList(c.answers));
    ASSERT_EQ(run.exit, 0) << run.errors;
    ASSERT_EQ(run.states.size(), 2u);
    Lines expected = {kGranted};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    expected.push_back(c.answers.back() == "button SBtnExit"
                           ? "dialog TFrmBaseWeightList  -> button SBtnExit"
                           : "dialog TFrmBaseWeightList  -> cancel");
    EXPECT_EQ(run.parts[1], expected);
    ASSERT_EQ(backoffice_->Weights().size(), 1u);
    EXPECT_EQ(backoffice_->Weights()[0]["tFlag"], c.tFlag);
    EXPECT_TRUE(run.tickets.empty());
  }
}

TEST_F(LaneListScriptTest, AnswersTheListCannotCarryOutAreRefusedByLineAndTheListGoesOn) {
  Records({Record("1", "JC1", "2026-12-16", "2")});
  // Lines 1-5 start the lane, 6 is the lane's password.
  const LaneRun run = Run(OpenList({"button SBtnSearch",             // 7
                                    "row 2 补打称重单",              // 8
                                    "row 1 补打二维码",              // 9
                                    "cell 1 毛重",                   // 10
                                    "cell 1 ord",                    // 11: a hidden column
                                    "type DTPorderdate 2026-11-01",  // 12
                                    "button SBtnPrint",              // 13
                                    "row 0 补打称重单",              // 14: refused when read
                                    "row 1 补打称重单"}));
  EXPECT_EQ(run.exit, 2);
  ASSERT_EQ(run.states.size(), 2u);
  EXPECT_EQ(
      Captions(run.parts[1]),
      (Lines{"error 14 not an answer: row 0 补打称重单", kGranted,
             "error 8 the record list has no row 2 (it shows 1)",
             "error 9 row 1 has no button 补打二维码 (it has 补打称重单)",
             "error 10 the record list has no column 毛重",
             "error 11 the record list has no column ord", "error 12 DTPorderdate is read-only",
             "error 13 the record list has no button SBtnPrint", "ticket 出场过磅单",
             "dialog TFrmBaseWeightList  -> cancel"}));
}

// The server-address switch (Ctrl+T after the operator password): the
// installation's outside address is the fifth preset; saving logs in there
// and the lane keeps the address it logged in at.
TEST_F(LaneScriptTest, TheAddressSwitchSavesOnlyAnAddressItCanLogInAt) {
  fake::FakeBackoffice outside(
      ordered_json{{"users", {{{"username", "Admin"}, {"password", "pw"}}}}});
  ASSERT_TRUE(outside.Start(0));
  const std::string site = backoffice_->BaseUrl();
  const std::string granted = std::string("answer password ") + kPassword + "\n";
  struct Case {
    const char* name;
    std::string external;  // the outside address
    std::string answers;
    Lines events;     // after the password
    std::string url;  // the lane's afterwards
  } cases[] = {
      {"saved",
       outside.BaseUrl(),
       "answer button BtnThree\nanswer button RadioItem4\nanswer button BtnThree\nanswer ok\n",
       {"dialog MessageBox 选择 新的网址？ -> cancel", "dialog MessageBox 登录成功 -> ok",
        "dialog TFrmWeightUrl  -> button BtnThree"},
       outside.BaseUrl()},
      // Nothing listens there.
      {"no login",
       "http://127.0.0.1:1",
       "answer button RadioItem4\nanswer button BtnThree\nanswer button Btn7\n",
       {"dialog MessageBox 登录错误，账号或密码错误【或网络不通】 -> cancel",
        "dialog TFrmWeightUrl  -> button Btn7"},
       site},
      // Without an outside address its item is not shown.
      {"no such item",
       "",
       "answer button RadioItem4\n",
       {"error 7 the address switch shows no item RadioItem4", "dialog TFrmWeightUrl  -> cancel"},
       site},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Setting("SC_PlatformUrl", site);
    IniFile(app() / "bin" / "FormLayout.ini")
        .WriteString("TFRMWEIGHTURL", "EXTERNALURL", c.external);
    const LaneRun run = Run(kStart + granted + c.answers + "key ctrl+T\nstate\n");
    ASSERT_EQ(run.states.size(), 2u);
    ASSERT_FALSE(run.parts[1].empty());
    EXPECT_EQ(run.parts[1].front(), "dialog TFrmPasswordUpdate  -> password");
    EXPECT_EQ(Lines(run.parts[1].begin() + 1, run.parts[1].end()), c.events);
    EXPECT_EQ(IniFile(app() / "bin" / "FormLayout.ini")
                  .ReadString("FRMMAIN_SCALORA", "SC_PlatformUrl", ""),
              c.url);
  }
  // The switch's own test login reached the outside address.
  EXPECT_GE(outside.LoginCount(), 1);
}

}  // namespace
}  // namespace velmar::test
