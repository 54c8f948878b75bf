/*
 * Reads and posts the phase-two system's inside weighings, which use the internal-transfer record.
 * Lookups by id and by card go through shared helpers that are handed this record's page query and
 * JSON reader. An arrival stores the weighing and brings back its id and number; the leave call
 * then sends the tare weight under that id, so it must follow an arrival or a lookup that filled
 * the id.
 */
#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_Fields.h"

namespace velmar {
namespace {

// Message of an accepted arrival, also handed to the shared change call by the leave weighing.
constexpr const char* kWritten = "内转称重回写皮重成功";

}  // namespace

const FieldTable<TKT2WhInsideWeigh>& KT2WhInsideWeighFields() {
  // The internal-transfer record, read from the phase-two system's lower-case keys.
  using R = TKT2WhInsideWeigh;
  // The weights carry no FieldKind::Weight here, unlike those of the trip details, so they are not
  // marked for normalising.
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"idCard", "idCard", &R::idCard},
      {"carNo", "carNo", &R::carNo},
      {"id", "id", &R::id},
      {"InWeighNo", "inWeighNo", &R::InWeighNo},
      {"InGrossWeigh", "inGrossWeigh", &R::InGrossWeigh},
      {"InGrossWeighTime", "inGrossWeighTime", &R::InGrossWeighTime},
      {"InTareWeigh", "inTareWeigh", &R::InTareWeigh},
      {"InTareWeighTime", "inTareWeighTime", &R::InTareWeighTime},
      {"InNetWeigh", "inNetWeigh", &R::InNetWeigh},
      {"Impurities", "impurities", &R::Impurities},
      {"flag", "flag", &R::flag},
      {"mark", "mark", &R::mark},
      {"mark2", "mark2", &R::mark2},
      {"weighPerson", "weighPerson", &R::weighPerson},
      {"weighPerson2", "weighPerson2", &R::weighPerson2},
      {"employeeId", "employeeId", &R::employeeId},
      {"employeeId2", "employeeId2", &R::employeeId2},
      {"createTime", "createTime", &R::createTime},
      {"goodsId", "goodsId", &R::goodsId},
      {"goodsName", "goodsName", &R::goodsName},
      {"loadId", "loadId", &R::loadId},
      {"loadName", "loadName", &R::loadName},
      {"loadId2", "loadId2", &R::loadId2},
      {"loadName2", "loadName2", &R::loadName2},
      {"remark", "remark", &R::remark},
  };
  return table;
}

void KT2WhInsideWeighFromJson(TKT2WhInsideWeigh* r, const ordered_json* obj) {
  // Returns silently and leaves the record unchanged, so a caller cannot learn from this function
  // that nothing was read.
  if (!r || !obj || !obj->is_object()) return;
  ReadFields(*r, *obj, KT2WhInsideWeighFields());
}

std::string KT2WhInsideWeighPage(UnitHarlo2& h2, TKT2WhInsideWeigh* r, int pageNum, int pageSize) {
  if (!r) return {};
  using R = TKT2WhInsideWeigh;
  return PostPageQuery(h2, *r, Harlo2PageRequest(pageNum, pageSize),
                       "api/sys/inside/getWhInsideWeighPage",
                       {{"idCard", &R::idCard}, {"id", &R::id}, {"inWeighNo", &R::InWeighNo}});
}

bool KT2WhInsideWeighGetById(UnitHarlo2& h2, TKT2WhInsideWeigh* r) {
  return GetRecordById(h2, r, &TKT2WhInsideWeigh::InWeighNo, "api/sys/inside/getWhInsideWeigh",
                       "KT2WhInsideWeigh_Id", KT2WhInsideWeighFromJson);
}

bool KT2WhInsideWeighGetByIdCard(UnitHarlo2& h2, TKT2WhInsideWeigh* r) {
  return GetRecordByCard(h2, r, "KT2WhInsideWeigh_idCard", KT2WhInsideWeighPage,
                         KT2WhInsideWeighFromJson);
}

bool KT2WhInsideWeighArrive(UnitHarlo2& h2, TKT2WhInsideWeigh* r) {
  // The checks use trimmed text, but the request below carries idCard and carNo just as the record
  // holds them.
  if (!r || TrimText(r->idCard).empty() || TrimText(r->carNo).empty()) return false;
  constexpr const char* kCategory = "KT2WhInsideWeigh_arrive";
  LogUnit& log = h2.Log();
  r->state = -1;
  r->msg.clear();
  // The id and the number are cleared so that a refused arrival cannot leave those of an earlier
  // weighing behind.
  r->id.clear();
  r->InWeighNo.clear();
  // Overrides whatever the caller had set; an arrival is always sent with impurities "0".
  r->Impurities = "0";
  ordered_json body = {{"idCard", r->idCard},
                       {"carNo", r->carNo},
                       {"inGrossWeigh", r->InGrossWeigh},
                       {"impurities", r->Impurities},
                       {"inTareWeigh", r->InTareWeigh}};
  // ordered_json keeps keys in the order they are added, so the place of this step fixes where
  // "mark2" stands in the request.
  if (!TrimText(r->mark2).empty()) body["mark2"] = r->mark2;
  body["goodsId"] = r->goodsId;
  body["goodsName"] = r->goodsName;
  body["loadId"] = r->loadId;
  body["loadName"] = r->loadName;
  // The pairs point at the record's members. A blank value adds no key; any other is sent
  // untrimmed, whereas inTareWeighTime below is trimmed.
  for (auto [key, value] : {std::pair{"loadId2", &r->loadId2},
                            std::pair{"loadName2", &r->loadName2}, std::pair{"remark", &r->remark}})
    if (!TrimText(*value).empty()) body[key] = *value;
  AddTrimmedIfSet(body, "inTareWeighTime", r->InTareWeighTime);
  const std::string request = JsonText(body);
  const std::string text = h2.PostJson("api/sys/inside/arrive", request, true);
  auto reply = ParseJsonObject(text);
  if (reply && ReplyAccepted(*reply, MissingCode::Refusal)) {
    // Stored once the partner says "code" 0; a missing id is logged, not a
    // failure (a retry could store the weighing twice).
    const ordered_json* data = JsonMember(*reply, "data");
    // Stands in for "data" when that is missing or not an object, so reading inWeighNo below has
    // an object to look in. It must live as long as data may point to it. A reply with code 0 and
    // no "data" thus still ends with state 0, an empty id and a true result.
    const ordered_json empty = ordered_json::object();
    const ordered_json* id = data ? JsonMember(*data, "id") : nullptr;
    if (!id || id->is_null() || id->is_object() || id->is_array()) {
      log.DebugLog("reply without data.id", kCategory);
      log.DebugLog(request, kCategory);
      log.DebugLog(MaskSecrets(text), kCategory);
      if (!data || !data->is_object()) data = &empty;
    }
    r->id = id && !id->is_object() && !id->is_array() ? JsonAsText(id) : std::string();
    r->InWeighNo = JsonAsText(*data, "inWeighNo");
    r->state = 0;
    r->msg = kWritten;
    return true;
  }
  // State stays -1 after a refusal, and an unreadable reply leaves msg empty.
  if (reply) r->msg = JsonAsText(*reply, "msg");
  log.DebugLog(request, kCategory);
  log.DebugLog(MaskSecrets(text), kCategory);
  return false;
}

bool KT2WhInsideWeighLeave(UnitHarlo2& h2, TKT2WhInsideWeigh* r) {
  // Without the id the partner could not tell which weighing the tare weight belongs to.
  if (!r || TrimText(r->id).empty() || TrimText(r->InTareWeigh).empty()) return false;
  StartRecordCall(*r);
  ordered_json body = {
      {"id", r->id}, {"inTareWeigh", r->InTareWeigh}, {"weighPerson2", r->weighPerson2}};
  ChangeReply c = PostRecordChange(h2, *r, "api/sys/inside/leave", body, kWritten);
  // Separates an unreadable reply from a refusal in the log; the result is false for both.
  if (!c.answered) h2.Log().DebugLog("reply is not a JSON object", "KT2WhInsideWeigh_leave");
  return c.accepted;
}

}  // namespace velmar
