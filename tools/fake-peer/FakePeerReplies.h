#pragma once
#include <string>
#include <vector>

#include "tools/fake-peer/FakePeer.h"

namespace velmar::fake {

// The replies of the peers that answer {"code": 0, "msg", "data"}.
std::string Ok(const ordered_json& data, const char* msg = "操作成功");  // no "data" when null
std::string Refuse(int code, const std::string& msg);

// A decimal weight text: "12.5" for 12.50, "0" for nothing.
std::string WeightText(double v);

// One page of rows as {"total", "pageNum", "pageSize", "list"}; pageNum and
// pageSize come from the query body (numbers or texts), a missing or bad
// one is 1 and defaultSize.
ordered_json Page(const std::vector<ordered_json>& rows, const ordered_json& body, int defaultSize);

}  // namespace velmar::fake
