/*
 * Builds the paging part of a query and takes replies apart in layers. AcceptedReply parses the
 * text and checks its code; DataOfReply and FirstOfPageReply build on it to reach the data object
 * or the first list element. Their callers get a copy of the JSON or nothing.
 */
#include "kiosk/partners/UnitHarlo2_Fields.h"

namespace velmar {

ordered_json Harlo2PageRequest(int pageNum, int pageSize) {
  return {{"pageNum", pageNum < 1 ? 1 : pageNum}, {"pageSize", pageSize < 1 ? 100 : pageSize}};
}

// first points into reply, so it holds only while reply lives unchanged; it is null for every
// result but First.
ListState FirstOfList(const ordered_json& reply, const ordered_json*& first) {
  first = nullptr;
  const ordered_json* list = JsonPath(reply, "data.list");
  if (!list || !list->is_array()) return ListState::Missing;
  if (list->empty()) return ListState::Empty;
  if (!(*list)[0].is_object()) return ListState::Missing;
  first = &(*list)[0];
  return ListState::First;
}

std::optional<ordered_json> AcceptedReply(std::string_view text, std::string& msg) {
  auto reply = ParseJsonObject(text);
  // A text that is no JSON object leaves msg as it was.
  if (!reply) return std::nullopt;
  if (!ReplyAccepted(*reply, MissingCode::Refusal)) {
    msg = JsonAsText(*reply, "msg");
    return std::nullopt;
  }
  return reply;
}

std::optional<ordered_json> DataOfReply(std::string_view text, std::string& msg) {
  auto reply = AcceptedReply(text, msg);
  if (!reply) return std::nullopt;
  const ordered_json* data = JsonMember(*reply, "data");
  if (!data || !data->is_object()) return std::nullopt;
  return *data;
}

std::optional<ordered_json> FirstOfPageReply(LogUnit& log, std::string_view text,
                                             const char* category, int& state, std::string& msg) {
  auto reply = AcceptedReply(text, msg);
  if (!reply) return std::nullopt;
  const ordered_json* first = nullptr;
  ListState list = FirstOfList(*reply, first);
  if (list == ListState::Missing) {
    log.DebugLog("reply without data.list", category);
    log.DebugLog(MaskSecrets(text), category);
    return std::nullopt;
  }
  // Set before the empty check, so a caller can tell "no record" (state 0) from a failed call
  // (state untouched).
  state = 0;
  if (list == ListState::Empty) return std::nullopt;
  return *first;
}

}  // namespace velmar
