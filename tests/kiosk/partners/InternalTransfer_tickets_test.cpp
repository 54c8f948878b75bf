// The internal-transfer tickets: what each writes where against a recording
// sheet, and the grading ticket rendered end to end from its template.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kiosk/partners/UnitInternalTransfer_Tickets.h"
#include "tests/kiosk/partners/PartnerTicketFixture.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using test::RecordingSheet;

// A weighing with values that need work before printing: spaces to trim, milliseconds to cut, the
// trailing zero of 12.10, and Impurities of 1500 that prints as 1.5. msg starts as "old" so that a
// successful print can be seen to clear it.
TITWhWeigh Weigh() {
  TITWhWeigh w;
  w.deliverNo = " SH002 ";
  w.weighNo = "CZ9";
  w.arriveWeighTime = "2026-03-04 08:00:00.000";
  w.consignorName = "货主一";
  w.carNumber = " 皖A12345 ";
  w.goodsName = "废不锈钢";
  w.goodsSpec = "304";
  w.arriveWeigh = "38.2";
  w.leaveWeigh = "12.10";
  w.netWeigh = "26.1";
  w.Impurities = "1500";
  w.placeName = "东库";
  w.remark = "雨天";
  w.weighPerson2 = "A01";
  w.msg = "old";
  w.state = 0;
  return w;
}

// Builds the requested number of lines, named G1, G2 and so on. The second has proportion and
// adjustment 0, which the ticket must treat as nothing to write.
TITWhAccess Grading(int lines) {
  TITWhAccess a;
  a.over60 = "2.5";
  a.priceAdjust = "-20";
  a.sumAdjust = "0";
  a.remark = "评铁备注";
  for (int i = 1; i <= lines; ++i) {
    TITWhAccessDetail d;
    d.grade = "G" + std::to_string(i);
    d.proportion = i == 2 ? "0" : "0.125";
    d.priceAdjust = i == 2 ? "0" : "-30";
    a.details.push_back(d);
  }
  return a;
}

class InternalTransferTickets : public test::PartnerTicketTest<InternalTransferTicketPrinters> {
 protected:
  // Tells whether the printer wrote the cell at all. At cannot show this, as it also returns text
  // that was put on the sheet beforehand.
  bool Written(int row, int col) const {
    for (const auto& w : sheet.Writes())
      if (w.row == row && w.col == col) return true;
    return false;
  }
};

TEST_F(InternalTransferTickets, StainlessTicketCells) {
  TITWhWeigh w = Weigh();
  ASSERT_TRUE(printers->ITPrintScrapStainlessTicket("PrintOut", "", &w)) << w.msg;
  EXPECT_EQ(sheet.opened, tmp.path() / "Excel" / "废不锈钢单.xlsx");
  const std::map<std::pair<int, int>, std::string> want = {
      {{3, 2}, "SH002"},    {{4, 2}, "2026-03-04 08:00:00"},
      {{5, 2}, "货主一"},   {{5, 5}, "皖A12345"},
      {{6, 2}, "废不锈钢"}, {{6, 5}, "304"},
      {{7, 2}, "38.2"},     {{8, 2}, "12.1"},
      {{7, 5}, "26.1"},     {{8, 5}, "1.5"},
      {{9, 2}, "东库"},     {{9, 5}, "雨天"},
      {{10, 2}, "A01"}};
  for (const auto& [cell, text] : want)
    EXPECT_EQ(At(cell.first, cell.second), text) << cell.first << "," << cell.second;
  // Each wanted cell was found above, so an equal number of writes means that no other cell was
  // touched.
  EXPECT_EQ(sheet.Writes().size(), want.size());  // no heading, no print time
  ASSERT_EQ(output.deliveries.size(), 1u);
  EXPECT_EQ(output.deliveries[0].caption, "废不锈钢过磅单");
  // This ticket prints no time of its own, so it must not ask the server for one.
  EXPECT_EQ(serverAsked, 0);
  EXPECT_EQ(w.msg, "");

  // A fresh sheet, so that cells from the first print cannot satisfy the checks. The heading is
  // seeded because the reprint mark is added to the text already in the template cell.
  sheet = RecordingSheet();
  sheet.cells[{2, 1}] = "废不锈钢过磅单";
  w.Impurities = "0";
  w.reprintMark = " 补打 ";
  ASSERT_TRUE(printers->ITPrintScrapStainlessTicket("PrintOut", "", &w));
  // Zero impurities leave this cell blank here, while the grading ticket prints "0".
  EXPECT_EQ(At(8, 5), "");
  EXPECT_EQ(At(2, 1), "废不锈钢过磅单（补打）");
}

TEST_F(InternalTransferTickets, GradingTicketPrintsSixteenLinesInTwoBlocksAndLeavesZeroCellsAlone) {
  TITWhWeigh w = Weigh();
  w.Impurities = "0";
  // One line more than fits. Rows 12 to 19 hold eight lines in columns 1 to 3 and eight more in
  // columns 4 to 6, so G9 goes back to row 12 in column 4, G16 ends at row 19, and G17 is dropped.
  TITWhAccess a = Grading(17);
  // Stands for text in the template at the proportion cell of G2. It must survive, because a zero
  // value skips the cell instead of clearing it.
  sheet.cells[{13, 2}] = "模板";
  ASSERT_TRUE(printers->ITPrintScrapGradingTicket("PrintOut", "", &w, &a)) << w.msg;
  EXPECT_EQ(sheet.opened, tmp.path() / "Excel" / "废钢评铁单.xlsx");
  EXPECT_EQ(At(8, 5), "0");
  EXPECT_EQ(At(9, 5), "2.5");
  EXPECT_FALSE(Written(10, 2));
  EXPECT_EQ(At(12, 1), "G1");
  EXPECT_EQ(At(12, 2), "0.125");
  EXPECT_EQ(At(12, 3), "-30");
  EXPECT_EQ(At(13, 1), "G2");  // proportion and adjustment 0: only the grade
  EXPECT_EQ(At(13, 2), "模板");
  EXPECT_FALSE(Written(13, 3));
  EXPECT_EQ(At(19, 1), "G8");
  EXPECT_EQ(At(12, 4), "G9");
  EXPECT_EQ(At(12, 5), "0.125");
  EXPECT_EQ(At(19, 4), "G16");
  EXPECT_EQ(At(19, 6), "-30");
  for (const auto& op : sheet.Writes()) EXPECT_NE(op.text, "G17");
  // This is the adjustment of the whole grading; the -30 in the blocks belongs to the single
  // lines.
  EXPECT_EQ(At(20, 3), "-20");
  EXPECT_EQ(At(20, 6), "");
  EXPECT_EQ(At(21, 2), "评铁备注");
  EXPECT_EQ(At(22, 2), "A01");
  EXPECT_EQ(output.deliveries.at(0).caption, "废钢评铁单");
}

TEST_F(InternalTransferTickets, ShiftTareTicketCells) {
  TITBaseClassWeigh t;
  t.carNumber = " 皖C1 ";
  t.tareWeigh = " 15.62 ";
  t.startTime = "2021-07-07 08:00:00";
  t.startDateClass = "08:00";
  t.endDateClass = "20:00";
  t.loadometerNo = " A01 ";
  ASSERT_TRUE(printers->ITPrintShiftTareTicket("PrintOut", "", &t)) << t.msg;
  EXPECT_EQ(sheet.opened, tmp.path() / "Excel" / "班次皮重.xlsx");
  // printTime is empty, so the time in cell (9, 2) is asked from the server. With printTime set
  // below, that value is printed and the count stays at 1.
  EXPECT_EQ(serverAsked, 1);
  EXPECT_EQ(At(9, 2), "2026-03-04 09:00:00");
  // The date part of startTime is enough here, since the shift hours follow in the next cell,
  // joined with a dash.
  EXPECT_EQ(At(3, 2), "2021-07-07");
  EXPECT_EQ(At(4, 2), "08:00-20:00");
  EXPECT_EQ(At(5, 2), "皖C1");
  EXPECT_EQ(At(6, 2), "15.62吨");
  EXPECT_EQ(At(7, 2), "A01");
  EXPECT_EQ(output.deliveries.at(0).caption, "班次皮重");

  t.printTime = "2026-01-01 00:00:00";
  sheet = RecordingSheet();
  ASSERT_TRUE(printers->ITPrintShiftTareTicket("PrintOut", "", &t));
  EXPECT_EQ(At(9, 2), "2026-01-01 00:00:00");
  EXPECT_EQ(serverAsked, 1);
}

TEST_F(InternalTransferTickets, RefusalsCollectTheirTextsAndNothingPrints) {
  TITWhWeigh w = Weigh();
  w.deliverNo = " ";
  EXPECT_FALSE(printers->ITPrintScrapStainlessTicket("PrintOut", "", &w));
  // Each failed check adds its text with a comma at the end, which is why even a single reason
  // ends in one.
  EXPECT_EQ(w.msg, "没有称重单号,");
  EXPECT_EQ(w.state, -1);
  TITWhAccess a = Grading(1);
  EXPECT_TRUE(printers->ITPrintScrapGradingTicket("PrintOut", "", &w,
                                                  &a));  // the grading ticket needs no note

  TITWhWeigh bare;
  EXPECT_FALSE(printers->ITPrintScrapGradingTicket("PrintOut", "", &bare, &a));
  EXPECT_EQ(bare.msg, "没有车牌号,没有称重单号,");

  TITBaseClassWeigh t;
  // With the template gone and no car number, both reasons must appear in one message, so the
  // checks do not stop at the first failure.
  fs::remove(tmp.path() / "Excel" / "班次皮重.xlsx");
  EXPECT_FALSE(printers->ITPrintShiftTareTicket("PrintOut", "", &t));
  EXPECT_EQ(t.msg, "没有车牌号,没有班次皮重的Excel模板！");
  // The one delivery is the accepted grading ticket; none of the refusals reached the output.
  EXPECT_EQ(output.deliveries.size(), 1u);
  EXPECT_FALSE(printers->ITPrintScrapStainlessTicket("PrintOut", "", nullptr));
}

// One ticket the whole way: template, LibreOffice, a fake lp, the PDF's text.
TEST(InternalTransferTicketRender, GradingTicketPrintsFromItsTemplate) {
  const test::RenderedTicket printed =
      test::RenderTicket([](const TicketEnvironment& env, const fs::path& excel) {
        InternalTransferTicketPrinters printers(env, excel, excel);
        TITWhWeigh w = Weigh();
        TITWhAccess a = Grading(3);
        const bool ok = printers.ITPrintScrapGradingTicket("PrintOut", "票据机", &w, &a);
        // A failed ASSERT leaves just this lambda, not the test, so the checks after RenderTicket
        // would still run.
        ASSERT_TRUE(ok) << w.msg;
      });
  // The newline after the printer name shows that the name ends there and was passed on whole.
  EXPECT_NE(printed.lpArgs.find("票据机\n"), std::string::npos);
  const std::string& text = printed.text;
  // 1.5 comes from the Impurities value 1500, and G3 shows that the last of the three lines
  // reached the page.
  for (const char* want : {"废钢评铁单", "SH002", "皖A12345", "货主一", "38.2", "26.1", "1.5", "G3",
                           "0.125", "评铁备注"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

}  // namespace
}  // namespace velmar
