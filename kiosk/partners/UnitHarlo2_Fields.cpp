#include "kiosk/partners/UnitHarlo2_Fields.h"

namespace velmar {

ordered_json Harlo2PageRequest(int pageNum, int pageSize) {
  return {{"pageNum", pageNum < 1 ? 1 : pageNum}, {"pageSize", pageSize < 1 ? 100 : pageSize}};
}

ListState FirstOfList(const ordered_json& reply, const ordered_json*& first) {
  first = nullptr;
  const ordered_json* list = JsonPath(reply, "data.list");
  if (!list || !list->is_array()) return ListState::Missing;
  if (list->empty()) return ListState::Empty;
  if (!(*list)[0].is_object()) return ListState::Missing;
  first = &(*list)[0];
  return ListState::First;
}

}  // namespace velmar
