/*
 * Turns a caller's mode text into a TicketMode; empty or unknown text means printing, so nothing
 * is rejected.
 */
#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"

#include "common/AsciiText.h"

namespace velmar {

TicketMode ParseTicketMode(std::string_view mode) {
  if (EqualsNoCase(mode, "excelout") || EqualsNoCase(mode, "out")) return TicketMode::Show;
  if (EqualsNoCase(mode, "preview")) return TicketMode::Preview;
  return TicketMode::Print;
}

}  // namespace velmar
