#include "kiosk/partners/UnitInternalTransfer_WhDeliver.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_Lookup.h"

namespace velmar {

const FieldTable<TITWhDeliver>& ITWhDeliverFields() {
  using R = TITWhDeliver;
  constexpr auto W = FieldKind::Weight;
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"id", "id", &R::id},
      {"deliverNo", "deliverNo", &R::deliverNo},
      {"supplierId", "supplierId", &R::supplierId},
      {"supplierName", "supplierName", &R::supplierName},
      {"consignorId", "consignorId", &R::consignorId},
      {"consignorName", "consignorName", &R::consignorName},
      {"carNumber", "carNumber", &R::carNumber},
      {"driverName", "driverName", &R::driverName},
      {"phone", "phone", &R::phone},
      {"goodsId", "goodsId", &R::goodsId},
      {"goodsName", "goodsName", &R::goodsName},
      {"goodsName2", "goodsName2", &R::goodsName2},
      {"goodsClass", "goodsClass", &R::goodsClass},
      {"departureId", "departureId", &R::departureId},
      {"departureName", "departureName", &R::departureName},
      {"placeId", "placeId", &R::placeId},
      {"placeName", "placeName", &R::placeName},
      {"arriveTime", "arriveTime", &R::arriveTime},
      {"grossWeight", "grossWeight", &R::grossWeight, W},
      {"tareWeight", "tareWeight", &R::tareWeight, W},
      {"weigh", "weigh", &R::weigh, W},
      {"Impurities", "Impurities", &R::Impurities, W},
      {"countPrint", "countPrint", &R::countPrint},
      {"remark", "remark", &R::remark},
      {"createTime", "createTime", &R::createTime},
      {"flag", "flag", &R::flag},
      {"flagStart", "", &R::flagStart},
      {"flagEnd", "", &R::flagEnd},
      {"mark", "mark", &R::mark},
      {"checkFlag", "checkFlag", &R::checkFlag},
      {"valueMethod", "valueMethod", &R::valueMethod},
      {"personId", "personId", &R::personId},
      {"personName", "personName", &R::personName},
      {"contractNo", "contractNo", &R::contractNo},
      {"contractPrice", "contractPrice", &R::contractPrice},
      {"contractAmount", "contractAmount", &R::contractAmount},
      {"settleFlag", "settleFlag", &R::settleFlag},
      {"settleNo", "settleNo", &R::settleNo},
      {"settleTime", "settleTime", &R::settleTime},
      {"settleId", "settleId", &R::settleId},
      {"settleName", "settleName", &R::settleName},
      {"settleLog", "settleLog", &R::settleLog},
      {"editFlag", "editFlag", &R::editFlag},
      {"priceEditId", "priceEditId", &R::priceEditId},
      {"priceEditName", "priceEditName", &R::priceEditName},
      {"priceEditTime", "priceEditTime", &R::priceEditTime},
      {"priceCheckId", "priceCheckId", &R::priceCheckId},
      {"priceCheckName", "priceCheckName", &R::priceCheckName},
      {"priceCheckTime", "priceCheckTime", &R::priceCheckTime},
      {"priceEditLog", "priceEditLog", &R::priceEditLog},
      {"priceCheckLog", "priceCheckLog", &R::priceCheckLog},
      {"priceAdjust", "priceAdjust", &R::priceAdjust},
      {"pastPrice", "pastPrice", &R::pastPrice},
  };
  return table;
}

bool ITWhDeliverFromJson(TITWhDeliver* record, const ordered_json* obj) {
  return ReadRecord(record, obj, ITWhDeliverFields());
}

std::string ITWhDeliverPage(UnitInternalTransfer& it, TITWhDeliver* record, int pageNumber,
                            int pageSize) {
  if (!record) return {};
  using R = TITWhDeliver;
  return PostPageQuery(it, *record, PageRequest(pageNumber, pageSize), "api/deliver/list",
                       {{"id", &R::id},
                        {"deliverNo", &R::deliverNo},
                        {"mark", &R::mark},
                        {"carNumber", &R::carNumber},
                        {"flagStart", &R::flagStart},
                        {"flagEnd", &R::flagEnd}});
}

namespace {

// The single-note search behind the id and number lookups; an unreadable
// reply is not logged.
bool NoteLookup(UnitInternalTransfer& it, TITWhDeliver& record, TITWhDeliver& query,
                const char* category) {
  const std::string text = ITWhDeliverPage(it, &query, 0, 0);
  LookupResult r = ReadLookupReply(text, record, "result.list", ITWhDeliverFromJson);
  if (!r.failure.empty()) return false;
  it.Log().DebugLog(ForLog(text), category);
  return r.found;
}

}  // namespace

bool ITWhDeliverGetById(UnitInternalTransfer& it, TITWhDeliver* record) {
  auto query = KeyFilter(record, &TITWhDeliver::id, {&TITWhDeliver::deliverNo});
  return query && NoteLookup(it, *record, *query, "ITWhDeliver_deliverId");
}

bool ITWhDeliverGetByDeliverNo(UnitInternalTransfer& it, TITWhDeliver* record) {
  auto query = KeyFilter(record, &TITWhDeliver::deliverNo, {&TITWhDeliver::id});
  return query && NoteLookup(it, *record, *query, "ITWhDeliver_deliverNo");
}

void ITWhDeliverGetByCarNumber(UnitInternalTransfer& it, TITWhDeliver* record, std::string& reply) {
  reply.clear();
  auto query = KeyFilter(record, &TITWhDeliver::carNumber, {&TITWhDeliver::id});
  if (!query) return;
  query->flagStart = "0";
  query->flagEnd = "3";
  const std::string text = ITWhDeliverPage(it, &*query, 0, 0);
  LookupResult r = ReadLookupReply(text, *record, "result.list", ITWhDeliverFromJson);
  LogUnit& log = it.Log();
  if (!r.failure.empty()) {
    log.DebugLog(r.failure, "ITWhDeliver_carNumber");
    log.DebugLog(ForLog(text), "ITWhDeliver_carNumber");
    return;
  }
  if (r.found) reply = text;
  log.DebugLog(ForLog(text), "ITWhDeliver_carNumber");
}

}  // namespace velmar
