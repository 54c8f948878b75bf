// The warm LibreOffice goes away between tickets or in the middle of one:
// it is started again and the ticket converted again, printed once; when no
// instance can run, the ticket is converted cold. Each case has an instance
// of its own (or none), so the cases need no turn on the suite's shared
// instance and run side by side. And what counts as a hang.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiosk/tickets/WarmOffice.h"
#include "tests/kiosk/tickets/WarmTicket.h"

namespace velmar {
namespace {

struct Fault {
  const char* name;
  bool beforeTicket;  // else right after the request was handed over
  int signal;
  // Only the hung instance is waited for: its case alone gets a short time-out
  // (a first conversion after a start is not held to it).
  std::chrono::milliseconds convertTimeout;
};
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class WarmTicketFault : public test::WarmTicket, public ::testing::WithParamInterface<Fault> {};

TEST_P(WarmTicketFault, InstanceKilledOrHungStillPrintsEveryTicketOnce) {
  const Fault& f = GetParam();
  options.warmConvertTimeout = f.convertTimeout;
  bool armed = false;
  options.warmAfterRequest = [&] {
    if (std::exchange(armed, false)) KillInstance(f.signal);
  };
  MakePrinters();
  TSCBaseWeight r = test::Weight();
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  const auto before = Instance();
  ASSERT_TRUE(before);
  if (f.beforeTicket)
    KillInstance(f.signal);
  else
    armed = true;
  r = test::Weight("F-1");
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  EXPECT_FALSE(armed) << "the fault was not set off";
  EXPECT_EQ(Jobs(), 2);
  EXPECT_NE(PrintedText().find(r.arriveNo), std::string::npos);
  const auto after = Instance();
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before) << "a new instance took over";
}

INSTANTIATE_TEST_SUITE_P(
    Instance, WarmTicketFault,
    ::testing::Values(Fault{"KilledBetweenTickets", true, SIGKILL, std::chrono::seconds(30)},
                      Fault{"KilledInAConversion", false, SIGKILL, std::chrono::seconds(30)},
                      Fault{"HungInAConversion", false, SIGSTOP, std::chrono::seconds(1)}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether every process has ended within the wait, told by the kernel
// through a descriptor of each (a process already gone has none).
bool AllEnd(const std::vector<pid_t>& pids, std::chrono::milliseconds wait) {
  for (pid_t pid : pids) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(wait.count()));
    close(fd);
    if (ready != 1) return false;
  }
  return true;
}

// An instance grown past a bound is replaced between tickets: the next one
// starts beside it while it converts on, takes over once it accepts
// conversions, and the old one ends with its office. Every ticket prints,
// the ones handed over while the next was starting too.
struct Bound {
  const char* name;
  int maxConversions;
  std::uint64_t memoryCeiling;
  int ticketsToReach;
};
void PrintTo(const Bound& b, std::ostream* os) { *os << b.name; }

class WarmOfficeReplaced : public test::WarmTicket, public ::testing::WithParamInterface<Bound> {};

TEST_P(WarmOfficeReplaced, NextInstanceTakesOverAndNoTicketIsLost) {
  const Bound& b = GetParam();
  options.warmMaxConversions = b.maxConversions;
  options.warmMemoryCeiling = b.memoryCeiling;
  // Holds the first takeover until the test lets it go; the replacement's
  // thread may outlive the test's body, so the gate is shared with it.
  struct Gate {
    std::promise<void> accepts, go;
    std::shared_future<void> mayGo = go.get_future().share();
    std::atomic<bool> held{false}, released{false};
    void Release() {
      if (!released.exchange(true)) go.set_value();
    }
  };
  auto gate = std::make_shared<Gate>();
  struct ReleaseAtEnd {
    std::shared_ptr<Gate> gate;
    ~ReleaseAtEnd() { gate->Release(); }
  } releaseAtEnd{gate};
  options.warmBeforeTakeover = [gate] {
    if (gate->held.exchange(true)) return;
    gate->accepts.set_value();
    gate->mayGo.wait_for(std::chrono::minutes(5));
  };
  MakePrinters();
  int printed = 0;
  TSCBaseWeight r;
  for (; printed < b.ticketsToReach; ++printed) {
    r = test::Weight("R-" + std::to_string(printed));
    ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  }
  const auto old = Instance();
  ASSERT_TRUE(old);
  const std::vector<pid_t> oldTree = test::OfficeProcesses(*old);
  ASSERT_GE(oldTree.size(), 2u) << "the launcher and the office below it";

  ASSERT_EQ(gate->accepts.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready)
      << "the next instance was started and accepts conversions";
  r = test::Weight("R-WHILE");
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  ++printed;
  EXPECT_EQ(Instance(), old) << "the old instance converts until the next takes over";
  EXPECT_NE(PrintedText().find("R-WHILE"), std::string::npos);

  gate->Release();
  output->Warm()->AwaitReplacement();
  const auto next = Instance();
  ASSERT_TRUE(next);
  EXPECT_NE(*next, *old);
  EXPECT_TRUE(AllEnd(oldTree, std::chrono::seconds(30))) << "the old instance and its office end";
  r = test::Weight("R-AFTER");
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  ++printed;
  EXPECT_EQ(Jobs(), printed);
  EXPECT_NE(PrintedText().find("R-AFTER"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PastABound, WarmOfficeReplaced,
                         ::testing::Values(Bound{"MemoryCeiling", 0, std::uint64_t{1} << 20, 1},
                                           Bound{"ConversionCount", 2, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a warm instance the ticket still prints, converted cold. Each case
// is a test of its own: a cold start under load takes a while.
struct NoInstance {
  const char* name;
  std::function<void(LibreOfficeOptions&, const std::filesystem::path& tmp)> apply;
};
void PrintTo(const NoInstance& c, std::ostream* os) { *os << c.name; }

class ColdFallback : public test::WarmTicket, public ::testing::WithParamInterface<NoInstance> {};

TEST_P(ColdFallback, TicketPrintsConvertedCold) {
  options = test::SharedOfficeOptions();
  options.warm = true;
  GetParam().apply(options, tmp.path());
  MakePrinters();
  TSCBaseWeight r = test::Weight("COLD-1");
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  EXPECT_EQ(Jobs(), 1);
  EXPECT_NE(PrintedText().find("COLD-1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    WhenNoInstanceCanRun, ColdFallback,
    ::testing::Values(NoInstance{"unwritable instance folder",
                                 [](LibreOfficeOptions& o, const std::filesystem::path& tmp) {
                                   o.officeDir = tmp / "Office";
                                   std::filesystem::create_directories(o.officeDir);
                                   test::WriteFile(o.officeDir / "warm",
                                                   "a file where the folder belongs");
                                 }},
                      NoInstance{"no bridge interpreter",
                                 [](LibreOfficeOptions& o, const std::filesystem::path& tmp) {
                                   o.officeDir = tmp / "Office";
                                   o.python = (tmp / "no-python").string();
                                   o.stopWarmWithOutput = true;
                                 }}),
    [](const auto& info) { return info.index == 0 ? "UnwritableFolder" : "NoBridge"; });

// A conversion answered later than the conversion time-out counts as a hang,
// except the first over a new connection: that one also loads Calc, and a
// short setting must not take every start for a hang. Stand-ins for the
// office and its bridge: the office only runs, the bridge answers each
// request a second late.
TEST(WarmOfficeHang, OnlyAConversionInARunningInstanceIsHeldToTheTimeout) {
  test::TempDir tmp;
  const auto script = [&](const char* name, const std::string& body) {
    test::WriteFile(tmp / name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(tmp / name, std::filesystem::perms::owner_all);
    return (tmp / name).string();
  };
  WarmOfficeOptions o;
  o.dir = tmp / "warm";
  o.soffice = script("soffice", "while :; do sleep 1; done\n");
  o.python = script("bridge", "echo ready\nwhile read request; do sleep 1; echo ok; done\n");
  o.startTimeout = std::chrono::seconds(30);
  o.convertTimeout = std::chrono::milliseconds(300);
  WarmOffice office(o);
  const auto book = tmp / "ticket.xlsx", pdf = tmp / "ticket.pdf";
  std::string error;
  ASSERT_TRUE(office.Convert(book, pdf, std::chrono::seconds(60), error)) << error;
  const auto first = office.Running();
  ASSERT_TRUE(first);
  ASSERT_TRUE(office.Convert(book, pdf, std::chrono::seconds(60), error)) << error;
  const auto second = office.Running();
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first) << "the slow answer of a running instance is a hang";
  office.Stop();
  EXPECT_FALSE(office.Running());
}

}  // namespace
}  // namespace velmar
