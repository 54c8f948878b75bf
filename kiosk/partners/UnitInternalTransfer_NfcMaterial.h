#pragma once
#include <string>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

class UnitInternalTransfer;

// The material record of a transport card: goods, load places, flags, vehicle
// kind, ship, plate, delivery, consignor and the system the card belongs to.
// Field names are the JSON keys (the reply's "NFCId" is sent as "nfcid").
struct TITNFCMaterial {
  int state = -1;  // -1 while a call runs or after it failed; 0 after "code" "0"
  std::string msg;
  std::string reserved1;
  std::string reserved2;
  std::string id;
  std::string goodsId;
  std::string goodsName;
  std::string loadId1;  // where the goods are loaded
  std::string loadName1;
  std::string loadId2;  // where they are unloaded
  std::string loadName2;
  std::string NFCId;  // card id, upper-case hex
  std::string serialNumber;
  std::string flag;  // "0" bound, "1" closed
  std::string isTare;
  std::string carType;  // "0" vehicle, "1" ship
  std::string shipNo;
  std::string carNo;
  std::string deliverId;
  std::string consignorId;
  std::string consignorName;
  std::string remark;
  std::string project;  // "一期" this system, "二期" the phase-two system
};

// One goods line of an unloading place.
struct TITBaseInLoadGood {
  int state = -1;
  std::string msg;
  std::string reserved1;
  std::string reserved2;
  std::string id;
  std::string loadId;
  std::string loadNo;
  std::string loadName;
  std::string loadGoodCount;  // whole number as decimal text
  std::string goodsId;
  std::string goodsCode;
  std::string goodsName;
  std::string flag;
};

const FieldTable<TITNFCMaterial>& ITNFCMaterialFields();
const FieldTable<TITBaseInLoadGood>& ITBaseInLoadGoodFields();

bool ITNFCMaterialClear(TITNFCMaterial* record);
bool ITNFCMaterialFromJson(TITNFCMaterial* record, const ordered_json* obj);
// The page query of bindings; empty and no request for a null record.
std::string ITNFCMaterialPage(UnitInternalTransfer& it, TITNFCMaterial* record, int pageNumber,
                              int pageSize);
// By NFCId and/or serialNumber (at least one set); true when a binding was copied in.
bool ITNFCMaterialGetByCard(UnitInternalTransfer& it, TITNFCMaterial* record);
// By NFCId (and flag, serialNumber when set); true when the card has a binding.
bool ITNFCMaterialGetBound(UnitInternalTransfer& it, TITNFCMaterial* record);
// Creates a vehicle binding from NFCId, loadId1, loadName1, goodsId, goodsName, remark.
bool ITNFCMaterialAddCar(UnitInternalTransfer& it, TITNFCMaterial* record);
// Closes the binding id.
bool ITNFCMaterialUnbind(UnitInternalTransfer& it, TITNFCMaterial* record);
// The same; end tells the system's own refusal from an unknown end.
bool ITNFCMaterialUnbindAnswered(UnitInternalTransfer& it, TITNFCMaterial* record,
                                 PartnerWriteEnd& end);

bool ITBaseInLoadGoodFromJson(TITBaseInLoadGood* record, const ordered_json* obj);
// The goods of the unloading place loadId; reply is empty unless found.
void ITBaseInLoadGoodGetByLoadId(UnitInternalTransfer& it, TITBaseInLoadGood* record,
                                 std::string& reply);
// The unloading places with their goods counts; reply is empty unless found.
void ITBaseInLoadGoodGetCounts(UnitInternalTransfer& it, std::string& reply);

}  // namespace velmar
