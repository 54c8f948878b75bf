/*
 * Reads and writes receipt and sale documents of the phase-two system. Lookups by id and by card
 * go through the shared record-call templates, which hand the found object to
 * KT2ReceiptSaleFromJson. The weight update builds its own body from the fields worth sending and
 * judges the reply itself. For whole documents, one function turns a back office goods line into
 * the JSON text of an item, and another posts a finished document.
 */
#include "kiosk/partners/UnitHarlo2_ReceiptSale.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_Fields.h"
#include "kiosk/partners/UnitHarlo2_Units.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"

namespace velmar {
namespace {

// A weight worth writing back: a number above 0.
bool PositiveWeight(const std::string& text) { return TicketNumber(text) > 0; }

}  // namespace

// The free items have an empty reply key because they only travel outwards, in the weight update.
const FieldTable<TKT2ReceiptSale>& KT2ReceiptSaleFields() {
  using R = TKT2ReceiptSale;
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"id", "id", &R::id},
      {"serialNumber", "serialNumber", &R::serialNumber},
      {"grossWeight", "grossWeight", &R::grossWeight},
      {"tareWeight", "tareWeight", &R::tareWeight},
      {"netWeight", "netWeight", &R::netWeight},
      {"assistWeight", "assistWeight", &R::assistWeight},
      {"impurities", "impurities", &R::impurities},
      {"totalWeigh", "totalWeigh", &R::totalWeigh},
      {"totalPrice", "totalPrice", &R::totalPrice},
      {"totalAmount", "totalAmount", &R::totalAmount},
      {"tFlag", "tFlag", &R::tFlag},
      {"tMark", "tMark", &R::tMark},
      {"createTime", "createTime", &R::createTime},
      {"carNo", "carNo", &R::carNo},
      {"idCard", "idCard", &R::idCard},
      {"goodId", "goodId", &R::goodId},
      {"goodName", "goodName", &R::goodName},
      {"loadId1", "loadId1", &R::loadId1},
      {"loadName1", "loadName1", &R::loadName1},
      {"loadId2", "loadId2", &R::loadId2},
      {"loadName2", "loadName2", &R::loadName2},
      {"supplierId", "supplierId", &R::supplierId},
      {"supplierName", "supplierName", &R::supplierName},
      {"numberCases", "numberCases", &R::numberCases},
      {"remark", "remark", &R::remark},
      {"freeItem0", "", &R::freeItem0},
      {"freeItem1", "", &R::freeItem1},
      {"freeItem2", "", &R::freeItem2},
  };
  return table;
}

// Takes the object by pointer because the record-call templates call it as fromJson(r, &*data).
// Anything but an object leaves the record untouched.
void KT2ReceiptSaleFromJson(TKT2ReceiptSale* r, const ordered_json* obj) {
  if (!r || !obj || !obj->is_object()) return;
  ReadFields(*r, *obj, KT2ReceiptSaleFields());
}

std::string KT2ReceiptSalePage(UnitHarlo2& h2, TKT2ReceiptSale* r, int pageNum, int pageSize) {
  if (!r) return {};
  using R = TKT2ReceiptSale;
  // The filters add up: a record with both idCard and id set sends both. The call also resets
  // state and msg of the record passed in, although that record only serves as the filter.
  return PostPageQuery(
      h2, *r, Harlo2PageRequest(pageNum, pageSize), "api/sys/getReceiptSalePage",
      {{"idCard", &R::idCard}, {"id", &R::id}, {"serialNumber", &R::serialNumber}});
}

// serialNumber is emptied when the call starts, so a failed call cannot leave the number of an
// earlier document behind. With a blank id the template returns before that and the record stays
// as it was.
bool KT2ReceiptSaleGetById(UnitHarlo2& h2, TKT2ReceiptSale* r) {
  return GetRecordById(h2, r, &TKT2ReceiptSale::serialNumber, "api/sys/getReceiptSale",
                       "KT2ReceiptSale_Id", KT2ReceiptSaleFromJson);
}

// The query runs on a filter holding idCard alone, so an old serial number in r is not sent. r->id
// is cleared even for a blank card; after a failed lookup the weight update therefore finds no id
// and sends nothing.
bool KT2ReceiptSaleGetByIdCard(UnitHarlo2& h2, TKT2ReceiptSale* r) {
  // Without a card the query would hand back another truck's document,
  // which the flows would then overwrite.
  return GetRecordByCard(h2, r, "KT2ReceiptSale_idCard", KT2ReceiptSalePage,
                         KT2ReceiptSaleFromJson);
}

bool KT2ReceiptSaleUpdate(UnitHarlo2& h2, TKT2ReceiptSale* r) {
  PartnerWriteEnd end;
  return KT2ReceiptSaleUpdateAnswered(h2, r, end);
}

bool KT2ReceiptSaleUpdateAnswered(UnitHarlo2& h2, TKT2ReceiptSale* r, PartnerWriteEnd& end) {
  end = PartnerWriteEnd{};
  if (!r) return false;
  constexpr const char* kCategory = "harlo2_ReceiptSale_update";
  r->state = -1;
  r->msg.clear();
  // Dropped before the id is checked, so the serial number is gone after this call even when
  // nothing was sent.
  r->serialNumber.clear();
  const std::string id = TrimText(r->id);
  if (id.empty()) return false;
  // This update carries no goods items, so the list goes out as an empty array.
  ordered_json body = {{"receiptSaleInfoUpdateFormList", ordered_json::array()}, {"id", id}};
  // A weight that is not above 0 is left out instead of being sent as 0. After one weighing, a
  // tareWeight of "12.5" with a grossWeight of "0" sends tareWeight alone.
  if (PositiveWeight(r->tareWeight)) body["tareWeight"] = TrimText(r->tareWeight);
  AddTrimmedIfSet(body, "carNo", r->carNo);
  if (PositiveWeight(r->grossWeight)) body["grossWeight"] = TrimText(r->grossWeight);
  AddTrimmedIfSet(body, "freeItem0", r->freeItem0);
  AddTrimmedIfSet(body, "freeItem1", r->freeItem1);
  AddTrimmedIfSet(body, "freeItem2", r->freeItem2);
  const std::string request = JsonText(body);
  const std::string text = h2.PostJson("api/sys/updateReceiptSale", request, true);
  // Read before the reply is judged, so end is filled for accepted replies too; the unbind of a
  // card binding fills it only on failure.
  end = ReadPartnerWriteEnd(text, h2.Connection().Profile().reloginCode);
  auto reply = ParseJsonObject(text);
  bool ok = false;
  if (reply && ReplyAccepted(*reply, MissingCode::Refusal)) {
    r->state = 0;
    ok = true;
  } else {
    // When the reply is no JSON object, msg stays empty from the reset above, so only a refusal
    // brings a text.
    if (reply) r->msg = JsonAsText(*reply, "msg");
    h2.Log().DebugLog(request, kCategory);
  }
  h2.Log().DebugLog(MaskSecrets(text), kCategory);
  return ok;
}

std::string KT2ReceiptSaleItemJson(const TSCBaseWeightDetail& d) {
  // Worked out once from the line's weight and unit; the same text goes into weight and
  // suttleWeight, so the two cannot differ.
  const std::string weight = GoodsWeightInTonnes(d.weight, d.goodsUnit);
  // Several keys do not match their field names: outOrderNo goes out as deliverNo, while
  // outDeliverNo goes out as deliverId. Match by this list, not by name, when adding a field.
  ordered_json item = {{"carNo", d.carNo},
                       {"deliverLabel", d.deliverLabel},
                       {"goodsNo", d.goodsNo},
                       {"goodsName1", d.goodsName},
                       {"goodsName2", d.goodsName2},
                       {"goodsModel1", d.goodsModel},
                       {"goodsModel2", d.goodsModel2},
                       {"goodsClass", d.goodsClass},
                       {"steelGrade", d.steelGrade},
                       {"qrCode", d.qrCode},
                       {"batch", d.batch},
                       {"weight", weight},
                       {"suttleWeight", weight},
                       {"price", d.price},
                       {"amount", d.amount},
                       {"orderNo", d.orderNo},
                       {"customerNo", d.customerNo},
                       {"customerName", d.customerName},
                       {"deliverNo", d.outOrderNo},
                       {"outWarehouseId", d.outWarehouseNo},
                       {"outWarehouse", d.outWarehouseName},
                       {"deliverId", d.outDeliverNo},
                       {"deliverName", d.outDeliverName},
                       {"deliverTime", d.outDeliverTime}};
  // The one key left out when its value is blank; the keys above go out even when empty.
  AddTrimmedIfSet(item, "inWarehouse", d.inWarehouseName);
  return JsonText(item);
}

bool KT2ReceiptSaleSave(UnitHarlo2& h2, std::string_view documentJson) {
  constexpr const char* kCategory = "harlo2_ReceiptSale_save";
  LogUnit& log = h2.Log();
  // Parsed and written again, so only a well-formed document goes out.
  ordered_json doc = ordered_json::parse(documentJson.begin(), documentJson.end(), nullptr, false);
  // With exceptions switched off, parse returns a discarded value for bad input, an empty text
  // included. Only the syntax is checked here; the document's content is up to the caller.
  if (doc.is_discarded()) {
    log.DebugLog("document is not JSON", kCategory);
    return false;
  }
  const std::string request = JsonText(doc);
  const std::string text = h2.PostJson("api/sys/saveReceiptSale", request, true);
  auto reply = ParseJsonObject(text);
  // There is no record to take the refusal's msg, so the reason reaches only the log.
  bool ok = reply && ReplyAccepted(*reply, MissingCode::Refusal);
  if (!ok) log.DebugLog(MaskSecrets(request), kCategory);
  log.DebugLog(MaskSecrets(text), kCategory);
  return ok;
}

}  // namespace velmar
