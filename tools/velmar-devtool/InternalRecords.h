#pragma once
// The internal-transfer records the devtool takes and shows beyond their
// field tables.
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_WhAccess.h"

namespace devtool {

// The grading record's detail lines travel as "details", an array of objects
// keyed by the line's field names; a missing or non-array "details" leaves
// the lines as they are.
inline void AccessDetailsFromJson(velmar::TITWhAccess& r, const velmar::ordered_json& in) {
  const velmar::ordered_json* lines = velmar::JsonMember(in, "details");
  if (!lines || !lines->is_array()) return;
  r.details.clear();
  for (const auto& item : *lines) {
    velmar::TITWhAccessDetail d;
    velmar::FieldsFromNames(d, item, velmar::ITWhAccessDetailFields());
    r.details.push_back(std::move(d));
  }
}

inline void AccessDetailsToJson(const velmar::TITWhAccess& r, velmar::ordered_json& out) {
  velmar::ordered_json lines = velmar::ordered_json::array();
  for (const auto& d : r.details)
    lines.push_back(velmar::FieldsToJson(d, velmar::ITWhAccessDetailFields()));
  out["details"] = std::move(lines);
}

}  // namespace devtool
