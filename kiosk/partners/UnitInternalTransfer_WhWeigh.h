#pragma once
#include <string>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

// One delivery weighing of the internal-transfer system (gross and tare of a
// delivery note). Field names are the JSON keys; weights kept normalised.
struct TITWhWeigh {
  int state = -1;  // -1 while a call runs or after it failed; 0 after "code" "0"
  std::string msg;
  std::string printTime;
  std::string reprintMark;  // "补打" on a reprint
  std::string deliverId;
  std::string id;
  std::string weighNo;
  std::string arriveWeigh;
  std::string arriveWeighTime;
  std::string leaveWeigh;
  std::string leaveWeighTime;
  std::string netWeigh;
  std::string Impurities;
  std::string flag;
  std::string mark;
  std::string weighPerson;
  std::string weighPerson2;
  std::string employeeId;
  std::string employeeId2;
  std::string gpsPicture;
  std::string deliverNo;
  std::string carNumber;
  std::string supplierId;
  std::string supplierName;
  std::string consignorId;
  std::string consignorName;
  std::string placeId;
  std::string placeName;
  std::string goodsId;
  std::string goodsName;
  std::string goodsName2;
  std::string goodsClass;
  std::string goodsSpec;
  std::string goodsSpec2;
  std::string model1;
  std::string model2;
  std::string remark;
};

// Question and answer of a consignor-schedule lookup.
struct TITBaseConsignorRowClass {
  int state = -1;
  std::string reserved1;
  std::string reserved2;
  std::string reserved3;
  std::string reserved4;
  std::string supplierId;
  std::string supplierName;
  std::string consignorId;
  std::string consignorName;
  std::string duringDay;  // "yyyy-MM-dd"
  std::string reserved5;
  std::string reserved6;
  std::string reserved7;
  std::string reserved8;
  std::string reserved9;
};

class UnitInternalTransfer;

const FieldTable<TITWhWeigh>& ITWhWeighFields();
const FieldTable<TITBaseConsignorRowClass>& ITBaseConsignorRowClassFields();

bool ITWhWeighFromJson(TITWhWeigh* record, const ordered_json* obj);
// The page query of weighings, filtered by deliverId, id and weighNo where set.
std::string ITWhWeighPage(UnitInternalTransfer& it, TITWhWeigh* record, int pageNumber,
                          int pageSize);
// The weighing of the note deliverId; reply is the reply text when found.
void ITWhWeighGetByDeliverId(UnitInternalTransfer& it, TITWhWeigh* record, std::string& reply);
// The consignor of supplierId on duringDay from the schedule, else the
// supplier's consignor; true when one was found.
bool ITBaseConsignorRowClassFind(UnitInternalTransfer& it, TITBaseConsignorRowClass* record);
// The consignor of supplierId; true when one was found.
bool ITBaseConsignorRowClassSelectConsignor(UnitInternalTransfer& it,
                                            TITBaseConsignorRowClass* record);
// Gross weighing of a note: id and weighNo come back.
bool ITWhWeighArrive(UnitInternalTransfer& it, TITWhWeigh* record);
// The same; end tells how it ended when it was not accepted.
bool ITWhWeighArriveAnswered(UnitInternalTransfer& it, TITWhWeigh* record, PartnerWriteEnd& end);
// Tare weighing of a note.
bool ITWhWeighLeave(UnitInternalTransfer& it, TITWhWeigh* record);

}  // namespace velmar
