/*
 * Looks up, adds and updates the shift tare of a plate, and reads the current shift, by posting
 * JSON through the unit. The two lookups empty the record with ClearShift, parse the reply
 * themselves and set state 0 only once it is accepted. The writes check their inputs and then
 * share PostAndRead, which also works out how a failed write ended. An update needs an id and a
 * use count in the record; a successful SelectCar with a tare above 0 takes both from the reply.
 */
#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitInternalTransfer.h"

namespace velmar {

const FieldTable<TITBaseClassWeigh>& ITBaseClassWeighFields() {
  using R = TITBaseClassWeigh;
  // Members with an empty key are skipped by ReadFields. tareWeigh is one of them, as SelectCar
  // sets it itself through WeightText. state is left out because a FieldDef can only point to a
  // std::string member.
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"printTime", "", &R::printTime},
      {"reprintMark", "", &R::reprintMark},
      {"id", "id", &R::id},
      {"startTime", "startTime", &R::startTime},
      {"endTime", "endTime", &R::endTime},
      {"className", "className", &R::className},
      {"startDateClass", "", &R::startDateClass},
      {"endDateClass", "", &R::endDateClass},
      {"carNumber", "", &R::carNumber},
      {"tareWeigh", "", &R::tareWeigh},
      {"createTime", "createTime", &R::createTime},
      {"useCount", "useCount", &R::useCount},
      {"loadometerNo", "", &R::loadometerNo},
      {"loadometerName", "", &R::loadometerName},
  };
  return table;
}

namespace {

// carNumber stays, since SelectCar still has to send it, and so do the print and loadometer
// members. state -1 holds until a reply is accepted, so an early return reads as a failure.
void ClearShift(TITBaseClassWeigh& r) {
  r.state = -1;
  for (std::string* s : {&r.msg, &r.id, &r.tareWeigh, &r.useCount, &r.createTime, &r.className,
                         &r.startTime, &r.endTime, &r.startDateClass, &r.endDateClass})
    s->clear();
}

std::string TrimmedAt(const ordered_json& obj, const char* key) {
  return TrimText(JsonAsText(obj, key));
}

}  // namespace

bool ITBaseClassWeighSelectCar(UnitInternalTransfer& it, TITBaseClassWeigh* record) {
  if (!record || TrimText(record->carNumber).empty()) return false;
  ClearShift(*record);
  ordered_json body = {{"carNumber", record->carNumber}};
  const std::string text = it.PostJson("api/class/weigh/select_car", JsonText(body), true);
  auto reply = ParseJsonObject(text);
  if (!reply) return false;
  if (!ReplyAccepted(*reply, MissingCode::Refusal)) {
    record->msg = ReplyMsg(*reply);
    it.Log().DebugLog(ForLog(text), "BaseClassWeigh");
    return false;
  }
  record->state = 0;
  record->tareWeigh = WeightText(0);  // the plate has none until the reply says otherwise
  const ordered_json* result = JsonMember(*reply, "result");
  // A missing result gives an empty text, so the pointer is not followed when it is null. An
  // accepted reply without a result object is still an answer: true, with tareWeigh "0".
  if (TrimText(JsonAsText(result)).empty() || !result->is_object()) return true;
  const double tare = NumberOf(TrimmedAt(*result, "tareWeigh"));
  // The other members are filled only along with a real tare. A reply of "12.50" is stored as
  // "12.5" with its id and shift; "0" or a text that is no number leaves id empty and tareWeigh
  // "0", and the call still returns true.
  if (tare > 0) {
    record->id = TrimmedAt(*result, "id");
    record->tareWeigh = WeightText(tare);
    record->useCount = TrimmedAt(*result, "useCount");
    record->createTime = TrimmedAt(*result, "createTime");
    record->className = TrimmedAt(*result, "className");
    record->startTime = TrimmedAt(*result, "startTime");
    record->endTime = TrimmedAt(*result, "endTime");
  }
  return true;
}

bool ITBaseClassWeighGetClassTime(UnitInternalTransfer& it, TITBaseClassWeigh* record) {
  if (!record) return false;
  ClearShift(*record);
  record->carNumber.clear();
  const std::string text = it.PostJson("api/base/class/class_time", "{}", true);
  auto reply = ParseJsonObject(text);
  if (!reply) return false;
  const ordered_json* result = JsonMember(*reply, "result");
  // An accepted reply with an empty result is treated like a refusal: state stays -1 and msg takes
  // the reply's text. An unreadable reply has already returned above with msg empty.
  if (ReplyAccepted(*reply, MissingCode::Refusal) && !TrimText(JsonAsText(result)).empty()) {
    record->state = 0;
    // This reply names the times startDateTime and endDateTime, unlike the startTime and endTime
    // of the field table, so the members are read by hand.
    record->startTime = TrimmedAt(*result, "startDateTime");
    record->endTime = TrimmedAt(*result, "endDateTime");
    record->startDateClass = TrimmedAt(*result, "startDateClass");
    record->endDateClass = TrimmedAt(*result, "endDateClass");
    return true;
  }
  record->msg = ReplyMsg(*reply);
  return false;
}

namespace {

// Posts one change and returns whether it was accepted. The two optional outputs serve the two
// styles of caller: answered only tells whether a reply of the system itself was read, while end
// also sorts refusals from unknown outcomes.
bool PostAndRead(UnitInternalTransfer& it, TITBaseClassWeigh& record, const char* path,
                 const ordered_json& body, bool* answered = nullptr,
                 PartnerWriteEnd* end = nullptr) {
  StartRecordCall(record);
  const ChangeReply reply = PostRecordChange(it, record, path, body);
  if (answered) {
    // The connection's own envelope stands for a reply that never came.
    const auto parsed = ParseJsonObject(reply.text);
    *answered = parsed && !JsonMember(*parsed, "_COMMON_CODE_");
  }
  // An accepted write resets end to its default. The relogin code is passed along so that a reply
  // asking for a new login is not taken for a refusal of the write.
  if (end)
    *end = reply.accepted ? PartnerWriteEnd{}
                          : ReadPartnerWriteEnd(reply.text, it.Connection().Profile().reloginCode);
  return reply.accepted;
}

}  // namespace

bool ITBaseClassWeighAdd(UnitInternalTransfer& it, TITBaseClassWeigh* record) {
  bool answered = false;
  return ITBaseClassWeighAddAnswered(it, record, answered);
}

bool ITBaseClassWeighAddAnswered(UnitInternalTransfer& it, TITBaseClassWeigh* record,
                                 bool& answered) {
  // Set before the checks, so a record without plate or tare returns false with answered false and
  // nothing posted.
  answered = false;
  if (!record || TrimText(record->carNumber).empty() || TrimText(record->tareWeigh).empty())
    return false;
  return PostAndRead(it, *record, "api/class/weigh/add",
                     {{"carNumber", record->carNumber}, {"tareWeigh", record->tareWeigh}},
                     &answered);
}

bool ITBaseClassWeighAddAnswered(UnitInternalTransfer& it, TITBaseClassWeigh* record,
                                 PartnerWriteEnd& end) {
  // The type of the third argument picks the overload. Input turned away by the check below leaves
  // refused false and words empty, with nothing posted.
  end = PartnerWriteEnd{};
  if (!record || TrimText(record->carNumber).empty() || TrimText(record->tareWeigh).empty())
    return false;
  return PostAndRead(it, *record, "api/class/weigh/add",
                     {{"carNumber", record->carNumber}, {"tareWeigh", record->tareWeigh}}, nullptr,
                     &end);
}

bool ITBaseClassWeighUpdateUseCount(UnitInternalTransfer& it, TITBaseClassWeigh* record) {
  PartnerWriteEnd end;
  return ITBaseClassWeighUpdateUseCountAnswered(it, record, end);
}

bool ITBaseClassWeighUpdateUseCountAnswered(UnitInternalTransfer& it, TITBaseClassWeigh* record,
                                            PartnerWriteEnd& end) {
  end = PartnerWriteEnd{};
  // Both texts must be filled: id selects the shift tare and useCount is the value sent for it.
  if (!record || TrimText(record->id).empty() || TrimText(record->useCount).empty()) return false;
  return PostAndRead(it, *record, "api/class/weigh/update",
                     {{"id", record->id}, {"useCount", record->useCount}}, nullptr, &end);
}

}  // namespace velmar
