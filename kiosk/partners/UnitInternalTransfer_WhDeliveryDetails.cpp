#include "kiosk/partners/UnitInternalTransfer_WhDeliveryDetails.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_Lookup.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"

namespace velmar {

const FieldTable<TITWhDeliveryDetails>& ITWhDeliveryDetailsFields() {
  using R = TITWhDeliveryDetails;
  constexpr auto W = FieldKind::Weight;
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"id", "id", &R::id},
      {"carNo", "carNo", &R::carNo},
      {"deliverId", "deliverId", &R::deliverId},
      {"deliverNo", "", &R::deliverNo},
      {"shipNo", "", &R::shipNo},
      {"consignorId", "", &R::consignorId},
      {"consignorName", "", &R::consignorName},
      {"goodsId", "", &R::goodsId},
      {"goodsName", "", &R::goodsName},
      {"goodsName2", "", &R::goodsName2},
      {"grossWeight", "grossWeight", &R::grossWeight, W},
      {"tareWeight", "tareWeight", &R::tareWeight, W},
      {"netWeigh", "netWeigh", &R::netWeigh, W},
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
  };
  return table;
}

bool ITWhDeliveryDetailsFromJson(TITWhDeliveryDetails* record, const ordered_json* obj) {
  return ReadRecord(record, obj, ITWhDeliveryDetailsFields());
}

std::string ITWhDeliveryDetailsPage(UnitInternalTransfer& it, TITWhDeliveryDetails* record,
                                    int pageNumber, int pageSize) {
  if (!record) return {};
  using R = TITWhDeliveryDetails;
  // The peer spells this path so.
  return PostPageQuery(it, *record, PageRequest(pageNumber, pageSize), "api/delicer/detail/list",
                       {{"deliverId", &R::deliverId}, {"id", &R::id}, {"idCard", &R::idCard}});
}

namespace {

void DetailLookup(UnitInternalTransfer& it, TITWhDeliveryDetails& record,
                  TITWhDeliveryDetails& query, std::string& reply, const char* category) {
  const std::string text = ITWhDeliveryDetailsPage(it, &query, 0, 0);
  LookupResult r = ReadLookupReply(text, record, "result", ITWhDeliveryDetailsFromJson);
  if (!r.failure.empty()) {
    it.Log().DebugLog(r.failure, "ITWhDeliveryDetails");
    return;
  }
  if (r.found) reply = text;
  it.Log().DebugLog(ForLog(text), category);
}

}  // namespace

void ITWhDeliveryDetailsGetById(UnitInternalTransfer& it, TITWhDeliveryDetails* record,
                                std::string& reply) {
  reply.clear();
  auto query = KeyFilter(record, &TITWhDeliveryDetails::id, {});
  if (query) DetailLookup(it, *record, *query, reply, "ITWhDeliveryDetails_id");
}

void ITWhDeliveryDetailsGetByIdCard(UnitInternalTransfer& it, TITWhDeliveryDetails* record,
                                    std::string& reply) {
  reply.clear();
  auto query = KeyFilter(record, &TITWhDeliveryDetails::idCard, {&TITWhDeliveryDetails::id});
  if (query) DetailLookup(it, *record, *query, reply, "ITWhDeliveryDetails_idCard");
}

bool ITWhDeliveryDetailsInShipWeight(UnitInternalTransfer& it, TITWhDeliveryDetails* record) {
  PartnerWriteEnd end;
  return ITWhDeliveryDetailsInShipWeightAnswered(it, record, end);
}

bool ITWhDeliveryDetailsInShipWeightAnswered(UnitInternalTransfer& it, TITWhDeliveryDetails* record,
                                             PartnerWriteEnd& end) {
  end = PartnerWriteEnd{};
  if (!record) return false;
  record->state = -1;
  record->msg.clear();
  record->id.clear();
  if (TrimText(record->deliverId).empty() || TrimText(record->idCard).empty()) return false;
  ordered_json body = {{"idCard", TrimText(record->idCard)},
                       {"deliverId", TrimText(record->deliverId)},
                       {"consignorId", TrimText(record->consignorId)},
                       {"consignorName", TrimText(record->consignorName)},
                       {"goodsId", TrimText(record->goodsId)},
                       {"goodsName", TrimText(record->goodsName)},
                       {"carNo", TrimText(record->carNo)},
                       {"grossWeight", TrimText(record->grossWeight)}};
  AddTrimmedIfSet(body, "mark", record->mark);
  AddTrimmedIfSet(body, "placeId", record->placeId);
  AddTrimmedIfSet(body, "placeName", record->placeName);
  AddTrimmedIfSet(body, "remark", record->remark);
  auto reply = PostWrite(it, *record, "api/weigh/inShipWeight", body,
                         {.category = "ITWhDeliveryDetails_inShipWeight",
                          .whyCategory = "ITWhDeliveryDetails",
                          .requestAlways = true},
                         &end);
  if (!reply) return false;
  record->planStartDate = FirstChars(JsonAsText(JsonPath(*reply, "result.planStartDate")), 19);
  record->id = JsonAsText(JsonPath(*reply, "result.id"));
  return true;
}

bool ITWhDeliveryDetailsOutShipWeight(UnitInternalTransfer& it, TITWhDeliveryDetails* record) {
  if (!record) return false;
  record->state = -1;
  record->msg.clear();
  record->id.clear();
  if (TrimText(record->deliverId).empty() || TrimText(record->carNo).empty()) return false;
  ordered_json body = {{"deliverId", TrimText(record->deliverId)},
                       {"planStartDate", FirstChars(TrimText(record->planStartDate), 19)},
                       {"carNo", TrimText(record->carNo)},
                       {"tareWeight", TrimText(record->tareWeight)},
                       {"placeId", TrimText(record->placeId)},
                       {"placeName", TrimText(record->placeName)}};
  AddTrimmedIfSet(body, "mark", record->mark);
  const std::string request = JsonText(body);
  const std::string text = it.PostJson("api/weigh/outShipWeight", request, true);
  LogUnit& log = it.Log();
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  if (!reply) {
    record->msg = why;
    log.DebugLog(why, "ITWhDeliveryDetails");
    return false;
  }
  if (!ReplyAccepted(*reply, MissingCode::Refusal)) {
    record->msg = ReplyMsg(*reply);
    log.FailLog(ForLog(JsonText(*reply)));
    return false;
  }
  record->state = 0;
  log.DebugLog(ForLog(request), "ITWhDeliveryDetails_outShipWeight");
  log.DebugLog(ForLog(text), "ITWhDeliveryDetails_outShipWeight");
  return true;
}

}  // namespace velmar
