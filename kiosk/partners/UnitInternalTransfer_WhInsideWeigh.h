#pragma once
#include <string>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

// One inside weighing of the internal-transfer system. Field names are the
// JSON keys of the list reply; weights stay as the system sends them.
struct TITWhInsideWeigh {
  int state = -1;  // -1 while a call runs or after it failed; 0 after "code" "0"
  std::string msg;
  std::string reserved1;
  std::string reserved2;
  std::string idCard;
  std::string carNo;
  std::string id;
  std::string InWeighNo;     // request key "inWeighNo"
  std::string InGrossWeigh;  // request key "inGrossWeigh"
  std::string InGrossWeighTime;
  std::string InTareWeigh;  // request key "inTareWeigh"
  std::string InTareWeighTime;
  std::string InNetWeigh;
  std::string Impurities;  // request key "impurities"
  std::string flag;        // "3" once the unloading place is confirmed
  std::string mark;
  std::string mark2;
  std::string goodsId;
  std::string goodsName;
  std::string loadId;
  std::string loadName;
  std::string loadId2;
  std::string loadName2;
  std::string weighPerson;
  std::string employeeId;
  std::string weighPerson2;
  std::string employeeId2;
  std::string reserved3;
  std::string reserved4;
  std::string reserved5;
  std::string remark;
  std::string createTime;
};

class UnitInternalTransfer;

const FieldTable<TITWhInsideWeigh>& ITWhInsideWeighFields();

void ITWhInsideWeighFromJson(TITWhInsideWeigh* record, const ordered_json* obj);
// The page query of inside weighings, filtered by idCard, id and InWeighNo where set.
std::string ITWhInsideWeighPage(UnitInternalTransfer& it, TITWhInsideWeigh* record, int pageNumber,
                                int pageSize);
// The inside weighing of the card idCard; true when one was copied in.
bool ITWhInsideWeighGetByIdCard(UnitInternalTransfer& it, TITWhInsideWeigh* record);
// The inside weighing numbered InWeighNo; true when one was copied in.
bool ITWhInsideWeighGetByInWeighNo(UnitInternalTransfer& it, TITWhInsideWeigh* record);
// Gross weighing: creates the inside weighing (id and InWeighNo back).
bool ITWhInsideWeighArrive(UnitInternalTransfer& it, TITWhInsideWeigh* record);
// The same; end tells how it ended when it was not accepted.
bool ITWhInsideWeighArriveAnswered(UnitInternalTransfer& it, TITWhInsideWeigh* record,
                                   PartnerWriteEnd& end);
// Tare weighing of id.
bool ITWhInsideWeighLeave(UnitInternalTransfer& it, TITWhInsideWeigh* record);
// Confirms the unloading place loadId2, loadName2 of id.
bool ITWhInsideWeighSetReceived(UnitInternalTransfer& it, TITWhInsideWeigh* record);

}  // namespace velmar
