// The weight-service request against the real scale service, fed by the
// simulated indicator on a pseudo-terminal.
#include <gtest/gtest.h>

#include "tests/kiosk/backoffice/BackofficeFixture.h"
#include "tests/velmarComm/CommTestSupport.h"

namespace velmar::test {
namespace {

TEST(ScaleServiceReal, ReadingsFailuresAndAStoppedServiceComeBackInTheirShape) {
  TempDir dir;
  const auto link = dir / "ttyIND";
  Child sim({(BinDir() / "velmar-indicator-sim").string(), "--link", link.string(), "--layout", "0",
             "--weight", "12.34"},
            dir.path(), {}, dir / "sim.out", dir / "sim.err", true);
  ASSERT_TRUE(
      Eventually([&] { return ReadFile(dir / "sim.out").find("plugged") != std::string::npos; }));
  WriteFile(dir / "config.ini", "[COM]\nCommPort=" + link.string() +
                                    "\nCommRate=9600\nCommByteSize=8\ncommStopBits=1\nCommFlag=0\n"
                                    "CommReadByte=128\nCommUnit=t\n");
  const int port = FreeLoopbackPort();
  auto service = std::make_unique<Child>(
      std::vector<std::string>{(BinDir() / "velmarComm").string()}, dir.path(),
      std::map<std::string, std::string>{{"VELMAR_COMM_PORT", std::to_string(port)}},
      dir / "comm.out", dir / "comm.err");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  LogUnit log(dir / "Log");  // debug switch off
  UnitScaloraOptions o;
  o.appDir = dir.path();
  o.log = &log;
  UnitScalora bo(o);
  std::string reply;
  ASSERT_TRUE(Eventually([&] {
    bo.QueryScaleService(base + "/getcomm", reply);
    auto j = ordered_json::parse(reply, nullptr, false);
    return j.is_object() && j["code"] == 0 && j["value"] == "12.34";
  })) << reply;
  auto j = ordered_json::parse(reply);
  EXPECT_EQ(j["stable"], true);
  EXPECT_EQ(j["unit"], "t");

  // A port without settings answers "code" 1: handed back and logged with debug off.
  bo.QueryScaleService(base + "/getcomm2", reply);
  EXPECT_EQ(ordered_json::parse(reply)["code"], 1);
  EXPECT_NE(LogText(dir / "Log", "velmarComm_").find("串口2"), std::string::npos);

  bo.QueryScaleService(base + "/nothing", reply);
  EXPECT_EQ(ordered_json::parse(reply)["_COMMON_CODE_"], "404");

  service->Stop();
  bo.QueryScaleService(base + "/getcomm", reply);
  j = ordered_json::parse(reply);
  EXPECT_EQ(j["code"], -1);
  EXPECT_EQ(j["_COMMON_CODE_"], "-1");
}

}  // namespace
}  // namespace velmar::test
