#pragma once
#include <optional>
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

// How a write call logs around its reply.
struct WriteLog {
  const char* category;               // the request and the reply text
  const char* whyCategory = nullptr;  // an unreadable reply's reason (category when null)
  bool requestAlways = false;         // the request on acceptance too, not only on a refusal
  bool refusalFailLog = false;        // a refusal's whole reply in the failure log first
};

// Posts a write call's body to path with the token. An unreadable reply
// leaves its reason in msg (logged by ParseWriteReply); a refusal its "msg",
// with the request logged; an acceptance state 0. The reply text is logged
// last whenever it was readable. The accepted reply, for its fields; end,
// when given, how a write that was not accepted ended.
template <class Client, class R>
std::optional<ordered_json> PostWrite(Client& client, R& record, const char* path,
                                      const ordered_json& body, const WriteLog& how,
                                      PartnerWriteEnd* end = nullptr) {
  const std::string request = JsonText(body);
  const std::string text = client.PostJson(path, request, true);
  if (end) *end = ReadPartnerWriteEnd(text, client.Connection().Profile().reloginCode);
  LogUnit& log = client.Log();
  std::string why;
  auto reply = ParseWriteReply(log, request, text, how.category, why, how.whyCategory);
  if (!reply) {
    record.msg = why;
    return std::nullopt;
  }
  const bool accepted = ReplyAccepted(*reply, MissingCode::Refusal);
  if (accepted) {
    record.state = 0;
  } else {
    record.msg = ReplyMsg(*reply);
    if (how.refusalFailLog) log.FailLog(ForLog(JsonText(*reply)));
  }
  if (!accepted || how.requestAlways) log.DebugLog(ForLog(request), how.category);
  log.DebugLog(ForLog(text), how.category);
  if (!accepted) return std::nullopt;
  return reply;
}

}  // namespace velmar
