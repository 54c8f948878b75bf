#pragma once
// The fixture of the warm-LibreOffice ticket tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/velmarQRCode.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"
#include "tests/kiosk/tickets/TicketDoubles.h"
#include "tests/support/TempDir.h"

namespace velmar::test {

inline TSCBaseWeight Weight(const std::string& number = "A20240101-7") {
  TSCBaseWeight r;
  r.carNo = "苏A12345";
  r.arriveNo = number;
  r.arriveWeighTime = "2024-01-01 08:00:00";
  r.arriveWeighAmount = "30.5";
  r.loadometerNo1 = "1号磅";
  r.printTime = "2024-01-01 08:30:00";
  return r;
}

// Tickets printed through LibreOffice into a fake spooler, in a temporary
// program folder: the suite's shared warm instance when the test has one,
// else an instance of the test's own, ended with it.
class WarmTicket : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteTicketTemplates(tmp / "Excel", error)) << error;
    spooler = std::make_unique<FakeSpooler>(tmp / "bin");
    options = SharedOfficeOptions();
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
    env.saveQr = [](const std::filesystem::path& f, std::string_view text, int w, int h) {
      return SaveQRCodeBitmap(f, text, w, h);
    };
    env.newSheet = [] { return std::make_unique<XlsxSheet>(); };
    env.output = output.get();
    printers = std::make_unique<TicketPrinters>(env, tmp / "Excel");
  }

  // Print jobs handed to lp so far, by their ticket numbers' order.
  int Jobs() {
    int n = 0;
    std::string args = ReadFile(tmp / "bin" / "lp.args");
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
    for (auto& e : std::filesystem::directory_iterator(tmp / "Log", ec)) all += ReadFile(e.path());
    return all;
  }

  TempDir tmp;
  std::unique_ptr<FakeSpooler> spooler;
  LibreOfficeOptions options;
  std::unique_ptr<LibreOfficeOutput> output;
  std::unique_ptr<LogUnit> log;
  std::unique_ptr<TicketPrinters> printers;
};

}  // namespace velmar::test
