#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"

// What the weighing-record list decides without a display: its columns, the
// texts it shows for stored cells, the query it sends, how it reads the reply
// and which records the operator may void.
namespace velmar {

struct BaseWeightListColumn {
  std::string_view key;      // JSON key that fills the column; empty: filled by the form
  std::string_view caption;  // header text
  int width;                 // pixels; 0 hides the column
};

inline constexpr int kListColumnCount = 42;

// Columns the form and the rules refer to by position.
enum BaseWeightListCol : int {
  kColId = 0,
  kColRowNo = 1,
  kColButton1 = 2,
  kColStatus = 3,
  kColWeighedAt = 4,
  kColCarNo = 5,
  kColArriveNo = 6,
  kColArriveType = 8,
  kColArriveTime = 9,
  kColArriveWeight = 10,
  kColArriveWeighTime = 11,
  kColLeaveTime = 23,
  kColFirstWeight = 24,
  kColSecondWeight = 25,
  kColNet = 26,
  kColLeaveWeighTime = 28,
  kColFlag = 33,
  kColMark = 34,
  kColButton2 = 41,
};

const std::array<BaseWeightListColumn, kListColumnCount>& BaseWeightListColumns();

// Header captions drawn red or blue.
bool IsRedCaption(int col);
bool IsBlueCaption(int col);

// The items of the flow drop-down; the first one is empty (no flow filter).
const std::vector<std::string_view>& BaseWeightListFlows();

// One data row as stored: one text per column.
using ListRow = std::array<std::string, kListColumnCount>;

// A row that holds nothing the back office sent: the grid's blank row.
bool ListRowBlank(const ListRow& row);
// The text shown for a stored cell of a data row; the row itself keeps what
// the back office sent. A blank row shows nothing: no state is claimed for a
// record that was never read.
std::string ListDisplayText(const ListRow& row, int col);

// A weight as the grid shows it: blank stays blank, anything else is read as
// a number (0 when it is none) with up to four decimals and no forced digits,
// so 0 shows as nothing.
std::string ListWeightText(std::string_view stored);

// What the filter controls hold.
struct ListFilterInput {
  bool onSite = false;          // "在场"
  bool left = false;            // "离场"
  bool includeDeleted = false;  // "含删除"
  std::string fromDate;         // "yyyy-MM-dd", or empty when the picker shows none
  std::string toDate;
  std::string loadometerNo;
  std::string plate;
  std::string arriveNo;
  std::string externalCode;
  std::string flow;
  std::string cardTyped;  // the card number as typed
};

// The record filter the query sends.
TSCBaseWeight BuildListFilter(const ListFilterInput& in);

// The card id searched for: only a typed card number of exactly ten
// characters (trimmed) names a card; anything else adds no card filter.
std::string ListCardId(std::string_view typed);

// Rows per query: the trimmed text as a whole positive number, else 500.
int ListPageSize(std::string_view text);

// The back office's answer to a record query.
struct ListPage {
  bool readable = false;  // the reply was a JSON object
  bool accepted = false;  // and its "code" read as 0
  std::vector<ListRow> rows;
  std::string netSum;   // sum of the net weights, "0.####"
  std::string failure;  // why the reply was not used, for the log
  // What the operator reads then: that the query failed, and why.
  std::string told;
};
ListPage ReadListPage(std::string_view reply);

// "yyyy-MM-dd" days before the date that starts time; nullopt when time
// does not start with a real date.
std::optional<std::string> DaysBefore(std::string_view time, int days);
// One day before: the void limit from the server's time.
inline std::optional<std::string> DayBefore(std::string_view serverTime) {
  return DaysBefore(serverTime, 1);
}

// Which row the operator may void by a double click on the first weight.
struct VoidCandidate {
  std::string id;
  std::string tFlag;
  std::string tMark;
  std::string arriveType;
  std::string arriveWeighTime;
};
VoidCandidate VoidCandidateOf(const ListRow& row);
// An open, undeleted first weighing without flow or of the outside-ship flow,
// weighed before limitDate ("yyyy-MM-dd").
bool MayVoid(const VoidCandidate& row, std::string_view limitDate,
             std::string_view outsideShipFlow = "40外船过磅");

// Print modes handed to the reprint.
inline constexpr std::string_view kListPrintOut = "PrintOut";
inline constexpr std::string_view kListExcelOut = "ExcelOut";

// Caption of the reprint button for a record's tFlag; empty: no button.
std::string_view ListButtonCaption(std::string_view tFlag);

}  // namespace velmar
