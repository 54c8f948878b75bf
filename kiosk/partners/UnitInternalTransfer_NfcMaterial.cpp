/*
 * Looks up, adds and unbinds the goods bindings of NFC cards, and reads the goods of a load place.
 * Lookups post a query, check the reply's code and its list, and fill the record from the first
 * element through the field tables. Changes to a binding go through PostBindingChange. Unbinding
 * works by the binding's id, which a successful lookup copies from the reply. The two load-goods
 * calls share InLoadGoodList and hand the raw reply text back to the caller.
 */
#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitInternalTransfer.h"

namespace velmar {

const FieldTable<TITNFCMaterial>& ITNFCMaterialFields() {
  using R = TITNFCMaterial;
  // msg has no reply key, so neither ITNFCMaterialClear nor ITNFCMaterialFromJson touches it.
  // Replies spell the card id "NFCId", while the requests below send it as "nfcid".
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"id", "id", &R::id},
      {"goodsId", "goodsId", &R::goodsId},
      {"goodsName", "goodsName", &R::goodsName},
      {"loadId1", "loadId1", &R::loadId1},
      {"loadName1", "loadName1", &R::loadName1},
      {"loadId2", "loadId2", &R::loadId2},
      {"loadName2", "loadName2", &R::loadName2},
      {"NFCId", "NFCId", &R::NFCId},
      {"serialNumber", "serialNumber", &R::serialNumber},
      {"flag", "flag", &R::flag},
      {"isTare", "isTare", &R::isTare},
      {"carType", "carType", &R::carType},
      {"shipNo", "shipNo", &R::shipNo},
      {"carNo", "carNo", &R::carNo},
      {"deliverId", "deliverId", &R::deliverId},
      {"consignorId", "consignorId", &R::consignorId},
      {"consignorName", "consignorName", &R::consignorName},
      {"remark", "remark", &R::remark},
      {"project", "project", &R::project},
  };
  return table;
}

const FieldTable<TITBaseInLoadGood>& ITBaseInLoadGoodFields() {
  using R = TITBaseInLoadGood;
  // loadGoodCount is read as a whole number, so a reply without it gives "0" and not an empty
  // text.
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"id", "id", &R::id},
      {"loadId", "loadId", &R::loadId},
      {"loadNo", "loadNo", &R::loadNo},
      {"loadName", "loadName", &R::loadName},
      {"loadGoodCount", "loadGoodCount", &R::loadGoodCount, FieldKind::Integer},
      {"goodsId", "goodsId", &R::goodsId},
      {"goodsCode", "goodsCode", &R::goodsCode},
      {"goodsName", "goodsName", &R::goodsName},
      {"flag", "flag", &R::flag},
  };
  return table;
}

bool ITNFCMaterialClear(TITNFCMaterial* record) {
  if (!record) return false;
  // Empties just the members that a reply can fill; msg and state keep their values.
  for (const auto& f : ITNFCMaterialFields())
    if (*f.key) ((*record).*(f.member)).clear();
  return true;
}

bool ITNFCMaterialFromJson(TITNFCMaterial* record, const ordered_json* obj) {
  return ReadRecord(record, obj, ITNFCMaterialFields());
}

std::string ITNFCMaterialPage(UnitInternalTransfer& it, TITNFCMaterial* record, int pageNumber,
                              int pageSize) {
  if (!record) return {};
  using R = TITNFCMaterial;
  // Paging is corrected by PageRequest: page 0 with size 0 asks for page 1 with 100 records.
  const std::string request = JsonText(PageQueryBody(*record, PageRequest(pageNumber, pageSize),
                                                     {{"flag", &R::flag},
                                                      {"nfcid", &R::NFCId},
                                                      {"serialNumber", &R::serialNumber},
                                                      {"goodsId", &R::goodsId}}));
  // The reply goes back unparsed, so the caller has to check its code and find the list at
  // result.list.
  std::string reply = it.PostJson("api/nfc/getNFCList", request, true);
  it.Log().DebugLog(ForLog(request), "ITNFCMaterial");
  return reply;
}

bool ITNFCMaterialGetByCard(UnitInternalTransfer& it, TITNFCMaterial* record) {
  if (!record) return false;
  // Reset before the check below, so a call without card id and serial also ends with state -1 and
  // no message.
  record->state = -1;
  record->msg.clear();
  // Without a card id or serial the query would list every card's binding.
  if (TrimText(record->NFCId).empty() && TrimText(record->serialNumber).empty()) return false;
  // A separate query record carries only the card id and the serial; the flag and goodsId still
  // held in the caller's record must not narrow the search.
  TITNFCMaterial query;
  query.NFCId = record->NFCId;
  query.serialNumber = record->serialNumber;
  auto reply = ParseJsonObject(ITNFCMaterialPage(it, &query, 0, 0));
  if (!reply) return false;
  if (!ReplyAccepted(*reply, MissingCode::Refusal)) {
    record->msg = ReplyMsg(*reply);
    return false;
  }
  const ordered_json* list = ArrayAt(*reply, "result.list");
  if (!list) return false;  // an answer without its list counts as no answer
  // Set before the list is looked at, so the caller can tell two failures apart: false with state
  // 0 means the system answered and knows no such card, false with state -1 means a refusal or no
  // usable answer.
  record->state = 0;
  if (list->empty()) {
    record->msg = "uuid不存在";
    return false;
  }
  ITNFCMaterialFromJson(record, &(*list)[0]);
  // Reading the record overwrites project with the reply's value, so the default for a blank one
  // has to be set afterwards.
  if (TrimText(record->project).empty()) record->project = "一期";
  return true;
}

// Unlike ITNFCMaterialGetByCard, this needs the card id itself, as a serial alone is not enough.
// The record's own flag goes into the query, so a value left there by an earlier call affects the
// result.
bool ITNFCMaterialGetBound(UnitInternalTransfer& it, TITNFCMaterial* record) {
  if (!record || TrimText(record->NFCId).empty()) return false;
  record->state = -1;
  record->msg.clear();
  ordered_json body = ordered_json::object();
  AddTrimmedIfSet(body, "flag", record->flag);
  AddTrimmedIfSet(body, "nfcid", record->NFCId);
  AddTrimmedIfSet(body, "serialNumber", record->serialNumber);
  const std::string request = JsonText(body);
  const std::string text = it.PostJson("api/nfc/getAllNFC", request, true);
  LogUnit& log = it.Log();
  std::string why;
  auto reply = ParseJsonObject(text, &why);
  const ordered_json* list = reply ? ArrayAt(*reply, "result") : nullptr;
  bool ok = false;
  // Refusals are tested before the list, because a refusal may come without one and its msg would
  // then be lost to the log line for a missing list.
  if (reply && !ReplyAccepted(*reply, MissingCode::Refusal)) {
    record->msg = ReplyMsg(*reply);
    log.DebugLog(ForLog(request), "ITNFCMaterial_ALLNFC");
  } else if (list) {
    // As in ITNFCMaterialGetByCard, an empty list is an answer: state 0 with a message, but the
    // call returns false.
    record->state = 0;
    if (list->empty()) {
      record->msg = "nfc未绑定商品";
    } else {
      ITNFCMaterialFromJson(record, &(*list)[0]);
      ok = true;
    }
  } else {
    log.DebugLog(reply ? "reply holds no result list" : why, "ITNFCMaterial_ALLNFC");
    return false;
  }
  log.DebugLog(ForLog(text), "ITNFCMaterial_ALLNFC");
  return ok;
}

namespace {

// Sends a change to a card binding; on success the record takes state 0 and
// okMsg, and the reply is logged under category.
bool PostBindingChange(UnitInternalTransfer& it, TITNFCMaterial& record, const char* path,
                       const ordered_json& body, const char* okMsg, const char* category,
                       PartnerWriteEnd* end = nullptr) {
  ChangeReply c = PostRecordChange(it, record, path, body, okMsg);
  // end is written only when the change was not accepted; otherwise it keeps what the caller put
  // there, which is why ITNFCMaterialUnbindAnswered resets it first.
  if (end && !c.accepted) *end = ReadPartnerWriteEnd(c.text, it.Connection().Profile().reloginCode);
  if (!c.answered) it.Log().DebugLog(c.why, "ITNFCMaterial");
  if (c.accepted) it.Log().DebugLog(ForLog(c.text), category);
  return c.accepted;
}

// The "result" list of an accepted load-goods reply; nothing for a refusal,
// and nothing after logging why for a reply without the list.
std::optional<ordered_json> InLoadGoodList(UnitInternalTransfer& it, const std::string& text) {
  std::string why;
  auto parsed = ParseJsonObject(text, &why);
  const ordered_json* list = parsed ? ArrayAt(*parsed, "result") : nullptr;
  // A refusal returns here without a log line; only an unreadable reply or one without its list is
  // logged below.
  if (parsed && !ReplyAccepted(*parsed, MissingCode::Refusal)) return std::nullopt;
  if (!list) {
    it.Log().DebugLog(parsed ? "reply holds no result list" : why, "ITBaseInLoadGood");
    return std::nullopt;
  }
  // Returns a copy, since list points into parsed, which ends with this function.
  return *list;
}

}  // namespace

bool ITNFCMaterialAddCar(UnitInternalTransfer& it, TITNFCMaterial* record) {
  if (!record) return false;
  record->state = -1;
  record->msg.clear();
  // Emptied so that the id of an earlier binding cannot be taken for that of the new one, for
  // example by a later unbind.
  record->id.clear();
  ordered_json body = {{"carType", "0"}, {"isTare", "0"}, {"flag", "0"}};
  // Blank members are left out of the body altogether and the others are sent trimmed.
  AddTrimmedIfSet(body, "nfcid", record->NFCId);
  AddTrimmedIfSet(body, "loadId1", record->loadId1);
  AddTrimmedIfSet(body, "loadName1", record->loadName1);
  AddTrimmedIfSet(body, "goodsId", record->goodsId);
  AddTrimmedIfSet(body, "goodsName", record->goodsName);
  AddTrimmedIfSet(body, "remark", record->remark);
  return PostBindingChange(it, *record, "api/nfc/add", body, "成功", "ITNFCMaterial_addCar");
}

bool ITNFCMaterialUnbind(UnitInternalTransfer& it, TITNFCMaterial* record) {
  PartnerWriteEnd end;
  return ITNFCMaterialUnbindAnswered(it, record, end);
}

// Unbinding is an update that sets flag to "1", where ITNFCMaterialAddCar sends "0". Without an id
// nothing is posted, and end stays at its default.
bool ITNFCMaterialUnbindAnswered(UnitInternalTransfer& it, TITNFCMaterial* record,
                                 PartnerWriteEnd& end) {
  end = PartnerWriteEnd{};
  if (!record || TrimText(record->id).empty()) return false;
  ordered_json body = {{"id", record->id}, {"flag", "1"}};
  return PostBindingChange(it, *record, "api/nfc/update", body, "修改成功", "ITNFCMaterial_flag",
                           &end);
}

bool ITBaseInLoadGoodFromJson(TITBaseInLoadGood* record, const ordered_json* obj) {
  return ReadRecord(record, obj, ITBaseInLoadGoodFields());
}

void ITBaseInLoadGoodGetByLoadId(UnitInternalTransfer& it, TITBaseInLoadGood* record,
                                 std::string& reply) {
  // An empty reply is the caller's only sign of failure, as the function returns nothing. It stays
  // empty for a blank loadId, a refusal, an unreadable reply and an empty list.
  reply.clear();
  if (!record || TrimText(record->loadId).empty()) return;
  record->id.clear();
  ordered_json body = {{"loadId", TrimText(record->loadId)}};
  const std::string text =
      it.PostJson("api/inloadgood/getInLoadGoodByLoadId", JsonText(body), true);
  auto list = InLoadGoodList(it, text);
  if (!list || list->empty()) return;
  // The caller gets the full text because the record takes only the first of the goods.
  reply = text;
  ITBaseInLoadGoodFromJson(record, &list->front());
}

void ITBaseInLoadGoodGetCounts(UnitInternalTransfer& it, std::string& reply) {
  reply.clear();
  const std::string text = it.PostJson("api/inloadgood/getInLoadGoodCount", "{}", true);
  auto list = InLoadGoodList(it, text);
  // Follows the same rule as ITBaseInLoadGoodGetByLoadId: the text is passed on only when its list
  // has at least one element.
  if (list && !list->empty()) reply = text;
}

}  // namespace velmar
