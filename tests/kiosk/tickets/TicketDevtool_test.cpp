// The devtool's ticket commands as a user runs them.
#include <gtest/gtest.h>

#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

using test::TempDir;

ProgramResult Devtool(std::vector<std::string> args) {
  args.insert(args.begin(), (test::BinDir() / "velmar-devtool").string());
  return RunProgram(args, std::chrono::seconds(60));
}

TEST(TicketDevtool, PrintsIntoAWorkbookAndListsItsCells) {
  TempDir tmp;
  setenv("VELMAR_APP_DIR", tmp.path().c_str(), 1);
  ASSERT_EQ(Devtool({"make-templates", (tmp / "Excel").string()}).status, 0);
  std::string out = (tmp / "t.xlsx").string();
  ProgramResult r = Devtool({"ticket", "PrintCarGrossTicket", "--record",
                             R"({"carNo":"苏A1","arriveNo":"A9","arriveWeighAmount":30.5,"loadometerNo1":"1"})",
                             "--record2", R"({"deliverNo":"D1"})", "--settings", R"({"printSubTitle":"0"})", "--out",
                             out});
  ASSERT_EQ(r.status, 0) << r.output;
  r = Devtool({"xlsx-cells", out});
  ASSERT_EQ(r.status, 0) << r.output;
  for (std::string line : {"1,1\t车毛重单\n", "3,2\tA9\n", "6,2\t30.5\n", "9,2\tD1\n", "hidden 2\n", "hidden 20\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
  EXPECT_NE(r.output.find("picture "), std::string::npos);

  r = Devtool({"ticket", "PrintArriveTicket", "--record", R"({"carNo":" "})", "--out", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "没有车牌号,没有称重序号,\n");
  EXPECT_EQ(Devtool({"ticket", "PrintNothing", "--record", "{}", "--out", out}).status, 2);
  EXPECT_EQ(Devtool({"ticket", "PrintArriveTicket", "--record", "[1]", "--out", out}).status, 2);
  EXPECT_EQ(Devtool({"xlsx-cells", (tmp / "none.xlsx").string()}).status, 1);
}

}  // namespace
}  // namespace velmar
