/*
 * Runs two command-line programs as real child processes. The first test starts the fake back
 * office on its own, learns its address from its first output line, talks to it through a
 * UnitScalora and reads its journal once it has ended. The DevtoolCall tests run velmar-devtool
 * against the fixture's in-process fake and check the exit code together with the JSON it prints.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/kiosk/backoffice/BackofficeFixture.h"
#include "tests/support/ChildProcess.h"

namespace velmar::test {
namespace {

TEST(FakeBackofficeProgram, ServesFromItsSeedJournalsAndStopsOnSigterm) {
  TempDir tmp;
  const std::string password = NewGuidNoBraces();
  WriteFile(tmp / "seed.json",
            ordered_json{{"users", {{{"username", "Admin"}, {"password", password}}}}}.dump());
  Child c = Spawn({(BinDir() / "velmar-fake-backoffice").string(), "--port", "0", "--seed",
                   (tmp / "seed.json").string(), "--journal", (tmp / "j.jsonl").string(), "--fault",
                   R"({"path":"api/sys/printTime","status":500,"times":1})"},
                  tmp.path());
  ASSERT_GT(c.pid, 0);
  const std::string first = ReadLine(c.out);
  ASSERT_EQ(first.rfind("listening on http://127.0.0.1:", 0), 0u) << first;
  // Drops the 13 characters of "listening on " and keeps the address, with the port the system
  // picked for "--port 0".
  const std::string url = first.substr(13);

  LogUnit log(tmp / "Log");
  UnitScalora bo(SystemTime(), log, {}, tmp.path());
  // The true asks for a login at once, which becomes the first journal line.
  ASSERT_TRUE(bo.SetServer(url, "Admin", password, true));
  std::string t;
  EXPECT_FALSE(bo.GetPrintTime(t));  // the scripted 500
  EXPECT_TRUE(bo.GetPrintTime(t));

  kill(c.pid, SIGTERM);
  // Exit code 0 shows that the program ended by its own path on SIGTERM. Waiting here also means
  // the journal is read after its writer is gone.
  EXPECT_EQ(Wait(c.pid), 0);
  close(c.out);

  const auto lines = ReadJsonLines(tmp / "j.jsonl");
  // Login, the scripted 500 and the good answer: three lines also prove that the failed call was
  // not repeated behind the caller's back.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["path"], "/api/sys/login");
  EXPECT_EQ(lines[1]["status"], 500);
  EXPECT_EQ(lines[2]["status"], 200);
  // Headers are journalled as name and value pairs, so the token is searched for pair by pair; it
  // must be the one the login handed out.
  bool sawToken = false;
  for (auto& h : lines[2]["headers"])
    sawToken |= h[0] == "token" && h[1] == bo.Connection().Token();
  EXPECT_TRUE(sawToken);
}

class DevtoolCall : public BackofficeTest {
 protected:
  // Runs velmar-devtool call backoffice ...; returns its exit code, out = the line.
  int Call(std::vector<std::string> args, ordered_json& out) {
    std::vector<std::string> argv = {(BinDir() / "velmar-devtool").string(), "call", "backoffice"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(),
                {"--server", fake_->BaseUrl(), "--user", "Admin", "--password", password_});
    Child c = Spawn(argv, tmp_.path());
    // Output is read to its end before waiting, because a child blocked on a full pipe would not
    // exit.
    std::string text = ReadAll(c.out);
    close(c.out);
    int rc = Wait(c.pid);
    // The false makes unreadable output a discarded value instead of an exception, so the caller
    // still gets the exit code.
    out = ordered_json::parse(text, nullptr, false);
    return rc;
  }
};

// Each Call is a new process, so the record found by the second one must have come from the fake.
// Exit codes seen here: 0 for success, 1 when the operation gives false, 2 for an unknown
// operation.
TEST_F(DevtoolCall, WeighingRoundTripPrintsResultRecordAndOut) {
  ordered_json out;
  ASSERT_EQ(Call({"SaveBaseWeight", "--record",
                  R"({"carNo":"皖A9","arriveSerial":"S-1","arriveWeighAmount":"30","tFlag":"1"})"},
                 out),
            0);
  EXPECT_EQ(out["result"], true);
  EXPECT_FALSE(out["record"]["arriveNo"].get<std::string>().empty());
  EXPECT_EQ(out["record"]["result"], 0);
  EXPECT_EQ(out["out"], "");

  ASSERT_EQ(Call({"FindOnSiteWeight", "--record", R"({"carNo":"皖A9"})"}, out), 0);
  EXPECT_EQ(out["record"]["arriveSerial"], "S-1");
  ASSERT_EQ(
      Call({"GetBaseWeightPage", "--record", R"({"carNo":"皖A9"})", "--arg", "1", "--arg", "10"},
           out),
      0);
  EXPECT_EQ(out["result"]["data"]["list"].size(), 1u);

  EXPECT_EQ(Call({"FindWeightByArriveNo"}, out), 1);  // no arrival number
  EXPECT_EQ(out["result"], false);
  ASSERT_EQ(Call({"ResolveUrl", "--arg", "api/sys/login"}, out), 0);
  EXPECT_EQ(out["result"], fake_->BaseUrl() + "api/sys/login");
  ordered_json ignored;
  EXPECT_EQ(Call({"NoSuchOperation"}, ignored), 2);
}

TEST_F(DevtoolCall, ScaleServiceReadingIsGoodUnlessItsCodeSaysOtherwise) {
  struct Case {
    const char* reply;
    int exit;
  } cases[] = {
      {R"({"code":0,"value":"12.34","stable":true,"unit":"t"})", 0},
      // The service's code reads as 0 when it is missing.
      {R"({"value":"12.34","stable":true,"unit":"t"})", 0},
      {R"({"code":2,"message":"port failed","value":"0"})", 1},
      {R"({"code":"abc","value":"12.34"})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The rule below sets no count of uses, so the previous reply is removed before the next is
    // scripted.
    fake_->ClearFaults();
    fake::FaultRule f;
    f.path = "getcomm";
    f.body = c.reply;
    fake_->AddFault(f);
    ordered_json out;
    EXPECT_EQ(Call({"QueryScaleService", "--arg", fake_->BaseUrl() + "getcomm"}, out), c.exit);
    // The service's reply is printed whole even when the exit code is 1, so the reason stays
    // visible.
    EXPECT_EQ(out["result"], ordered_json::parse(c.reply));
  }
}

TEST_F(DevtoolCall, DeviceAndLoginOutputNeverShowSecrets) {
  ordered_json out;
  ASSERT_EQ(Call({"LoadDevice", "--arg", "DEV-1"}, out), 0);
  EXPECT_EQ(out["record"]["loadometerNo"], "A01");
  EXPECT_EQ(out["record"]["loginPassword"], "***");
  EXPECT_EQ(out["record"]["reprintPassword"], "***");
  ASSERT_EQ(Call({"Login"}, out), 0);
  EXPECT_EQ(out["record"]["token"], "***");
  EXPECT_EQ(out["record"]["nickName"], "过磅员");
  ASSERT_EQ(Call({"PostJson", "--arg", "api/sys/printTime", "--arg", "{}"}, out), 0);
  EXPECT_EQ(JsonAsText(out["result"], "code"), "0");
  // A login sent by hand shows its reply with the token hidden.
  const std::string login = JsonText(ordered_json{{"username", "Admin"}, {"password", password_}});
  ASSERT_EQ(Call({"PostJson", "--arg", "api/sys/login", "--arg", login, "--arg", "0"}, out), 0);
  EXPECT_EQ(out["result"]["data"]["token"], "***");
  // "out" carries the raw reply as text, a second place where the token must be hidden, so it is
  // parsed and checked as well.
  EXPECT_EQ(ordered_json::parse(out["out"].get<std::string>())["data"]["token"], "***");
  EXPECT_EQ(Call({"LoadConfigPage"}, out), 0);
  EXPECT_EQ(out["record"]["enableSpeech"]["configName"], "1");
}

}  // namespace
}  // namespace velmar::test
