/*
 * Turns reply values into record texts and reads how calls ended, for the record files of the
 * partner systems. Weights pass through NumberOf and WeightText, so a number and its quoted form
 * end up as the same text. The reply helpers keep three outcomes apart: accepted, refused by the
 * system, and unknown.
 */
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

#include <cmath>

#include "common/DecimalText.h"

namespace velmar {

std::string WeightText(double value) { return FormatDecimal(value, 4); }

double NumberOf(std::string_view text) { return DecimalOr(TrimText(text)); }

// Accepts a JSON number or a quoted one: 12.5 and "12.50" both give 12.5, which WeightText writes
// as "12.5". Null, booleans, arrays, objects and non-finite numbers give 0.
double NumberOf(const ordered_json* value) {
  if (!value) return 0;
  if (value->is_number()) {
    double v = value->get<double>();
    return std::isfinite(v) ? v : 0;
  }
  if (value->is_string()) return NumberOf(value->get_ref<const std::string&>());
  return 0;
}

std::string NormalisedWeight(const ordered_json* value) { return WeightText(NumberOf(value)); }

std::string FieldFromJson(const ordered_json& obj, const char* key, FieldKind kind) {
  const ordered_json* v = JsonMember(obj, key);
  switch (kind) {
    case FieldKind::Weight:
      return NormalisedWeight(v);
    case FieldKind::Integer:
      return std::to_string(JsonAsNumber(v));
    case FieldKind::Text:
      break;
  }
  return JsonAsText(v);
}

void AddTrimmedIfSet(ordered_json& body, const char* key, std::string_view value) {
  std::string t = TrimText(value);
  if (!t.empty()) body[key] = std::move(t);
}

ordered_json PageRequest(int pageNumber, int pageSize) {
  return {{"pageNumber", pageNumber < 1 ? 1 : pageNumber},
          {"pageSize", pageSize < 1 ? 100 : pageSize}};
}

std::string ForLog(std::string_view text) {
  static const std::vector<std::string> kClientKeys = {"client"};
  return MaskSecrets(text, kClientKeys);
}

std::string ReplyMsg(const ordered_json& reply) { return JsonAsText(reply, "msg"); }

PartnerWriteEnd ReadPartnerWriteEnd(std::string_view replyText, std::int64_t reloginCode) {
  PartnerWriteEnd end;
  const auto reply = ParseJsonObject(replyText);
  // An accepted reply also gives refused false, so callers must check acceptance before they read
  // this as an unknown end.
  if (!reply || ReplyAccepted(*reply, MissingCode::Refusal)) return end;
  if (const ordered_json* status = JsonMember(*reply, "_COMMON_CODE_")) {
    // The connection's own envelope: the status the request met, "-1" for
    // none, "" for a request never sent.
    const std::int64_t number = JsonAsNumber(status);
    // For example, 400 or 422 counts as refused, while 404, 429, 500 and -1 stay unknown. words
    // stays empty on this path.
    end.refused = number >= 400 && number <= 499 && number != 401 && number != 403 &&
                  number != 404 && number != 408 && number != 429;
    return end;
  }
  const auto code = ReplyCodeNumber(*reply, MissingCode::Refusal);
  // With a relogin code of 2, codes 2 and 503 stay unknown and code 1 is a refusal. A reply whose
  // code yields no number is a refusal too.
  end.refused = !(code && ((*code >= 500 && *code <= 599) || *code == reloginCode));
  if (end.refused) end.words = TrimText(ReplyMsg(*reply));
  return end;
}

const ordered_json* ArrayAt(const ordered_json& reply, std::string_view dottedPath) {
  const ordered_json* v = JsonPath(reply, dottedPath);
  if (!v || !v->is_array()) return nullptr;
  for (const auto& item : *v)
    if (!item.is_object()) return nullptr;
  // Points into reply, so the caller must keep reply alive while using the list.
  return v;
}

std::optional<ordered_json> ParseWriteReply(LogUnit& log, std::string_view request,
                                            std::string_view text, const char* category,
                                            std::string& why, const char* whyCategory) {
  auto reply = ParseJsonObject(text, &why);
  if (!reply) {
    log.DebugLog(why, whyCategory ? whyCategory : category);
    log.DebugLog(ForLog(request), category);
    log.DebugLog(ForLog(text), category);
  }
  return reply;
}

}  // namespace velmar
