/*
 * Looks up truck trips of phase-two delivery notes and posts their gross and tare weighings. A
 * trip is found by plate or card through one shared search that yields only its id; the lookup by
 * id then fills the whole record from the reply. The arrivals store a gross weight and bring back
 * the new trip's id, which the leave call needs to send the tare weight. The weighings share one
 * posting routine that sets state, id and msg and picks the log. Required values are checked
 * before a record is touched, so a call turned down there leaves the earlier result standing.
 */
#include "kiosk/partners/UnitHarlo2_WhDeliverDetail.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_Fields.h"

namespace velmar {
namespace {

// The nested note's keys, read from "whDeliver".
const FieldTable<TKT2WhDeliveryDetails>& NoteFields() {
  using R = TKT2WhDeliveryDetails;
  // The note's "mark" goes to deliverMark, because the trip has a "mark" of its own that is read
  // from the outer object.
  static const FieldTable<R> table = {
      {"deliverNo", "deliverNo", &R::deliverNo},
      {"deliverMark", "mark", &R::deliverMark},
      {"carNumber", "carNumber", &R::carNumber},
      {"goodsId", "goodsId", &R::goodsId},
      {"goodsName", "goodsName", &R::goodsName},
      {"supplierId", "supplierId", &R::supplierId},
      {"supplierName", "supplierName", &R::supplierName},
      {"departureId", "departureId", &R::departureId},
      {"departureName", "departureName", &R::departureName},
  };
  return table;
}

constexpr const char* kNoData = "reply without data";
constexpr const char* kNoList = "reply without data.list";
// Message both lookups set when the list comes back empty.
constexpr const char* kNoGross = "未找到 过毛重的车号";
constexpr const char* kArriveOutside = "KT2WhDeliveryDetails_arriveWeight_shipOutside";
constexpr const char* kArriveInside = "KT2WhDeliveryDetails_arriveWeight_shipInside";
// Serves the inside leave as well, since that call forwards to the outside one.
constexpr const char* kLeave = "KT2WhDeliveryDetails_leaveWeight_shipOutside";

// data.id of a weighing reply. The partner has stored the weighing once it
// answers "code" 0, so a reply without the id stays a success (a retry could
// store it twice): the id is left empty and the reply logged under category,
// and a flow that needs the id looks the weighing up.
void TakeNewDetailId(LogUnit& log, const ordered_json& reply, std::string_view text,
                     const char* category, std::string& id) {
  const ordered_json* v = JsonPath(reply, "data.id");
  // Only a plain value such as a text or a number can be an id; null, an object or an array counts
  // as missing.
  if (v && !v->is_null() && !v->is_object() && !v->is_array()) {
    id = JsonAsText(v);
    return;
  }
  // Clearing keeps an id from an earlier trip from passing for the new one.
  id.clear();
  log.DebugLog("reply without data.id", category);
  log.DebugLog(MaskSecrets(text), category);
}

// Where a weighing's refused or unreadable reply goes.
enum class RefusalLog {
  Fail,   // the failure log
  Debug,  // the call's debug log
};

// Posts a weighing to path. On "code" 0 the record takes state 0 (and the
// new detail's id when takesId), and the request and the reply are logged
// under category; otherwise it keeps a refusal's "msg" and the reply goes
// where refusal says.
template <class R>
bool PostWeighing(UnitHarlo2& h2, R& r, const char* path, const ordered_json& body,
                  const char* category, RefusalLog refusal, bool takesId) {
  LogUnit& log = h2.Log();
  // Serialised once, so the text logged after success is exactly the text that was posted.
  const std::string request = JsonText(body);
  const std::string text = h2.PostJson(path, request, true);
  auto reply = ParseJsonObject(text);
  // Success hangs on the reply's code alone. For an arrival answered with code 0 but no data,
  // state becomes 0, the id is empty and the result is true.
  if (reply && ReplyAccepted(*reply, MissingCode::Refusal)) {
    if (takesId) TakeNewDetailId(log, *reply, text, category, r.id);
    r.state = 0;
    log.DebugLog(request, category);
    log.DebugLog(MaskSecrets(text), category);
    return true;
  }
  // A reply that is not a JSON object has no "msg" to take, so r.msg is left alone and only the
  // logged text shows what came back.
  if (reply) r.msg = JsonAsText(*reply, "msg");
  if (refusal == RefusalLog::Fail)
    log.FailLog(MaskSecrets(text));
  else
    log.DebugLog(MaskSecrets(text), category);
  return false;
}

// The open detail search shared by the plate and the card lookups.
bool FindDetail(UnitHarlo2& h2, TKT2WhDeliveryDetails* r, TKT2WhDeliveryDetails& filter,
                bool stateOnEmptyList, const char* category) {
  // State, message and id are reset before the query, so a failed search cannot leave an old id
  // that a later leave weighing would send as "detailId".
  r->state = -1;
  r->msg.clear();
  r->id.clear();
  // Asks for page 1 with up to 100 entries, though only the first entry of the list is used; the
  // order the partner returns decides which trip that is.
  auto reply = ParseJsonObject(KT2WhDeliveryDetailsPage(h2, &filter, 1, 100));
  bool found = false;
  const ordered_json* first = nullptr;
  // This exit and the one for a missing list log a reason of their own and leave msg empty with
  // state -1; the other outcomes fall through and log r->msg.
  if (!reply) {
    h2.Log().DebugLog("reply is not a JSON object", category);
    return false;
  }
  if (!ReplyAccepted(*reply, MissingCode::Refusal)) {
    r->msg = JsonAsText(*reply, "msg");
  } else {
    switch (FirstOfList(*reply, first)) {
      case ListState::Missing:
        h2.Log().DebugLog(kNoList, category);
        return false;
      case ListState::Empty:
        // The card search passes true, so a card without a trip ends with state 0 and a false
        // result. The plate search passes false and stays at -1, so its callers cannot tell an
        // empty list from a failure by state alone; msg tells them apart.
        if (stateOnEmptyList) r->state = 0;
        r->msg = kNoGross;
        break;
      case ListState::First:
        // Only the id is taken over. The other fields keep what the caller had until
        // KT2WhDeliveryDetailsGetById reads the trip.
        r->id = JsonAsText(*first, "id");
        r->state = 0;
        found = true;
        break;
    }
  }
  h2.Log().DebugLog(r->msg, category);
  return found;
}

}  // namespace

const FieldTable<TKT2WhDeliveryDetails>& KT2WhDeliveryDetailsFields() {
  using R = TKT2WhDeliveryDetails;
  // Entries with an empty key can be found by name but are not filled from the trip's own object.
  // That protects the note's values, and also weighPerson and weighPerson2, which exist for
  // requests only. A new reply field needs its key here, or in NoteFields when it sits inside
  // "whDeliver".
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"deliverId", "deliverId", &R::deliverId},
      {"deliverNo", "", &R::deliverNo},
      {"deliverMark", "", &R::deliverMark},
      {"carNumber", "", &R::carNumber},
      {"goodsId", "", &R::goodsId},
      {"goodsName", "", &R::goodsName},
      {"supplierId", "", &R::supplierId},
      {"supplierName", "", &R::supplierName},
      {"departureId", "", &R::departureId},
      {"departureName", "", &R::departureName},
      {"id", "id", &R::id},
      {"carNo", "carNo", &R::carNo},
      {"grossWeight", "grossWeight", &R::grossWeight, FieldKind::Weight},
      {"tareWeight", "tareWeight", &R::tareWeight, FieldKind::Weight},
      {"netWeigh", "netWeigh", &R::netWeigh, FieldKind::Weight},
      {"placeId", "placeId", &R::placeId},
      {"placeName", "placeName", &R::placeName},
      {"idCard", "idCard", &R::idCard},
      {"isPut", "isPut", &R::isPut},
      {"remark", "remark", &R::remark},
      {"flag", "flag", &R::flag},
      {"mark", "mark", &R::mark},
      {"driver", "driver", &R::driver},
      {"driverTel", "driverTel", &R::driverTel},
      {"planStartDate", "planStartDate", &R::planStartDate},
      {"planEndDate", "planEndDate", &R::planEndDate},
      {"accessId", "accessId", &R::accessId},
      {"weighPerson", "", &R::weighPerson},
      {"weighPerson2", "", &R::weighPerson2},
  };
  return table;
}

const FieldTable<TKT2WhWeigh>& KT2WhWeighFields() {
  using R = TKT2WhWeigh;
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"deliverId", "", &R::deliverId},
      {"id", "", &R::id},
      {"grossWeight", "", &R::grossWeight},
      {"unsentZero", "", &R::unsentZero},
      {"weighPerson", "", &R::weighPerson},
      {"carNo", "", &R::carNo},
  };
  return table;
}

bool KT2WhDeliveryDetailsFromJson(TKT2WhDeliveryDetails* r, const ordered_json* obj) {
  if (!r || !obj || !obj->is_object()) return false;
  // Set ahead of the note check, so deliverId may have changed even when the result is false.
  r->deliverId = JsonAsText(*obj, "deliverId");
  const ordered_json* note = JsonMember(*obj, "whDeliver");
  if (!note || !note->is_object()) return false;
  ReadFields(*r, *note, NoteFields());
  // Every field of the detail's own table with a key; the note's fields
  // carry none there, so they keep what "whDeliver" gave.
  ReadFields(*r, *obj, KT2WhDeliveryDetailsFields());
  return true;
}

std::string KT2WhDeliveryDetailsPage(UnitHarlo2& h2, TKT2WhDeliveryDetails* r, int pageNum,
                                     int pageSize) {
  if (!r) return {};
  using R = TKT2WhDeliveryDetails;
  // Each pair couples a request key with the member holding its value. The searches hand in a
  // separate filter record, so leftovers in the caller's record do not narrow the query.
  return PostPageQuery(h2, *r, Harlo2PageRequest(pageNum, pageSize),
                       "api/sys/getWhDeliverDetailPage",
                       {{"deliverId", &R::deliverId},
                        {"carNo", &R::carNo},
                        {"flag", &R::flag},
                        {"idCard", &R::idCard}});
}

bool KT2WhDeliveryDetailsGetById(UnitHarlo2& h2, TKT2WhDeliveryDetails* r) {
  if (!r) return false;
  const std::string id = TrimText(r->id);
  // A blank id returns before state and msg are reset, so they still describe the previous call.
  if (id.empty()) return false;
  constexpr const char* kCategory = "KT2WhDeliverDetail_id";
  LogUnit& log = h2.Log();
  r->state = -1;
  r->msg.clear();
  const std::string request = JsonText(ordered_json{{"id", id}});
  const std::string text = h2.PostJson("api/sys/getWhDeliverDetail", request, true);
  auto reply = ParseJsonObject(text);
  bool ok = false;
  if (reply && ReplyAccepted(*reply, MissingCode::Refusal)) {
    // A missing "data" arrives here as a null pointer, which the reader turns down just as it does
    // an object without "whDeliver". State stays -1 although the partner accepted the call.
    if (!KT2WhDeliveryDetailsFromJson(r, JsonMember(*reply, "data"))) {
      log.DebugLog(kNoData, kCategory);
      log.DebugLog(request, kCategory);
      log.DebugLog(MaskSecrets(text), kCategory);
      return false;
    }
    r->state = 0;
    ok = true;
  } else {
    if (reply) r->msg = JsonAsText(*reply, "msg");
    // The request is logged only when the call fails; the reply is logged either way.
    log.DebugLog(request, kCategory);
  }
  log.DebugLog(MaskSecrets(text), kCategory);
  return ok;
}

bool KT2WhDeliveryDetailsFindGrossByCarNo(UnitHarlo2& h2, TKT2WhDeliveryDetails* r) {
  if (!r) return false;
  TKT2WhDeliveryDetails filter;
  filter.deliverId = TrimText(r->deliverId);
  filter.carNo = TrimText(r->carNo);
  // Limits the search to trips whose gross weight is in, the ones a tare weighing can complete.
  filter.flag = "1";
  // Tested on the trimmed copies, so a plate of blanks counts as empty and no request goes out.
  if (filter.deliverId.empty() || filter.carNo.empty()) return false;
  return FindDetail(h2, r, filter, false, "KT2WhDeliverDetail_carNo");
}

bool KT2WhDeliveryDetailsFindByIdCard(UnitHarlo2& h2, TKT2WhDeliveryDetails* r) {
  if (!r) return false;
  TKT2WhDeliveryDetails filter;
  filter.idCard = TrimText(r->idCard);
  if (filter.idCard.empty()) return false;
  // No flag is set, so the card finds its trip at whatever stage it is. The true makes an empty
  // list count as an answered call.
  return FindDetail(h2, r, filter, true, "KT2WhDeliverDetail_idCard");
}

bool KT2WhDeliveryDetailsArriveShipOutside(UnitHarlo2& h2, TKT2WhWeigh* r) {
  if (!r) return false;
  if (TrimText(r->deliverId).empty() || TrimText(r->carNo).empty() ||
      TrimText(r->grossWeight).empty())
    return false;
  // Comes after the checks, so a missing deliverId, plate or gross weight leaves the record as it
  // was.
  StartRecordCall(*r);
  r->id.clear();
  ordered_json body = {{"deliverId", TrimText(r->deliverId)},
                       {"carNo", TrimText(r->carNo)},
                       {"grossWeight", TrimText(r->grossWeight)},
                       {"weighPerson", TrimText(r->weighPerson)}};
  // The final true stores the new trip's id in r->id; a refusal goes to the failure log.
  return PostWeighing(h2, *r, "api/sys/arrive_weigh", body, kArriveOutside, RefusalLog::Fail, true);
}

bool KT2WhDeliveryDetailsLeaveShipOutside(UnitHarlo2& h2, TKT2WhDeliveryDetails* r) {
  if (!r) return false;
  // The id must come from an arrival or a search, as it tells the partner which trip the tare
  // weight completes.
  if (TrimText(r->id).empty() || TrimText(r->deliverId).empty() || TrimText(r->carNo).empty() ||
      TrimText(r->tareWeight).empty())
    return false;
  StartRecordCall(*r);
  // The date, place and second weigher are sent even when blank, unlike the optional values of the
  // inside arrival.
  ordered_json body = {{"detailId", TrimText(r->id)},
                       {"deliverId", TrimText(r->deliverId)},
                       {"carNo", TrimText(r->carNo)},
                       {"tareWeight", TrimText(r->tareWeight)},
                       {"planStartDate", TrimText(r->planStartDate)},
                       {"placeId", TrimText(r->placeId)},
                       {"placeName", TrimText(r->placeName)},
                       {"weighPerson2", TrimText(r->weighPerson2)}};
  // The final false keeps r->id, which already names the trip being weighed.
  return PostWeighing(h2, *r, "api/sys/leave_weigh", body, kLeave, RefusalLog::Fail, false);
}

bool KT2WhDeliveryDetailsLeaveShipInside(UnitHarlo2& h2, TKT2WhDeliveryDetails* r) {
  // Both leave weighings send the same request, so a change to the outside one changes this one
  // too, including its log category and its use of the failure log.
  return KT2WhDeliveryDetailsLeaveShipOutside(h2, r);
}

bool KT2WhDeliveryDetailsArriveShipInside(UnitHarlo2& h2, TKT2WhDeliveryDetails* r) {
  if (!r) return false;
  // Unlike the outside arrival, this one also needs the card.
  if (TrimText(r->idCard).empty() || TrimText(r->deliverId).empty() || TrimText(r->carNo).empty() ||
      TrimText(r->grossWeight).empty())
    return false;
  StartRecordCall(*r);
  r->id.clear();
  ordered_json body = {{"idCard", TrimText(r->idCard)},
                       {"deliverId", TrimText(r->deliverId)},
                       {"carNo", TrimText(r->carNo)},
                       {"grossWeight", TrimText(r->grossWeight)},
                       {"weighPerson", TrimText(r->weighPerson)},
                       {"remark", TrimText(r->remark)}};
  // From here on a blank value is left out of the request altogether: a remark of blanks is still
  // sent as "", but a mark of blanks adds no key.
  AddTrimmedIfSet(body, "mark", r->mark);
  AddTrimmedIfSet(body, "tareWeight", r->tareWeight);
  AddTrimmedIfSet(body, "planEndDate", r->planEndDate);
  AddTrimmedIfSet(body, "placeId", r->placeId);
  AddTrimmedIfSet(body, "placeName", r->placeName);
  AddTrimmedIfSet(body, "weighPerson2", r->weighPerson2);
  // Posts to the same path as the outside arrival, but a refusal goes to the debug log instead of
  // the failure log.
  return PostWeighing(h2, *r, "api/sys/arrive_weigh", body, kArriveInside, RefusalLog::Debug, true);
}

}  // namespace velmar
