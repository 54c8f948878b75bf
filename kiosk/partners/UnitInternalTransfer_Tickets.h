#pragma once
#include <filesystem>
#include <string_view>

#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhAccess.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"

namespace velmar {

// The tickets of the internal-transfer records, members of the ticket
// sequence: the stainless-scrap and scrap-grading tickets of a delivery
// weighing and the shift-tare ticket. Each takes the print mode ("PrintOut",
// "Preview", "Excelout"/"out"), the printer name (blank: the default
// printer) and the record, whose msg and state it sets; true when the ticket
// was printed, previewed or shown.
class InternalTransferTicketPrinters {
 public:
  // internalExcelDir: the internal-transfer client's template folder (the
  // scrap tickets); excelDir: the own back office's (the shift-tare ticket).
  InternalTransferTicketPrinters(TicketEnvironment env, std::filesystem::path internalExcelDir,
                                 std::filesystem::path excelDir);

  TicketEnvironment& Environment() { return env_; }

  bool ITPrintScrapStainlessTicket(std::string_view mode, std::string_view printer,
                                   TITWhWeigh* weigh);
  // A null grading record prints the ticket without grading.
  bool ITPrintScrapGradingTicket(std::string_view mode, std::string_view printer, TITWhWeigh* weigh,
                                 const TITWhAccess* access);
  bool ITPrintShiftTareTicket(std::string_view mode, std::string_view printer,
                              TITBaseClassWeigh* tare);

  // The grading ticket prints at most this many detail lines.
  static constexpr size_t kGradingLines = 16;

 private:
  TicketEnvironment env_;
  std::filesystem::path internalExcelDir_;
  std::filesystem::path excelDir_;
};

}  // namespace velmar
