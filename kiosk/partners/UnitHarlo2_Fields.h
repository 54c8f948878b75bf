#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/velmarLogUnit.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

// {"pageNum": n, "pageSize": s}: a page below 1 becomes 1, a size below 1
// becomes 100.
ordered_json Harlo2PageRequest(int pageNum, int pageSize);

// What a reply's "data"."list" holds.
enum class ListState { First, Empty, Missing };
// The first element of data.list (an object), Empty for an empty list,
// Missing when there is no list or its first element is not an object.
ListState FirstOfList(const ordered_json& reply, const ordered_json*& first);

// The reply text as an object whose "code" is 0; nothing otherwise, with a
// refusal's "msg" in msg.
std::optional<ordered_json> AcceptedReply(std::string_view text, std::string& msg);

// The "data" object of an accepted reply to a get-by-id call; nothing when
// there is none (a refusal's "msg" in msg).
std::optional<ordered_json> DataOfReply(std::string_view text, std::string& msg);

// The first element of data.list in an accepted reply to a page query.
// state becomes 0 once the reply holds the list, even an empty one; a reply
// without the list is logged (with its text) under category.
std::optional<ordered_json> FirstOfPageReply(LogUnit& log, std::string_view text,
                                             const char* category, int& state, std::string& msg);

}  // namespace velmar
