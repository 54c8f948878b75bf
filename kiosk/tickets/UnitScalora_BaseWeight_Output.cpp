#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"

#include <cctype>

namespace velmar {

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

TicketMode ParseTicketMode(std::string_view mode) {
  std::string m = Lower(mode);
  if (m == "excelout" || m == "out") return TicketMode::Show;
  if (m == "preview") return TicketMode::Preview;
  return TicketMode::Print;
}

}  // namespace velmar
