/*
 * Finds and reads the phase-two system's delivery notes. One field table drives the JSON reader,
 * and the page query posts a fixed set of filters taken from a record. The search for an open
 * outside-ship note joins the two: it queries with a filter record of its own and reads the first
 * note of the list into the caller's record.
 */
#include "kiosk/partners/UnitHarlo2_WhDeliver.h"

#include "kiosk/partners/RecordCall.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_Fields.h"

namespace velmar {
const FieldTable<TKT2WhDeliver>& KT2WhDeliverFields() {
  // The internal-transfer note's keys and weight rules, plus the query fields.
  static const FieldTable<TKT2WhDeliver> table = [] {
    FieldTable<TKT2WhDeliver> t;
    // A pointer to a member of the base note converts to one of the derived record, so the entries
    // carry over unchanged.
    for (const auto& f : ITWhDeliverFields()) t.push_back({f.name, f.key, f.member, f.kind});
    // The empty keys keep these three out of the reply reading; they can only be found by name.
    t.push_back({"replyText", "", &TKT2WhDeliver::replyText});
    t.push_back({"markStart", "", &TKT2WhDeliver::markStart});
    t.push_back({"markEnd", "", &TKT2WhDeliver::markEnd});
    return t;
  }();
  return table;
}

bool KT2WhDeliverFromJson(TKT2WhDeliver* r, const ordered_json* obj) {
  if (!r || !obj || !obj->is_object()) return false;
  ReadFields(*r, *obj, KT2WhDeliverFields());
  return true;
}

std::string KT2WhDeliverPage(UnitHarlo2& h2, TKT2WhDeliver* r, int pageNum, int pageSize) {
  if (!r) return {};
  using R = TKT2WhDeliver;
  return PostPageQuery(h2, *r, Harlo2PageRequest(pageNum, pageSize), "api/sys/getWhDeliverPage",
                       {{"id", &R::id},
                        {"deliverNo", &R::deliverNo},
                        {"mark", &R::mark},
                        {"markStart", &R::markStart},
                        {"markEnd", &R::markEnd},
                        {"carNumber", &R::carNumber},
                        {"flagStart", &R::flagStart},
                        {"flagEnd", &R::flagEnd}});
}

bool KT2WhDeliverGetById(UnitHarlo2& h2, TKT2WhDeliver* r) {
  return GetRecordById(h2, r, &TKT2WhDeliver::deliverNo, "api/sys/getWhDeliver",
                       "KT2WhDeliver_deliverId", KT2WhDeliverFromJson);
}

bool KT2WhDeliverFindShipOutside(UnitHarlo2& h2, TKT2WhDeliver* r) {
  if (!r) return false;
  r->state = -1;
  r->msg.clear();
  // A fresh filter keeps the caller's id, mark and carNumber from narrowing the search.
  TKT2WhDeliver filter;
  filter.markStart = r->markStart;
  filter.markEnd = r->markEnd;
  filter.flagStart = "1";
  filter.flagEnd = "3";
  if (!TrimText(r->deliverNo).empty()) filter.deliverNo = r->deliverNo;
  const std::string text = KT2WhDeliverPage(h2, &filter, 0, 0);
  h2.Log().DebugLog(MaskSecrets(text), "KT2WhDeliver_shipOutside");
  auto reply = AcceptedReply(text, r->msg);
  if (!reply) return false;
  const ordered_json* first = nullptr;
  ListState list = FirstOfList(*reply, first);
  if (list == ListState::Missing) return false;
  // An empty list is still an answer: state 0 with a false result, whereas a missing list leaves
  // state at -1.
  r->state = 0;
  if (list == ListState::Empty) return false;
  KT2WhDeliverFromJson(r, first);
  r->replyText = text;
  return true;
}

}  // namespace velmar
