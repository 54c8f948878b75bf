#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_Lookup.h"

namespace velmar {

const FieldTable<TITWhWeigh>& ITWhWeighFields() {
  using R = TITWhWeigh;
  constexpr auto W = FieldKind::Weight;
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"printTime", "", &R::printTime},
      {"reprintMark", "", &R::reprintMark},
      {"deliverId", "deliverId", &R::deliverId},
      {"id", "id", &R::id},
      {"weighNo", "weighNo", &R::weighNo},
      {"arriveWeigh", "arriveWeigh", &R::arriveWeigh, W},
      {"arriveWeighTime", "arriveWeighTime", &R::arriveWeighTime},
      {"leaveWeigh", "leaveWeigh", &R::leaveWeigh, W},
      {"leaveWeighTime", "leaveWeighTime", &R::leaveWeighTime},
      {"netWeigh", "netWeigh", &R::netWeigh, W},
      {"Impurities", "Impurities", &R::Impurities, W},
      {"flag", "flag", &R::flag},
      {"mark", "mark", &R::mark},
      {"weighPerson", "weighPerson", &R::weighPerson},
      {"weighPerson2", "weighPerson2", &R::weighPerson2},
      {"employeeId", "employeeId", &R::employeeId},
      {"employeeId2", "employeeId2", &R::employeeId2},
      {"gpsPicture", "gpsPicture", &R::gpsPicture},
      {"deliverNo", "deliverNo", &R::deliverNo},
      {"carNumber", "carNumber", &R::carNumber},
      {"supplierId", "supplierId", &R::supplierId},
      {"supplierName", "supplierName", &R::supplierName},
      {"consignorId", "consignorId", &R::consignorId},
      {"consignorName", "consignorName", &R::consignorName},
      {"placeId", "placeId", &R::placeId},
      {"placeName", "placeName", &R::placeName},
      {"goodsId", "goodsId", &R::goodsId},
      {"goodsName", "goodsName", &R::goodsName},
      {"goodsName2", "goodsName2", &R::goodsName2},
      {"goodsClass", "goodsClass", &R::goodsClass},
      {"goodsSpec", "goodsSpec", &R::goodsSpec},
      {"goodsSpec2", "goodsSpec2", &R::goodsSpec2},
      {"model1", "model1", &R::model1},
      {"model2", "model2", &R::model2},
      {"remark", "remark", &R::remark},
  };
  return table;
}

const FieldTable<TITBaseConsignorRowClass>& ITBaseConsignorRowClassFields() {
  using R = TITBaseConsignorRowClass;
  static const FieldTable<R> table = {
      {"supplierId", "", &R::supplierId},   {"supplierName", "", &R::supplierName},
      {"consignorId", "", &R::consignorId}, {"consignorName", "", &R::consignorName},
      {"duringDay", "", &R::duringDay},
  };
  return table;
}

bool ITWhWeighFromJson(TITWhWeigh* record, const ordered_json* obj) {
  return ReadRecord(record, obj, ITWhWeighFields());
}

std::string ITWhWeighPage(UnitInternalTransfer& it, TITWhWeigh* record, int pageNumber,
                          int pageSize) {
  if (!record) return {};
  using R = TITWhWeigh;
  return PostPageQuery(it, *record, PageRequest(pageNumber, pageSize), "api/weigh/list",
                       {{"deliverId", &R::deliverId}, {"id", &R::id}, {"weighNo", &R::weighNo}});
}

void ITWhWeighGetByDeliverId(UnitInternalTransfer& it, TITWhWeigh* record, std::string& reply) {
  reply.clear();
  auto query = KeyFilter(record, &TITWhWeigh::deliverId, {&TITWhWeigh::id}, BlankKey::Started);
  if (!query) return;
  const std::string text = ITWhWeighPage(it, &*query, 0, 0);
  LookupResult r = ReadLookupReply(text, *record, "result.list", ITWhWeighFromJson);
  constexpr const char* kCategory = "ITWhWeigh_deliverId";
  if (!r.failure.empty()) {
    it.Log().DebugLog(r.failure, kCategory);
  } else if (r.found) {
    reply = text;
  }
  it.Log().DebugLog(ForLog(text), kCategory);
}

bool ITBaseConsignorRowClassSelectConsignor(UnitInternalTransfer& it,
                                            TITBaseConsignorRowClass* record) {
  if (!record || TrimText(record->supplierId).empty()) return false;
  ordered_json body = {{"supplierId", TrimText(record->supplierId)}};
  const std::string request = JsonText(body);
  const std::string text = it.PostJson("api/weigh/select_consignor", request, true);
  constexpr const char* kCategory = "ITWhWeigh_consignor";
  LogUnit& log = it.Log();
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  const ordered_json* list = reply ? ArrayAt(*reply, "result") : nullptr;
  bool ok = false;
  const bool refused = reply && !ReplyAccepted(*reply, MissingCode::Zero);
  if (!refused && !list) {
    log.DebugLog(reply ? "reply holds no result list" : why, kCategory);
    log.DebugLog(ForLog(request), kCategory);
    log.DebugLog(ForLog(text), kCategory);
    return false;
  }
  if (refused || list->empty()) {
    log.DebugLog(ForLog(request), kCategory);
  } else {
    record->consignorId = JsonAsText((*list)[0], "consignorId");
    record->consignorName = JsonAsText((*list)[0], "consignorName");
    ok = true;
  }
  log.DebugLog(ForLog(text), kCategory);
  return ok;
}

bool ITBaseConsignorRowClassFind(UnitInternalTransfer& it, TITBaseConsignorRowClass* record) {
  if (!record || TrimText(record->supplierId).empty() || TrimText(record->duringDay).empty())
    return false;
  ordered_json body = {{"pageSize", 120}, {"pageNumber", 1}};
  body["supplierId"] = TrimText(record->supplierId);
  body["duringDay"] = TrimText(record->duringDay);
  const std::string request = JsonText(body);
  const std::string text = it.PostJson("api/consignor/row_class/list", request, true);
  constexpr const char* kCategory = "ITWhWeigh_consignor_rowclass";
  LogUnit& log = it.Log();
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  const ordered_json* list = reply ? ArrayAt(*reply, "result.list") : nullptr;
  bool ok = false;
  if (reply && !ReplyAccepted(*reply, MissingCode::Zero)) {
    log.DebugLog(ForLog(request), kCategory);
  } else if (!list) {
    log.DebugLog(reply ? "reply holds no result list" : why, kCategory);
    log.DebugLog(ForLog(request), kCategory);
    log.DebugLog(ForLog(text), kCategory);
    return false;
  } else if (list->empty()) {
    ok = ITBaseConsignorRowClassSelectConsignor(it, record);
    log.DebugLog(ForLog(request), kCategory);
  } else {
    const ordered_json& first = (*list)[0];
    record->supplierId = JsonAsText(first, "supplierId");
    record->supplierName = JsonAsText(first, "supplierName");
    record->consignorId = JsonAsText(first, "consignorId");
    record->consignorName = JsonAsText(first, "consignorName");
    ok = true;
  }
  log.DebugLog(ForLog(text), kCategory);
  return ok;
}

bool ITWhWeighArrive(UnitInternalTransfer& it, TITWhWeigh* record) {
  PartnerWriteEnd end;
  return ITWhWeighArriveAnswered(it, record, end);
}

bool ITWhWeighArriveAnswered(UnitInternalTransfer& it, TITWhWeigh* record, PartnerWriteEnd& end) {
  end = PartnerWriteEnd{};
  if (!record) return false;
  record->state = -1;
  record->msg.clear();
  record->id.clear();
  record->weighNo.clear();
  if (TrimText(record->deliverId).empty() || TrimText(record->carNumber).empty() ||
      TrimText(record->arriveWeigh).empty())
    return false;
  const TITWhWeigh& r = *record;
  ordered_json body = {
      {"deliverId", TrimText(r.deliverId)},     {"deliverNo", TrimText(r.deliverNo)},
      {"supplierId", TrimText(r.supplierId)},   {"supplierName", TrimText(r.supplierName)},
      {"consignorId", TrimText(r.consignorId)}, {"consignorName", TrimText(r.consignorName)},
      {"carNumber", TrimText(r.carNumber)},     {"weigh", TrimText(r.arriveWeigh)},
      {"goodsId", TrimText(r.goodsId)},         {"goodsName", TrimText(r.goodsName)},
      {"goodsName2", TrimText(r.goodsName2)},   {"gpsPicture", TrimText(r.gpsPicture)}};
  auto reply = PostWrite(it, *record, "api/weigh/arrive_weigh", body,
                         {.category = "ITWhWeigh_arrive", .refusalFailLog = true}, &end);
  if (!reply) return false;
  record->id = JsonAsText(JsonPath(*reply, "result.id"));
  record->weighNo = JsonAsText(JsonPath(*reply, "result.weighNo"));
  return true;
}

bool ITWhWeighLeave(UnitInternalTransfer& it, TITWhWeigh* record) {
  if (!record) return false;
  record->state = -1;
  record->msg.clear();
  record->id.clear();
  if (TrimText(record->deliverId).empty() || TrimText(record->leaveWeigh).empty()) return false;
  ordered_json body = {{"deliverId", TrimText(record->deliverId)},
                       {"weigh", TrimText(record->leaveWeigh)},
                       {"placeId", TrimText(record->placeId)},
                       {"placeName", TrimText(record->placeName)}};
  return PostWrite(it, *record, "api/weigh/leave_weigh", body, {.category = "ITWhWeigh_leave"})
      .has_value();
}

}  // namespace velmar
