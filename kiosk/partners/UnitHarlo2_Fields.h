#pragma once
#include "kiosk/backoffice/UnitScalora_Json.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

// {"pageNum": n, "pageSize": s}: a page below 1 becomes 1, a size below 1
// becomes 100.
ordered_json Harlo2PageRequest(int pageNum, int pageSize);

// What a reply's "data"."list" holds.
enum class ListState { First, Empty, Missing };
// The first element of data.list (an object), Empty for an empty list,
// Missing when there is no list or its first element is not an object.
ListState FirstOfList(const ordered_json& reply, const ordered_json*& first);

}  // namespace velmar
