#pragma once
#include <string>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

class UnitHarlo2;

// One card binding of the phase-two system. The card forms copy it into the
// kiosk's card record; field names are the JSON keys.
struct TKT2NFCMaterial {
  int state = -1;  // -1 while a call runs or after it failed; 0 after "code" "0"
  std::string msg;
  std::string reserved1;
  std::string reserved2;
  std::string reserved3;
  std::string reserved4;
  std::string id;
  std::string goodsId;
  std::string goodsName;
  std::string loadId1;
  std::string loadName1;
  std::string loadId2;
  std::string loadName2;
  std::string nfcSequence;  // card id as the system stores it
  std::string NFCId;        // card id asked for; a copy of nfcSequence after a lookup
  std::string serialNumber;
  std::string flag;  // "1" once the binding is closed
  std::string isTare;
  std::string carType;
  std::string shipNo;
  std::string carNo;
  std::string deliverId;
  std::string consignorId;
  std::string consignorName;
  std::string remark;
  std::string project;  // "二期" when the system gives none
};

// The record's fields by their names in the code, with their reply keys.
const FieldTable<TKT2NFCMaterial>& KT2NFCMaterialFields();

// Fills id to project (NFCId := nfcSequence); state and msg stay.
bool KT2NFCMaterialFromJson(TKT2NFCMaterial* r, const ordered_json& obj);
// The page query of bindings; "" and no request for a nil record.
std::string KT2NFCMaterialPage(UnitHarlo2& h2, TKT2NFCMaterial* r, int pageNum, int pageSize);
// The binding of r->NFCId (and r->serialNumber when set); true when found.
bool KT2NFCMaterialGetByCard(UnitHarlo2& h2, TKT2NFCMaterial* r);
// Closes the binding r->id; true when the system closed it.
bool KT2NFCMaterialUnbind(UnitHarlo2& h2, TKT2NFCMaterial* r);
// The same; end tells the system's own refusal from an unknown end.
bool KT2NFCMaterialUnbindAnswered(UnitHarlo2& h2, TKT2NFCMaterial* r, PartnerWriteEnd& end);

}  // namespace velmar
