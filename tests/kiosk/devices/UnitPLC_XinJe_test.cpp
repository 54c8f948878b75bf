#include "kiosk/devices/UnitPLC_XinJe.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace velmar {
namespace {

// libmodbus's own TCP server with one coil table from address 0 past the Y
// area, answering one client after another until stopped.
class LibmodbusServer {
 public:
  LibmodbusServer() {
    ctx_ = modbus_new_tcp("127.0.0.1", 0);
    map_ = modbus_mapping_new_start_address(0, 0x6010, 0, 0, 0, 0, 0, 0);
    listenFd_ = modbus_tcp_listen(ctx_, 4);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LibmodbusServer() { Stop(); }

  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    close(listenFd_);
    modbus_mapping_free(map_);
    modbus_free(ctx_);
  }
  uint16_t port() const { return port_; }
  void SetCoils(int start, const std::string& bits) {
    for (size_t i = 0; i < bits.size(); ++i) map_->tab_bits[start + i] = bits[i] == '1';
  }
  std::vector<uint8_t> LastQuery() {
    std::lock_guard l(m_);
    return lastQuery_;
  }

 private:
  void Serve() {
    while (!stop_) {
      int fd = listenFd_;
      if (modbus_tcp_accept(ctx_, &fd) < 0) break;
      uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
      for (;;) {
        int rc = modbus_receive(ctx_, query);
        if (rc <= 0) break;
        {
          std::lock_guard l(m_);
          lastQuery_.assign(query, query + rc);
        }
        modbus_reply(ctx_, query, rc, map_);
      }
      modbus_close(ctx_);
    }
  }

  modbus_t* ctx_;
  modbus_mapping_t* map_;
  int listenFd_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<uint8_t> lastQuery_;
  std::thread thread_;
};

// Short waits so that failures and silence cost little time.
void FastClient(TModbusTcpClient& c, TPLC_XinJe& plc) {
  c.ConnectTimeoutMs = 300;
  c.ReadTimeoutMs = 200;
  plc.RetryPauseMs = 20;
}

TEST(PlcXinJe, ReadsAreasFromLibmodbusServer) {
  LibmodbusServer server;
  server.SetCoils(0x5000, "101000000001");
  server.SetCoils(0x6000, "0110");
  server.SetCoils(0, "1100110");
  TModbusTcpClient client;
  TPLC_XinJe plc;
  FastClient(client, plc);
  plc.Port = server.port();
  ASSERT_TRUE(plc.Connect(&client, "127.0.0.1", 0));
  EXPECT_EQ(plc.AppCaption, "在线");
  EXPECT_TRUE(plc.Status);
  EXPECT_FALSE(client.Connected()) << "each exchange connects anew";

  ASSERT_TRUE(plc.ReadArea("X", 12));
  EXPECT_EQ(plc.CoilValue, "101000000001");
  EXPECT_EQ(server.LastQuery(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 6, 0, 1, 0x50, 0, 0, 0x0C}));

  struct Case {
    const char* area;
    int count;
    const char* want;
  } cases[] = {{"y", 4, "0110"},
               {"M", 7, "1100110"},
               {"Q", 3, "110"},
               {"x", 1, "1"},
               {"X", 17, "10100000000100000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    ASSERT_TRUE(plc.ReadArea(c.area, c.count));
    EXPECT_EQ(plc.CoilValue, c.want);
  }

  // The PLC goes away: the read fails with the reason, and no stale states.
  server.Stop();
  EXPECT_FALSE(plc.ReadArea("X", 12));
  EXPECT_EQ(plc.CoilValue, "");
  EXPECT_FALSE(plc.AppCaption.empty());
}

TEST(PlcXinJe, FailedConnectLeavesObjectDisconnected) {
  LibmodbusServer server;
  TModbusTcpClient client;
  TPLC_XinJe plc;
  FastClient(client, plc);
  plc.Port = server.port();
  ASSERT_TRUE(plc.Connect(&client, "127.0.0.1", 0));
  const uint16_t livePort = plc.Port;
  server.Stop();  // nothing listens on that port any more

  plc.Port = livePort;
  EXPECT_FALSE(plc.Connect(&client, "127.0.0.1", 0));
  EXPECT_EQ(plc.AppCaption.rfind("脱机", 0), 0u) << plc.AppCaption;
  EXPECT_GT(plc.AppCaption.size(), std::string("脱机").size());
  EXPECT_FALSE(plc.Status);
  EXPECT_EQ(plc.Client, nullptr);
  EXPECT_EQ(plc.Host, "");
  EXPECT_FALSE(plc.ReadArea("X", 12));
}

TEST(PlcXinJe, DisconnectKeepsUnitZeroAndForgetsOthers) {
  LibmodbusServer server;
  TModbusTcpClient client;
  TPLC_XinJe plc;
  FastClient(client, plc);
  plc.Port = server.port();
  ASSERT_TRUE(plc.Connect(&client, "127.0.0.1", 0));
  plc.Disconnect();
  EXPECT_TRUE(plc.Status);
  EXPECT_EQ(plc.Client, &client);
  EXPECT_EQ(plc.Host, "127.0.0.1");

  ASSERT_TRUE(plc.Connect(&client, "127.0.0.1", 0x105));
  EXPECT_EQ(plc.UnitId, 5);
  EXPECT_EQ(plc.AppMsg, 5);
  ASSERT_TRUE(plc.ReadArea("X", 12));
  EXPECT_EQ(server.LastQuery()[6], 5) << "unit identifier goes into the request";
  plc.Disconnect();
  EXPECT_FALSE(plc.Status);
  EXPECT_EQ(plc.Client, nullptr);
  EXPECT_EQ(plc.Host, "");
  EXPECT_EQ(plc.UnitId, 0);
}

TEST(PlcXinJe, BitsTextAndPutWord) {
  struct Case {
    uint8_t value;
    int first, max;
    const char* want;
  } cases[] = {{0x05, 0, 8, "10100000"},
               {0x08, 0, 4, "0001"},
               {0xFF, 5, 8, "111"},
               {0x80, 7, 8, "1"},
               {0x01, 0, 0, ""}};
  for (const auto& c : cases) EXPECT_EQ(BitsText(c.value, c.first, c.max), c.want);
  uint8_t buf[4] = {};
  TPLC_XinJe::PutWord(buf, 1, 0x500C);
  EXPECT_EQ(buf[1], 0x50);
  EXPECT_EQ(buf[2], 0x0C);
}

// The simulator as its own process, driven through its standard input.
class PlcSim {
 public:
  explicit PlcSim(const std::filesystem::path& journal) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string exe = (test::BinDir() / "velmar-plc-sim").string();
    std::string j = journal.string();
    std::vector<char*> argv{exe.data(),
                            const_cast<char*>("--port"),
                            const_cast<char*>("0"),
                            const_cast<char*>("--journal"),
                            j.data(),
                            nullptr};
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    toSim_ = fdopen(in[1], "w");
    fromSim_ = fdopen(out[0], "r");
    std::string first = Line();
    if (std::sscanf(first.c_str(), "listening 127.0.0.1 %hu", &port_) != 1)
      ADD_FAILURE() << "simulator said: " << first;
  }
  ~PlcSim() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    fclose(toSim_);
    fclose(fromSim_);
  }
  uint16_t port() const { return port_; }
  std::string Command(const std::string& cmd) {
    fprintf(toSim_, "%s\n", cmd.c_str());
    fflush(toSim_);
    return Line();
  }

 private:
  std::string Line() {
    char buf[256] = {};
    if (!fgets(buf, sizeof buf, fromSim_)) return {};
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  pid_t pid_ = -1;
  FILE* toSim_ = nullptr;
  FILE* fromSim_ = nullptr;
  uint16_t port_ = 0;
};

size_t CountRequests(const std::filesystem::path& journal) {
  std::string text = test::ReadFile(journal);
  size_t n = 0;
  for (size_t at = 0; (at = text.find("\"event\":\"request\"", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(PlcXinJe, SimulatorInputsAndFaultyReplies) {
  test::TempDir dir;
  PlcSim sim(dir / "plc.jsonl");
  ASSERT_NE(sim.port(), 0);
  EXPECT_EQ(sim.Command("set X13 1"), "ok 000000000001");
  EXPECT_EQ(sim.Command("set X2 1"), "ok 001000000001");

  TModbusTcpClient client;
  TPLC_XinJe plc;
  FastClient(client, plc);
  plc.Port = sim.port();
  ASSERT_TRUE(plc.Connect(&client, "127.0.0.1", 0));
  ASSERT_TRUE(plc.ReadArea("X", 12));
  EXPECT_EQ(plc.CoilValue, "001000000001");

  // Each bad reply counts as a try; three of them and the read gives up.
  for (const char* mode : {"exception", "short", "silent", "bad-count"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(sim.Command(std::string("mode ") + mode), std::string("ok ") + mode);
    size_t before = CountRequests(dir / "plc.jsonl");
    EXPECT_FALSE(plc.ReadArea("X", 12));
    EXPECT_EQ(plc.CoilValue, "");
    if (std::string(mode) != "bad-count") {
      EXPECT_EQ(CountRequests(dir / "plc.jsonl") - before, 3u);
    }
  }

  ASSERT_EQ(sim.Command("mode normal"), "ok normal");
  ASSERT_EQ(sim.Command("inputs 110000001111"), "ok 110000001111");
  ASSERT_TRUE(plc.ReadArea("X", 12));
  EXPECT_EQ(plc.CoilValue, "110000001111");
}

}  // namespace
}  // namespace velmar
