#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kiosk/tickets/Programs.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "tests/kiosk/tickets/TicketDoubles.h"
#include "tests/support/TempDir.h"
#include "tests/support/TicketTemplates.h"

namespace velmar::test {

// A partner client's ticket printers on the shipped templates in a temporary
// folder, writing to a recording sheet and output; the settings are the
// test's map, the back office's print time is counted.
template <class Printers>
class PartnerTicketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(CopyTicketTemplates(tmp.path() / "Excel", error)) << error;
    TicketEnvironment env(SystemTime(), log);
    env.setting = [this](std::string_view code) {
      auto it = settings.find(std::string(code));
      return it == settings.end() ? std::string() : it->second;
    };
    env.serverPrintTime = [this] {
      ++serverAsked;
      return std::string("2026-03-04 09:00:00");
    };
    env.newSheet = [this] { return std::make_unique<SheetProxy>(&sheet); };
    env.output = &output;
    printers = std::make_unique<Printers>(env, tmp.path() / "Excel", tmp.path() / "Excel");
  }

  // Cell (row, col) as the ticket left it.
  std::string At(int row, int col) const { return sheet.Cell(row, col); }

  TempDir tmp;
  LogUnit log{tmp.path() / "Log"};
  std::map<std::string, std::string> settings;
  int serverAsked = 0;
  RecordingSheet sheet;
  RecordingOutput output;
  std::unique_ptr<Printers> printers;
};

// What one ticket printed the whole way gave: the arguments the fake lp got
// and the text of the PDF it printed.
struct RenderedTicket {
  std::string lpArgs;
  std::string text;
};

// Prints one ticket through the shipped templates, LibreOffice and a fake
// lp: print gets the environment to build its printers on and the template
// folder, and says whether the ticket printed (with a failure message).
inline RenderedTicket RenderTicket(
    const std::function<void(const TicketEnvironment&, const std::filesystem::path&)>& print) {
  TempDir tmp;
  std::string error;
  RenderedTicket out;
  EXPECT_TRUE(CopyTicketTemplates(tmp.path() / "Excel", error)) << error;
  FakeSpooler spooler(tmp.path() / "bin");
  LibreOfficeOutput output(SharedOfficeOptions());
  LogUnit log(tmp.path() / "Log");
  TicketEnvironment env(SystemTime(), log);
  env.setting = [](std::string_view) { return std::string(); };
  env.newSheet = [] { return std::make_unique<XlsxSheet>(); };
  env.output = &output;
  print(env, tmp.path() / "Excel");
  out.lpArgs = ReadFile(tmp.path() / "bin" / "lp.args");
  out.text =
      RunProgram({"pdftotext", "-layout", (tmp.path() / "bin" / "printed.pdf").string(), "-"},
                 std::chrono::seconds(60))
          .output;
  return out;
}

}  // namespace velmar::test
