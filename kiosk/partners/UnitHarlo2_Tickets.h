#pragma once
#include <filesystem>
#include <string_view>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/partners/UnitHarlo2_WhDeliverDetail.h"
#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"

namespace velmar {

// The tickets of the phase-two ship and inside weighings, members of the
// ticket sequence. Each takes the print mode ("PrintOut", "Preview",
// "Excelout"/"out"), the printer name (blank: the default printer), the own
// weighing record, whose message and result it sets, and the phase-two
// record; true when the ticket was printed, previewed or shown.
class Harlo2TicketPrinters {
 public:
  // excelDir: the own back office's template folder (the gross tickets);
  // harlo2ExcelDir: the phase-two client's (the weighing tickets).
  Harlo2TicketPrinters(TicketEnvironment env, std::filesystem::path excelDir,
                       std::filesystem::path harlo2ExcelDir);

  TicketEnvironment& Environment() { return env_; }

  bool KT2PrintOutsideShipGrossTicket(std::string_view mode, std::string_view printer,
                                      TSCBaseWeight* weight, const TKT2WhDeliveryDetails* detail);
  bool KT2PrintOutsideShipTicket(std::string_view mode, std::string_view printer,
                                 TSCBaseWeight* weight, const TKT2WhDeliveryDetails* detail);
  bool KT2PrintInsideShipGrossTicket(std::string_view mode, std::string_view printer,
                                     TSCBaseWeight* weight, const TKT2WhDeliveryDetails* detail);
  bool KT2PrintInsideShipTicket(std::string_view mode, std::string_view printer,
                                TSCBaseWeight* weight, const TKT2WhDeliveryDetails* detail);
  // The inside weighing is not shown on the gross ticket.
  bool KT2PrintInsideGrossTicket(std::string_view mode, std::string_view printer,
                                 TSCBaseWeight* weight, const TKT2WhInsideWeigh* inside = nullptr);
  bool KT2PrintIssueTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight,
                           const TKT2WhInsideWeigh* inside);

 private:
  bool Run(const TicketMember& member, TSCBaseWeight& weight, std::string_view mode,
           std::string_view printer);
  bool ShipGross(bool outside, std::string_view mode, std::string_view printer,
                 TSCBaseWeight* weight, const TKT2WhDeliveryDetails* detail);
  bool ShipWeighing(bool outside, std::string_view mode, std::string_view printer,
                    TSCBaseWeight* weight, const TKT2WhDeliveryDetails* detail);

  TicketEnvironment env_;
  std::filesystem::path excelDir_;
  std::filesystem::path harlo2ExcelDir_;
};

}  // namespace velmar
