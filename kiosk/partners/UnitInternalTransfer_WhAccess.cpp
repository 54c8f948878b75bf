/*
 * Fetches scrap grading records and turns the JSON replies into structs. The field tables tie JSON
 * keys to members and drive the copying. A lookup by delivery note builds a query record, posts it
 * through the page query, checks and parses the reply, and then fills the caller's record from the
 * first list entry. State becomes 0 only at the end of that path, so each early return leaves it
 * as it was before.
 */
#include "kiosk/partners/UnitInternalTransfer_WhAccess.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitInternalTransfer.h"

namespace velmar {

const FieldTable<TITWhAccess>& ITWhAccessFields() {
  using R = TITWhAccess;
  // A function-local static is built once, at the first call, so the returned reference stays
  // valid for the rest of the run.
  static const FieldTable<R> table = {
      {"msg", "", &R::msg},
      {"deliverId", "deliverId", &R::deliverId},
      {"deliverNo", "deliverNo", &R::deliverNo},
      {"carNumber", "carNumber", &R::carNumber},
      {"supplierName", "supplierName", &R::supplierName},
      {"consignorName", "consignorName", &R::consignorName},
      {"id", "id", &R::id},
      {"accessNo", "accessNo", &R::accessNo},
      {"accessFlag", "accessFlag", &R::accessFlag},
      {"over60", "over60", &R::over60},
      {"priceAdjust", "priceAdjust", &R::priceAdjust},
      {"sumAdjust", "sumAdjust", &R::sumAdjust},
      {"remark", "remark", &R::remark},
      {"createTime", "createTime", &R::createTime},
      {"flag", "flag", &R::flag},
      {"mark", "mark", &R::mark},
      {"editFlag", "editFlag", &R::editFlag},
  };
  return table;
}

const FieldTable<TITWhAccessDetail>& ITWhAccessDetailFields() {
  using R = TITWhAccessDetail;
  // Marks the two numeric texts of a line as weights; the head record's priceAdjust has no such
  // mark and is kept as sent.
  constexpr auto W = FieldKind::Weight;
  static const FieldTable<R> table = {
      {"accessId", "accessId", &R::accessId},
      {"ord", "ord", &R::ord},
      {"rankId", "rankId", &R::rankId},
      {"wLevel", "wLevel", &R::wLevel},
      {"wRank", "wRank", &R::wRank},
      {"grade", "grade", &R::grade},
      {"proportion", "proportion", &R::proportion, W},
      {"priceAdjust", "priceAdjust", &R::priceAdjust, W},
  };
  return table;
}

bool ITWhAccessFromJson(TITWhAccess* record, const ordered_json* obj) {
  if (!record || !obj) return false;
  ReadFields(*record, *obj, ITWhAccessFields());
  // Emptied before the array is looked up, so a reused record cannot keep the lines of an earlier
  // reply when this one has none.
  record->details.clear();
  const ordered_json* list = ArrayAt(*obj, "detailList");
  if (!list) return false;
  record->details.reserve(list->size());
  for (const auto& item : *list) {
    // A new line for each item, so a key that is absent stays empty and does not repeat the
    // previous line's value.
    TITWhAccessDetail line;
    ReadFields(line, item, ITWhAccessDetailFields());
    record->details.push_back(std::move(line));
  }
  return true;
}

std::string ITWhAccessPage(UnitInternalTransfer& it, TITWhAccess* record, int pageNumber,
                           int pageSize) {
  // A null record gives empty text and sends no request.
  if (!record) return {};
  using R = TITWhAccess;
  return PostPageQuery(it, *record, PageRequest(pageNumber, pageSize), "api/access/list",
                       {{"id", &R::id}, {"deliverId", &R::deliverId}});
}

void ITWhAccessGetByDeliverId(UnitInternalTransfer& it, TITWhAccess* record, std::string& reply) {
  reply.clear();
  // The search runs on a separate query record; when none can be made, nothing is posted and reply
  // stays empty.
  auto query = KeyFilter(record, &TITWhAccess::deliverId, {&TITWhAccess::id}, BlankKey::Started);
  if (!query) return;
  const std::string text = ITWhAccessPage(it, &*query, 0, 0);
  auto parsed = ParseJsonObject(text);
  if (!parsed) return;
  // On a refusal only the reply's message is handed over.
  if (!ReplyAccepted(*parsed, MissingCode::Refusal)) {
    record->msg = ReplyMsg(*parsed);
    return;
  }
  const ordered_json* list = ArrayAt(*parsed, "result.list");
  if (!list) return;
  // An empty list is still a success: state becomes 0 but reply stays empty, so callers tell "none
  // found" from "found" by reply, not by state.
  if (!list->empty()) {
    if (!ITWhAccessFromJson(record, &(*list)[0])) return;  // no "detailList": not a usable record
    reply = text;
  }
  record->state = 0;
}

}  // namespace velmar
