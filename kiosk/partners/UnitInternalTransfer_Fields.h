#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/velmarLogUnit.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

// How a reply value becomes a record's text.
enum class FieldKind {
  Text,     // as text (the reply helpers' rules)
  Weight,   // read as a number (0 when it is not one), written as "0.####"
  Integer,  // read as a whole number (0 when it is not one), written in decimal
};

// One text member of a partner record: its name in the code, the reply key
// it is read from (empty: never read from a reply) and how.
template <class R>
struct FieldDef {
  const char* name;
  const char* key;
  std::string R::*member;
  FieldKind kind = FieldKind::Text;
};
template <class R>
using FieldTable = std::vector<FieldDef<R>>;

// A weight as "0.####": at most four decimals, no trailing zeros, '.' as the
// decimal point whatever the locale, "0" for zero.
std::string WeightText(double value);
// A text or JSON value read as a number; 0 when it is not one.
double NumberOf(std::string_view text);
double NumberOf(const ordered_json* value);
std::string NormalisedWeight(const ordered_json* value);

std::string FieldFromJson(const ordered_json& obj, const char* key, FieldKind kind);

// Fills every member with a reply key from obj (a missing key gives an empty
// text, or "0" for weights and whole numbers).
template <class R>
void ReadFields(R& record, const ordered_json& obj, const FieldTable<R>& table) {
  for (const auto& f : table)
    if (f.key && *f.key) record.*(f.member) = FieldFromJson(obj, f.key, f.kind);
}

// ReadFields behind the record-from-reply calls: false when either is missing.
template <class R>
bool ReadRecord(R* record, const ordered_json* obj, const FieldTable<R>& table) {
  if (!record || !obj) return false;
  ReadFields(*record, *obj, table);
  return true;
}

// Every member by its name in the code, for tools that show or take a record.
template <class R>
ordered_json FieldsToJson(const R& record, const FieldTable<R>& table) {
  ordered_json out = ordered_json::object();
  for (const auto& f : table) out[f.name] = record.*(f.member);
  return out;
}
template <class R>
void FieldsFromNames(R& record, const ordered_json& obj, const FieldTable<R>& table) {
  for (const auto& f : table)
    if (const ordered_json* v = JsonMember(obj, f.name)) record.*(f.member) = JsonAsText(v);
}

// Adds key with the trimmed value, only when that is not empty.
void AddTrimmedIfSet(ordered_json& body, const char* key, std::string_view value);
// {"pageNumber": n, "pageSize": s}: n below 1 becomes 1, s below 1 becomes 100.
ordered_json PageRequest(int pageNumber, int pageSize);

// A request or reply text fit for a log: passwords, tokens and the client
// identity masked.
std::string ForLog(std::string_view text);

// A write call's reply text as an object. When it is not one, the reason
// goes into why and is logged under whyCategory (category when null), then
// the request and the reply text under category.
std::optional<ordered_json> ParseWriteReply(LogUnit& log, std::string_view request,
                                            std::string_view text, const char* category,
                                            std::string& why, const char* whyCategory = nullptr);

// The reply's "msg".
std::string ReplyMsg(const ordered_json& reply);

// How a write that was not accepted ended. Refused: the system said no, in
// its own reply (any code but a server error's or the one that asks for a
// new login) or with a status that turned the request away (a 4xx other
// than a login's, a missing path's, a time-out's or a busy server's);
// words holds its own text ("" for a status). Anything else (no reply, an
// unreadable one, a server error, a login to renew) is unknown: only a
// look tells whether the write was stored.
struct PartnerWriteEnd {
  bool refused = false;
  std::string words;
};
PartnerWriteEnd ReadPartnerWriteEnd(std::string_view replyText, std::int64_t reloginCode);
// The list of records at a dotted path, or null when there is none or when
// it holds anything but objects: a number or null in a list of records is a
// reply gone wrong, not a record with every field blank.
const ordered_json* ArrayAt(const ordered_json& reply, std::string_view dottedPath);

}  // namespace velmar
