// The tools of the internal-transfer client: `velmar-devtool call internal ...`
// against the fake system, and the fake system inside velmar-fake-partners.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"
#include "kiosk/tickets/Programs.h"
#include "tests/kiosk/partners/InternalTransferFixture.h"
#include "tests/kiosk/partners/PartnerDevtool.h"
#include "tests/support/ChildProcess.h"

namespace velmar::test {
namespace {

// Runs the command line tool against the fixture's fake system. Records created by one call stay
// in the fake, so a later call can query them.
class InternalTransferDevtool : public InternalTransferTest {
 protected:
  // Returns the tool's exit status and puts its printed JSON in out. The tests below rely on three
  // values: 0 for success, 1 when the operation itself answers false, and 2 for an unknown
  // operation or a record that is not a JSON object.
  int Call(const std::vector<std::string>& args, ordered_json& out) {
    return CallDevtool("internal", args, fake_->BaseUrl(), "lane1", password_, tmp_.path(), out);
  }
};

TEST_F(InternalTransferDevtool, OperationsPrintResultRecordAndOut) {
  ordered_json out;
  ASSERT_EQ(Call({"ITWhInsideWeighArrive", "--record",
                  R"({"idCard":"U1","carNo":"皖A1","InGrossWeigh":"30"})"},
                 out),
            0);
  EXPECT_EQ(out["result"], true);
  EXPECT_EQ(out["record"]["state"], 0);
  EXPECT_EQ(out["record"]["Impurities"], "0");
  const std::string id = out["record"]["id"];

  // The two 0 arguments are page number and page size. The body sent shows them replaced by 1 and
  // 100, so 0 asks for the defaults.
  ASSERT_EQ(
      Call({"ITWhInsideWeighPage", "--record", R"({"idCard":"U1"})", "--arg", "0", "--arg", "0"},
           out),
      0);
  EXPECT_EQ(out["result"]["result"]["list"][0]["id"], id);
  EXPECT_EQ(LastBody("api/inside/list"), R"({"pageNumber":1,"pageSize":100,"idCard":"U1"})");

  EXPECT_EQ(Call({"ITWhDeliverGetByCarNumber", "--record", R"({"carNumber":"皖Z9"})"}, out), 1);
  EXPECT_EQ(out["result"], false);
  EXPECT_EQ(out["out"], "");

  // The braces build an array of two objects. The first shows that a proportion of 0.50 is
  // shortened to 0.5, the second that a detail without a proportion is still kept.
  ordered_json access = {
      {"id", "A"},
      {"detailList", {{{"grade", "一级"}, {"proportion", "0.50"}}, {{"grade", "二级"}}}}};
  ASSERT_EQ(Call({"ITWhAccessFromJson", "--arg", access.dump()}, out), 0);
  ASSERT_EQ(out["record"]["details"].size(), 2u);
  EXPECT_EQ(out["record"]["details"][0]["proportion"], "0.5");

  ASSERT_EQ(Call({"Login"}, out), 0);
  EXPECT_EQ(out["record"]["token"], "***");
  EXPECT_EQ(out["record"]["client"], "***");
  EXPECT_EQ(out.dump().find(password_), std::string::npos);
  EXPECT_EQ(out.dump().find(client_), std::string::npos);
  // A login sent by hand shows its reply with the token and client hidden.
  const std::string login = JsonText(ordered_json{{"userNo", "lane1"}, {"password", password_}});
  // The last 0 sends the request without a token, which fits a login.
  ASSERT_EQ(Call({"PostJson", "--arg", "sso/login", "--arg", login, "--arg", "0"}, out), 0);
  EXPECT_EQ(out["result"]["result"]["Token"], "***");
  // The reply appears twice in the output, once as JSON under result and once as text under out.
  // The text has to be parsed again to check that it is masked too.
  EXPECT_EQ(ordered_json::parse(out["out"].get<std::string>())["result"]["Client"], "***");
  EXPECT_EQ(out.dump().find(client_), std::string::npos);

  EXPECT_EQ(Call({"NoSuchOperation"}, out), 2);
  EXPECT_EQ(Call({"ITWhWeighArrive", "--record", "[1]"}, out), 2);
}

TEST(InternalTransferFakeProgram, ServesWithSeedJournalAndFaultsAndStopsOnSigterm) {
  TempDir tmp;
  const std::string password = "p-" + std::to_string(getpid());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the child process is started and reads it.
  std::ofstream(tmp / "seed.json")
      << ordered_json{{"users", {{{"userNo", "lane1"}, {"password", password}}}},
                      {"inside", {{{"id", "I1"}, {"idCard", "U7"}, {"carNo", "皖A7"}}}}}
             .dump();
  // Port 0 lets the system pick a free port, so the address is not known until the child prints
  // it. The fault has times 1 and spoils one inside list request.
  const std::vector<std::string> argv = {
      BinPath("velmar-fake-partners"),
      "--port",
      "0",
      "--phase2-port",
      "-1",
      "--seed",
      (tmp / "seed.json").string(),
      "--journal",
      (tmp / "j.jsonl").string(),
      "--fault",
      R"({"path":"api/inside/list","code":"9","msg":"维护中","times":1})"};
  Child child = Spawn(argv);
  ASSERT_GT(child.pid, 0);
  // Waiting for this line also makes sure the child is listening before the client connects.
  const std::string first = ReadLine(child.out);
  const std::string prefix = "internal-transfer system listening on ";
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;

  LogUnit log(tmp / "Log");
  UnitInternalTransfer it(SystemTime(), log, {}, tmp.path());
  ASSERT_TRUE(it.SetServer(first.substr(prefix.size()), "lane1", password, "30", true));
  TITWhInsideWeigh r;
  r.idCard = "U7";
  EXPECT_FALSE(ITWhInsideWeighGetByIdCard(it, &r));  // the scripted refusal
  EXPECT_EQ(r.msg, "维护中");
  // The same call again: the single fault is used up, so the seeded record is found.
  EXPECT_TRUE(ITWhInsideWeighGetByIdCard(it, &r));
  EXPECT_EQ(r.carNo, "皖A7");

  kill(child.pid, SIGTERM);
  // The exit status 0 shows that the signal led to an orderly stop. The journal is read after
  // this, when the child can no longer be writing to it.
  EXPECT_EQ(Wait(child.pid), 0);
  close(child.out);

  const auto lines = ReadJsonLines(tmp / "j.jsonl");
  // One login, the refused query and the answered one.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["path"], "/sso/login");
  int identity = 0;
  // Each header adds at most 1. The sum is 4 when token and client both arrive in both spellings
  // with the values the client holds.
  for (auto& h : lines[2]["headers"])
    identity += ((h[0] == "Token" || h[0] == "token") && h[1] == it.Token()) ||
                ((h[0] == "Client" || h[0] == "client") && h[1] == it.Client());
  EXPECT_EQ(identity, 4);
}

}  // namespace
}  // namespace velmar::test
