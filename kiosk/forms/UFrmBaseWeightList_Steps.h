#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kiosk/forms/UFrmBaseWeightList_Rules.h"

// What the weighing-record list does with the back office and the operator:
// its opening, its query, a row's reprint and the void of an old open first
// weighing. Plain C++, so the Qt form and the lane script's stand-in run the
// same steps; every dialog goes through the ports' operator.
namespace velmar {

class GridUiSink;
class OperatorPort;
class UnitScalora;

// What the record list works with; all of it outlives the form.
struct BaseWeightListPorts {
  UnitScalora& backoffice;
  // Message boxes, the void question, the operator password and the plate
  // keyboard.
  OperatorPort& dialogs;
  // Prints the record's ticket again (mode kListPrintOut or kListExcelOut);
  // true when it went out.
  std::function<bool(const TSCBaseWeight&, std::string_view mode)> reprint;
  // Gridswidth.ini; empty: the program's own.
  std::filesystem::path layoutFile;
  // Messages of the grid's layout keys; null: message boxes over the grid.
  GridUiSink* gridUi = nullptr;
};

// The date ("yyyy-MM-dd") before which open first weighings may be voided:
// the day before the back office's time, asked when the list is shown
// (backoffice null: not asked), or before localNow ("yyyy-MM-dd HH:mm:ss")
// when that time is blank or no date. Empty when neither is one.
std::string ListVoidLimit(UnitScalora* backoffice, std::string_view localNow);

// What "清空" leaves of the filters: nothing ticked, no texts, no flow; the
// dates and the page size stay.
void ClearListFilter(ListFilterInput& in);

// The query behind "查询": the page the back office sent, or nothing when its
// reply was not used (then written to the failure or error log, and what the
// operator is told put into told, when given). A page of many thousand
// records takes a while to read: it is read on a worker thread while the
// back office's pump keeps the window running.
std::optional<ListPage> QueryListPage(UnitScalora& backoffice, const TSCBaseWeight& filter,
                                      int pageSize, std::string* told = nullptr);

// A row's reprint, by its button (kListPrintOut) or by Ctrl+P / Ctrl+F1 on
// the grid (kListExcelOut): the record is looked up again by its weighing
// number; a row without one does nothing.
void ReprintListRow(BaseWeightListPorts& ports, const ListRow& row, std::string_view mode);

// The double click on a row's first weight: when the row may be voided and
// the operator confirms with the password, the back office deletes the
// first weighing. On success the row is marked deleted in place and
// `voided` runs before the operator is told.
void VoidListRow(BaseWeightListPorts& ports, ListRow& row, std::string_view limitDate,
                 const std::function<void()>& voided);

}  // namespace velmar
