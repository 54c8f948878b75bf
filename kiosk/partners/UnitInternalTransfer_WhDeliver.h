#pragma once
#include <string>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

// One delivery note of the internal-transfer system. Field names are the JSON
// keys; weights are kept normalised ("0.####", 0 for a non-number).
struct TITWhDeliver {
  int state = -1;  // -1 while a call runs or after it failed; 0 after "code" "0"
  std::string msg;
  std::string reserved1;
  std::string reserved2;
  std::string id;
  std::string deliverNo;
  std::string supplierId;
  std::string supplierName;
  std::string consignorId;
  std::string consignorName;
  std::string carNumber;  // plate of the truck, or the ship
  std::string reserved3;
  std::string driverName;
  std::string phone;
  std::string goodsId;
  std::string goodsName;
  std::string goodsName2;
  std::string goodsClass;
  std::string departureId;
  std::string departureName;
  std::string placeId;
  std::string placeName;
  std::string arriveTime;
  std::string grossWeight;
  std::string tareWeight;
  std::string weigh;
  std::string Impurities;
  std::string countPrint;
  std::string remark;
  std::string createTime;
  std::string flag;       // progress; below "4" the note is still open
  std::string flagStart;  // query only
  std::string flagEnd;    // query only
  std::string mark;
  std::string checkFlag;
  std::string valueMethod;
  std::string personId;
  std::string personName;
  std::string contractNo;
  std::string contractPrice;
  std::string contractAmount;
  std::string settleFlag;
  std::string settleNo;
  std::string settleTime;
  std::string settleId;
  std::string settleName;
  std::string settleLog;
  std::string editFlag;
  std::string priceEditId;
  std::string priceEditName;
  std::string priceEditTime;
  std::string priceCheckId;
  std::string priceCheckName;
  std::string priceCheckTime;
  std::string priceEditLog;
  std::string priceCheckLog;
  std::string priceAdjust;
  std::string pastPrice;
};

class UnitInternalTransfer;

const FieldTable<TITWhDeliver>& ITWhDeliverFields();

bool ITWhDeliverFromJson(TITWhDeliver* record, const ordered_json* obj);
// The page query of notes, filtered by the record's id, deliverNo, mark,
// carNumber, flagStart and flagEnd where set.
std::string ITWhDeliverPage(UnitInternalTransfer& it, TITWhDeliver* record, int pageNumber,
                            int pageSize);
// The note of id; true when found.
bool ITWhDeliverGetById(UnitInternalTransfer& it, TITWhDeliver* record);
// The note numbered deliverNo; true when found.
bool ITWhDeliverGetByDeliverNo(UnitInternalTransfer& it, TITWhDeliver* record);
// The open note (flag "0" to "3") of the plate carNumber; reply is the reply
// text when one was found, else empty.
void ITWhDeliverGetByCarNumber(UnitInternalTransfer& it, TITWhDeliver* record, std::string& reply);

}  // namespace velmar
