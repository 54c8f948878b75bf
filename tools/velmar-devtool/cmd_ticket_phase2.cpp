// `ticket KT2...`: the phase-two tickets. Like the own tickets they are
// printed from the own weighing, --record, whose message is shown; --record2
// is the phase-two record beside it: the delivery detail for the ship
// tickets, the inside weighing for the issue ticket and, optionally, for the
// inside gross ticket.
#include "kiosk/partners/UnitHarlo2_Tickets.h"
#include "kiosk/partners/UnitHarlo2_WhDeliverDetail.h"
#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"
#include "tools/velmar-devtool/TicketPrinters.h"

namespace velmar::devtool_phase2_ticket {
namespace {

using devtool::TicketCall;
using devtool::TicketPrinted;

using ShipPrint = bool (Harlo2TicketPrinters::*)(std::string_view, std::string_view, TSCBaseWeight*,
                                                 const TKT2WhDeliveryDetails*);
using InsidePrint = bool (Harlo2TicketPrinters::*)(std::string_view, std::string_view,
                                                   TSCBaseWeight*, const TKT2WhInsideWeigh*);

// --record2 read with table; left out, an empty record unless optional.
template <class R>
bool ReadSecond(const TicketCall& c, const FieldTable<R>& table, bool optional,
                std::optional<R>& out) {
  if (!c.record2) {
    if (!optional) out.emplace();
    return true;
  }
  out.emplace();
  return devtool::ReadPartnerRecord(*c.record2, "--record2", table, *out);
}

template <class R, class Print>
devtool::TicketHandler Phase2Ticket(Print print, const FieldTable<R>& (*table)(),
                                    bool secondOptional) {
  return [print, table, secondOptional](const TicketCall& c) -> std::optional<TicketPrinted> {
    TSCBaseWeight weight;
    std::optional<R> second;
    if (!devtool::ReadOwnRecord(c.record, "--record", weight) ||
        !ReadSecond(c, table(), secondOptional, second))
      return std::nullopt;
    Harlo2TicketPrinters p(c.env, c.excelDir, c.excelDir);
    const bool ok = (p.*print)(c.mode, "", &weight, second ? &*second : nullptr);
    return TicketPrinted{ok, weight.message};
  };
}

const bool ticketPhase2Registered = [] {
  using devtool::RegisterTicketPrinter;
  const std::pair<const char*, ShipPrint> ship[] = {
      {"KT2PrintOutsideShipGrossTicket", &Harlo2TicketPrinters::KT2PrintOutsideShipGrossTicket},
      {"KT2PrintOutsideShipTicket", &Harlo2TicketPrinters::KT2PrintOutsideShipTicket},
      {"KT2PrintInsideShipGrossTicket", &Harlo2TicketPrinters::KT2PrintInsideShipGrossTicket},
      {"KT2PrintInsideShipTicket", &Harlo2TicketPrinters::KT2PrintInsideShipTicket},
  };
  for (const auto& [name, print] : ship)
    RegisterTicketPrinter(
        name, Phase2Ticket<TKT2WhDeliveryDetails>(print, &KT2WhDeliveryDetailsFields, false));
  // The inside gross ticket does not print the inside weighing.
  RegisterTicketPrinter(
      "KT2PrintInsideGrossTicket",
      Phase2Ticket<TKT2WhInsideWeigh, InsidePrint>(&Harlo2TicketPrinters::KT2PrintInsideGrossTicket,
                                                   &KT2WhInsideWeighFields, true));
  RegisterTicketPrinter("KT2PrintIssueTicket", Phase2Ticket<TKT2WhInsideWeigh, InsidePrint>(
                                                   &Harlo2TicketPrinters::KT2PrintIssueTicket,
                                                   &KT2WhInsideWeighFields, false));
  return true;
}();

}  // namespace
}  // namespace velmar::devtool_phase2_ticket
