#pragma once
#include <string>
#include <string_view>

#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

// What became of a lookup built on a page query.
struct LookupResult {
  bool answered = false;  // a JSON reply whose "code" is "0" and that holds its list
  bool found = false;     // ... and the list has an element
  std::string failure;    // why the reply could not be read ("" when it could)
};

// Reads the reply of a page query into record: on "code" "0" with the list at
// listPath, state 0 and the first element (if any) through fromJson; on another
// code, msg := the reply's "msg"; otherwise failure tells why and state stays.
template <class R, class FromJson>
LookupResult ReadLookupReply(std::string_view text, R& record, std::string_view listPath,
                             FromJson fromJson) {
  LookupResult out;
  auto reply = ParseJsonObject(text, &out.failure);
  if (!reply) return out;
  if (!ReplyAccepted(*reply, MissingCode::Refusal)) {
    record.msg = ReplyMsg(*reply);
    return out;
  }
  const ordered_json* list = ArrayAt(*reply, listPath);
  if (!list) {
    out.failure = "reply holds no list at " + std::string(listPath);
    return out;
  }
  out.answered = true;
  record.state = 0;
  if (!list->empty()) {
    fromJson(&record, &(*list)[0]);
    out.found = true;
  }
  return out;
}

}  // namespace velmar
