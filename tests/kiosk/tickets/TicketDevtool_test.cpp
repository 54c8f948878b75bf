// The devtool's ticket commands as a user runs them.
#include <gtest/gtest.h>

#include "kiosk/tickets/LibreOfficeOutput.h"
#include "tests/kiosk/tickets/TicketDoubles.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs the built velmar-devtool as a child process and judges it by exit status, printed text and
// the files it leaves. Each test sets VELMAR_APP_DIR before its first call, because the child
// reads its program folder from the inherited environment, and has make-templates fill a template
// folder that later ticket calls need. Workbooks are checked by a second call, xlsx-cells, which
// lists what the first one wrote. The office tests compare the status line before and after
// tickets to see that one LibreOffice instance served them.
ProgramResult Devtool(std::vector<std::string> args) {
  args.insert(args.begin(), (test::BinDir() / "velmar-devtool").string());
  return RunProgram(args, std::chrono::seconds(60));
}

// The exit status separates three outcomes: 0 for a finished command, 1 for a ticket that was
// refused or a workbook that is not there, 2 for arguments the command cannot use.
TEST(TicketDevtool, PrintsIntoAWorkbookAndListsItsCells) {
  TempDir tmp;
  setenv("VELMAR_APP_DIR", tmp.path().c_str(), 1);
  ASSERT_EQ(Devtool({"make-templates", (tmp / "Excel").string()}).status, 0);
  std::string out = (tmp / "t.xlsx").string();
  // No --excel-dir is given, so the templates have to be found in the Excel folder under
  // VELMAR_APP_DIR. The weight is a JSON number here and must reach cell (6, 2) as the text 30.5.
  ProgramResult r =
      Devtool({"ticket", "PrintCarGrossTicket", "--record",
               R"({"carNo":"苏A1","arriveNo":"A9","arriveWeighAmount":30.5,"loadometerNo1":"1"})",
               "--record2", R"({"deliverNo":"D1"})", "--settings", R"({"printSubTitle":"0"})",
               "--out", out});
  ASSERT_EQ(r.status, 0) << r.output;
  r = Devtool({"xlsx-cells", out});
  ASSERT_EQ(r.status, 0) << r.output;
  // Each expected line ends in its newline, so "hidden 2" cannot be satisfied by "hidden 20", nor
  // "30.5" by a longer number.
  for (std::string line :
       {"1,1\t车毛重单\n", "3,2\tA9\n", "6,2\t30.5\n", "9,2\tD1\n", "hidden 2\n", "hidden 20\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
  EXPECT_NE(r.output.find("picture "), std::string::npos);

  // A plate of one space counts as empty and the number is absent, so both texts come out joined
  // in one line.
  r = Devtool({"ticket", "PrintArriveTicket", "--record", R"({"carNo":" "})", "--out", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "没有车牌号,没有称重序号,\n");
  EXPECT_EQ(Devtool({"ticket", "PrintNothing", "--record", "{}", "--out", out}).status, 2);
  // The record is valid JSON but an array, not an object, which is a usage error and not a failed
  // ticket.
  EXPECT_EQ(Devtool({"ticket", "PrintArriveTicket", "--record", "[1]", "--out", out}).status, 2);
  EXPECT_EQ(Devtool({"xlsx-cells", (tmp / "none.xlsx").string()}).status, 1);
}

// The partners' tickets through the same command: each reads its records with
// the partner's field names (the grading record's lines from "details") and
// shows the message its printer set on the source record.
struct PartnerCase {
  const char* printer;
  const char* record;
  const char* record2;  // nullptr: --record2 left out
  int status;
  // Held without the line end: the test adds it, so a printed ticket with an empty message must
  // output exactly one newline.
  const char* message;
  // Entries have the form "row,col", a tab and the text, as xlsx-cells prints them. An empty list
  // means that no workbook is read back.
  std::vector<std::string> cells;
};

TEST(TicketDevtool, PrintsThePartnersTickets) {
  TempDir tmp;
  setenv("VELMAR_APP_DIR", tmp.path().c_str(), 1);
  ASSERT_EQ(Devtool({"make-templates", (tmp / "Excel").string()}).status, 0);
  // This partner's record carries its message in "msg", the own weighing record below in
  // "message". Both start as "old", so an empty output line proves that the printer cleared the
  // earlier text.
  const char* scrap =
      R"({"deliverNo":"SH002","weighNo":"CZ9","carNumber":"皖A12345","arriveWeigh":"38.2","msg":"old"})";
  const char* ownWeighing =
      R"({"carNo":"皖A1","arriveNo":"A1","arriveWeighAmount":"12","loadometerNo1":"1","message":"old"})";
  // The grading lines fill one row each from row 12, so G1 lands in row 12 and G2 in row 13, and a
  // proportion may be a string or a number. The tare ticket cuts its start time to the date
  // 2026-03-04 and joins the two class times to 08:00-20:00. The issue ticket takes its number N7
  // from the second record, not A1 from the first.
  const std::vector<PartnerCase> cases = {
      {"ITPrintScrapGradingTicket",
       scrap,
       R"({"over60":"2.5","remark":"评铁备注","details":[{"grade":"G1","proportion":"0.125","priceAdjust":"-30"},)"
       R"({"grade":"G2","proportion":0.5,"priceAdjust":"0"}]})",
       0,
       "",
       {"3,2\tSH002", "5,5\t皖A12345", "7,2\t38.2", "9,5\t2.5", "12,1\tG1", "12,2\t0.125",
        "12,3\t-30", "13,1\tG2", "13,2\t0.5", "21,2\t评铁备注"}},
      {"ITPrintScrapGradingTicket",
       R"({"carNumber":"皖A12345","msg":"old"})",
       nullptr,
       1,
       "没有称重单号,",
       {}},
      {"ITPrintShiftTareTicket",
       R"({"carNumber":"皖A12345","startTime":"2026-03-04 08:00:00","startDateClass":"08:00",)"
       R"("endDateClass":"20:00","tareWeigh":"12.5","loadometerNo":"2","msg":"old"})",
       nullptr,
       0,
       "",
       {"3,2\t2026-03-04", "4,2\t08:00-20:00", "5,2\t皖A12345", "6,2\t12.5吨", "7,2\t2"}},
      {"KT2PrintOutsideShipGrossTicket",
       ownWeighing,
       R"({"carNumber":"海星号","deliverMark":"3"})",
       0,
       "",
       {"3,2\tA1", "4,2\t皖A1", "6,2\t12吨", "8,2\t海星号", "9,2\t卸船后请重车过磅再次外船过磅"}},
      {"KT2PrintIssueTicket",
       ownWeighing,
       R"({"InWeighNo":"N7","loadName":"甲库","goodsName":"废钢"})",
       0,
       "",
       {"3,2\tN7", "5,2\t皖A1", "6,2\t甲库", "7,2\t废钢"}},
      {"KT2PrintInsideGrossTicket",
       R"({"arriveNo":"A1","message":"old"})",
       nullptr,
       1,
       "没有车牌号,",
       {}},
  };
  const std::string out = (tmp / "t.xlsx").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer + std::string(" ") + c.record);
    // The cases share one output path. Without the removal, a ticket that wrote nothing could pass
    // on the workbook of the case before.
    std::filesystem::remove(out);
    std::vector<std::string> args = {"ticket", c.printer, "--record", c.record, "--out", out};
    if (c.record2) args.insert(args.end(), {"--record2", c.record2});
    ProgramResult r = Devtool(args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output, c.message + std::string("\n"));
    if (c.cells.empty()) continue;
    ProgramResult cells = Devtool({"xlsx-cells", out});
    ASSERT_EQ(cells.status, 0) << cells.output;
    for (const auto& cell : c.cells)
      EXPECT_NE(cells.output.find(cell + "\n"), std::string::npos) << cell << "\n" << cells.output;
  }

  // Bad input is a usage error, whichever family the printer belongs to.
  const std::vector<std::vector<std::string>> usage = {
      {"ticket", "ITPrintNothing", "--record", "{}", "--out", out},
      {"ticket", "ITPrintScrapGradingTicket", "--record", scrap, "--record2", "[1]", "--out", out},
      {"ticket", "KT2PrintIssueTicket", "--record", "not json", "--record2", "{}", "--out", out},
      {"ticket", "ITPrintShiftTareTicket", "--record", "{}"},
  };
  // The message shows the printer (args[1]) and the record (args[3]), so every entry needs at
  // least four arguments. The last entry fails for its missing --out.
  for (const auto& args : usage) EXPECT_EQ(Devtool(args).status, 2) << args[1] << " " << args[3];
}

// `office` runs the warm LibreOffice of the program folder; `ticket --pdf`
// converts through it, starting one when none runs, and leaves it running.
TEST(TicketDevtool, OfficeCommandsAndTheTicketShareTheFoldersInstance) {
  TempDir tmp;
  const char* shared = std::getenv("VELMAR_OFFICE_TEST_APP");
  // An unset or empty variable gives the test a program folder of its own. The templates still go
  // to tmp, since the app folder may be shared, and the ticket is pointed there with --excel-dir.
  fs::path app = shared && *shared ? fs::path(shared) : tmp.path();
  setenv("VELMAR_APP_DIR", app.c_str(), 1);
  ASSERT_EQ(Devtool({"make-templates", (tmp / "Excel").string()}).status, 0);

  // Stopping first gives a known start whether or not another test left an instance running. In a
  // fresh folder nothing runs, so stop has to answer 0 in that case too.
  ASSERT_EQ(Devtool({"office", "stop"}).status, 0);
  ProgramResult r = Devtool({"office", "status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "stopped\n");

  std::string pdf = (tmp / "t.pdf").string();
  r = Devtool({"ticket", "PrintArriveTicket", "--record",
               R"({"carNo":"苏A1","arriveNo":"A9","arriveWeighAmount":30.5})", "--excel-dir",
               (tmp / "Excel").string(), "--out", (tmp / "t.xlsx").string(), "--pdf", pdf});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(PdfHasPages(pdf));
  r = Devtool({"office", "status"});
  ASSERT_EQ(r.status, 0) << "the ticket left its instance running";
  ASSERT_EQ(r.output.rfind("running ", 0), 0u) << r.output;
  // The whole status line is kept. If start had launched a second instance, the process id in the
  // line would differ.
  std::string running = r.output;

  r = Devtool({"office", "start"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, running) << "start keeps the running instance";
  EXPECT_EQ(Devtool({"office", "restart"}).status, 2);
  // A shared instance is left for the other tests; one started in the temporary folder must end
  // before that folder is removed.
  if (app == tmp.path()) Devtool({"office", "stop"});
}

// Each `ticket --pdf` opens a bridge to the folder's instance: when done it
// lets go of the instance, which keeps no document, descriptor or process
// of the call behind.
TEST(TicketDevtool, TicketCallsLeaveNothingBehindButTheInstance) {
  TempDir tmp;
  const char* shared = std::getenv("VELMAR_OFFICE_TEST_APP");
  fs::path app = shared && *shared ? fs::path(shared) : tmp.path();
  setenv("VELMAR_APP_DIR", app.c_str(), 1);
  ASSERT_EQ(Devtool({"make-templates", (tmp / "Excel").string()}).status, 0);
  const auto ticket = [&] {
    ProgramResult r =
        Devtool({"ticket", "PrintArriveTicket", "--record", R"({"carNo":"苏A1","arriveNo":"A9"})",
                 "--excel-dir", (tmp / "Excel").string(), "--out", (tmp / "t.xlsx").string(),
                 "--pdf", (tmp / "t.pdf").string()});
    EXPECT_EQ(r.status, 0) << r.output;
  };
  // Sums the entries of /proc/PID/fd over the processes. One that has exited meanwhile sets ec,
  // which ends its loop and lets the count go on.
  const auto descriptors = [](const std::vector<pid_t>& office) {
    size_t n = 0;
    for (pid_t pid : office) {
      std::error_code ec;
      for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
           !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    }
    return n;
  };
  // The first ticket runs before the baseline is taken, so that starting the instance and its
  // first conversion are not counted as growth.
  ticket();
  ProgramResult status = Devtool({"office", "status"});
  ASSERT_EQ(status.output.rfind("running ", 0), 0u) << status.output;
  // The prefix "running " is 8 characters long; stol reads the launcher's process id after it and
  // stops at the first non-digit.
  const pid_t launcher = static_cast<pid_t>(std::stol(status.output.substr(8)));
  const size_t before = descriptors(test::OfficeProcesses(launcher));
  // Eight calls make a leak stand out: one descriptor lost per call would add 8, well over the 2
  // allowed below.
  constexpr int kCalls = 8;
  for (int i = 0; i < kCalls; ++i) ticket();
  ASSERT_EQ(Devtool({"office", "status"}).output, status.output) << "the same instance served";
  const std::vector<pid_t> office = test::OfficeProcesses(launcher);
  // A release the instance has not yet taken in may keep the last call's
  // workbook open a moment longer: one call's worth, never one a call.
  EXPECT_LE(descriptors(office), before + 2)
      << "descriptors of the office after " << kCalls << " calls";
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string cmdline = test::ReadFile(proc.path() / "cmdline");
    // Both texts must occur in the same command line, so a bridge that serves another program
    // folder does not fail this test.
    EXPECT_EQ(cmdline.find((app / "Office").string()) != std::string::npos &&
                  cmdline.find("bridge.py") != std::string::npos,
              false)
        << "a bridge left running: " << proc.path();
  }
  if (app == tmp.path()) Devtool({"office", "stop"});
}

}  // namespace
}  // namespace velmar
