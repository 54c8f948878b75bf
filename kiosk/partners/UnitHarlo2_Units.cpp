/*
 * Tells whether a goods unit text means kilograms and turns weight texts into tonnes.
 */
#include "kiosk/partners/UnitHarlo2_Units.h"

#include "common/AsciiText.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"

namespace velmar {

bool IsKilogramUnit(std::string_view unit) {
  const std::string u = TrimText(unit);
  return EqualsNoCase(u, "kg") || u == "公斤";
}

std::string GoodsWeightInTonnes(std::string_view weight, std::string_view unit) {
  std::string w = TrimText(weight);
  if (w.empty()) return "0";
  if (!IsKilogramUnit(unit)) return w;
  // "1500" in "KG" gives "1.5", while "1500" in another unit returned above unchanged.
  return FormatDecimals(TicketNumber(w) * 0.001, 7);
}

}  // namespace velmar
