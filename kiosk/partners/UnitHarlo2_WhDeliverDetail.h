#pragma once
#include <string>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

class UnitHarlo2;

// One truck trip of a phase-two delivery note. Field names are the reply's
// keys; the note's own values come from the nested "whDeliver" object.
struct TKT2WhDeliveryDetails {
  int state = -1;  // -1 while a call runs or after it failed; 0 after success
  std::string msg;
  std::string reserved1;
  std::string reserved2;
  std::string reserved3;
  std::string reserved4;
  std::string id;  // sent as "detailId" by the weighings
  std::string carNo;
  std::string deliverId;
  std::string deliverNo;    // whDeliver.deliverNo
  std::string deliverMark;  // whDeliver.mark; "3" changes the outside-ship gross ticket
  std::string carNumber;    // whDeliver.carNumber: the ship
  std::string supplierId;
  std::string supplierName;
  std::string reserved5;
  std::string reserved6;
  std::string goodsId;
  std::string goodsName;
  std::string reserved7;
  std::string departureId;
  std::string departureName;
  std::string grossWeight;  // normalised "0.####"
  std::string tareWeight;
  std::string netWeigh;
  std::string placeId;
  std::string placeName;
  std::string idCard;
  std::string isPut;
  std::string remark;
  std::string flag;  // "1" once the gross weight is in
  std::string mark;
  std::string driver;
  std::string driverTel;
  std::string planStartDate;
  std::string planEndDate;
  std::string weighPerson;   // request only
  std::string weighPerson2;  // request only
  std::string accessId;
};

// The request of an outside-ship gross weighing.
struct TKT2WhWeigh {
  int state = -1;
  std::string msg;
  std::string reserved1;
  std::string reserved2;
  std::string reserved3;
  std::string reserved4;
  std::string deliverId;
  std::string id;  // the new detail (reply data.id)
  std::string reserved5;
  std::string grossWeight;
  std::string reserved6;
  std::string reserved7;
  std::string reserved8;
  std::string reserved9;
  std::string reserved10;
  std::string reserved11;
  std::string unsentZero;  // set to "0" by the caller; never sent
  std::string weighPerson;
  std::string reserved12;
  std::string reserved13;
  std::string reserved14;
  std::string reserved15;
  std::string reserved16;
  std::string carNo;
};

// The record's fields by their names in the code, with their reply keys.
const FieldTable<TKT2WhDeliveryDetails>& KT2WhDeliveryDetailsFields();

// The request record's fields by name (it is never read from a reply).
const FieldTable<TKT2WhWeigh>& KT2WhWeighFields();

// Reads deliverId, the nested note, then the detail's own keys; false for a
// nil record or object, and after deliverId when "whDeliver" is missing.
bool KT2WhDeliveryDetailsFromJson(TKT2WhDeliveryDetails* r, const ordered_json* obj);
std::string KT2WhDeliveryDetailsPage(UnitHarlo2& h2, TKT2WhDeliveryDetails* r, int pageNum,
                                     int pageSize);
bool KT2WhDeliveryDetailsGetById(UnitHarlo2& h2, TKT2WhDeliveryDetails* r);
// The open gross detail of r->deliverId and r->carNo; sets id.
bool KT2WhDeliveryDetailsFindGrossByCarNo(UnitHarlo2& h2, TKT2WhDeliveryDetails* r);
// The detail of the card r->idCard; sets id.
bool KT2WhDeliveryDetailsFindByIdCard(UnitHarlo2& h2, TKT2WhDeliveryDetails* r);
bool KT2WhDeliveryDetailsArriveShipOutside(UnitHarlo2& h2, TKT2WhWeigh* r);
bool KT2WhDeliveryDetailsLeaveShipOutside(UnitHarlo2& h2, TKT2WhDeliveryDetails* r);
bool KT2WhDeliveryDetailsArriveShipInside(UnitHarlo2& h2, TKT2WhDeliveryDetails* r);
bool KT2WhDeliveryDetailsLeaveShipInside(UnitHarlo2& h2, TKT2WhDeliveryDetails* r);

}  // namespace velmar
