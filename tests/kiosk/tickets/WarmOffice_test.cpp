// Tickets through the warm LibreOffice: one instance for ticket after ticket,
// and every ticket still prints once when the instance dies, hangs, cannot
// start or two tickets come at once. The suite's LibreOffice tests share the
// instance; these take it down on purpose and the next one starts it again.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "common/velmarQRCode.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"
#include "tests/kiosk/tickets/TicketDoubles.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TSCBaseWeight Weight(const std::string& number = "A20240101-7") {
  TSCBaseWeight r;
  r.carNo = "苏A12345";
  r.arriveNo = number;
  r.arriveWeighTime = "2024-01-01 08:00:00";
  r.arriveWeighAmount = "30.5";
  r.loadometerNo1 = "1号磅";
  r.printTime = "2024-01-01 08:30:00";
  return r;
}

class WarmTicket : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteTicketTemplates(tmp / "Excel", error)) << error;
    spooler = std::make_unique<test::FakeSpooler>(tmp / "bin");
    options = test::SharedOfficeOptions();
    if (!options.warm) {
      // Run on its own: an instance of this test's own, ended with it.
      options.warm = true;
      options.officeDir = tmp / "Office";
      options.stopWarmWithOutput = true;
    }
  }
  void TearDown() override {
    printers.reset();
    output.reset();
  }

  void MakePrinters() {
    printers.reset();
    output = std::make_unique<LibreOfficeOutput>(options);
    log = std::make_unique<LogUnit>(tmp / "Log");
    TicketEnvironment env(SystemTime(), *log);
    env.setting = [](std::string_view code) {
      return code == "printSubTitle" ? std::string("1") : std::string();
    };
    env.saveQr = [](const fs::path& f, std::string_view text, int w, int h) {
      return SaveQRCodeBitmap(f, text, w, h);
    };
    env.newSheet = [] { return std::make_unique<XlsxSheet>(); };
    env.output = output.get();
    printers = std::make_unique<TicketPrinters>(env, tmp / "Excel");
  }

  // Print jobs handed to lp so far, by their ticket numbers' order.
  int Jobs() {
    int n = 0;
    std::string args = test::ReadFile(tmp / "bin" / "lp.args");
    for (size_t at = args.find("-n\n1\n"); at != std::string::npos;
         at = args.find("-n\n1\n", at + 1))
      ++n;
    return n;
  }
  std::string PrintedText() {
    return RunProgram({"pdftotext", "-layout", (tmp / "bin" / "printed.pdf").string(), "-"},
                      std::chrono::seconds(60))
        .output;
  }
  std::optional<pid_t> Instance() { return output->Warm()->Running(); }
  void KillInstance(int signal) {
    if (auto pid = Instance()) kill(-*pid, signal);
  }
  std::string Errors() {
    std::string all;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(tmp / "Log", ec)) all += test::ReadFile(e.path());
    return all;
  }

  TempDir tmp;
  std::unique_ptr<test::FakeSpooler> spooler;
  LibreOfficeOptions options;
  std::unique_ptr<LibreOfficeOutput> output;
  std::unique_ptr<LogUnit> log;
  std::unique_ptr<TicketPrinters> printers;
};

TEST_F(WarmTicket, TicketAfterTicketInOneRunningInstance) {
  MakePrinters();
  TSCBaseWeight r = Weight("T0");
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  auto first = Instance();
  ASSERT_TRUE(first) << "the first ticket leaves the instance running";
  for (int i = 1; i < 20; ++i) {
    r = Weight("T" + std::to_string(i));
    ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << i << Errors();
  }
  EXPECT_EQ(Jobs(), 20);
  EXPECT_EQ(Instance(), first) << "no ticket started another instance";
  EXPECT_NE(PrintedText().find("T19"), std::string::npos);
}

// The instance goes away between tickets or in the middle of one: it is
// started again and the ticket converted again, printed once.
TEST_F(WarmTicket, InstanceKilledOrHungStillPrintsEveryTicketOnce) {
  struct Fault {
    const char* name;
    bool beforeTicket;  // else right after the request was handed over
    int signal;
  };
  const Fault faults[] = {{"killed between tickets", true, SIGKILL},
                          {"killed in a conversion", false, SIGKILL},
                          {"hung in a conversion", false, SIGSTOP}};
  bool armed = false;
  int signal = 0;
  // Long enough for a conversion on a busy machine, short enough that the
  // hung instance does not hold the suite.
  options.warmConvertTimeout = std::chrono::seconds(5);
  options.warmAfterRequest = [&] {
    if (!armed) return;
    armed = false;
    KillInstance(signal);
  };
  MakePrinters();
  int jobs = 0;
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    TSCBaseWeight r = Weight();
    ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
    auto before = Instance();
    ASSERT_TRUE(before);
    signal = f.signal;
    if (f.beforeTicket)
      KillInstance(f.signal);
    else
      armed = true;
    r = Weight(std::string("F-") + std::to_string(jobs));
    ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
    jobs += 2;
    EXPECT_EQ(Jobs(), jobs);
    EXPECT_NE(PrintedText().find(r.arriveNo), std::string::npos);
    auto after = Instance();
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *before) << "a new instance took over";
  }
}

TEST_F(WarmTicket, TwoTicketsAtOnceBothPrint) {
  MakePrinters();
  TSCBaseWeight a = Weight("TWO-A"), b = Weight("TWO-B");
  bool okA = false, okB = false;
  std::thread other([&] { okA = printers->PrintArriveTicket("PrintOut", "", &a); });
  okB = printers->PrintArriveTicket("PrintOut", "", &b);
  other.join();
  EXPECT_TRUE(okA) << Errors();
  EXPECT_TRUE(okB) << Errors();
  EXPECT_EQ(Jobs(), 2);
}

// Without a warm instance the ticket still prints, converted cold. Each case
// is a test of its own: a cold start under load takes a while.
struct NoInstance {
  const char* name;
  std::function<void(LibreOfficeOptions&, const fs::path& tmp)> apply;
};
void PrintTo(const NoInstance& c, std::ostream* os) { *os << c.name; }

class ColdFallback : public WarmTicket, public ::testing::WithParamInterface<NoInstance> {};

TEST_P(ColdFallback, TicketPrintsConvertedCold) {
  options = test::SharedOfficeOptions();
  options.warm = true;
  GetParam().apply(options, tmp.path());
  MakePrinters();
  TSCBaseWeight r = Weight("COLD-1");
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  EXPECT_EQ(Jobs(), 1);
  EXPECT_NE(PrintedText().find("COLD-1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    WhenNoInstanceCanRun, ColdFallback,
    ::testing::Values(NoInstance{"unwritable instance folder",
                                 [](LibreOfficeOptions& o, const fs::path& tmp) {
                                   o.officeDir = tmp / "Office";
                                   fs::create_directories(o.officeDir);
                                   test::WriteFile(o.officeDir / "warm",
                                                   "a file where the folder belongs");
                                 }},
                      NoInstance{"no bridge interpreter",
                                 [](LibreOfficeOptions& o, const fs::path& tmp) {
                                   o.officeDir = tmp / "Office";
                                   o.python = (tmp / "no-python").string();
                                   o.stopWarmWithOutput = true;
                                 }}),
    [](const auto& info) { return info.index == 0 ? "UnwritableFolder" : "NoBridge"; });

// A workbook LibreOffice cannot read fails the ticket without touching the
// spooler, and the next ticket prints.
TEST_F(WarmTicket, AWorkbookItCannotOpenFailsAlone) {
  MakePrinters();
  test::WriteFile(tmp / "broken.xlsx", std::string("PK\x03\x04", 4) + "truncated");
  std::string error;
  EXPECT_FALSE(output->Deliver(TicketMode::Print, tmp / "broken.xlsx", "", "broken", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Jobs(), 0);
  TSCBaseWeight r = Weight();
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r)) << Errors();
  EXPECT_EQ(Jobs(), 1);
}

}  // namespace
}  // namespace velmar
