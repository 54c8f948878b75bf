/*
 * Lays out three tickets as lists of cell writes and hands them to RunTicket. Each print method
 * builds a TicketMember, which says how the ticket looks, and a TicketSource, which says what is
 * being printed and where the outcome goes. The cell callbacks work on copies of the record, while
 * the source points into the caller's own record, so that record must stay alive until RunTicket
 * returns. The two scrap tickets share ScrapCells and SourceOf; the shift-tare ticket sets up both
 * parts itself.
 */
#include "kiosk/partners/UnitInternalTransfer_Tickets.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

// Starts a ticket with local print time; a ticket that needs another rule must set printTime after
// this call, as the shift-tare ticket does.
TicketMember Member(std::string name, std::string caption, fs::path folder,
                    std::string missingNumber, std::optional<HeadingRule> heading) {
  TicketMember m;
  // Neither scrap ticket prints a time, so the back office is not asked for one.
  m.printTime = PrintTimeRule::Local;
  m.ticketName = std::move(name);
  m.caption = std::move(caption);
  m.folder = std::move(folder);
  m.missingNumberText = std::move(missingNumber);
  m.heading = std::move(heading);
  return m;
}

// A weight text as "0.####", or "" when it is 0.
std::string NonZeroWeight(double v) { return v == 0 ? std::string() : FormatDecimals(v, 4); }

// The cells the two scrap tickets share, rows 3 to 9 of column 2 and beside.
CellList ScrapCells(const TITWhWeigh& w, bool impuritiesWhenZero) {
  // Scaled down by 1000 before formatting, so impurities of "250" print as 0.25. At zero the
  // grading ticket prints the number and the stainless ticket leaves the cell blank.
  const double impurities = TicketNumber(TrimText(w.Impurities)) / 1000;
  // The first 19 characters of the arrival time are exactly a date and time down to the seconds,
  // as in "2024-05-01 08:30:00"; anything after that is cut.
  return {CellOp::Write(3, 2, TrimText(w.deliverNo)),
          CellOp::Write(4, 2, FirstChars(TrimText(w.arriveWeighTime), 19)),
          CellOp::Write(5, 2, TrimText(w.consignorName)),
          CellOp::Write(5, 5, TrimText(w.carNumber)),
          CellOp::Write(6, 2, TrimText(w.goodsName)),
          CellOp::Write(6, 5, TrimText(w.goodsSpec)),
          CellOp::Write(7, 2, TicketWeight(TrimText(w.arriveWeigh))),
          CellOp::Write(8, 2, TicketWeight(TrimText(w.leaveWeigh))),
          CellOp::Write(7, 5, TicketWeight(TrimText(w.netWeigh))),
          CellOp::Write(
              8, 5, impuritiesWhenZero ? FormatDecimals(impurities, 4) : NonZeroWeight(impurities)),
          CellOp::Write(9, 2, TrimText(w.placeName))};
}

// Takes the weighing by non-const reference because the source keeps pointers to its msg and
// state; a temporary copy passed here would leave them dangling.
TicketSource SourceOf(TITWhWeigh& w, bool needsDeliverNo) {
  TicketSource s;
  s.plate = TrimText(w.carNumber);
  s.number = TrimText(w.weighNo);
  // The stainless ticket also refuses a weighing without its note's number.
  if (needsDeliverNo && TrimText(w.deliverNo).empty()) s.number.clear();
  s.printTime = TrimText(w.printTime);
  s.reprintMark = TrimText(w.reprintMark);
  s.message = &w.msg;
  s.result = &w.state;
  return s;
}

}  // namespace

InternalTransferTicketPrinters::InternalTransferTicketPrinters(TicketEnvironment env,
                                                               fs::path internalExcelDir,
                                                               fs::path excelDir)
    : env_(std::move(env)),
      internalExcelDir_(std::move(internalExcelDir)),
      excelDir_(std::move(excelDir)) {}

bool InternalTransferTicketPrinters::ITPrintScrapStainlessTicket(std::string_view mode,
                                                                 std::string_view printer,
                                                                 TITWhWeigh* weigh) {
  // A null record returns before anything is touched, as there is no msg or state to report
  // through.
  if (!weigh) return false;
  TicketMember m =
      Member("废不锈钢单", "废不锈钢过磅单", internalExcelDir_, "没有称重单号,", HeadingMarkOnly());
  // Captures the whole weighing by value, so the cells show it as it was before RunTicket received
  // the pointers to msg and state.
  m.cells = [w = *weigh](const TicketSheet&, const std::string&) {
    CellList c = ScrapCells(w, false);
    c.push_back(CellOp::Write(9, 5, TrimText(w.remark)));
    c.push_back(CellOp::Write(10, 2, TrimText(w.weighPerson2)));
    return c;
  };
  TicketSource src = SourceOf(*weigh, true);
  return RunTicket(m, src, mode, printer, env_);
}

bool InternalTransferTicketPrinters::ITPrintScrapGradingTicket(std::string_view mode,
                                                               std::string_view printer,
                                                               TITWhWeigh* weigh,
                                                               const TITWhAccess* access) {
  if (!weigh) return false;
  TicketMember m =
      Member("废钢评铁单", "废钢评铁单", internalExcelDir_, "没有称重单号,", HeadingMarkOnly());
  // Without a grading record an empty one stands in, so the callback needs no null test: the
  // detail loop does not run, and over60 and the remark are written as empty text.
  m.cells = [w = *weigh, a = access ? *access : TITWhAccess{}](const TicketSheet&,
                                                               const std::string&) {
    CellList c = ScrapCells(w, true);
    c.push_back(CellOp::Write(9, 5, TrimText(a.over60)));
    // Lines 1 to 8 fill columns 1 to 3 of rows 12 to 19, lines 9 to 16
    // columns 4 to 6 of the same rows; a cell left out keeps the template's text.
    for (size_t i = 0; i < a.details.size() && i < kGradingLines; ++i) {
      const TITWhAccessDetail& d = a.details[i];
      const int row = 12 + static_cast<int>(i % 8);
      const int col = i < 8 ? 1 : 4;
      c.push_back(CellOp::Write(row, col, TrimText(d.grade)));
      const double proportion = TicketNumber(TrimText(d.proportion));
      // Only a positive proportion is written, while the adjustment below is written for any value
      // but zero, since a price can also be adjusted downwards.
      if (proportion > 0) c.push_back(CellOp::Write(row, col + 1, FormatDecimals(proportion, 4)));
      const double adjust = TicketNumber(TrimText(d.priceAdjust));
      if (adjust != 0) c.push_back(CellOp::Write(row, col + 2, FormatDecimals(adjust, 4)));
    }
    // Unlike the detail cells, both totals are written every time: a zero goes out as empty text
    // and so replaces what the template holds there.
    c.push_back(CellOp::Write(20, 3, NonZeroWeight(TicketNumber(TrimText(a.priceAdjust)))));
    c.push_back(CellOp::Write(20, 6, NonZeroWeight(TicketNumber(TrimText(a.sumAdjust)))));
    c.push_back(CellOp::Write(21, 2, TrimText(a.remark)));
    c.push_back(CellOp::Write(22, 2, TrimText(w.weighPerson2)));
    return c;
  };
  // False here: a weighing without a delivery note number can still have its grading ticket, as
  // only weighNo is passed on as the number.
  TicketSource src = SourceOf(*weigh, false);
  return RunTicket(m, src, mode, printer, env_);
}

bool InternalTransferTicketPrinters::ITPrintShiftTareTicket(std::string_view mode,
                                                            std::string_view printer,
                                                            TITBaseClassWeigh* tare) {
  if (!tare) return false;
  // No text for a missing number is given, because the source below carries no number at all.
  TicketMember m = Member("班次皮重", "班次皮重", excelDir_, "", HeadingTitleMovesUp());
  // Replaces the local rule that Member has set; the resulting time arrives in the callback as
  // printTime and is written to row 9.
  m.printTime = PrintTimeRule::BackOffice;
  m.cells = [t = *tare](const TicketSheet&, const std::string& printTime) {
    // Ten characters keep just the date of startTime, so "2024-05-01 08:00:00" prints as
    // "2024-05-01". The two class texts are joined by a hyphen into one cell.
    return CellList{CellOp::Write(9, 2, printTime),
                    CellOp::Write(3, 2, FirstChars(t.startTime, 10)),
                    CellOp::Write(4, 2, t.startDateClass + "-" + t.endDateClass),
                    CellOp::Write(5, 2, TrimText(t.carNumber)),
                    CellOp::Write(6, 2, TrimText(t.tareWeigh) + "吨"),
                    CellOp::Write(7, 2, TrimText(t.loadometerNo))};
  };
  // Filled by hand since SourceOf takes only delivery weighings; msg and state again point into
  // the caller's record.
  TicketSource src;
  src.plate = TrimText(tare->carNumber);
  src.printTime = TrimText(tare->printTime);
  src.reprintMark = TrimText(tare->reprintMark);
  src.message = &tare->msg;
  src.result = &tare->state;
  return RunTicket(m, src, mode, printer, env_);
}

}  // namespace velmar
