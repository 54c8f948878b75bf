#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace velmar {

class UnitScalora;

// One weighing record of the own back office.
struct TSCBaseWeight {
  std::string id;
  std::string carNo;
  std::string carNoLike;
  std::string arriveNo;
  std::string arriveSerial;
  std::string arriveType;
  std::string arriveTime;
  std::string arriveWeighAmount;
  std::string arriveWeighTime;
  std::string nfcId;
  std::string nfcUuid;
  std::string isTare;
  std::string leaveWeighAmount;
  std::string leaveWeighTime;
  std::string leaveTime;
  std::string leaveNo;
  std::string leaveSerial;
  std::string realQuantity;
  std::string logicQuantity;
  std::string tFlag;
  std::string tMark;
  std::string note;
  std::string printTime;
  std::string reprintMark;
  std::string loadometerNo1;
  std::string loadometerName1;
  std::string loadometerNo2;
  std::string loadometerName2;
  std::string arriveImage;
  std::string leaveImage;
  std::string externalFlag;
  std::string externalCode;
  std::string externalTime;
  std::string sort;
  std::string goodsList;
  std::string outWarehouseList;
  std::string inWarehouseList;
  std::string message;
  int result = -1;
  std::string extraRemark;
};

// Visits every text field with its name (the JSON key where it has one).
template <class Rec, class F>
void ForEachTextField(Rec& r, F&& f)
  requires std::is_same_v<std::remove_const_t<Rec>, TSCBaseWeight>
{
  f("id", r.id);
  f("carNo", r.carNo);
  f("carNoLike", r.carNoLike);
  f("arriveNo", r.arriveNo);
  f("arriveSerial", r.arriveSerial);
  f("arriveType", r.arriveType);
  f("arriveTime", r.arriveTime);
  f("arriveWeighAmount", r.arriveWeighAmount);
  f("arriveWeighTime", r.arriveWeighTime);
  f("nfcId", r.nfcId);
  f("nfcUuid", r.nfcUuid);
  f("isTare", r.isTare);
  f("leaveWeighAmount", r.leaveWeighAmount);
  f("leaveWeighTime", r.leaveWeighTime);
  f("leaveTime", r.leaveTime);
  f("leaveNo", r.leaveNo);
  f("leaveSerial", r.leaveSerial);
  f("realQuantity", r.realQuantity);
  f("logicQuantity", r.logicQuantity);
  f("tFlag", r.tFlag);
  f("tMark", r.tMark);
  f("note", r.note);
  f("printTime", r.printTime);
  f("reprintMark", r.reprintMark);
  f("loadometerNo1", r.loadometerNo1);
  f("loadometerName1", r.loadometerName1);
  f("loadometerNo2", r.loadometerNo2);
  f("loadometerName2", r.loadometerName2);
  f("arriveImage", r.arriveImage);
  f("leaveImage", r.leaveImage);
  f("externalFlag", r.externalFlag);
  f("externalCode", r.externalCode);
  f("externalTime", r.externalTime);
  f("sort", r.sort);
  f("goodsList", r.goodsList);
  f("outWarehouseList", r.outWarehouseList);
  f("inWarehouseList", r.inWarehouseList);
  f("message", r.message);
  f("extraRemark", r.extraRemark);
}

// Empties every field but carNoLike, the three goods lists and extraRemark;
// result becomes -1.
void ClearBaseWeight(TSCBaseWeight& r);

// How a write to the back office ended. Unknown: it may have been stored
// (no reply, a cut or unreadable reply, a server error, a success that names
// no record of this truck); only a look at the back office can tell.
enum class WriteOutcome { kDone, kRefused, kUnknown };

// All of these answer true only when the back office answered "code" 0. The
// two weighings count as done only when the reply names the stored record:
// a first weighing its id and arrival number, a second weighing its leaving
// number (and, when it names one, the same id); a record of another plate is
// not this one. outcome tells a refusal from an unknown end.
bool SaveBaseWeight(UnitScalora& bo, TSCBaseWeight& r);  // first weighing
bool SaveBaseWeight(UnitScalora& bo, TSCBaseWeight& r, WriteOutcome& outcome);
bool UpdateBaseWeight(UnitScalora& bo, TSCBaseWeight& r);  // second weighing
bool UpdateBaseWeight(UnitScalora& bo, TSCBaseWeight& r, WriteOutcome& outcome);
bool UpdateExternalCode(UnitScalora& bo, TSCBaseWeight& r);  // link to a partner document
// The same; a refusal leaves the back office's reason in message.
bool UpdateExternalCode(UnitScalora& bo, TSCBaseWeight& r, WriteOutcome& outcome);
// Voids the first weighing; a refusal leaves the back office's reason in message.
bool DeleteArriveWeight(UnitScalora& bo, TSCBaseWeight& r);

// The raw record query; reply is the given-back text (empty when nothing was sent).
void GetBaseWeightPage(UnitScalora& bo, const TSCBaseWeight& filter, int pageNum, int pageSize,
                       std::string& reply);
// The same query without its debug line, for a caller that masks a large
// reply away from the window's thread: the line (BaseWeightPageLogLine) then
// goes to the debug category kBaseWeightPageLog.
std::string PostBaseWeightPage(UnitScalora& bo, const TSCBaseWeight& filter, int pageNum,
                               int pageSize);
inline constexpr std::string_view kBaseWeightPageLog = "baseWeight_list";
std::string BaseWeightPageLogLine(std::string_view reply);

// Lookups: true when the query was answered with "code" 0; found when id is then set.
// The open record of carNo: only a record of that plate that is still open
// counts, whatever else the back office answers.
bool FindOnSiteWeight(UnitScalora& bo, TSCBaseWeight& r);
// The record a weighing of the plate carNo wrote with that serial: by
// arriveSerial (a first weighing) or leaveSerial (a second one); a record
// with another serial or plate does not count.
bool FindWeightByArriveSerial(UnitScalora& bo, TSCBaseWeight& r);
bool FindWeightByLeaveSerial(UnitScalora& bo, TSCBaseWeight& r);
bool FindWeightByArriveNo(UnitScalora& bo, TSCBaseWeight& r);
bool FindWeightByNfcUuid(UnitScalora& bo, TSCBaseWeight& r);
// What the back office holds under the serial a weighing of plate was
// written with (arrive: a first weighing): id empty when nothing; nullopt
// when it did not answer. How a write whose reply was lost is settled.
std::optional<TSCBaseWeight> StoredUnderSerial(UnitScalora& bo, std::string_view plate, bool arrive,
                                               const std::string& serial);

// Copies every keyed field but carNoLike and message from a listed record.
void BaseWeightFromJson(TSCBaseWeight& r, const nlohmann::ordered_json& item);

}  // namespace velmar
