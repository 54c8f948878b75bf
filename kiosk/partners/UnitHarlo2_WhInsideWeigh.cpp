#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"

#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_Fields.h"

namespace velmar {
namespace {

constexpr const char* kWritten = "内转称重回写皮重成功";

}  // namespace

const FieldTable<TKT2WhInsideWeigh>& KT2WhInsideWeighFields() {
  // The internal-transfer record, read from the phase-two system's lower-case keys.
  using R = TKT2WhInsideWeigh;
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
  if (!r || !obj || !obj->is_object()) return;
  ReadFields(*r, *obj, KT2WhInsideWeighFields());
}

std::string KT2WhInsideWeighPage(UnitHarlo2& h2, TKT2WhInsideWeigh* r, int pageNum, int pageSize) {
  if (!r) return {};
  ordered_json body = Harlo2PageRequest(pageNum, pageSize);
  r->state = -1;
  r->msg.clear();
  AddTrimmedIfSet(body, "idCard", r->idCard);
  AddTrimmedIfSet(body, "id", r->id);
  AddTrimmedIfSet(body, "inWeighNo", r->InWeighNo);
  return h2.PostJson("api/sys/inside/getWhInsideWeighPage", JsonText(body), true);
}

bool KT2WhInsideWeighGetById(UnitHarlo2& h2, TKT2WhInsideWeigh* r) {
  if (!r) return false;
  const std::string id = TrimText(r->id);
  if (id.empty()) return false;
  r->state = -1;
  r->msg.clear();
  r->InWeighNo.clear();
  const std::string text =
      h2.PostJson("api/sys/inside/getWhInsideWeigh", JsonText(ordered_json{{"id", id}}), true);
  h2.Log().DebugLog(MaskSecrets(text), "KT2WhInsideWeigh_Id");
  // "code" 0 without the weighing is no weighing.
  auto data = DataOfReply(text, r->msg);
  if (!data) return false;
  KT2WhInsideWeighFromJson(r, &*data);
  r->state = 0;
  return true;
}

bool KT2WhInsideWeighGetByIdCard(UnitHarlo2& h2, TKT2WhInsideWeigh* r) {
  if (!r) return false;
  constexpr const char* kCategory = "KT2WhInsideWeigh_idCard";
  r->state = -1;
  r->msg.clear();
  r->id.clear();
  // Without a card the query would list every open weighing: another
  // truck's would be taken.
  TKT2WhInsideWeigh filter;
  filter.idCard = TrimText(r->idCard);
  if (filter.idCard.empty()) return false;
  const std::string text = KT2WhInsideWeighPage(h2, &filter, 1, 100);
  h2.Log().DebugLog(MaskSecrets(text), kCategory);
  auto first = FirstOfPageReply(h2.Log(), text, kCategory, r->state, r->msg);
  if (!first) return false;
  KT2WhInsideWeighFromJson(r, &*first);
  return true;
}

bool KT2WhInsideWeighArrive(UnitHarlo2& h2, TKT2WhInsideWeigh* r) {
  if (!r || TrimText(r->idCard).empty() || TrimText(r->carNo).empty()) return false;
  constexpr const char* kCategory = "KT2WhInsideWeigh_arrive";
  LogUnit& log = h2.Log();
  r->state = -1;
  r->msg.clear();
  r->id.clear();
  r->InWeighNo.clear();
  r->Impurities = "0";
  ordered_json body = {{"idCard", r->idCard},
                       {"carNo", r->carNo},
                       {"inGrossWeigh", r->InGrossWeigh},
                       {"impurities", r->Impurities},
                       {"inTareWeigh", r->InTareWeigh}};
  if (!TrimText(r->mark2).empty()) body["mark2"] = r->mark2;
  body["goodsId"] = r->goodsId;
  body["goodsName"] = r->goodsName;
  body["loadId"] = r->loadId;
  body["loadName"] = r->loadName;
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
  if (reply) r->msg = JsonAsText(*reply, "msg");
  log.DebugLog(request, kCategory);
  log.DebugLog(MaskSecrets(text), kCategory);
  return false;
}

bool KT2WhInsideWeighLeave(UnitHarlo2& h2, TKT2WhInsideWeigh* r) {
  if (!r || TrimText(r->id).empty() || TrimText(r->InTareWeigh).empty()) return false;
  r->state = -1;
  r->msg.clear();
  ordered_json body = {
      {"id", r->id}, {"inTareWeigh", r->InTareWeigh}, {"weighPerson2", r->weighPerson2}};
  const std::string text = h2.PostJson("api/sys/inside/leave", JsonText(body), true);
  auto reply = ParseJsonObject(text);
  if (!reply) {
    h2.Log().DebugLog("reply is not a JSON object", "KT2WhInsideWeigh_leave");
    return false;
  }
  if (ReplyAccepted(*reply, MissingCode::Refusal)) {
    r->state = 0;
    r->msg = kWritten;
    return true;
  }
  r->msg = JsonAsText(*reply, "msg");
  return false;
}

}  // namespace velmar
