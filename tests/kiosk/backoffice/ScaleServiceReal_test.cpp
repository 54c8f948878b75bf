// The weight-service request against the real scale service, fed by the
// simulated indicator on a pseudo-terminal.
#include <gtest/gtest.h>

#include "kiosk/net/ScaleServiceClient.h"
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
  // The service is told to open this link, so it starts only after the simulator reports it as
  // plugged.
  ASSERT_TRUE(
      Eventually([&] { return ReadFile(dir / "sim.out").find("plugged") != std::string::npos; }));
  // Written before the service is started, which takes its port settings from this folder.
  WriteFile(dir / "config.ini", "[COM]\nCommPort=" + link.string() +
                                    "\nCommRate=9600\nCommByteSize=8\ncommStopBits=1\nCommFlag=0\n"
                                    "CommReadByte=128\nCommUnit=t\n");
  auto service = std::make_unique<Child>(
      std::vector<std::string>{(BinDir() / "velmarComm").string()}, dir.path(),
      std::map<std::string, std::string>{{"VELMAR_COMM_PORT", "0"}}, dir / "comm.out",
      dir / "comm.err");
  // The service was given port 0, so the port it really listens on has to be asked for.
  const int port = ServicePort(*service);
  ASSERT_NE(port, 0) << ReadFile(dir / "comm.err");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  LogUnit log(dir / "Log");  // debug switch off
  ScaleServiceClient scale(log);
  ScaleReading r;
  // The service needs time to open the port and take in a first weight. Polling goes on until a
  // fresh 12.34 arrives, and r keeps the last reading for the failure text and the checks below.
  ASSERT_TRUE(Eventually([&] {
    r = scale.Query(base + "/getcomm");
    return r.Fresh() && r.value == "12.34";
  })) << r.text;
  EXPECT_TRUE(r.stable);
  EXPECT_EQ(r.unit, "t");
  EXPECT_DOUBLE_EQ(r.Number(), 12.34);

  // A port without settings answers "code" 1: handed back and logged with debug off.
  r = scale.Query(base + "/getcomm2");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(LogText(dir / "Log", "velmarComm_").find("串口2"), std::string::npos);

  r = scale.Query(base + "/nothing");
  // An unknown path is still an answer with its HTTP status, unlike the stopped service below,
  // which gives code -1 and counts as unanswered.
  EXPECT_EQ(r.httpStatus, "404");

  service->Stop();
  r = scale.Query(base + "/getcomm");
  EXPECT_EQ(r.code, -1);
  EXPECT_TRUE(r.Unanswered());
}

}  // namespace
}  // namespace velmar::test
