// `velmar-devtool call phase2 ...` against the fake phase-two system.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"
#include "tests/kiosk/partners/Harlo2Fixture.h"

namespace velmar::test {
namespace {

class Harlo2Devtool : public Harlo2Test {
 protected:
  ordered_json Seed() override {
    ordered_json s = Harlo2Test::Seed();
    s["materials"] = {{{"id", "m1"}, {"nfcSequence", "0A1B2C3D"}, {"serialNumber", "S1"}, {"goodsName", "钢卷"}}};
    return s;
  }
  // Runs the devtool; out = its one JSON line (null when it printed none).
  int Call(std::vector<std::string> args, ordered_json& out) {
    const char* bin = std::getenv("VELMAR_BIN_DIR");
    std::vector<std::string> argv = {std::string(bin ? bin : ".") + "/velmar-devtool", "call", "phase2"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--server", fake_->BaseUrl(), "--user", "Admin", "--password", password_});
    setenv("VELMAR_APP_DIR", tmp_.path().c_str(), 1);
    ProgramResult r = RunProgram(argv, std::chrono::seconds(30));
    out = ordered_json::parse(r.output, nullptr, false);
    if (out.is_discarded()) out = nullptr;
    return r.status;
  }
};

TEST_F(Harlo2Devtool, OperationsPrintResultRecordAndOut) {
  ordered_json out;
  ASSERT_EQ(Call({"KT2NFCMaterialGetByCard", "--record", R"({"NFCId":"0A1B2C3D","serialNumber":"S1"})"}, out), 0);
  EXPECT_EQ(out["result"], true);
  EXPECT_EQ(out["record"]["state"], 0);
  EXPECT_EQ(out["record"]["goodsName"], "钢卷");
  EXPECT_EQ(out["record"]["project"], "二期");

  ASSERT_EQ(Call({"KT2NFCMaterialPage", "--record", R"({"NFCId":"0A1B2C3D"})", "--arg", "0", "--arg", "0"}, out), 0);
  EXPECT_EQ(out["result"]["data"]["list"].size(), 1u);
  EXPECT_EQ(Requests("/api/sys/getNfcMaterialPage").back()["body"],
            R"({"pageNum":1,"pageSize":100,"nfcSequence":"0A1B2C3D"})");

  EXPECT_EQ(Call({"KT2ReceiptSaleGetById", "--record", R"({"id":"nope"})"}, out), 1);
  EXPECT_EQ(out["result"], false);
  EXPECT_EQ(out["record"]["msg"], "单据不存在");

  ASSERT_EQ(Call({"KT2ReceiptSaleItemJson", "--record", R"({"weight":"2500","goodsUnit":"公斤"})"}, out), 0);
  EXPECT_EQ(out["result"]["weight"], "2.5");

  ASSERT_EQ(Call({"Login"}, out), 0);
  EXPECT_EQ(out["record"]["token"], "***");
  EXPECT_EQ(out.dump().find(password_), std::string::npos);

  EXPECT_EQ(Call({"NoSuchOperation"}, out), 2);
  EXPECT_EQ(Call({"KT2WhDeliverGetById", "--record", "[1]"}, out), 2);
}

}  // namespace
}  // namespace velmar::test
