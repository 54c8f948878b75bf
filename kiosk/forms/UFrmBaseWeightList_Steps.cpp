/*
 * Fetches, reprints and voids weighing records for the list, and keeps no state between calls. A
 * query's reply is read off the calling thread and comes back as a whole page or not at all.
 * Reprint and void start from a displayed row and build a fresh record from its trimmed key cell
 * alone. ListVoidLimit supplies the date that VoidListRow takes as limitDate.
 */
#include "kiosk/forms/UFrmBaseWeightList_Steps.h"

#include <utility>

#include "common/Executor.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/main/OperatorPort.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {

std::string ListVoidLimit(UnitScalora* backoffice, std::string_view localNow) {
  std::string serverTime;
  if (backoffice != nullptr) backoffice->GetPrintTime(serverTime);
  // With a blank server time and localNow "2024-03-01 08:00:00" the limit becomes "2024-02-29".
  if (TrimText(serverTime).empty()) serverTime = localNow;
  // A server time that is no date must not leave the void without a limit.
  std::optional<std::string> limit = DayBefore(serverTime);
  if (!limit) limit = DayBefore(localNow);
  return limit.value_or("");
}

void ClearListFilter(ListFilterInput& in) {
  in.onSite = in.left = in.includeDeleted = false;
  for (std::string* text :
       {&in.loadometerNo, &in.plate, &in.arriveNo, &in.externalCode, &in.flow, &in.cardTyped})
    text->clear();
}

std::optional<ListPage> QueryListPage(UnitScalora& backoffice, const TSCBaseWeight& filter,
                                      int pageSize, std::string* told) {
  const std::string reply = PostBaseWeightPage(backoffice, filter, 1, pageSize);
  LogUnit& log = backoffice.Log();
  const bool debug = log.DebugLogEnabled();
  struct Read {
    ListPage page;
    std::string debugLine;
    std::string masked;  // the reply as the failure or error log keeps it
  };
  // May run on the worker, so it touches only the reply and the debug flag; the log lines travel
  // back in Read and are written by the caller's thread.
  auto read = [&reply, debug] {
    Read r{ReadListPage(reply), {}, {}};
    if (debug) r.debugLine = BaseWeightPageLogLine(reply);
    if (!r.page.accepted) r.masked = MaskSecrets(reply);
    return r;
  };
  BackgroundRunner runner(backoffice.Connection().Pump());
  auto background = runner.Run(read);
  // Without a worker thread the reply is still read, only in line.
  Read r = background.ok() ? std::move(*background.value) : read();
  if (debug) log.DebugLog(r.debugLine, kBaseWeightPageLog);
  if (told) *told = r.page.told;
  // Tested before accepted, so an unreadable reply goes to the error log and a readable refusal to
  // the failure log.
  if (!r.page.readable) {
    log.ErrorLog("称重查询结果无法读取" + r.masked);
    return std::nullopt;
  }
  if (!r.page.accepted) {
    log.FailLog(r.masked);
    return std::nullopt;
  }
  return std::move(r.page);
}

void ReprintListRow(BaseWeightListPorts& ports, const ListRow& row, std::string_view mode) {
  TSCBaseWeight w;
  w.arriveNo = TrimText(row[kColArriveNo]);
  if (w.arriveNo.empty()) return;
  // A lookup that succeeds but leaves the id blank counts as not found.
  const bool found = FindWeightByArriveNo(ports.backoffice, w) && !TrimText(w.id).empty();
  if (!found || !ports.reprint || !ports.reprint(w, mode))
    ports.dialogs.Message("补打失败！", OperatorPort::MessageKind::kBox);
}

void VoidListRow(BaseWeightListPorts& ports, ListRow& row, std::string_view limitDate,
                 const std::function<void()>& voided) {
  // A row that may not be voided ends here silently, before any question.
  if (!MayVoid(VoidCandidateOf(row), limitDate)) return;
  if (!ports.dialogs.Ask("是否确认 该入场数据作废？（请输入密码）",
                         OperatorPort::QuestionKind::kLong))
    return;
  // Asked as the main window asks it: not where the site switched it off.
  if (ports.backoffice.OperatorPasswordAsked() &&
      !ports.dialogs.Password(ports.backoffice.OperatorPassword()))
    return;
  TSCBaseWeight w;
  w.id = TrimText(row[kColId]);
  if (DeleteArriveWeight(ports.backoffice, w)) {
    // The row changes only after the back office has deleted the record, and before voided runs,
    // so the callback finds it already marked.
    row[kColFlag] = "-2";
    row[kColMark] = "1";
    if (voided) voided();
    ports.dialogs.Message("作废成功！", OperatorPort::MessageKind::kBox);
  } else {
    ports.dialogs.Message("作废失败！" + w.message, OperatorPort::MessageKind::kBox);
  }
}

}  // namespace velmar
