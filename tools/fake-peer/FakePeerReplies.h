#pragma once
#include <string>
#include <vector>

#include "tools/fake-peer/FakePeer.h"

namespace velmar::fake {

// A decimal weight text: "12.5" for 12.50, "0" for nothing.
std::string WeightText(double v);

// One page of rows as {"total", "pageNum", "pageSize", "list"}; pageNum and
// pageSize come from the query body (the contract makes them JSON integers),
// a missing or non-positive one is 1 and defaultSize.
ordered_json Page(const std::vector<ordered_json>& rows, const ordered_json& body, int defaultSize);

}  // namespace velmar::fake
