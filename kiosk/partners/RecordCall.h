#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitHarlo2_Fields.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

// The shapes every record call of the partner clients takes: a page query, a
// lookup by one key, a get by id, a change posted for the record. Client is
// a partner client (PostJson, Log), R a record with state and msg.
namespace velmar {

// A call starts the record afresh: state -1 and no message until a reply
// says otherwise.
template <class R>
void StartRecordCall(R& r) {
  r.state = -1;
  r.msg.clear();
}

// A key of a page query and the record field it sends.
template <class R>
struct PageFilter {
  const char* key;
  std::string R::*field;
};

// The body of a record's page query: starts the call and adds, in the order
// given, each filter whose field is set, trimmed.
template <class R>
ordered_json PageQueryBody(R& r, ordered_json page, std::initializer_list<PageFilter<R>> filters) {
  StartRecordCall(r);
  for (const auto& f : filters) AddTrimmedIfSet(page, f.key, r.*(f.field));
  return page;
}

// A record's page query posted to path with the token; the reply text.
template <class Client, class R>
std::string PostPageQuery(Client& client, R& r, ordered_json page, const char* path,
                          std::initializer_list<PageFilter<R>> filters) {
  return client.PostJson(path, JsonText(PageQueryBody(r, std::move(page), filters)), true);
}

// What a lookup does with the record when its key is blank.
enum class BlankKey {
  Untouched,  // nothing changes
  Started,    // the record still starts afresh (state -1), as its callers read it
};

// The filter of a lookup by one key of record: nothing when the key is blank
// (a blank filter would match every record and hand back another truck's);
// else the record starts afresh with the fields in `cleared` emptied, and
// the filter carries the key alone.
template <class R>
std::optional<R> KeyFilter(R* r, std::type_identity_t<std::string R::*> key,
                           std::initializer_list<std::type_identity_t<std::string R::*>> cleared,
                           BlankKey blank = BlankKey::Untouched) {
  if (!r) return std::nullopt;
  const bool isBlank = TrimText(r->*key).empty();
  if (isBlank && blank == BlankKey::Untouched) return std::nullopt;
  StartRecordCall(*r);
  for (auto f : cleared) (r->*f).clear();
  if (isBlank) return std::nullopt;
  R filter;
  filter.*key = r->*key;
  return filter;
}

// What a change posted for a record answered.
struct ChangeReply {
  std::string text;       // the reply text
  std::string why;        // why it is not a JSON object ("" when it is)
  bool answered = false;  // a JSON object came back
  bool accepted = false;  // ... with "code" 0
};

// Posts a change of record to path with the token: on "code" 0 the record
// takes state 0 and okMsg (when given), on a refusal the reply's "msg".
template <class Client, class R>
ChangeReply PostRecordChange(Client& client, R& r, const char* path, const ordered_json& body,
                             const char* okMsg = nullptr) {
  ChangeReply out;
  out.text = client.PostJson(path, JsonText(body), true);
  auto reply = ParseJsonObject(out.text, &out.why);
  if (!reply) return out;
  out.answered = true;
  if (!ReplyAccepted(*reply, MissingCode::Refusal)) {
    r.msg = ReplyMsg(*reply);
    return out;
  }
  out.accepted = true;
  r.state = 0;
  if (okMsg) r.msg = okMsg;
  return out;
}

// The phase-two get by id: the trimmed id posted alone to path, the reply
// logged under category, its "data" read into the record. Nothing asked for
// a blank id; `cleared` is emptied when the call starts.
template <class Client, class R, class FromJson>
bool GetRecordById(Client& client, R* r, std::type_identity_t<std::string R::*> cleared,
                   const char* path, const char* category, FromJson fromJson) {
  if (!r) return false;
  const std::string id = TrimText(r->id);
  if (id.empty()) return false;
  StartRecordCall(*r);
  (r->*cleared).clear();
  const std::string text = client.PostJson(path, JsonText(ordered_json{{"id", id}}), true);
  client.Log().DebugLog(MaskSecrets(text), category);
  // "code" 0 without the record is no record: it keeps state -1.
  auto data = DataOfReply(text, r->msg);
  if (!data) return false;
  fromJson(r, &*data);
  r->state = 0;
  return true;
}

// The phase-two get by card: the first open record of the card through the
// record's page query (page 1 of 100), the reply logged under category.
template <class Client, class R, class Page, class FromJson>
bool GetRecordByCard(Client& client, R* r, const char* category, Page page, FromJson fromJson) {
  auto filter = KeyFilter(r, &R::idCard, {&R::id}, BlankKey::Started);
  if (!filter) return false;
  const std::string text = page(client, &*filter, 1, 100);
  client.Log().DebugLog(MaskSecrets(text), category);
  auto first = FirstOfPageReply(client.Log(), text, category, r->state, r->msg);
  if (!first) return false;
  fromJson(r, &*first);
  return true;
}

}  // namespace velmar
