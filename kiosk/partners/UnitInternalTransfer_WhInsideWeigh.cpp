#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_Lookup.h"

namespace velmar {

const FieldTable<TITWhInsideWeigh>& ITWhInsideWeighFields() {
  using R = TITWhInsideWeigh;
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"idCard", "idCard", &R::idCard},
      {"carNo", "carNo", &R::carNo},
      {"id", "id", &R::id},
      {"InWeighNo", "InWeighNo", &R::InWeighNo},
      {"InGrossWeigh", "InGrossWeigh", &R::InGrossWeigh},
      {"InGrossWeighTime", "InGrossWeighTime", &R::InGrossWeighTime},
      {"InTareWeigh", "InTareWeigh", &R::InTareWeigh},
      {"InTareWeighTime", "InTareWeighTime", &R::InTareWeighTime},
      {"InNetWeigh", "InNetWeigh", &R::InNetWeigh},
      {"Impurities", "Impurities", &R::Impurities},
      {"flag", "flag", &R::flag},
      {"mark", "mark", &R::mark},
      {"mark2", "mark2", &R::mark2},
      {"goodsId", "goodsId", &R::goodsId},
      {"goodsName", "goodsName", &R::goodsName},
      {"loadId", "loadId", &R::loadId},
      {"loadName", "loadName", &R::loadName},
      {"loadId2", "loadId2", &R::loadId2},
      {"loadName2", "loadName2", &R::loadName2},
      {"weighPerson", "weighPerson", &R::weighPerson},
      {"employeeId", "employeeId", &R::employeeId},
      {"weighPerson2", "weighPerson2", &R::weighPerson2},
      {"employeeId2", "employeeId2", &R::employeeId2},
      {"remark", "remark", &R::remark},
      {"createTime", "createTime", &R::createTime},
  };
  return table;
}

void ITWhInsideWeighFromJson(TITWhInsideWeigh* record, const ordered_json* obj) {
  if (!record || !obj) return;
  ReadFields(*record, *obj, ITWhInsideWeighFields());
}

std::string ITWhInsideWeighPage(UnitInternalTransfer& it, TITWhInsideWeigh* record, int pageNumber,
                                int pageSize) {
  if (!record) return {};
  using R = TITWhInsideWeigh;
  return PostPageQuery(it, *record, PageRequest(pageNumber, pageSize), "api/inside/list",
                       {{"idCard", &R::idCard}, {"id", &R::id}, {"inWeighNo", &R::InWeighNo}});
}

namespace {

bool InsideLookup(UnitInternalTransfer& it, TITWhInsideWeigh& record, TITWhInsideWeigh& query,
                  const char* category) {
  const std::string text = ITWhInsideWeighPage(it, &query, 0, 0);
  LookupResult r = ReadLookupReply(text, record, "result.list",
                                   [](TITWhInsideWeigh* rec, const ordered_json* o) {
                                     ITWhInsideWeighFromJson(rec, o);
                                     return true;
                                   });
  if (!r.failure.empty()) {
    record.state = -1;
    it.Log().DebugLog(r.failure, category);
  }
  it.Log().DebugLog(ForLog(text), category);
  return r.found;
}

}  // namespace

bool ITWhInsideWeighGetByIdCard(UnitInternalTransfer& it, TITWhInsideWeigh* record) {
  using R = TITWhInsideWeigh;
  auto query = KeyFilter(record, &R::idCard, {&R::id}, BlankKey::Started);
  return query && InsideLookup(it, *record, *query, "ITWhInsideWeigh_idCard");
}

bool ITWhInsideWeighGetByInWeighNo(UnitInternalTransfer& it, TITWhInsideWeigh* record) {
  using R = TITWhInsideWeigh;
  auto query = KeyFilter(record, &R::InWeighNo, {&R::id}, BlankKey::Started);
  return query && InsideLookup(it, *record, *query, "ITWhInsideWeigh_inWeighNo");
}

bool ITWhInsideWeighArrive(UnitInternalTransfer& it, TITWhInsideWeigh* record) {
  PartnerWriteEnd end;
  return ITWhInsideWeighArriveAnswered(it, record, end);
}

bool ITWhInsideWeighArriveAnswered(UnitInternalTransfer& it, TITWhInsideWeigh* record,
                                   PartnerWriteEnd& end) {
  end = PartnerWriteEnd{};
  if (!record || TrimText(record->idCard).empty() || TrimText(record->carNo).empty()) return false;
  TITWhInsideWeigh& r = *record;
  r.state = -1;
  r.msg.clear();
  r.id.clear();
  r.InWeighNo.clear();
  r.Impurities = "0";
  ordered_json body = {{"idCard", r.idCard},
                       {"carNo", r.carNo},
                       {"inGrossWeigh", r.InGrossWeigh},
                       {"impurities", "0"}};
  if (!TrimText(r.mark2).empty()) body["mark2"] = r.mark2;
  body["goodsId"] = r.goodsId;
  body["goodsName"] = r.goodsName;
  body["loadId"] = r.loadId;
  body["loadName"] = r.loadName;
  for (auto [key, value] :
       {std::pair{"loadId2", &r.loadId2}, {"loadName2", &r.loadName2}, {"remark", &r.remark}})
    if (!TrimText(*value).empty()) body[key] = *value;
  const std::string request = JsonText(body);
  const std::string text = it.PostJson("api/inside/arrive_app", request, true);
  end = ReadPartnerWriteEnd(text, it.Connection().Profile().reloginCode);
  constexpr const char* kCategory = "ITWhInsideWeigh_arrive";
  LogUnit& log = it.Log();
  std::string why;
  auto reply = ParseWriteReply(log, request, text, kCategory, why);
  if (!reply) return false;
  if (!ReplyAccepted(*reply, MissingCode::Refusal)) {
    r.msg = ReplyMsg(*reply);
    log.DebugLog(ForLog(request), kCategory);
    log.DebugLog(ForLog(text), kCategory);
    return false;
  }
  r.id = JsonAsText(JsonPath(*reply, "result.id"));
  r.InWeighNo = JsonAsText(JsonPath(*reply, "result.inWeighNo"));
  r.state = 0;
  r.msg = "内转称重回写皮重成功";
  return true;
}

bool ITWhInsideWeighLeave(UnitInternalTransfer& it, TITWhInsideWeigh* record) {
  if (!record || TrimText(record->id).empty() || TrimText(record->InTareWeigh).empty())
    return false;
  StartRecordCall(*record);
  ordered_json body = {
      {"id", record->id}, {"inTareWeigh", record->InTareWeigh}, {"mark", record->mark}};
  ChangeReply c = PostRecordChange(it, *record, "api/inside/leave", body, "内转称重回写皮重成功");
  if (!c.answered) {
    std::string why;
    ParseWriteReply(it.Log(), JsonText(body), c.text, "ITWhInsideWeigh_leave", why);
  }
  return c.accepted;
}

bool ITWhInsideWeighSetReceived(UnitInternalTransfer& it, TITWhInsideWeigh* record) {
  if (!record || TrimText(record->id).empty()) return false;
  StartRecordCall(*record);
  ordered_json body = {{"id", record->id},
                       {"flag", "3"},
                       {"loadId2", record->loadId2},
                       {"loadName2", record->loadName2}};
  return PostRecordChange(it, *record, "api/inside/edit_app", body, "修改卸载地成功").accepted;
}

}  // namespace velmar
