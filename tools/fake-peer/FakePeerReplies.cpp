#include "tools/fake-peer/FakePeerReplies.h"

#include <cstdlib>

#include "common/DecimalText.h"

namespace velmar::fake {
namespace {

int PageValue(const ordered_json& body, const char* key, int fallback) {
  auto it = body.find(key);
  if (it == body.end()) return fallback;
  int v = 0;
  if (it->is_number_integer())
    v = it->get<int>();
  else if (it->is_string())
    v = std::atoi(it->get<std::string>().c_str());
  return v < 1 ? fallback : v;
}

}  // namespace

std::string Ok(const ordered_json& data, const char* msg) {
  ordered_json r = {{"code", 0}, {"msg", msg}};
  if (!data.is_null()) r["data"] = data;
  return Dump(r);
}

std::string Refuse(int code, const std::string& msg) {
  return Dump({{"code", code}, {"msg", msg}});
}

std::string WeightText(double v) { return FormatDecimal(v, 4); }

ordered_json Page(const std::vector<ordered_json>& rows, const ordered_json& body,
                  int defaultSize) {
  int pageNum = PageValue(body, "pageNum", 1);
  int pageSize = PageValue(body, "pageSize", defaultSize);
  ordered_json list = ordered_json::array();
  size_t from = static_cast<size_t>(pageNum - 1) * pageSize;
  for (size_t i = from; i < rows.size() && i < from + static_cast<size_t>(pageSize); ++i)
    list.push_back(rows[i]);
  return {{"total", rows.size()}, {"pageNum", pageNum}, {"pageSize", pageSize}, {"list", list}};
}

}  // namespace velmar::fake
