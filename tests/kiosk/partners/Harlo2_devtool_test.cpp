// The tools of the phase-two client: `velmar-devtool call phase2 ...`
// against the fake system, and the fake system inside velmar-fake-partners.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "kiosk/partners/UnitHarlo2_ReceiptSale.h"

#include "kiosk/tickets/Programs.h"
#include "tests/kiosk/partners/Harlo2Fixture.h"
#include "tests/kiosk/partners/PartnerDevtool.h"
#include "tests/support/ChildProcess.h"

namespace velmar::test {
namespace {

// Runs the devtool against the fixture's fake system, with its login and temporary directory, so a
// test can check both the printed JSON and the requests the fake recorded.
class Harlo2Devtool : public Harlo2Test {
 protected:
  // Adds to the base seed instead of replacing it, so everything the base fixture seeds stays
  // available beside the one card record.
  ordered_json Seed() override {
    ordered_json s = Harlo2Test::Seed();
    s["materials"] = {
        {{"id", "m1"}, {"nfcSequence", "0A1B2C3D"}, {"serialNumber", "S1"}, {"goodsName", "钢卷"}}};
    return s;
  }
  // Returns the tool's exit code and fills out with the printed JSON. The tests below expect 0 for
  // success, 1 for an operation that ran and returned false, and 2 for a call that could not be
  // run.
  int Call(const std::vector<std::string>& args, ordered_json& out) {
    return CallDevtool("phase2", args, fake_->BaseUrl(), "Admin", password_, tmp_.path(), out);
  }
};

TEST_F(Harlo2Devtool, OperationsPrintResultRecordAndOut) {
  ordered_json out;
  ASSERT_EQ(
      Call({"KT2NFCMaterialGetByCard", "--record", R"({"NFCId":"0A1B2C3D","serialNumber":"S1"})"},
           out),
      0);
  EXPECT_EQ(out["result"], true);
  EXPECT_EQ(out["record"]["state"], 0);
  EXPECT_EQ(out["record"]["goodsName"], "钢卷");
  EXPECT_EQ(out["record"]["project"], "二期");

  // Both arguments are 0, yet the request body asks for page 1 with 100 rows, so zero stands for
  // the defaults.
  ASSERT_EQ(Call({"KT2NFCMaterialPage", "--record", R"({"NFCId":"0A1B2C3D"})", "--arg", "0",
                  "--arg", "0"},
                 out),
            0);
  EXPECT_EQ(out["result"]["data"]["list"].size(), 1u);
  EXPECT_EQ(Requests("/api/sys/getNfcMaterialPage").back()["body"],
            R"({"pageNum":1,"pageSize":100,"nfcSequence":"0A1B2C3D"})");

  // A failed operation still prints its JSON, and the reason arrives in the record's msg.
  EXPECT_EQ(Call({"KT2ReceiptSaleGetById", "--record", R"({"id":"nope"})"}, out), 1);
  EXPECT_EQ(out["result"], false);
  EXPECT_EQ(out["record"]["msg"], "单据不存在");

  // Kilograms become tonnes: 2500 / 1000 gives 2.5.
  ASSERT_EQ(
      Call({"KT2ReceiptSaleItemJson", "--record", R"({"weight":"2500","goodsUnit":"公斤"})"}, out),
      0);
  EXPECT_EQ(out["result"]["weight"], "2.5");

  ASSERT_EQ(Call({"Login"}, out), 0);
  EXPECT_EQ(out["record"]["token"], "***");
  EXPECT_EQ(out.dump().find(password_), std::string::npos);

  // Exit code 2 covers an unknown operation name as well as a record that is valid JSON but not an
  // object.
  EXPECT_EQ(Call({"NoSuchOperation"}, out), 2);
  EXPECT_EQ(Call({"KT2WhDeliverGetById", "--record", "[1]"}, out), 2);
}

TEST(Harlo2FakeProgram, ServesThePhaseTwoSystemOnItsOwnPortWithSeedJournalAndFaults) {
  TempDir tmp;
  const std::string password = "p-" + std::to_string(getpid());
  std::ofstream(tmp / "seed.json")
      << ordered_json{{"users", {{{"username", "Admin"}, {"password", password}}}},
                      {"receiptSales", {{{"id", "r1"}, {"idCard", "S7"}}}}}
             .dump();
  // Port 0 lets the system pick free ports, so the address has to be read from the program's
  // output.
  const std::vector<std::string> argv = {
      BinPath("velmar-fake-partners"),
      "--port",
      "0",
      "--phase2-port",
      "0",
      "--phase2-seed",
      (tmp / "seed.json").string(),
      "--phase2-journal",
      (tmp / "j.jsonl").string(),
      "--phase2-fault",
      R"({"path":"api/sys/getReceiptSale","status":500,"times":1})"};
  Child child = Spawn(argv);
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(ReadLine(child.out).rfind("internal-transfer system listening on ", 0), 0u);
  const std::string second = ReadLine(child.out);
  const std::string prefix = "phase-two system listening on ";
  ASSERT_EQ(second.rfind(prefix, 0), 0u) << second;

  LogUnit log(tmp / "Log");
  UnitHarlo2 h2(SystemTime(), log, {}, tmp.path());
  // Logging in here puts the login first in the journal, ahead of the two lookups.
  ASSERT_TRUE(h2.SetServer(second.substr(prefix.size()), "Admin", password, "30", true));
  TKT2ReceiptSale r;
  r.id = "r1";
  // The fault has times 1, so it is used up by this call and the identical call after it succeeds.
  EXPECT_FALSE(KT2ReceiptSaleGetById(h2, &r));  // the scripted 500
  EXPECT_EQ(r.msg, "服务错误！请稍等后，再测试！");
  EXPECT_TRUE(KT2ReceiptSaleGetById(h2, &r));
  EXPECT_EQ(r.idCard, "S7");

  kill(child.pid, SIGTERM);
  EXPECT_EQ(Wait(child.pid), 0);
  close(child.out);

  // The journal is read after the child has exited, so no line can still be on its way.
  const auto lines = ReadJsonLines(tmp / "j.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["path"], "/api/sys/login");
  EXPECT_EQ(lines[1]["status"], 500);
  int tokenLines = 0;
  // Names are compared with their case, and a line counts just when its value is the current
  // token. Both spellings must be there, hence 2.
  for (auto& h : lines[2]["headers"])
    tokenLines += (h[0] == "Token" || h[0] == "token") && h[1] == h2.Token();
  EXPECT_EQ(tokenLines, 2);
}

}  // namespace
}  // namespace velmar::test
