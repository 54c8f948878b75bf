#pragma once
#include <string_view>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliveryDetails.h"
#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"

namespace velmar {

// The own weighing tickets that print an internal-transfer record beside the
// weighing: they live with the partner records they read, so the ticket
// library never includes a partner header. The own tickets come from the
// base class; arguments and results as there.
class InternalWeighingTicketPrinters : public TicketPrinters {
 public:
  using TicketPrinters::TicketPrinters;

  // The inside weighing and the ship detail of the two gross tickets are not read.
  bool PrintInternalGrossTicket(std::string_view mode, std::string_view printer,
                                TSCBaseWeight* weight, const TITWhInsideWeigh* inside = nullptr);
  bool PrintInternalTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight,
                           const TITWhInsideWeigh* inside);
  bool PrintCarGrossTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight,
                           const TITWhWeigh* delivery);
  bool PrintShipGrossTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight,
                            const TITWhDeliveryDetails* detail = nullptr);
  bool PrintShipTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight,
                       const TITWhDeliveryDetails* detail);
};

}  // namespace velmar
