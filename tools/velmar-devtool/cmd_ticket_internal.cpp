// `ticket IT...`: the internal-transfer tickets. --record is the record the
// ticket is printed from (its msg is shown); the grading ticket takes the
// grading record with its "details" as --record2 and prints without grading
// when it is left out.
#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_Tickets.h"
#include "kiosk/partners/UnitInternalTransfer_WhAccess.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"
#include "tools/velmar-devtool/InternalRecords.h"
#include "tools/velmar-devtool/TicketPrinters.h"

namespace velmar::devtool_internal_ticket {
namespace {

using devtool::TicketCall;
using devtool::TicketPrinted;

InternalTransferTicketPrinters Printers(const TicketCall& c) {
  // The client's template folder and the own one are the same folder.
  return InternalTransferTicketPrinters(c.env, c.excelDir, c.excelDir);
}

std::optional<TicketPrinted> ScrapStainless(const TicketCall& c) {
  TITWhWeigh weigh;
  if (!devtool::ReadPartnerRecord(c.record, "--record", ITWhWeighFields(), weigh))
    return std::nullopt;
  const bool ok = Printers(c).ITPrintScrapStainlessTicket(c.mode, "", &weigh);
  return TicketPrinted{ok, weigh.msg};
}

std::optional<TicketPrinted> ScrapGrading(const TicketCall& c) {
  TITWhWeigh weigh;
  if (!devtool::ReadPartnerRecord(c.record, "--record", ITWhWeighFields(), weigh))
    return std::nullopt;
  std::optional<TITWhAccess> access;
  if (c.record2) {
    auto j = devtool::TicketJson(*c.record2, "--record2");
    if (!j) return std::nullopt;
    access.emplace();
    FieldsFromNames(*access, *j, ITWhAccessFields());
    devtool::AccessDetailsFromJson(*access, *j);
  }
  const bool ok =
      Printers(c).ITPrintScrapGradingTicket(c.mode, "", &weigh, access ? &*access : nullptr);
  return TicketPrinted{ok, weigh.msg};
}

std::optional<TicketPrinted> ShiftTare(const TicketCall& c) {
  TITBaseClassWeigh tare;
  if (!devtool::ReadPartnerRecord(c.record, "--record", ITBaseClassWeighFields(), tare))
    return std::nullopt;
  const bool ok = Printers(c).ITPrintShiftTareTicket(c.mode, "", &tare);
  return TicketPrinted{ok, tare.msg};
}

const bool ticketInternalRegistered =
    devtool::RegisterTicketPrinter("ITPrintScrapStainlessTicket", ScrapStainless) &&
    devtool::RegisterTicketPrinter("ITPrintScrapGradingTicket", ScrapGrading) &&
    devtool::RegisterTicketPrinter("ITPrintShiftTareTicket", ShiftTare);

}  // namespace
}  // namespace velmar::devtool_internal_ticket
