// The phase-two tickets: what each writes where against a recording sheet,
// and one ticket rendered end to end from its template.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "kiosk/partners/UnitHarlo2_Tickets.h"
#include "tests/kiosk/partners/PartnerTicketFixture.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using test::RecordingSheet;

// The shared weighing: arrival 12, leaving 30.5, net 18.5. The spaces around the plate and card
// number and the milliseconds in the arrival time exercise trimming and cutting. Message "old" and
// result 0 are markers that show whether a printer touched the record.
TSCBaseWeight Weight() {
  TSCBaseWeight r;
  r.carNo = " 皖A12345 ";
  r.arriveNo = "A1";
  r.arriveWeighTime = "2026-03-04 08:00:00.123";
  r.arriveWeighAmount = "12";
  r.leaveWeighAmount = "30.5";
  r.realQuantity = "18.5";
  r.nfcId = " 0A1B2C3D ";
  r.loadometerNo1 = "1";
  r.loadometerNo2 = "2";
  r.printTime = "2026-03-04 08:30:00";
  r.message = "old";
  r.result = 0;
  return r;
}

TKT2WhDeliveryDetails Detail() {
  TKT2WhDeliveryDetails d;
  d.deliverNo = "D-001";
  d.carNumber = "海星号";
  d.departureName = "港口";
  d.supplierName = "供应商甲";
  d.placeName = "一号泊位";
  d.goodsName = "废钢";
  d.remark = "备注";
  return d;
}

TKT2WhInsideWeigh Inside() {
  TKT2WhInsideWeigh w;
  w.InWeighNo = "NZ7";
  w.loadName = "一号库";
  w.loadName2 = "二号库";
  w.goodsName = "钢坯";
  w.remark = "内转";
  return w;
}

class Harlo2Tickets : public test::PartnerTicketTest<Harlo2TicketPrinters> {
 protected:
  // The setting is stored before the base set-up runs, so anything built there already sees
  // subtitle mode "1". Tests may still change it later, since the next print follows the new
  // value.
  void SetUp() override {
    settings = {{"printSubTitle", "1"}};
    PartnerTicketTest::SetUp();
  }

  // A row counts as hidden when its height was set to 0. Callers compare the whole list, so an
  // extra hidden row fails a test just as a missing one does.
  std::vector<int> HiddenRows() {
    std::vector<int> rows;
    for (auto& [r, h] : sheet.rowHeights)
      if (h == 0) rows.push_back(r);
    return rows;
  }
};

TEST_F(Harlo2Tickets, ShipWeighingTicketsPutTheGrossWeightInRow8) {
  // The two tickets share their cell layout but differ in origin: the outside ship shows
  // departureName, the inside ship supplierName. The outside ticket also hides row 6, although its
  // cells are still written.
  struct Case {
    bool outside;
    const char* templ;
    const char* origin;
    std::vector<int> hidden;
  } cases[] = {{true, "外船过磅单", "港口", {6, 20, 21, 22, 23, 24, 25}},
               {false, "内船过磅单", "供应商甲", {20, 21, 22, 23, 24, 25}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templ);
    // Sheet and deliveries start afresh for each case, so the checks on writes and on the single
    // delivery see this ticket alone.
    sheet = RecordingSheet();
    output.deliveries.clear();
    TSCBaseWeight r = Weight();
    TKT2WhDeliveryDetails d = Detail();
    bool ok = c.outside ? printers->KT2PrintOutsideShipTicket("PrintOut", "票据机", &r, &d)
                        : printers->KT2PrintInsideShipTicket("PrintOut", "票据机", &r, &d);
    ASSERT_TRUE(ok) << r.message;
    EXPECT_EQ(sheet.opened, tmp.path() / "Excel" / (std::string(c.templ) + ".xlsx"));
    EXPECT_EQ(At(3, 2), "D-001");
    // The seconds are kept and the ".123" is dropped.
    EXPECT_EQ(At(4, 2), "2026-03-04 08:00:00");
    // Ship name and trimmed plate are joined by one space.
    EXPECT_EQ(At(5, 2), "海星号 皖A12345");
    EXPECT_EQ(At(6, 2), c.origin);
    EXPECT_EQ(At(6, 5), "一号泊位");
    EXPECT_EQ(At(7, 2), "废钢");
    // Leaving (30.5) above arrival (12): written, then exchanged.
    EXPECT_EQ(At(8, 2), "30.5");
    EXPECT_EQ(At(9, 2), "12");
    EXPECT_EQ(At(8, 5), "18.5");
    EXPECT_EQ(At(10, 2), "备注");
    // This is loadometerNo2, not loadometerNo1, which is "1" in the shared record.
    EXPECT_EQ(At(11, 2), "2");
    EXPECT_EQ(HiddenRows(), c.hidden);
    // No heading step and no print time on these tickets.
    for (auto& op : sheet.Writes()) EXPECT_GT(op.row, 2);
    EXPECT_EQ(serverAsked, 0);
    ASSERT_EQ(output.deliveries.size(), 1u);
    EXPECT_EQ(output.deliveries[0].caption, "船过磅单");
    // The caption is shared; the output still learns which template it was.
    EXPECT_EQ(output.deliveries[0].templ, std::string(c.templ) + ".xlsx");
  }
  // Equal weights keep their order; arrival above leaving is not exchanged.
  sheet = RecordingSheet();
  TSCBaseWeight r = Weight();
  r.arriveWeighAmount = "30.5";
  r.leaveWeighAmount = "12";
  TKT2WhDeliveryDetails d = Detail();
  ASSERT_TRUE(printers->KT2PrintOutsideShipTicket("PrintOut", "", &r, &d));
  // The final value alone could not show whether an exchange took place, so the writes to cell
  // (8,2) are counted. An exchange writes the cell a second time; with arrival 30.5 and leaving 12
  // there must be just one write.
  int writesOfRow8 = 0;
  for (auto& op : sheet.Writes()) writesOfRow8 += op.row == 8 && op.col == 2;
  EXPECT_EQ(writesOfRow8, 1);
  EXPECT_EQ(At(8, 2), "30.5");
}

TEST_F(Harlo2Tickets, GrossTicketsShowTheArrivalAndTheShip) {
  TSCBaseWeight r = Weight();
  // An empty print time makes the ticket ask the back office, which the fixture counts in
  // serverAsked.
  r.printTime = "";
  TKT2WhDeliveryDetails d = Detail();
  ASSERT_TRUE(printers->KT2PrintInsideShipGrossTicket("PrintOut", "", &r, &d)) << r.message;
  EXPECT_EQ(r.nfcId, "0A1B2C3D");  // trimmed in place
  EXPECT_EQ(sheet.opened, tmp.path() / "Excel" / "内船毛重单.xlsx");
  EXPECT_EQ(At(13, 2), "2026-03-04 09:00:00");  // the back office's time
  EXPECT_EQ(serverAsked, 1);
  EXPECT_EQ(At(3, 2), "A1");
  EXPECT_EQ(At(4, 2), "皖A12345");
  EXPECT_EQ(At(6, 2), "12吨");
  EXPECT_EQ(At(7, 2), "1");
  EXPECT_EQ(At(8, 2), "海星号");
  // Row 8 stays visible because it carries the ship's name. The inside gross ticket, which is
  // given no ship record, hides it.
  EXPECT_EQ(HiddenRows(), (std::vector<int>{15, 16, 17, 18, 19, 20}));
  EXPECT_EQ(output.deliveries.at(0).caption, "船毛重单");

  // Without a ship, row 8 keeps its template text.
  sheet = RecordingSheet();
  // A name of blanks counts as no ship.
  d.carNumber = " ";
  ASSERT_TRUE(printers->KT2PrintOutsideShipGrossTicket("PrintOut", "", &r, &d));
  for (auto& op : sheet.Writes()) EXPECT_FALSE(op.row == 8 && op.col == 2);
}

TEST_F(Harlo2Tickets, OutsideGrossTicketOfAMark3NoteIsATareTicketAndMovesWithTheSubtitle) {
  TSCBaseWeight r = Weight();
  r.reprintMark = "补打";
  TKT2WhDeliveryDetails d = Detail();
  // Mark "3" changes the title to a tare ticket, relabels row 7 as gross weight and puts a
  // reminder in row 9 to weigh again after unloading.
  d.deliverMark = "3";
  ASSERT_TRUE(printers->KT2PrintOutsideShipGrossTicket("PrintOut", "", &r, &d));
  EXPECT_EQ(At(2, 1), "外船皮重单（补打）");
  EXPECT_EQ(At(7, 1), "毛 重(t):");
  EXPECT_EQ(At(9, 2), "卸船后请重车过磅再次外船过磅");

  settings["printSubTitle"] = "0";
  sheet = RecordingSheet();
  ASSERT_TRUE(printers->KT2PrintOutsideShipGrossTicket("PrintOut", "", &r, &d));
  // With subtitle "0" the title moves up from row 2 to row 1. Row 2 is emptied but stays visible,
  // whereas the issue ticket hides it in the same mode.
  EXPECT_EQ(At(1, 1), "外船皮重单（补打）");
  EXPECT_EQ(At(2, 1), "");
  EXPECT_FALSE(sheet.Hidden(2));
}

TEST_F(Harlo2Tickets, InsideWeighingTickets) {
  TSCBaseWeight r = Weight();
  r.printTime = "";
  ASSERT_TRUE(printers->KT2PrintInsideGrossTicket("PrintOut", "", &r));
  EXPECT_EQ(sheet.opened, tmp.path() / "Excel" / "内转毛重单.xlsx");
  EXPECT_EQ(At(13, 2), "2026-03-04 09:00:00");
  EXPECT_EQ(At(6, 2), "12吨");
  EXPECT_EQ(HiddenRows(), (std::vector<int>{8, 15, 16, 17, 18, 19, 20}));
  EXPECT_EQ(output.deliveries.at(0).caption, "车毛重单");

  // The issue ticket takes a local print time and marks a missing number.
  sheet = RecordingSheet();
  TKT2WhInsideWeigh w = Inside();
  w.InWeighNo = " ";
  ASSERT_TRUE(printers->KT2PrintIssueTicket("PrintOut", "", &r, &w));
  EXPECT_EQ(serverAsked, 1);
  // The time comes from the local clock, so just its length is checked: "2026-03-04 08:30:00" has
  // 19 characters.
  EXPECT_EQ(At(12, 2).size(), 19u);
  // A blank InWeighNo does not stop the print; the cell falls back to arriveNo "A1" behind the
  // missing mark.
  EXPECT_EQ(At(3, 2), "【缺失】A1");
  EXPECT_EQ(At(5, 2), "皖A12345");
  EXPECT_EQ(At(6, 2), "一号库");
  EXPECT_EQ(At(6, 5), "二号库");
  EXPECT_EQ(At(7, 2), "钢坯");
  EXPECT_EQ(At(8, 2), "30.5");
  EXPECT_EQ(At(9, 2), "12");
  EXPECT_EQ(At(10, 2), "内转");
  EXPECT_EQ(HiddenRows(), (std::vector<int>{20, 21, 22, 23, 24, 25}));
  EXPECT_EQ(output.deliveries.at(1).caption, "车过磅单");

  // Subtitle "0": company first, row 2 hidden, the reprint mark in (1,1).
  settings = {{"printSubTitle", "0"}, {"printCompany", "某钢铁公司"}};
  sheet = RecordingSheet();
  r.reprintMark = "补打";
  w.InWeighNo = "NZ7";
  ASSERT_TRUE(printers->KT2PrintIssueTicket("PrintOut", "", &r, &w));
  EXPECT_EQ(At(1, 1), "某钢铁公司（补打）");
  EXPECT_TRUE(sheet.Hidden(2));
  EXPECT_EQ(At(3, 2), "NZ7");
}

TEST_F(Harlo2Tickets, MissingPlateAndNumberAreReportedAndNothingPrints) {
  struct Case {
    // The printers take different second records, so each lambda builds its own and the loop can
    // call all four through one signature.
    std::function<bool(Harlo2TicketPrinters&, TSCBaseWeight&)> print;
    const char* message;
  } cases[] = {
      {[](auto& p, auto& r) {
         auto d = Detail();
         return p.KT2PrintOutsideShipGrossTicket("PrintOut", "", &r, &d);
       },
       "没有车牌号,没有称重序号,"},
      {[](auto& p, auto& r) {
         auto d = Detail();
         return p.KT2PrintInsideShipTicket("PrintOut", "", &r, &d);
       },
       "没有车牌号,没有称重单号,"},
      {[](auto& p, auto& r) { return p.KT2PrintInsideGrossTicket("PrintOut", "", &r); },
       "没有车牌号,没有称重序号,"},
      {[](auto& p, auto& r) {
         auto w = Inside();
         return p.KT2PrintIssueTicket("PrintOut", "", &r, &w);
       },
       "没有车牌号,没有称重单号,"},
  };
  for (auto& c : cases) {
    TSCBaseWeight r = Weight();
    r.carNo = " ";
    // The missing number is arriveNo. Detail() and Inside() still supply their own numbers, and
    // the ticket is refused all the same.
    r.arriveNo = "";
    EXPECT_FALSE(c.print(*printers, r));
    // Both faults are gathered in one message, each ending in a comma, and the text replaces "old"
    // instead of being added to it.
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.result, -1);
  }
  EXPECT_TRUE(output.deliveries.empty());
  // No second record: nothing happens.
  TSCBaseWeight r = Weight();
  // A null record returns false before the weighing is touched, which is why the message below is
  // still "old". That differs from a missing plate, which is reported in the record.
  EXPECT_FALSE(printers->KT2PrintIssueTicket("PrintOut", "", &r, nullptr));
  EXPECT_FALSE(printers->KT2PrintOutsideShipTicket("PrintOut", "", nullptr, nullptr));
  EXPECT_EQ(r.message, "old");
}

// One ticket the whole way: template, LibreOffice, a fake lp, the PDF's text.
TEST(Harlo2TicketRender, IssueTicketPrintsFromItsTemplate) {
  const test::RenderedTicket printed =
      test::RenderTicket([](const TicketEnvironment& env, const fs::path& excel) {
        Harlo2TicketPrinters printers(env, excel, excel);
        TSCBaseWeight r = Weight();
        TKT2WhInsideWeigh w = Inside();
        const bool ok = printers.KT2PrintIssueTicket("PrintOut", "票据机", &r, &w);
        // A failed ASSERT leaves this lambda and not the test itself, so the code after
        // RenderTicket can still run.
        ASSERT_TRUE(ok) << r.message;
      });
  // The newline in the pattern makes the name end its line, so a longer name with the same
  // beginning would not match.
  EXPECT_NE(printed.lpArgs.find("票据机\n"), std::string::npos);
  EXPECT_NE(printed.lpArgs.find("车过磅单\n"), std::string::npos);
  const std::string& text = printed.text;
  for (const char* want : {"发料过磅单", "NZ7", "皖A12345", "一号库", "二号库", "钢坯", "30.5",
                           "18.5", "2026-03-04 08:30:00"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

}  // namespace
}  // namespace velmar
