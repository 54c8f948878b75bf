// The real velmarComm program under attack by clients that play every trick
// a hostile network client has: endless chunk extensions, clients that never
// take their replies, slow headers at the connection cap, pipelined floods,
// and all of them at once. The service runs with short time-outs and a small
// cap; meanwhile the kiosk's own request (a new connection, POST /getcomm,
// "Connection: close") must be answered within the kiosk's 1.5 s, the
// service's memory must stay bounded and its descriptors must come back.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <stop_token>
#include <thread>

#include "tests/velmarComm/CommServiceFixture.h"

using namespace velmar::test;

namespace {

using HostileClock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The service's resident memory in KiB, 0 once it has gone.
size_t ResidentKiB(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmRSS:");
  if (at == std::string::npos) return 0;
  const size_t digits = status.find_first_of("0123456789", at);
  size_t kib = 0;
  std::from_chars(status.data() + digits, status.data() + status.size(), kib);
  return kib;
}

// The service's open sockets beyond its listening one, and its other
// descriptors (logs, epoll, console).
struct Descriptors {
  size_t connections = 0;
  size_t others = 0;
  // Back to idle: no connection left, and no other descriptor beyond the
  // idle ones (a sanitizer may hold one of its own for a moment).
  bool IdleAs(const Descriptors& idle) const {
    return connections == idle.connections && others <= idle.others;
  }
};

Descriptors OpenDescriptors(pid_t pid) {
  Descriptors d;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
    if (target.rfind("socket:", 0) == 0)
      ++d.connections;
    else
      ++d.others;
  }
  if (d.connections > 0) --d.connections;  // the listening socket
  return d;
}

std::ostream& operator<<(std::ostream& os, const Descriptors& d) {
  return os << d.connections << " connections and " << d.others << " other descriptors";
}

int ConnectTo(int port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int error = 0;
  socklen_t size = sizeof error;
  if (::poll(&p, 1, static_cast<int>(limit.count())) != 1 ||
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Asks the weight as the kiosk does, with the kiosk's 1.5 s to connect and
// 1.5 s to read the answer; the answer's body, empty when none came in time.
std::string KioskAsk(int port, const std::string& path = "/getcomm") {
  constexpr std::chrono::milliseconds kKioskWait{1500};
  const int fd = ConnectTo(port, kKioskWait);
  if (fd < 0) return "";
  const std::string request =
      "POST " + path +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n";
  std::string got;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    const auto end = HostileClock::now() + kKioskWait;
    char buf[4096];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - HostileClock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) {
        got.clear();  // not whole in time
        break;
      }
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  const size_t body = got.find("\r\n\r\n");
  if (got.rfind("HTTP/1.1 200 ", 0) != 0 || body == std::string::npos) return "";
  return got.substr(body + 4);
}

// One kind of hostile client, many times over, on a thread of its own: each
// connection sends its opening, then its refill whenever the socket takes
// more, then a dribble byte every tick; it never reads. A connection the
// service closes is opened again where the attack says so.
struct Hostile {
  int connections = 0;
  std::string opening;
  std::string refill;
  std::string dribble;
  bool reopen = false;
};

class Attack {
 public:
  Attack(int port, std::vector<Hostile> kinds) {
    for (auto& kind : kinds)
      threads_.emplace_back([this, port, kind](std::stop_token stop) { Run(stop, port, kind); });
  }
  ~Attack() { Stop(); }
  Attack(const Attack&) = delete;
  Attack& operator=(const Attack&) = delete;
  void Stop() {
    for (auto& t : threads_) t.request_stop();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  // Every kind has opened each of its connections at least once.
  bool Started() const { return started_ == static_cast<int>(threads_.size()); }

 private:
  struct Socket {
    int fd = -1;
    std::string pending;
  };

  void Run(const std::stop_token& stop, int port, const Hostile& kind) {
    std::vector<Socket> sockets(static_cast<size_t>(kind.connections));
    auto open = [&](Socket& s) {
      s.fd = ConnectTo(port, std::chrono::milliseconds(1000));
      s.pending = kind.opening;
    };
    for (auto& s : sockets) open(s);
    ++started_;
    auto nextDribble = HostileClock::now();
    while (!stop.stop_requested()) {
      std::vector<pollfd> polls;
      for (auto& s : sockets) polls.push_back({s.fd, POLLRDHUP, 0});
      ::poll(polls.data(), polls.size(), 10);
      const bool dribbleNow = HostileClock::now() >= nextDribble;
      if (dribbleNow) nextDribble = HostileClock::now() + std::chrono::milliseconds(100);
      for (size_t i = 0; i < sockets.size(); ++i) {
        Socket& s = sockets[i];
        if (s.fd >= 0 && (polls[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
          ::close(s.fd);
          s.fd = -1;
          if (kind.reopen) open(s);
        }
        if (s.fd < 0) continue;
        if (s.pending.empty()) s.pending = kind.refill;
        if (s.pending.empty() && dribbleNow) s.pending = kind.dribble;
        while (!s.pending.empty()) {
          const ssize_t n =
              ::send(s.fd, s.pending.data(), s.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n <= 0) break;
          s.pending.erase(0, static_cast<size_t>(n));
          if (s.pending.empty()) s.pending = kind.refill;
        }
      }
    }
    for (auto& s : sockets)
      if (s.fd >= 0) ::close(s.fd);
  }

  std::atomic<int> started_{0};
  std::vector<std::jthread> threads_;
};

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

constexpr int kCap = 32;

// 1-byte chunks, each with a 48 KiB extension: no body limit is ever reached.
Hostile ChunkExtensions() {
  return {8, "POST /getcomm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
          "1;" + std::string(48 * 1024, 'e') + "\r\nx\r\n", "", true};
}
// About 100 KB of pipelined requests, then a byte now and then; never a read.
Hostile WriteBlocked() {
  return {kCap + 8, Repeat("GET /getcomm HTTP/1.1\r\nHost: x\r\n\r\n", 2800), "", "x", false};
}
// Headers that never end, twice as many as the cap, opened again when closed.
Hostile SlowHeaders() {
  return {2 * kCap, "POST /getcomm HTTP/1.1\r\nHost: x\r\nX-Slow: ", "", "a", true};
}
// Requests pipelined as fast as the socket takes them; never a read.
Hostile Flood(int connections) {
  return {connections, "",
          Repeat("POST /getcomm HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 64), "", false};
}

// Complete headers of about 1,950 empty fields that announce a body and
// never send it.
Hostile FieldHeavy() {
  return {1000,
          "POST /getcomm HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n" + Repeat("a:\r\n", 1950) +
              "\r\n",
          "", "", true};
}
// Connections that send nothing, far more than the cap, opened again when
// closed: the kiosk must not wait behind them all.
Hostile IdleNewcomers() { return {1000, "", "", "", true}; }

struct AttackCase {
  const char* name;
  std::vector<Hostile> kinds;
  std::string limits;  // beyond the short time-outs and cap every case has
  // The service ends the attack's connections by itself while the attack goes on.
  bool settlesUnderAttack;
};

void PrintTo(const AttackCase& k, std::ostream* os) { *os << k.name; }

class HostileClients : public testing::TestWithParam<AttackCase> {};

TEST_P(HostileClients, KioskIsAnsweredMemoryStaysBoundedAndDescriptorsComeBack) {
  const AttackCase& k = GetParam();
  TempDir dir;
  std::map<std::string, std::string> env = {
      {"VELMAR_COMM_LIMITS", "loops=1,connections=" + std::to_string(kCap) +
                                 ",idle-ms=1000,request-ms=500,write-ms=1000" + k.limits}};
  if (kAddressSanitizer) {
    // Memory freed under attack waits in the sanitizer's quarantine; kept
    // small, so that the resident memory measures the service's own.
    const char* given = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(given ? given : "") + ":quarantine_size_mb=16";
  }
  Service svc(dir, "[COM]\n", "comm", env);
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  const pid_t pid = svc.Proc().Pid();
  const int port = svc.Port();
  ASSERT_NE(KioskAsk(port), "");
  const Descriptors idle{0, OpenDescriptors(pid).others};
  const size_t idleKiB = ResidentKiB(pid);

  Attack attack(port, k.kinds);
  ASSERT_TRUE(Eventually([&] { return attack.Started(); }));
  size_t peakKiB = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    EXPECT_NE(KioskAsk(port), "");
    ASSERT_TRUE(svc.Proc().Running()) << svc.Err();
    peakKiB = std::max(peakKiB, ResidentKiB(pid));
    // Paces the rounds over several of the short time-outs.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  if (k.settlesUnderAttack) {
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors(pid).IdleAs(idle); }))
        << OpenDescriptors(pid) << " open, " << idle << " when idle";
  }
  attack.Stop();
  EXPECT_TRUE(Eventually([&] { return OpenDescriptors(pid).IdleAs(idle); }))
      << OpenDescriptors(pid) << " open, " << idle << " when idle";
  EXPECT_NE(KioskAsk(port), "");
  ASSERT_TRUE(svc.Proc().Running()) << svc.Err();
  // Idle the service holds about 4 MB; an attack may add buffers, never
  // replies or requests by the thousand.
  const size_t boundKiB = (kSanitized ? 64 : 24) * 1024;
  RecordProperty("idle_kib", std::to_string(idleKiB));
  RecordProperty("peak_kib", std::to_string(peakKiB));
  EXPECT_LE(peakKiB - std::min(peakKiB, idleKiB), boundKiB)
      << "idle " << idleKiB << " KiB, peak " << peakKiB << " KiB";
  // And it gives back what the attack took (the sanitizers keep freed
  // memory for their own checks).
  if (!kSanitized) {
    constexpr size_t kAfterKiB = 8 * 1024;
    EXPECT_TRUE(Eventually([&] { return ResidentKiB(pid) <= idleKiB + kAfterKiB; }))
        << "idle " << idleKiB << " KiB, after " << ResidentKiB(pid) << " KiB";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostileClients,
    testing::Values(AttackCase{"ChunkExtensions", {ChunkExtensions()}, "", false},
                    AttackCase{"WriteBlockedAtTheCap", {WriteBlocked()}, "", true},
                    AttackCase{"SlowHeadersAtTheCap", {SlowHeaders()}, "", false},
                    AttackCase{"PipelinedFlood", {Flood(150)}, ",connections=1000", true},
                    AttackCase{"FieldHeavyHeaders", {FieldHeavy()}, ",connections=1000", false},
                    AttackCase{"IdleNewcomersAtTheCap", {IdleNewcomers()}, "", false},
                    AttackCase{"AllAtOnce",
                               {ChunkExtensions(), WriteBlocked(), SlowHeaders(), Flood(60)},
                               ",buffered-kb=1024",
                               false}),
    [](const testing::TestParamInfo<AttackCase>& info) { return std::string(info.param.name); });

// A console nobody reads: the weight must still be fresh and answered.
TEST(HostileConsole, FullConsoleNeitherStallsAnswersNorTheReading) {
  TempDir dir;
  Sim sim(dir, "ttyIND", {"--layout", "0", "--weight", "12.34"});
  ASSERT_TRUE(sim.WaitPlugged());
  Service svc(dir, PortSection("COM", sim.Link(), 0, 128), "comm", {}, true);
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  ASSERT_TRUE(svc.WaitReply("/getcomm", 0, "12.34", true));
  const int port = svc.Port();

  // Each demo request writes a console line; a pipe holds about 2,000 of them.
  const int fd = ConnectTo(port, std::chrono::milliseconds(1500));
  ASSERT_GE(fd, 0);
  const std::string batch =
      Repeat("POST /getdemo HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 100);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(::send(fd, batch.data(), batch.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(batch.size()));
    std::string got;
    const auto end = HostileClock::now() + std::chrono::milliseconds(1500);
    char buf[65536];
    while (Count(got, "HTTP/1.1 200") < 100 && HostileClock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    ASSERT_EQ(Count(got, "HTTP/1.1 200"), 100u);
  }
  ::close(fd);

  // The reader publishes a new weight, and the kiosk sees it.
  ASSERT_TRUE(sim.Do("weight 56.78", "ok weight"));
  EXPECT_TRUE(Eventually([&] { return KioskAsk(port).find("\"56.78\"") != std::string::npos; }));
  ASSERT_TRUE(svc.Proc().Running());

  // Once the console is read again it says how much it lost.
  svc.ReadPipeSome(std::chrono::milliseconds(100));
  ASSERT_TRUE(svc.Ask("/getdemo").is_object());
  EXPECT_TRUE(Eventually([&] {
    return svc.ReadPipeSome(std::chrono::milliseconds(50)).find("控制台阻塞，丢失 ") !=
           std::string::npos;
  }));
}

}  // namespace

// The console's reader goes away (the window it was shown in closed, the end
// of a pipeline quit): the lines are lost, the service and its answers are not.
TEST(HostileConsole, ConsoleWhoseReaderHasGoneCostsLinesNotTheService) {
  for (const bool onStdout : {true, false}) {
    SCOPED_TRACE(onStdout ? "console on a closed pipe" : "console log on a closed pipe");
    TempDir dir;
    Sim sim(dir, "ttyIND", {"--layout", "0", "--weight", "12.34"});
    ASSERT_TRUE(sim.WaitPlugged());
    Service svc(dir, PortSection("COM", sim.Link(), 0, 128), "comm", {}, onStdout, !onStdout);
    ASSERT_TRUE(svc.WaitReady()) << svc.Err();
    ASSERT_TRUE(svc.WaitReply("/getcomm", 0, "12.34", true));
    const int port = svc.Port();
    if (onStdout)
      svc.Proc().CloseStdout();
    else
      svc.Proc().CloseStderr();

    // A demo request writes a console line, a new weight a console-log line.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(svc.Ask("/getdemo").is_object()) << i;
    ASSERT_TRUE(sim.Do("weight 56.78", "ok weight"));
    EXPECT_TRUE(Eventually([&] { return KioskAsk(port).find("\"56.78\"") != std::string::npos; }));
    EXPECT_TRUE(svc.Proc().Running());
  }
}

// A device that is not there, asked for by a flood of requests: every answer
// says the port failed, the flood does not make the service retry it more
// than once a second, and the repeated failure is counted, not written.
TEST(HostileFlood, FailedPortIsNeverAnsweredAsAReadingAndRetriedAtMostOnceASecond) {
  TempDir dir;
  Sim sim(dir, "ttyCURTAIN", {"--layout", "3", "--weight", "6", "--unplugged"});
  const auto began = HostileClock::now();
  Service svc(dir, PortSection("COM3", sim.Link(), 3, 6));
  ASSERT_TRUE(svc.WaitReady()) << svc.Err();
  const int port = svc.Port();

  std::atomic<int> readings{0}, failures{0};
  std::jthread flood([&](std::stop_token stop) {
    RawClient c(port);
    const std::string batch =
        Repeat("POST /getcomm3 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 20);
    while (!stop.stop_requested() && c.Send(batch))
      for (int i = 0; i < 20; ++i) {
        const auto r = c.Read();
        if (r.status == 0) return;
        (r.body.find("\"code\":2") != std::string::npos ? failures : readings)++;
      }
  });
  // The kiosk polls while the flood goes on, over a few of the retries.
  int asked = 0;
  while (asked < 30 || HostileClock::now() - began < std::chrono::seconds(3)) {
    SCOPED_TRACE(asked);
    const std::string reply = KioskAsk(port, "/getcomm3");
    EXPECT_NE(reply.find("\"code\":2"), std::string::npos) << reply;
    ++asked;
  }
  flood.request_stop();
  flood.join();
  EXPECT_EQ(readings.load(), 0);
  EXPECT_GT(failures.load(), 0);
  EXPECT_EQ(Count(GoErrorLog(dir), "串口3 打开失败！"), 1u);
  EXPECT_EQ(Count(svc.Out(), "串口3 打开失败！"), 1u);
  // Ports 1 and 2 not configured, and the first failure's reason.
  EXPECT_EQ(Count(svc.Err(), "\n"), 3u) << svc.Err();

  ASSERT_TRUE(sim.Do("plug", "plugged"));
  EXPECT_TRUE(Eventually(
      [&] { return KioskAsk(port, "/getcomm3").find("\"value\":\"6\"") != std::string::npos; }));
  // Once the port reads again, how often the failure came again: the
  // start's attempt and one retry a second at most since.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(HostileClock::now() - began).count();
  const std::string mark = "串口3 打开失败！ 又重复 ";
  const std::string log = GoErrorLog(dir);
  const size_t at = log.find(mark);
  ASSERT_NE(at, std::string::npos) << log;
  long long repeats = 0;
  std::from_chars(log.data() + at + mark.size(), log.data() + log.size(), repeats);
  EXPECT_GE(repeats, 1);
  EXPECT_LE(repeats, seconds);
  EXPECT_TRUE(svc.Proc().Running());
}
