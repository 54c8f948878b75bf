#include "kiosk/devices/UnitPLC_XinJe.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/PlcSim.h"
#include "tests/support/ProgramRun.h"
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

// A port that refuses every connection: bound on loopback and never
// listening, and kept bound while the test runs so no other program gets it.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A PLC that answers each 12-byte request as its script says: the bytes to
// send once that request is in (none: it stays silent), or nullopt to close
// the connection.
class ScriptedPlc {
 public:
  using Script =
      std::function<std::optional<std::vector<uint8_t>>(int index, const uint8_t* request)>;
  explicit ScriptedPlc(Script script) : script_(std::move(script)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listenFd_, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The same bytes to every request, under the request's own transaction
  // identifier unless keepTransaction (or the connection closed when there
  // are none), for replies libmodbus never sends.
  explicit ScriptedPlc(std::vector<uint8_t> reply, bool keepTransaction = false)
      : ScriptedPlc([reply, keepTransaction](
                        int, const uint8_t* request) -> std::optional<std::vector<uint8_t>> {
          if (reply.empty()) return std::nullopt;
          std::vector<uint8_t> out = reply;
          if (!keepTransaction && out.size() >= 2) {
            out[0] = request[0];
            out[1] = request[1];
          }
          return out;
        }) {}
  ~ScriptedPlc() {
    shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    close(listenFd_);
  }
  uint16_t port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void Serve() {
    for (;;) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      uint8_t req[12];
      while (ReadAll(fd, req, sizeof req)) {
        const std::optional<std::vector<uint8_t>> reply = script_(requests_++, req);
        if (!reply) break;
        if (!reply->empty() && send(fd, reply->data(), reply->size(), MSG_NOSIGNAL) < 0) break;
      }
      close(fd);
    }
  }
  static bool ReadAll(int fd, uint8_t* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
      ssize_t n = recv(fd, buf + done, size - done, 0);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  Script script_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 3)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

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

  CoilBits read = plc.ReadArea("X", 12);
  ASSERT_TRUE(read.ok()) << read.status.Text();
  EXPECT_EQ(read.bits, "101000000001");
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
    read = plc.ReadArea(c.area, c.count);
    ASSERT_TRUE(read.ok()) << read.status.Text();
    EXPECT_EQ(read.bits, c.want);
    EXPECT_EQ(plc.CoilValue, c.want);
  }

  // Without a length to wait for, the reply is still read whole by its
  // header, and the borrowed client keeps its own read time-out. Every
  // request goes out under the next transaction identifier, whatever the
  // caller put there.
  EXPECT_EQ(plc.NextTransaction(), 6);
  const uint8_t request[12] = {0, 0, 0, 0, 0, 6, 0, 1, 0x50, 0, 0, 0x0C};
  std::vector<uint8_t> reply;
  EXPECT_TRUE(plc.Exchange(request, sizeof request, 0, reply).ok());
  EXPECT_EQ(server.LastQuery(), (std::vector<uint8_t>{0, 6, 0, 0, 0, 6, 0, 1, 0x50, 0, 0, 0x0C}));
  EXPECT_EQ(reply, (std::vector<uint8_t>{0, 6, 0, 0, 0, 5, 0, 1, 2, 0x05, 0x08}));
  EXPECT_EQ(client.ReadTimeoutMs, 200);

  // The PLC no longer answers at its address: the read fails with the
  // reason, and no stale states.
  RefusingPort gone;
  plc.Port = gone.port();
  read = plc.ReadArea("X", 12);
  EXPECT_EQ(read.status.fault, PlcFault::kRefused) << read.status.Text();
  EXPECT_EQ(read.bits, "");
  EXPECT_EQ(plc.CoilValue, "");
  EXPECT_FALSE(plc.AppCaption.empty());

  // A read no PLC can answer is refused before anything is sent.
  for (auto [start, count] : {std::pair{0, 0}, {0, 2001}, {0xFFFF, 2}, {-1, 1}})
    EXPECT_EQ(plc.ReadCoils(start, count).status.fault, PlcFault::kBadRequest) << start;
}

TEST(PlcXinJe, FailedConnectLeavesObjectDisconnected) {
  LibmodbusServer server;
  RefusingPort refusing;
  TModbusTcpClient client;
  TPLC_XinJe plc;
  FastClient(client, plc);
  EXPECT_EQ(plc.ReadArea("X", 12).status.fault, PlcFault::kNotConnected);
  plc.Port = server.port();
  ASSERT_TRUE(plc.Connect(&client, "127.0.0.1", 0));

  plc.Port = refusing.port();
  EXPECT_FALSE(plc.Connect(&client, "127.0.0.1", 0));
  EXPECT_EQ(plc.AppCaption.rfind("脱机", 0), 0u) << plc.AppCaption;
  EXPECT_GT(plc.AppCaption.size(), std::string("脱机").size());
  EXPECT_FALSE(plc.Status);
  EXPECT_EQ(plc.Client, nullptr);
  EXPECT_EQ(plc.Host, "");
  EXPECT_EQ(plc.ReadArea("X", 12).status.fault, PlcFault::kNotConnected);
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
  ASSERT_TRUE(plc.ReadArea("X", 12).ok());
  EXPECT_EQ(server.LastQuery()[6], 5) << "unit identifier goes into the request";
  plc.Disconnect();
  EXPECT_FALSE(plc.Status);
  EXPECT_EQ(plc.Client, nullptr);
  EXPECT_EQ(plc.Host, "");
  EXPECT_EQ(plc.UnitId, 0);
}

// Replies that are not the answer to "12 coils of X from unit 0", each with
// the fault the read reports and how many requests it took.
TEST(PlcXinJe, RefusesRepliesThatDoNotAnswerTheRequest) {
  struct Case {
    const char* name;
    const char* reply;
    PlcFault fault;
    int requests;
    uint8_t exceptionCode = 0;
    int readTimeoutMs = 200;
    bool keepTransaction = false;
  } cases[] = {
      {"good", "00 00 00 00 00 05 00 01 02 05 08", PlcFault::kNone, 1},
      // A reply under an identifier no try used is dropped; each try then
      // waits out its time.
      {"transaction", "12 34 00 00 00 05 00 01 02 05 08", PlcFault::kMismatch, 3, 0, 100, true},
      {"protocol", "00 00 00 01 00 05 00 01 02 05 08", PlcFault::kMismatch, 3},
      {"unit", "00 00 00 00 00 05 01 01 02 05 08", PlcFault::kMismatch, 3},
      {"function", "00 00 00 00 00 05 00 02 02 05 08", PlcFault::kMismatch, 3},
      // Recognised by its own short length, not by waiting for 11 bytes: a
      // wait would turn this fault into a time-out.
      {"exception", "00 00 00 00 00 03 00 81 02", PlcFault::kException, 3, 0x02, 60000},
      {"exception of another unit", "00 00 00 00 00 03 07 81 02", PlcFault::kMismatch, 3},
      // The two that end only on the time-out wait a shorter one.
      {"length beyond the bytes", "00 00 00 00 00 09 00 01 02 05 08", PlcFault::kMismatch, 3, 0,
       100},
      {"length short of the bytes", "00 00 00 00 00 04 00 01 02 05 08", PlcFault::kMismatch, 3},
      {"length zero", "00 00 00 00 00 00 00 01 02 05 08", PlcFault::kMismatch, 3},
      {"byte count beyond the data", "00 00 00 00 00 05 00 01 03 05 08", PlcFault::kMismatch, 1},
      {"too few coils", "00 00 00 00 00 04 00 01 01 05", PlcFault::kMismatch, 3},
      {"header cut short", "00 00 00 00 00", PlcFault::kTimeout, 3, 0, 100},
      {"closed", "", PlcFault::kClosed, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPlc peer(Bytes(c.reply), c.keepTransaction);
    TModbusTcpClient client;
    TPLC_XinJe plc;
    FastClient(client, plc);
    client.ReadTimeoutMs = c.readTimeoutMs;
    plc.Port = peer.port();
    ASSERT_TRUE(plc.Connect(&client, "127.0.0.1", 0));
    const CoilBits read = plc.ReadArea("X", 12);
    EXPECT_EQ(read.status.fault, c.fault) << read.status.Text();
    EXPECT_EQ(read.status.exceptionCode, c.exceptionCode);
    EXPECT_EQ(read.bits, c.fault == PlcFault::kNone ? "101000000001" : "");
    EXPECT_EQ(plc.CoilValue, read.bits);
    EXPECT_EQ(peer.requests(), c.requests);
    EXPECT_EQ(client.ReadTimeoutMs, c.readTimeoutMs);
  }
}

// The PLC answers a try only after the lane has given up on it and sent the
// next: that late reply must not pass for the next try's answer, whatever it
// says. The first try is never answered in time, so each case waits out one
// short time-out (or three).
TEST(PlcXinJe, LateRepliesOfEarlierTriesAreDropped) {
  using Reply = std::vector<uint8_t>;
  // The answer to a request with these coil bytes, under transaction t.
  auto coils = [](int t, uint8_t low, uint8_t high) {
    return Reply{0, static_cast<uint8_t>(t), 0, 0, 0, 5, 0, 1, 2, low, high};
  };
  auto exception = [](int t) { return Reply{0, static_cast<uint8_t>(t), 0, 0, 0, 3, 0, 0x81, 4}; };
  auto join = [](Reply a, const Reply& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    // What the PLC sends after request k (k = 0, 1, 2); silent after the rest.
    std::vector<Reply> script;
    PlcFault fault;
    const char* bits;
    int requests;
  } cases[] = {
      {"the first try's answer comes with the second's",
       {{}, join(coils(0, 0xFF, 0x0F), coils(1, 0x05, 0x08))},
       PlcFault::kNone,
       "101000000001",
       2},
      {"every answer one try late",
       {{}, coils(0, 0xFF, 0x0F), coils(1, 0xFF, 0x0F)},
       PlcFault::kMismatch,
       "",
       3},
      {"a late exception is not this try's",
       {{}, join(exception(0), coils(1, 0x05, 0x08))},
       PlcFault::kNone,
       "101000000001",
       2},
      {"a late answer and this try's exception",
       {{}, join(coils(0, 0xFF, 0x0F), exception(1)), coils(2, 0x05, 0x08)},
       PlcFault::kNone,
       "101000000001",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPlc peer([&c](int index, const uint8_t*) -> std::optional<Reply> {
      return static_cast<size_t>(index) < c.script.size() ? c.script[static_cast<size_t>(index)]
                                                          : Reply{};
    });
    TModbusTcpClient client;
    TPLC_XinJe plc;
    FastClient(client, plc);
    client.ReadTimeoutMs = 100;
    plc.Port = peer.port();
    ASSERT_TRUE(plc.Connect(&client, "127.0.0.1", 0));
    const CoilBits read = plc.ReadArea("X", 12);
    EXPECT_EQ(read.status.fault, c.fault) << read.status.Text();
    EXPECT_EQ(read.bits, c.bits);
    EXPECT_EQ(peer.requests(), c.requests);
  }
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

size_t CountRequests(const std::filesystem::path& journal) {
  std::string text = test::ReadFile(journal);
  size_t n = 0;
  for (size_t at = 0; (at = text.find("\"event\":\"request\"", at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST(PlcXinJe, SimulatorInputsAndFaultyReplies) {
  test::TempDir dir;
  test::PlcSim sim(dir / "plc.jsonl");
  ASSERT_NE(sim.port(), 0);
  EXPECT_EQ(sim.Command("set X13 1"), "ok 000000000001");
  EXPECT_EQ(sim.Command("set X2 1"), "ok 001000000001");

  TModbusTcpClient client;
  TPLC_XinJe plc;
  FastClient(client, plc);
  plc.Port = sim.port();
  ASSERT_TRUE(plc.Connect(&client, "127.0.0.1", 0));
  ASSERT_TRUE(plc.ReadArea("X", 12).ok());
  EXPECT_EQ(plc.CoilValue, "001000000001");

  // Each bad reply counts as a try; three of them and the read gives up.
  // The modes that end only on the time-out wait a shorter one.
  struct Mode {
    const char* name;
    PlcFault fault;
    size_t requests;
    int readTimeoutMs;
  } modes[] = {{"exception", PlcFault::kException, 3, 200},
               {"short", PlcFault::kTimeout, 3, 100},
               {"silent", PlcFault::kTimeout, 3, 100},
               {"bad-count", PlcFault::kMismatch, 1, 200}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(sim.Command(std::string("mode ") + m.name), std::string("ok ") + m.name);
    client.ReadTimeoutMs = m.readTimeoutMs;
    size_t before = CountRequests(dir / "plc.jsonl");
    const CoilBits read = plc.ReadArea("X", 12);
    EXPECT_EQ(read.status.fault, m.fault) << read.status.Text();
    EXPECT_EQ(plc.CoilValue, "");
    EXPECT_EQ(CountRequests(dir / "plc.jsonl") - before, m.requests);
  }

  ASSERT_EQ(sim.Command("mode normal"), "ok normal");
  ASSERT_EQ(sim.Command("inputs 110000001111"), "ok 110000001111");
  ASSERT_TRUE(plc.ReadArea("X", 12).ok());
  EXPECT_EQ(plc.CoilValue, "110000001111");
}

// The devtool says why a read failed, not only that it did.
TEST(PlcXinJe, DevtoolReadPrintsStatesOrReason) {
  LibmodbusServer server;
  server.SetCoils(0x5000, "101000000001");
  ScriptedPlc exception(Bytes("00 00 00 00 00 03 00 81 04"));
  ScriptedPlc wrongUnit(Bytes("00 00 00 00 00 05 09 01 02 05 08"));
  ScriptedPlc closing(std::vector<uint8_t>{});
  RefusingPort refusing;
  auto at = [](uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
  struct Case {
    std::string args;
    int status;
    std::string out;
  } cases[] = {
      {"plc read " + at(server.port()) + " X 12", 0, "101000000001\n"},
      {"plc read " + at(exception.port()) + " X 12", 1, "read failed: exception 04\n"},
      {"plc read " + at(wrongUnit.port()) + " X 12", 1, "read failed: mismatch: unit 09\n"},
      {"plc read " + at(closing.port()) + " X 12", 1,
       "read failed: closed: Connection closed by peer\n"},
      {"plc read " + at(refusing.port()) + " X 12", 1, "脱机Connection refused\n"},
      {"plc read " + at(server.port()) + " X 0", 2, "COUNT wants 1-2000\n"},
  };
  for (const auto& c : cases) {
    // Standard error folded in: the reasons are what the test reads.
    const test::ProgramRun r = test::RunDevtool(test::Words(c.args), true);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

}  // namespace
}  // namespace velmar
