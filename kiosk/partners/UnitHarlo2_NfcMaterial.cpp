/*
 * Looks up and closes card bindings in the phase-two system. A lookup by card sends a separate
 * filter record through the page query and reads the first element of the reply into the caller's
 * record. Closing a binding posts its id with flag "1" through the shared PostRecordChange, and
 * the answered form also reports how a failed write ended.
 */
#include "kiosk/partners/UnitHarlo2_NfcMaterial.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_Fields.h"

namespace velmar {
namespace {

constexpr const char* kCategory = "KT2NFCMaterial";

}  // namespace

// msg and NFCId have an empty reply key: msg belongs to the call, and NFCId is set from
// nfcSequence after the read. The table is built on the first call and shared from then on.
const FieldTable<TKT2NFCMaterial>& KT2NFCMaterialFields() {
  using R = TKT2NFCMaterial;
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"id", "id", &R::id},
      {"goodsId", "goodsId", &R::goodsId},
      {"goodsName", "goodsName", &R::goodsName},
      {"loadId1", "loadId1", &R::loadId1},
      {"loadName1", "loadName1", &R::loadName1},
      {"loadId2", "loadId2", &R::loadId2},
      {"loadName2", "loadName2", &R::loadName2},
      {"nfcSequence", "nfcSequence", &R::nfcSequence},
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
      {"NFCId", "", &R::NFCId},
  };
  return table;
}

bool KT2NFCMaterialFromJson(TKT2NFCMaterial* r, const ordered_json& obj) {
  if (!r) return true;
  ReadFields(*r, obj, KT2NFCMaterialFields());
  // Both fields now hold the same card id, so a later page query with this record sends the same
  // value whichever of them it picks.
  r->NFCId = r->nfcSequence;
  return true;
}

std::string KT2NFCMaterialPage(UnitHarlo2& h2, TKT2NFCMaterial* r, int pageNum, int pageSize) {
  if (!r) return {};
  ordered_json body = Harlo2PageRequest(pageNum, pageSize);
  r->state = -1;
  r->msg.clear();
  AddTrimmedIfSet(body, "flag", r->flag);
  // nfcSequence wins, and NFCId is sent only when it is blank. The card lookup relies on this,
  // since its filter leaves nfcSequence empty.
  AddTrimmedIfSet(body, "nfcSequence",
                  TrimText(r->nfcSequence).empty() ? r->NFCId : r->nfcSequence);
  AddTrimmedIfSet(body, "serialNumber", r->serialNumber);
  AddTrimmedIfSet(body, "goodsId", r->goodsId);
  const std::string request = JsonText(body);
  std::string reply = h2.PostJson("api/sys/getNfcMaterialPage", request, true);
  h2.Log().DebugLog(request, kCategory);
  return reply;
}

bool KT2NFCMaterialGetByCard(UnitHarlo2& h2, TKT2NFCMaterial* r) {
  if (!r) return false;
  r->state = -1;
  r->msg.clear();
  // Without a card id the query would list every binding and hand back
  // another truck's card.
  if (TrimText(r->NFCId).empty()) return false;
  // With a fresh filter, a flag or goodsId left in r from an earlier call cannot narrow the query.
  TKT2NFCMaterial filter;
  filter.NFCId = r->NFCId;
  filter.serialNumber = r->serialNumber;
  // Page 0 and size 0 become page 1 of 100 in Harlo2PageRequest.
  auto reply = AcceptedReply(KT2NFCMaterialPage(h2, &filter, 0, 0), r->msg);
  if (!reply) return false;
  const ordered_json* first = nullptr;
  switch (FirstOfList(*reply, first)) {
    case ListState::Missing:
      return false;  // state -1, no message
    case ListState::Empty:
      // State 0 with a false result means the call worked but the card has no binding.
      r->state = 0;
      r->msg = "uuid不存在";
      return false;
    case ListState::First:
      break;
  }
  r->state = 0;
  KT2NFCMaterialFromJson(r, *first);
  if (TrimText(r->project).empty()) r->project = "二期";
  return true;
}

bool KT2NFCMaterialUnbind(UnitHarlo2& h2, TKT2NFCMaterial* r) {
  PartnerWriteEnd end;
  return KT2NFCMaterialUnbindAnswered(h2, r, end);
}

bool KT2NFCMaterialUnbindAnswered(UnitHarlo2& h2, TKT2NFCMaterial* r, PartnerWriteEnd& end) {
  // Reset before the checks, so a blank id does not leave the end of an earlier call behind.
  end = PartnerWriteEnd{};
  if (!r || TrimText(r->id).empty()) return false;
  ordered_json body = {{"id", r->id}, {"flag", "1"}};
  ChangeReply c = PostRecordChange(h2, *r, "api/sys/updateNfcMaterial", body, "修改成功");
  // An accepted change leaves end at its default value.
  if (!c.accepted) end = ReadPartnerWriteEnd(c.text, h2.Connection().Profile().reloginCode);
  if (!c.answered) h2.Log().DebugLog("reply is not a JSON object", kCategory);
  if (c.accepted) h2.Log().DebugLog(MaskSecrets(c.text), "KT2NFCMaterial_flag");
  return c.accepted;
}

}  // namespace velmar
