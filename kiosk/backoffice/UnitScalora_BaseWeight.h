#pragma once
#include <string>
#include <type_traits>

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

// All of these answer true only when the back office answered "code" 0.
bool SaveBaseWeight(UnitScalora& bo, TSCBaseWeight& r);      // first weighing
bool UpdateBaseWeight(UnitScalora& bo, TSCBaseWeight& r);    // second weighing
bool UpdateExternalCode(UnitScalora& bo, TSCBaseWeight& r);  // link to a partner document
// Voids the first weighing; a refusal leaves the back office's reason in message.
bool DeleteArriveWeight(UnitScalora& bo, TSCBaseWeight& r);

// The raw record query; reply is the given-back text (empty when nothing was sent).
void GetBaseWeightPage(UnitScalora& bo, const TSCBaseWeight& filter, int pageNum, int pageSize,
                       std::string& reply);

// Lookups: true when the query was answered with "code" 0; found when id is then set.
bool FindOnSiteWeight(UnitScalora& bo, TSCBaseWeight& r);  // open record of carNo
bool FindWeightByArriveNo(UnitScalora& bo, TSCBaseWeight& r);
bool FindWeightByNfcUuid(UnitScalora& bo, TSCBaseWeight& r);

}  // namespace velmar
