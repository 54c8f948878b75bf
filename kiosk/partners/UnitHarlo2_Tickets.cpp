/*
 * Prints the phase-two weighing tickets: gross and full weighing tickets for ships, the inside
 * gross ticket and the issue ticket. Each method fills a TicketMember with template name, caption,
 * folder and number rule, and gives it a cells function that lists cell writes and hidden rows;
 * Run passes it to RunWeighingTicket with the shared environment. The cells functions capture
 * their values by copy, so they do not reach back into the detail records. Order within a CellList
 * matters, because a later write to a cell replaces an earlier one.
 */
#include "kiosk/partners/UnitHarlo2_Tickets.h"

#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

// A member whose window caption is not its template's name.
TicketMember Member(std::string name, std::string caption, fs::path folder,
                    std::string missingNumber, std::optional<HeadingRule> heading = std::nullopt) {
  // WeighingMember takes no caption, so the caption is set on its result.
  TicketMember m = WeighingMember(std::move(name), std::move(folder), std::move(missingNumber),
                                  std::move(heading));
  m.caption = std::move(caption);
  return m;
}

// The gross tickets' heading: subtitle first, moved on "0", row 2 kept, the
// reprint mark then in (1,1).
HeadingRule GrossHeading() {
  HeadingRule h = HeadingTitleMovesUp();
  h.markRowOnZero = 1;
  return h;
}

// Both ends are included: 15 to 20 hides six rows. Nothing is added when from is above to.
void HideRows(CellList& c, int from, int to) {
  for (int r = from; r <= to; ++r) c.push_back(CellOp::Hide(r));
}

// Rows 8 to 11 of the weighing tickets: both weights, net, remark and
// weighbridge. The weights are written in weighing order, then again
// exchanged when the leaving weight is the greater, so row 8 always ends
// with the gross weight.
void WeightRows(CellList& c, const WeighValues& w, const std::string& remark) {
  c.insert(c.end(), {CellOp::Write(8, 2, w.arrivalW), CellOp::Write(9, 2, w.leavingW),
                     CellOp::Write(8, 5, w.netW), CellOp::Write(9, 5, ""),
                     CellOp::Write(10, 2, remark), CellOp::Write(11, 2, w.loadometerNo2)});
  // Arriving at 15.2 and leaving at 48.6, row 8 first gets 15.2 and row 9 gets 48.6; these two
  // writes then turn them round. Equal weights need no exchange.
  if (w.leaving > w.arrival)
    c.insert(c.end(), {CellOp::Write(8, 2, w.leavingW), CellOp::Write(9, 2, w.arrivalW)});
}

}  // namespace

Harlo2TicketPrinters::Harlo2TicketPrinters(TicketEnvironment env, fs::path excelDir,
                                           fs::path harlo2ExcelDir)
    : env_(std::move(env)),
      excelDir_(std::move(excelDir)),
      harlo2ExcelDir_(std::move(harlo2ExcelDir)) {}

bool Harlo2TicketPrinters::Run(const TicketMember& member, TSCBaseWeight& weight,
                               std::string_view mode, std::string_view printer) {
  return RunWeighingTicket(member, weight, mode, printer, env_);
}

// Shared by the outside and inside gross tickets. Both records are required, though an inside
// ticket takes only the ship from detail.
bool Harlo2TicketPrinters::ShipGross(bool outside, std::string_view mode, std::string_view printer,
                                     TSCBaseWeight* weight, const TKT2WhDeliveryDetails* detail) {
  if (!weight || !detail) return false;
  // The trimmed card id is written back into the caller's record, and this happens before
  // WeighValues is built from it.
  weight->nfcId = TrimText(weight->nfcId);
  WeighValues w(*weight);
  // Both variants take their template from excelDir_, while the full weighing tickets use
  // harlo2ExcelDir_. The inside caption differs from its template name, which is why Member takes
  // the two separately.
  TicketMember m = outside
                       ? Member("外船毛重单", "外船毛重单", excelDir_, kNoSerial, GrossHeading())
                       : Member("内船毛重单", "船毛重单", excelDir_, kNoSerial, GrossHeading());
  // A note of mark "3" is weighed empty first: the ticket becomes a tare ticket.
  if (outside && TrimText(detail->deliverMark) == "3")
    m.beforeHeading = {CellOp::Write(2, 1, "外船皮重单"), CellOp::Write(7, 1, "毛 重(t):"),
                       CellOp::Write(9, 2, "卸船后请重车过磅再次外船过磅")};
  const std::string ship = TrimText(detail->carNumber);
  // The print time arrives as an argument, so the list can only be built when the ticket run calls
  // this function.
  m.cells = [w, ship](const TicketSheet&, const std::string& printTime) {
    CellList c = ArrivalCells(w, printTime);
    // Added after ArrivalCells, so the ship replaces whatever that list may write to (8,2). A
    // blank ship adds no write and leaves the cell alone.
    if (!ship.empty()) c.push_back(CellOp::Write(8, 2, ship));
    HideRows(c, 15, 20);
    return c;
  };
  return Run(m, *weight, mode, printer);
}

// Shared by the outside and inside weighing tickets, which differ in template, in the source of
// the origin and in whether row 6 is shown. Unlike ShipGross, it leaves the weight record's nfcId
// untrimmed.
bool Harlo2TicketPrinters::ShipWeighing(bool outside, std::string_view mode,
                                        std::string_view printer, TSCBaseWeight* weight,
                                        const TKT2WhDeliveryDetails* detail) {
  if (!weight || !detail) return false;
  WeighValues w(*weight);
  TicketMember m = outside ? Member("外船过磅单", "船过磅单", harlo2ExcelDir_, kNoNumber)
                           : Member("内船过磅单", "船过磅单", harlo2ExcelDir_, kNoNumber);
  // The print time is not on these tickets: no need to ask the back office.
  m.printTime = PrintTimeRule::Local;
  const std::string origin = TrimText(outside ? detail->departureName : detail->supplierName);
  m.cells = [w, outside, origin, deliverNo = TrimText(detail->deliverNo),
             ship = TrimText(detail->carNumber), place = TrimText(detail->placeName),
             goods = TrimText(detail->goodsName),
             remark = TrimText(detail->remark)](const TicketSheet&, const std::string&) {
    // 19 characters hold a time written as yyyy-mm-dd hh:mm:ss; whatever follows, such as
    // fractions of a second, is cut off.
    CellList c = {CellOp::Write(3, 2, deliverNo),
                  CellOp::Write(4, 2, FirstChars(w.arriveWeighTime, 19)),
                  CellOp::Write(5, 2, ship + " " + w.carNo),
                  CellOp::Write(6, 2, origin),
                  CellOp::Write(6, 5, place),
                  CellOp::Write(7, 2, goods)};
    // Rows 3 to 7 are written above and WeightRows fills 8 to 11, so the two do not overwrite each
    // other.
    WeightRows(c, w, remark);
    if (outside) c.push_back(CellOp::Hide(6));
    HideRows(c, 20, 25);
    return c;
  };
  return Run(m, *weight, mode, printer);
}

bool Harlo2TicketPrinters::KT2PrintOutsideShipGrossTicket(std::string_view mode,
                                                          std::string_view printer,
                                                          TSCBaseWeight* weight,
                                                          const TKT2WhDeliveryDetails* detail) {
  return ShipGross(true, mode, printer, weight, detail);
}

bool Harlo2TicketPrinters::KT2PrintOutsideShipTicket(std::string_view mode,
                                                     std::string_view printer,
                                                     TSCBaseWeight* weight,
                                                     const TKT2WhDeliveryDetails* detail) {
  return ShipWeighing(true, mode, printer, weight, detail);
}

bool Harlo2TicketPrinters::KT2PrintInsideShipGrossTicket(std::string_view mode,
                                                         std::string_view printer,
                                                         TSCBaseWeight* weight,
                                                         const TKT2WhDeliveryDetails* detail) {
  return ShipGross(false, mode, printer, weight, detail);
}

bool Harlo2TicketPrinters::KT2PrintInsideShipTicket(std::string_view mode, std::string_view printer,
                                                    TSCBaseWeight* weight,
                                                    const TKT2WhDeliveryDetails* detail) {
  return ShipWeighing(false, mode, printer, weight, detail);
}

// Only the weight record is needed: the inside record is not read, so the ticket also prints when
// it is null.
bool Harlo2TicketPrinters::KT2PrintInsideGrossTicket(std::string_view mode,
                                                     std::string_view printer,
                                                     TSCBaseWeight* weight,
                                                     const TKT2WhInsideWeigh*) {
  if (!weight) return false;
  weight->nfcId = TrimText(weight->nfcId);
  WeighValues w(*weight);
  TicketMember m = Member("内转毛重单", "车毛重单", excelDir_, kNoSerial, GrossHeading());
  m.cells = [w](const TicketSheet&, const std::string& printTime) {
    CellList c = ArrivalCells(w, printTime);
    // Row 8 is where the ship gross ticket puts the ship; this ticket has none to show, so the row
    // is hidden.
    c.push_back(CellOp::Hide(8));
    HideRows(c, 15, 20);
    return c;
  };
  return Run(m, *weight, mode, printer);
}

// Unlike the inside gross ticket, this one takes its number, places, goods and remark from the
// inside record, so a null record prints nothing.
bool Harlo2TicketPrinters::KT2PrintIssueTicket(std::string_view mode, std::string_view printer,
                                               TSCBaseWeight* weight,
                                               const TKT2WhInsideWeigh* inside) {
  if (!weight || !inside) return false;
  WeighValues w(*weight);
  TicketMember m =
      Member("发料过磅单", "车过磅单", harlo2ExcelDir_, kNoNumber, HeadingCompanyRow2Hidden());
  // The local time is used here as on the ship weighing tickets, but this ticket does print it, in
  // (12,2).
  m.printTime = PrintTimeRule::Local;
  const std::string inWeighNo = TrimText(inside->InWeighNo);
  // A missing InWeighNo is made visible instead of leaving the cell blank: with arriveNo "A17" the
  // cell reads "【缺失】A17", so the paper still carries a number to trace the truck by.
  m.cells = [w, number = inWeighNo.empty() ? "【缺失】" + w.arriveNo : inWeighNo,
             loadName = TrimText(inside->loadName), loadName2 = TrimText(inside->loadName2),
             goods = TrimText(inside->goodsName),
             remark = TrimText(inside->remark)](const TicketSheet&, const std::string& printTime) {
    CellList c = {CellOp::Write(12, 2, printTime),
                  CellOp::Write(3, 2, number),
                  CellOp::Write(4, 2, FirstChars(w.arriveWeighTime, 19)),
                  CellOp::Write(5, 2, w.carNo),
                  CellOp::Write(6, 2, loadName),
                  CellOp::Write(6, 5, loadName2),
                  CellOp::Write(7, 2, goods)};
    // Uses the same weight rows as ShipWeighing, so a change to WeightRows shows on the ship
    // tickets as well.
    WeightRows(c, w, remark);
    HideRows(c, 20, 25);
    return c;
  };
  return Run(m, *weight, mode, printer);
}

}  // namespace velmar
