/*
 * Builds parts of the peers' replies: weight texts, and pages cut from a row list by the page keys
 * of the query.
 */
#include "tools/fake-peer/FakePeerReplies.h"

#include "common/DecimalText.h"

namespace velmar::fake {
namespace {

int PageValue(const ordered_json& body, const char* key, int fallback) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) return fallback;
  // Read wide and range-checked before the cast, so a huge number falls back instead of wrapping
  // into an int.
  const auto v = it->get<long long>();
  return v < 1 || v > 1000000 ? fallback : static_cast<int>(v);
}

}  // namespace

std::string WeightText(double v) { return FormatDecimal(v, 4); }

ordered_json Page(const std::vector<ordered_json>& rows, const ordered_json& body,
                  int defaultSize) {
  int pageNum = PageValue(body, "pageNum", 1);
  int pageSize = PageValue(body, "pageSize", defaultSize);
  ordered_json list = ordered_json::array();
  // Page 3 of size 20 starts at row 40. The product is taken in size_t because both factors may
  // reach a million. A page past the end gives an empty list, while total still counts all rows.
  size_t from = static_cast<size_t>(pageNum - 1) * pageSize;
  for (size_t i = from; i < rows.size() && i < from + static_cast<size_t>(pageSize); ++i)
    list.push_back(rows[i]);
  return {{"total", rows.size()}, {"pageNum", pageNum}, {"pageSize", pageSize}, {"list", list}};
}

}  // namespace velmar::fake
