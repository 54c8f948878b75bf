// The real velmarComm program in a temporary folder against the simulated
// indicator on pseudo-terminals, asked over HTTP on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <charconv>
#include <latch>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/velmarComm/CommServiceFixture.h"

using namespace velmar::test;
using json = nlohmann::ordered_json;

namespace {

// The byte counts of the reads a debug log shows, in order; reads of
// nothing are left out.
std::vector<size_t> ReadLengths(const std::string& log) {
  static const std::string kMark = "长度为";
  std::vector<size_t> lengths;
  for (size_t at = log.find(kMark); at != std::string::npos; at = log.find(kMark, at + 1)) {
    size_t n = 0;
    const char* from = log.data() + at + kMark.size();
    std::from_chars(from, log.data() + log.size(), n);
    if (n > 0) lengths.push_back(n);
  }
  return lengths;
}

}  // namespace

TEST(velmarComm, AnswersTheIndicatorOfEveryLayout) {
  struct Case {
    const char* name;
    int layout;
    const char* weight;
    const char* status;
    const char* section;
    int readByte;
    const char* extra;
    const char* route;
    const char* value;
    bool stable;
    const char* unit;
  } cases[] = {
      {"sign and decimals", 0, "12.34", "20", "COM", 128, "CommUnit=t\n", "/getcomm", "12.34", true,
       "t"},
      {"reversed digits", 1, "-120", "20", "COM", 128, "", "/getcomm", "-120", true, ""},
      {"status frame scaled", 2, "12340", "20", "COM", 18, "UnitRate=1000\nCommUnit=t\n",
       "/getcomm", "12.34", true, "t"},
      {"last status frame in motion", 4, "850", "28", "COM2", 18, "CommUnit=Kg\n", "/getcomm2",
       "850", false, "Kg"},
      {"light curtains", 3, "6", "20", "COM3", 6, "", "/getcomm3", "6", true, ""},
  };
  // Each case has its own indicator and service, so they run side by side:
  // most of a case is the service's half-second read window.
  std::vector<std::jthread> runs;
  for (const auto& c : cases)
    runs.emplace_back([&c] {
      SCOPED_TRACE(c.name);
      TempDir dir;
      Sim sim(dir, "ttyIND",
              {"--layout", std::to_string(c.layout), "--weight", c.weight, "--status", c.status});
      ASSERT_TRUE(sim.WaitPlugged());
      Service svc(dir, PortSection(c.section, sim.Link(), c.layout, c.readByte, c.extra));
      ASSERT_TRUE(svc.WaitReady()) << svc.Err();
      EXPECT_TRUE(svc.WaitReply(c.route, 0, c.value, c.stable))
          << svc.Ask(c.route).dump() << svc.Err();
      json j = svc.Ask(c.route);
      EXPECT_EQ(j["unit"], c.unit);
      const std::string route = c.route;
      const std::string n = route == "/getcomm" ? "1" : route.substr(8);
      EXPECT_EQ(j["message"], "串口" + n + " 数值获取成功！");
    });
}

TEST(velmarComm, RepliesRoutesHeadersAndMessages) {
  TempDir dir;
  Sim sim(dir, "ttyIND", {"--layout", "0", "--weight", "12.34"});
  ASSERT_TRUE(sim.WaitPlugged());
  Service svc(dir, PortSection("COM", sim.Link(), 0, 128, "CommUnit=t\n"));
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  ASSERT_TRUE(svc.WaitReply("/getcomm", 0, "12.34", true));
  EXPECT_EQ(Count(svc.Err(), "串口1 读取数值:12.34"), 1u);  // an unchanged reading is logged once

  // Every method the same way, keys in a fixed order, no line end.
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
    SCOPED_TRACE(method);
    auto r = svc.Request(method, "/getcomm");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body,
              "{\"code\":0,\"message\":\"串口1 "
              "数值获取成功！\",\"value\":\"12.34\",\"stable\":true,\"unit\":\"t\"}");
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }
  auto opt = svc.Request("OPTIONS", "/getcomm");
  ASSERT_TRUE(opt);
  EXPECT_EQ(opt->status, 200);
  EXPECT_EQ(opt->body, "");
  EXPECT_EQ(opt->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(opt->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
  EXPECT_EQ(opt->get_header_value("Content-Type"), "application/json");

  for (const char* path : {"/getcomm/", "/", "/GETCOMM", "/getcomm4", "/getcommx"}) {
    auto r = svc.Request("POST", path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 404) << path;
  }
  // Query and body are ignored; a big body neither hangs nor ends the service.
  {
    httplib::Client c("127.0.0.1", svc.Port());
    auto q = c.Post("/getcomm?x=1", "a=b&c=d", "application/x-www-form-urlencoded");
    ASSERT_TRUE(q);
    EXPECT_EQ(json::parse(q->body)["value"], "12.34");
  }
  {
    RawClient big(svc.Port());
    ASSERT_TRUE(big.Send("POST /getcomm HTTP/1.1\r\nContent-Length: 4194304\r\n\r\n"));
    EXPECT_EQ(big.Read().status, 413);
    EXPECT_TRUE(big.Closed());
  }

  json two = svc.Ask("/getcomm2");
  EXPECT_EQ(
      two.dump(),
      json::parse(
          R"({"code":1,"message":"串口2 参数缺少无法打开！没值","value":"0","stable":false,"unit":""})")
          .dump());
  json three = svc.Ask("/getcomm3");
  EXPECT_EQ(three["code"], 1);
  EXPECT_EQ(three["message"], "串口3 参数缺少无法打开！没值");
  EXPECT_EQ(svc.Out().find("串口3 打开失败"), std::string::npos);  // never tried

  // The service still answers after all that.
  EXPECT_EQ(svc.Ask("/getcomm")["value"], "12.34");
  EXPECT_TRUE(svc.Proc().Running());
}

TEST(velmarComm, AnyMethodGetsTheReplyWhileIdleAndSlowClientsHang) {
  TempDir dir;
  Sim sim(dir, "ttyIND", {"--layout", "0", "--weight", "12.34"});
  ASSERT_TRUE(sim.WaitPlugged());
  Service svc(dir, PortSection("COM", sim.Link(), 0, 128, "CommUnit=t\n"));
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  ASSERT_TRUE(svc.WaitReply("/getcomm", 0, "12.34", true));

  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 300; ++i) held.push_back(std::make_unique<RawClient>(svc.Port()));
  for (int i = 0; i < 50; ++i) {
    held.push_back(std::make_unique<RawClient>(svc.Port()));
    held.back()->Send("POST /getcomm HTTP/1.1\r\nX-Slow: ");
  }
  const std::string want =
      "{\"code\":0,\"message\":\"串口1 数值获取成功！\",\"value\":\"12.34\",\"stable\":true,"
      "\"unit\":\"t\"}";
  RawClient c(svc.Port());
  for (const char* method : {"PROPFIND", "get", "BREW", "POST"}) {
    SCOPED_TRACE(method);
    ASSERT_TRUE(c.Send(std::string(method) + " /getcomm HTTP/1.1\r\nHost: kiosk\r\n\r\n"));
    auto r = c.Read();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, want);
    EXPECT_EQ(r.Header("access-control-allow-origin"), "*");
    EXPECT_EQ(r.Header("access-control-allow-headers"), "Content-Type");
    EXPECT_EQ(r.Header("content-type"), "application/json");
    for (int i = 300; i < 350; ++i) held[i]->Send("x");  // the slow ones trickle on
  }
  ASSERT_TRUE(c.Send("PROPFIND /nothing HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(c.Read().status, 404);
  EXPECT_TRUE(svc.Proc().Running());
}

TEST(velmarComm, DemoRouteRepeatsItsSequenceAndHonoursLayoutOne) {
  auto firstValues = [](const std::string& ini, std::vector<int>& values) {
    TempDir dir;
    Service svc(dir, ini);
    ASSERT_TRUE(svc.WaitReady()) << svc.Err();
    // WaitReady asked once already; the service is fresh per call of this lambda
    for (int i = 0; i < 5; ++i) {
      json j = svc.Ask("/getdemo");
      ASSERT_EQ(j["code"], 0);
      EXPECT_EQ(j["stable"], true);
      EXPECT_EQ(j["unit"], "Kg");
      const std::string v = j["value"];
      EXPECT_EQ(j["message"], "210517.15 演示值为" + v + "Kg");
      values.push_back(std::stoi(v));
    }
    EXPECT_NE(svc.Out().find("读取随机数据值: " + std::to_string(values.back()) + "Kg"),
              std::string::npos);
  };
  std::vector<int> a, b, c;
  firstValues("[COM]\n", a);
  firstValues("[COM]\n", b);
  firstValues("[COM]\nCommFlag=1\n", c);
  EXPECT_EQ(a, b);
  for (int v : a) EXPECT_LT(v, 100000);
  for (int v : c) EXPECT_LT(v, 1000);
}

TEST(velmarComm, PulledIndicatorIsPickedUpAgainAtTheNextRequest) {
  TempDir dir;
  Sim sim(dir, "ttyIND", {"--layout", "2", "--weight", "4200"});
  ASSERT_TRUE(sim.WaitPlugged());
  Service svc(dir, PortSection("COM", sim.Link(), 2, 18));
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  ASSERT_TRUE(svc.WaitReply("/getcomm", 0, "4200", true));

  ASSERT_TRUE(sim.Do("hangup", "hungup"));
  // The reader notices, ends as a fault, and the next request reports it and retries.
  ASSERT_TRUE(Eventually([&] { return svc.Ask("/getcomm")["code"] == 2; })) << svc.Out();
  // Device still gone: a retry (at most one a second) fails again and the
  // next request says so.
  ASSERT_TRUE(Eventually([&] {
    EXPECT_EQ(svc.Ask("/getcomm")["code"], 2);
    return Count(svc.Out(), "串口1 打开失败！") >= 1;
  })) << svc.Out();
  json failed = svc.Ask("/getcomm");
  EXPECT_EQ(failed["code"], 2);
  EXPECT_EQ(failed["message"], "串口1 无法打开！电子秤没开 或 未连接 [重启com口] ");
  EXPECT_EQ(failed["value"], "0");
  EXPECT_EQ(failed["stable"], false);
  EXPECT_NE(svc.Out().find("comm发生错误"), std::string::npos);
  EXPECT_NE(svc.Out().find("串口1 打开失败！"), std::string::npos);
  const std::string log = GoErrorLog(dir);
  EXPECT_NE(log.find("comm口异常退出，需要重新启动"), std::string::npos);
  EXPECT_NE(log.find("串口1 打开失败！\r\n"), std::string::npos);
  // Silent after the fault, the reader published no "0" readings.
  EXPECT_EQ(Count(svc.Err(), "读取数据的长度为0"), 0u);

  ASSERT_TRUE(sim.Do("weight 5100", "ok weight"));
  ASSERT_TRUE(sim.Do("plug", "plugged"));
  EXPECT_TRUE(svc.WaitReply("/getcomm", 0, "5100", true)) << svc.Out();
}

TEST(velmarComm, ConcurrentRequestsStartOneReader) {
  TempDir dir;
  Sim sim(dir, "ttyIND", {"--layout", "0", "--weight", "77", "--unplugged"});
  Service svc(dir, PortSection("COM", sim.Link(), 0, 128));
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  ASSERT_TRUE(Eventually([&] { return Count(svc.Out(), "串口1 打开失败！") == 1; }));
  ASSERT_TRUE(sim.Do("plug", "plugged"));

  // Every client asks until it gets the reading.
  constexpr int kClients = 24;
  std::latch go(kClients);
  std::atomic<int> read{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&] {
      httplib::Client c("127.0.0.1", svc.Port());
      go.arrive_and_wait();
      Eventually([&] {
        auto r = c.Post("/getcomm", "", "application/x-www-form-urlencoded");
        if (!r) return false;
        auto j = json::parse(r->body);
        return j["code"] == 0 && j["value"] == "77";
      });
      ++read;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(read.load(), kClients);
  // One new reader opened the device; a second would have been refused it.
  EXPECT_EQ(Count(svc.Out(), "串口1 打开失败！"), 1u);
}

TEST(velmarComm, SilentIndicatorReadsZeroExceptOnPortOneStatusFrames) {
  TempDir dir;
  Sim one(dir, "ttyONE", {"--layout", "2", "--weight", "3000"});
  Sim two(dir, "ttyTWO", {"--layout", "2", "--weight", "2000"});
  ASSERT_TRUE(one.WaitPlugged());
  ASSERT_TRUE(two.WaitPlugged());
  Service svc(dir, PortSection("COM", one.Link(), 2, 18) + PortSection("COM2", two.Link(), 2, 18));
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  ASSERT_TRUE(svc.WaitReply("/getcomm", 0, "3000", true));
  ASSERT_TRUE(svc.WaitReply("/getcomm2", 0, "2000", true));

  ASSERT_TRUE(one.Do("silent", "ok silent"));
  ASSERT_TRUE(two.Do("silent", "ok silent"));
  EXPECT_TRUE(svc.WaitReply("/getcomm2", 0, "0", false));
  ASSERT_TRUE(Eventually([&] { return Count(svc.Err(), "串口1 读取数据的长度为0") > 0; }));
  EXPECT_EQ(svc.Ask("/getcomm")["value"], "3000");
  EXPECT_EQ(Count(svc.Err(), "串口2 读取数据的长度为0"), 1u);  // logged on the change only

  // Garbage, truncated and oversized reads leave the reading alone.
  ASSERT_TRUE(one.Do("raw 02 20 20 20 31 32", "ok raw"));
  ASSERT_TRUE(one.Do("raw " + std::string(3000, 'F'), "ok raw"));
  // Two silent reads after the sends: the second began once the bytes were in.
  const size_t silentBefore = Count(svc.Err(), "串口1 读取数据的长度为0");
  ASSERT_TRUE(
      Eventually([&] { return Count(svc.Err(), "串口1 读取数据的长度为0") >= silentBefore + 2; }));
  EXPECT_EQ(svc.Ask("/getcomm")["value"], "3000");
  EXPECT_TRUE(svc.Proc().Running());
}

// An indicator that only sends bytes no layout reads (reset to another baud
// rate) is no longer weighing: its last reading must not be served as live,
// also in the layouts that keep their reading while the indicator is silent.
TEST(velmarComm, UnreadableStreamGivesUpTheReadingUntilAFrameReadsAgain) {
  struct Case {
    const char* name;
    int layout;
    const char* weight;
    const char* section;
    int readByte;
    const char* route;
    const char* port;
  } cases[] = {
      {"zero when silent", 0, "12.34", "COM", 128, "/getcomm", "串口1"},
      {"status frames kept when silent", 2, "3000", "COM", 18, "/getcomm", "串口1"},
      {"last status frame kept when silent", 4, "850", "COM2", 18, "/getcomm2", "串口2"},
  };
  std::vector<std::jthread> runs;
  for (const auto& c : cases)
    runs.emplace_back([&c] {
      SCOPED_TRACE(c.name);
      TempDir dir;
      Sim sim(dir, "ttyIND", {"--layout", std::to_string(c.layout), "--weight", c.weight});
      ASSERT_TRUE(sim.WaitPlugged());
      Service svc(dir, PortSection(c.section, sim.Link(), c.layout, c.readByte));
      ASSERT_TRUE(svc.WaitReady()) << svc.Err();
      ASSERT_TRUE(svc.WaitReply(c.route, 0, c.weight, true)) << svc.Err();

      const std::string gaveUp = std::string(c.port) + " 读取的数据无法识别，读数置为0";
      ASSERT_TRUE(sim.Do("noise", "ok noise"));
      EXPECT_TRUE(svc.WaitReply(c.route, 0, "0", false)) << svc.Ask(c.route).dump();
      EXPECT_TRUE(Eventually([&] { return Count(svc.Err(), gaveUp) == 1; })) << svc.Err();

      ASSERT_TRUE(sim.Do("talk", "ok talk"));
      EXPECT_TRUE(svc.WaitReply(c.route, 0, c.weight, true)) << svc.Err();
      EXPECT_EQ(Count(svc.Err(), gaveUp), 1u);  // said once, however long it lasted
    });
}

TEST(velmarComm, ReadsBelowTheMinimumAreDropped) {
  TempDir dir;
  Sim sim(dir, "ttyIND", {"--layout", "2", "--weight", "100", "--period", "300"});
  ASSERT_TRUE(sim.WaitPlugged());
  // Every read holds one or two 18-byte frames: all below the minimum of 128.
  Service svc(dir, PortSection("COM2", sim.Link(), 2, 128, "LogDebug=1\n"));
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  ASSERT_TRUE(Eventually([&] { return ReadLengths(svc.Err()).size() >= 3; })) << svc.Err();
  for (size_t length : ReadLengths(svc.Err())) EXPECT_LT(length, 128u) << svc.Err();
  json j = svc.Ask("/getcomm2");
  EXPECT_EQ(j["code"], 0);
  EXPECT_EQ(j["value"], "0");
  EXPECT_EQ(j["stable"], false);
  EXPECT_EQ(svc.Err().find("读取数值"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "Log" / "Debug"));  // never reached the parser
}

TEST(velmarComm, TraceFileThatCannotBeWrittenDoesNotEndTheService) {
  TempDir dir;
  WriteFile(dir / "Log" / "Debug", "a file where the trace folder belongs");
  Sim sim(dir, "ttyIND", {"--layout", "2", "--weight", "640"});
  ASSERT_TRUE(sim.WaitPlugged());
  Service svc(dir, PortSection("COM", sim.Link(), 2, 18));
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  EXPECT_TRUE(svc.WaitReply("/getcomm", 0, "640", true));
  ASSERT_TRUE(
      Eventually([&] { return svc.Out().find("追加文本日志发生错误") != std::string::npos; }));
  EXPECT_NE(GoErrorLog(dir).find("追加文本日志异常退出，缺少日志"), std::string::npos);
  EXPECT_TRUE(svc.Proc().Running());
  EXPECT_EQ(svc.Ask("/getcomm")["value"], "640");
}

TEST(velmarComm, PortThatCannotOpenIsReportedOnceAndAnsweredFailed) {
  TempDir dir;
  Sim sim(dir, "ttyIND", {"--layout", "0", "--weight", "5"});
  ASSERT_TRUE(sim.WaitPlugged());
  // No data bits given in a port's own section: the port cannot open.
  Service svc(dir, "[COM3]\nCommPort=" + sim.Link() + "\nCommRate=9600\nCommFlag=0\n");
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  ASSERT_TRUE(Eventually([&] { return Count(GoErrorLog(dir), "串口3 打开失败！") == 1; }));
  // Asked on over a few retries: each answer says the port failed, and
  // the same failure again is counted, not written.
  const auto began = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(2500))
    ASSERT_EQ(svc.Ask("/getcomm3")["code"], 2);
  EXPECT_EQ(Count(GoErrorLog(dir), "串口3 打开失败！"), 1u);
  EXPECT_EQ(Count(svc.Out(), "串口3 打开失败！"), 1u);
}

TEST(velmarComm, StartUpFailuresExitWithCodeOne) {
  std::string manyReferences;
  for (int i = 0; i < 201; ++i) manyReferences += "%(U)s";
  std::string longReferences;
  for (int i = 0; i < 200; ++i) longReferences += "%(Long)s";
  struct Case {
    const char* name;
    std::optional<std::string> ini;
    const char* said;  // in the console log
    bool folder = false;
  } cases[] = {
      {"byte-order mark", std::string("\xEF\xBB\xBF[COM]\nCommPort=ttyS0\n"), "byte-order mark"},
      {"unreadable line", std::string("[COM]\nnot a key\n"), "not a key"},
      {"no config.ini", std::nullopt, "config.ini"},
      {"config.ini is a folder", std::nullopt, "config.ini", true},
      {"a value that expands past its bound",
       "[COM]\nLong=" + std::string(40 * 1024, 'x') + "\nCommPort=" + longReferences + "\n",
       "CommPort"},
      {"a value with too many references", "[COM]\nU=t\nCommUnit=" + manyReferences + "\n",
       "CommUnit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.ini) WriteFile(dir / "config.ini", *c.ini);
    if (c.folder) std::filesystem::create_directory(dir / "config.ini");
    Service svc(dir, "");
    EXPECT_EQ(svc.Proc().WaitExit(), 1);
    EXPECT_NE(svc.Err().find(c.said), std::string::npos) << svc.Err();
    // The goError log was opened and the start written before config.ini was read.
    EXPECT_NE(GoErrorLog(dir).find("启动称重服务成功!\r\n"), std::string::npos);
  }
}

TEST(velmarComm, SecondServiceOnThePortExitsWithCodeOne) {
  TempDir dir1, dir2;
  Service first(dir1, "[COM]\n");
  ASSERT_TRUE(first.WaitReady()) << first.Err();
  WriteFile(dir2 / "config.ini", "[COM]\n");
  Service second(dir2, "", "second");
  second.Start("second", first.Port());
  EXPECT_EQ(second.Proc().WaitExit(), 1);
  EXPECT_NE(second.Err().find("ListenAndServe: "), std::string::npos);
  EXPECT_EQ(first.Ask("/getcomm")["code"], 1);
}
