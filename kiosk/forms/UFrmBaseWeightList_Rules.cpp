/*
 * Turns the back office's replies into rows and display texts, and decides what the list queries
 * and which records may be voided, without touching a widget. ReadListPage fills rows through the
 * column table's JSON keys, and ListDisplayText later formats a cell on request, using the flag
 * and mark cells of the same row. BuildListFilter goes the other way, from typed input to the
 * query's filter. For voiding, DaysBefore supplies the limit date and MayVoid tests the cells that
 * VoidCandidateOf picks out. The functions share no changing state; the column and flow tables are
 * built once and stay constant.
 */
#include "kiosk/forms/UFrmBaseWeightList_Rules.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "common/DecimalText.h"
#include "kiosk/forms/UFrmCarKeyboard_Rules.h"
#include "kiosk/forms/UFrmNFC_Card.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

namespace {

// The whole trimmed text has to be the number: " 12 " gives 12, while "12a", "+5", an empty text
// or one too large for long long gives nullopt.
std::optional<long long> WholeNumber(std::string_view text) {
  const std::string t = TrimText(text);
  long long v = 0;
  const char* end = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), end, v);
  if (t.empty() || ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// "yy-MM-dd HH:mm" out of "yyyy-MM-dd HH:mm:ss".
std::string ShortDateTime(std::string_view stored) {
  // substr throws when its start lies past the end, so very short texts leave here.
  if (stored.size() <= 2) return {};
  // "2024-05-06 07:08:09" becomes "24-05-06 07:08"; a shorter text gives what it has after the
  // century.
  return std::string(stored.substr(2, 14));
}

}  // namespace

const std::array<BaseWeightListColumn, kListColumnCount>& BaseWeightListColumns() {
  // An entry's place is its column number and must match BaseWeightListCol, so inserting or moving
  // one means changing the enum as well. Keys may repeat: arriveWeighAmount fills columns 10 and
  // 24, nfcId fills 15 and 17.
  static const std::array<BaseWeightListColumn, kListColumnCount> columns = {{
      {"id", "ord", 0},
      {"", "序号", 40},
      {"", "全选", 140},
      {"", "状态", 70},
      {"", "过磅时间", 140},
      {"carNo", "车牌号", 100},
      {"arriveNo", "称重序号", 100},
      {"arriveSerial", "首次Uuid", 0},
      {"arriveType", "类型", 120},
      {"arriveTime", "进场时间", 0},
      {"arriveWeighAmount", "首次重量", 80},
      {"arriveWeighTime", "首重时间", 140},
      {"arriveImage", "首次图片", 0},
      {"loadometerNo1", "地磅no", 0},
      {"loadometerName1", "地磅编号", 72},
      {"nfcId", "nfc卡号", 0},
      {"nfcUuid", "nfcUuid", 0},
      {"nfcId", "nfc卡号", 120},
      {"", "操作1", 0},
      {"", "操作2", 0},
      {"", "操作3", 0},
      {"leaveNo", "结算序号", 0},
      {"leaveSerial", "结算Uuid", 0},
      {"leaveTime", "出场时间", 0},
      {"arriveWeighAmount", "首次重量", 80},
      {"leaveWeighAmount", "二次重量", 80},
      {"realQuantity", "净重", 80},
      {"logicQuantity", "逻辑重量", 0},
      {"leaveWeighTime", "二重时间", 140},
      {"leaveImage", "二次图片", 0},
      {"loadometerNo2", "地磅no", 0},
      {"loadometerName2", "地磅编号", 72},
      {"note", "备注", 80},
      {"tFlag", "状态", 0},
      {"tMark", "单据标志", 0},
      {"externalFlag", "上传标识", 0},
      {"externalTime", "打印时间", 0},
      {"externalCode", "关联单号", 120},
      {"", "操作1", 0},
      {"", "操作2", 0},
      {"", "操作3", 0},
      {"", "操作", 140},
  }};
  return columns;
}

bool IsRedCaption(int col) { return col == kColCarNo || col == kColNet || col == kColButton2; }
bool IsBlueCaption(int col) {
  return col == kColArriveWeight || col == kColFirstWeight || col == kColSecondWeight;
}

const std::vector<std::string_view>& BaseWeightListFlows() {
  // Flow 24 is listed in two spellings, and each filters by its own text. "40外船过磅" is also
  // MayVoid's default flow and has to match it exactly.
  static const std::vector<std::string_view> flows = {
      "",           "01内转称重", "02重车复磅",     "10车废钢评铁",   "11车废不锈钢",
      "12车评铁",   "15船评铁",   "22二期原料收料", "24二期其他收料", "24二期其它收料",
      "30销售提货", "32仓库调拨", "40外船过磅",     "42船销售",       "44内转发料"};
  return flows;
}

std::string ListWeightText(std::string_view stored) {
  if (TrimText(stored).empty()) return {};
  std::string text = FormatDecimal(DecimalOr(TrimText(stored), 0), 4);
  // No forced digits: the integer part goes when it is zero, and so does a zero.
  if (text == "0") return {};
  // 0.5 shows as ".5" and -0.25 as "-.25".
  if (text.starts_with("0.")) return text.substr(1);
  if (text.starts_with("-0.")) return "-" + text.substr(2);
  return text;
}

bool ListRowBlank(const ListRow& row) {
  return std::all_of(row.begin(), row.end(), [](const std::string& cell) { return cell.empty(); });
}

std::string ListDisplayText(const ListRow& row, int col) {
  if (col < 0 || col >= kListColumnCount || ListRowBlank(row)) return {};
  const std::string& stored = row[static_cast<std::size_t>(col)];
  const std::string& flag = row[kColFlag];
  switch (col) {
    case kColStatus:
      // The deletion mark goes before the flag, so a deleted record reads as deleted whether or
      // not it has left.
      if (row[kColMark] == "1") return "已删除";
      // A flag other than exactly "2", even an empty one, counts as on site; the weighing time
      // below splits the same way.
      return flag == "2" ? "离场" : "在场";
    case kColWeighedAt:
      return ShortDateTime(flag != "2" ? row[kColArriveTime] : row[kColLeaveTime]);
    case kColArriveWeight:
    case kColFirstWeight:
    case kColSecondWeight:
    case kColNet:
      return ListWeightText(stored);
    case kColArriveWeighTime:
    case kColLeaveWeighTime:
      return TrimText(stored).empty() ? stored : ShortDateTime(stored);
    default:
      return stored;
  }
}

std::string ListCardId(std::string_view typed) {
  const std::string t = TrimText(typed);
  // Counted in characters: a typed number is plain ASCII, anything else is
  // not a card number whatever its byte length.
  if (t.size() != 10) return {};
  return TrimText(CardIdFromTyped(t));
}

// Text fields are trimmed first. The two ends of the date range travel in arriveTime and
// arriveWeighTime, and one scale number goes into both scale fields.
TSCBaseWeight BuildListFilter(const ListFilterInput& in) {
  TSCBaseWeight f;
  if (!in.includeDeleted) f.tMark = "0";
  if (in.onSite) f.tFlag = "1";
  // Written after the on-site test, so with both set the filter asks for "2".
  if (in.left) f.tFlag = "2";
  f.arriveTime = in.fromDate;
  f.arriveWeighTime = in.toDate;
  f.loadometerNo1 = TrimText(in.loadometerNo);
  f.loadometerNo2 = f.loadometerNo1;
  const std::string plate = TrimText(in.plate);
  // A complete plate is sent in carNo; anything else, such as part of a plate or an empty text,
  // goes into carNoLike.
  if (IsValidPlate(plate))
    f.carNo = plate;
  else
    f.carNoLike = plate;
  f.arriveNo = TrimText(in.arriveNo);
  f.externalCode = TrimText(in.externalCode);
  f.sort = "1";
  f.arriveType = TrimText(in.flow);
  f.nfcId = ListCardId(in.cardTyped);
  return f;
}

int ListPageSize(std::string_view text) {
  const auto v = WholeNumber(text);
  // "0", "100001" and "abc" all give 500, while "100000" is accepted. The upper bound also makes
  // the value fit an int.
  if (!v || *v < 1 || *v > 100000) return 500;
  return static_cast<int>(*v);
}

namespace {

// Why a query failed, in the operator's words. The connection answers a
// call that got no usable reply with its own envelope, which carries the
// reply's HTTP status as "_COMMON_CODE_" (-1: none came) and the transport's
// wording, kept in brackets for whoever looks into it.
std::string ListQueryFailure(const ordered_json& reply) {
  const std::string msg = TrimText(JsonAsText(reply, "msg"));
  auto with = [&](std::string_view why) {
    std::string text = "查询失败：";
    text += why;
    if (!msg.empty()) text += "（" + msg + "）";
    return text;
  };
  // This member marks the connection's own envelope, so it is tested before msg is taken as the
  // back office's answer.
  if (const ordered_json* status = JsonMember(reply, "_COMMON_CODE_")) {
    const std::string code = TrimText(JsonAsText(status));
    return with(code.empty() || code == "-1" ? "后台没有回复" : "后台回复有误");
  }
  if (!msg.empty()) return "查询失败：" + msg;
  return "查询失败：后台拒绝了查询（code " + TrimText(JsonAsText(reply, "code")) + "）";
}

}  // namespace

// Ends in one of three ways: unreadable, readable but refused, or accepted. The first two fill
// failure and told and leave rows empty with a sum of "0".
ListPage ReadListPage(std::string_view reply) {
  ListPage page;
  page.netSum = "0";
  std::string why;
  const auto parsed = ParseJsonObject(reply, &why);
  if (!parsed) {
    // With no reason from the parser, the raw reply is kept instead.
    page.failure = why.empty() ? std::string(reply) : why;
    page.told = "查询失败：后台的回复无法读取";
    return page;
  }
  page.readable = true;
  if (!ReplyAccepted(*parsed, MissingCode::Zero)) {
    page.failure = std::string(reply);
    page.told = ListQueryFailure(*parsed);
    return page;
  }
  page.accepted = true;
  const ordered_json* list = JsonPath(*parsed, "data.list");
  // An accepted reply without a list is an empty page, not a failure.
  if (list == nullptr || !list->is_array()) return page;
  const auto& columns = BaseWeightListColumns();
  double sum = 0;
  page.rows.reserve(list->size());
  for (const ordered_json& item : *list) {
    // Skipped items make rows shorter than the list, so a row number is not an index into the
    // reply.
    if (!item.is_object()) continue;
    ListRow row;
    row[kColId] = JsonAsText(item, columns[kColId].key);
    // Columns 1 to 4 have no key and are worked out for display, so the loop starts behind them.
    // The id above is stored untrimmed, unlike the cells filled here.
    for (int c = kColCarNo; c < kListColumnCount; ++c) {
      const std::string_view key = columns[static_cast<std::size_t>(c)].key;
      if (!key.empty()) row[static_cast<std::size_t>(c)] = TrimText(JsonAsText(item, key));
    }
    // A net weight that is no number adds 0. Nets of 12.5, blank and 3.25 sum to 15.75, and
    // rounding waits until the total is formatted.
    sum += DecimalOr(row[kColNet], 0);
    page.rows.push_back(std::move(row));
  }
  page.netSum = FormatDecimal(sum, 4);
  return page;
}

// "2024-03-01 08:00:00" less one day gives "2024-02-29"; the time of day is dropped.
std::optional<std::string> DaysBefore(std::string_view time, int days) {
  const std::string t = TrimText(time);
  // The length is tested first, because the dashes are then read by position.
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto number = [&](std::size_t at, std::size_t len) -> std::optional<int> {
    int v = 0;
    const char* b = t.data() + at;
    auto [p, ec] = std::from_chars(b, b + len, v);
    // Parsing must use up the whole field, so a month of "1a" is refused instead of read as 1.
    if (ec != std::errc() || p != b + len) return std::nullopt;
    return v;
  };
  const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (!y || !m || !d) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*y},
                                         std::chrono::month{static_cast<unsigned>(*m)},
                                         std::chrono::day{static_cast<unsigned>(*d)}};
  // Refuses dates such as 2023-02-29 before the day arithmetic, which would otherwise carry on
  // with a different day.
  if (!date.ok()) return std::nullopt;
  const std::chrono::year_month_day before{std::chrono::sys_days{date} - std::chrono::days{days}};
  char buf[16];
  // Writes digits from the right and pads with zeros, so 3 in width 2 becomes "03". MayVoid's text
  // comparison relies on this padding.
  auto put = [&](char* at, int v, int width) {
    for (int i = width - 1; i >= 0; --i, v /= 10) at[i] = static_cast<char>('0' + v % 10);
  };
  put(buf, static_cast<int>(before.year()), 4);
  buf[4] = '-';
  put(buf + 5, static_cast<int>(static_cast<unsigned>(before.month())), 2);
  buf[7] = '-';
  put(buf + 8, static_cast<int>(static_cast<unsigned>(before.day())), 2);
  // The length is given because buf has no terminating zero.
  return std::string(buf, 10);
}

VoidCandidate VoidCandidateOf(const ListRow& row) {
  // Follows the field order of VoidCandidate. All are strings, so a swapped pair would still
  // compile.
  return {row[kColId], row[kColFlag], row[kColMark], row[kColArriveType], row[kColArriveWeighTime]};
}

bool MayVoid(const VoidCandidate& row, std::string_view limitDate,
             std::string_view outsideShipFlow) {
  if (TrimText(row.id).empty()) return false;
  // Compared as exact text, so "01" is not open here although ListButtonCaption reads it as 1.
  if (row.tFlag != "1" || row.tMark != "0") return false;
  const std::string flow = TrimText(row.arriveType);
  if (!flow.empty() && flow != outsideShipFlow) return false;
  const std::string weighed = TrimText(row.arriveWeighTime).substr(0, 10);
  // A record without a weighing time is not known to be old enough.
  if (weighed.empty() || limitDate.empty()) return false;
  // Zero-padded dates order as text the way they do in time. With the limit "2024-05-05", a
  // weighing on 2024-05-04 may be voided and one on 2024-05-05 may not.
  return weighed < limitDate;
}

std::string_view ListButtonCaption(std::string_view tFlag) {
  // Read as a number, so "1" and "01" get the same caption. A flag that is no number equals
  // neither value and gets no button.
  const auto v = WholeNumber(tFlag);
  if (v == 1) return "补打二维码";
  if (v == 2) return "补打称重单";
  return {};
}

}  // namespace velmar
