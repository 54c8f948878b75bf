#pragma once
#include <string>
#include <string_view>

#include "kiosk/backoffice/UnitScalora_BaseWeightDetail.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

class UnitHarlo2;

// A receipt, return, issue or sale document of the phase-two system. Field
// names are the JSON keys; weights stay as the system sends them.
struct TKT2ReceiptSale {
  int state = -1;  // -1 while a call runs or after it failed; 0 after success
  std::string msg;
  std::string reserved1;
  std::string reserved2;
  std::string reserved3;
  std::string reserved4;
  std::string id;
  std::string serialNumber;
  std::string grossWeight;
  std::string tareWeight;
  std::string netWeight;
  std::string assistWeight;
  std::string impurities;
  std::string totalWeigh;
  std::string totalPrice;
  std::string totalAmount;
  std::string carNo;
  std::string remark;
  std::string createTime;
  std::string tFlag;
  std::string tMark;
  std::string idCard;
  std::string goodId;  // the system spells the goods keys without "s"
  std::string goodName;
  std::string loadId1;
  std::string loadName1;
  std::string loadId2;
  std::string loadName2;
  std::string supplierId;
  std::string supplierName;
  std::string numberCases;
  std::string freeItem0;  // sent by the weight update, never read back
  std::string freeItem1;
  std::string freeItem2;
};

// The record's fields by their names in the code, with their reply keys.
const FieldTable<TKT2ReceiptSale>& KT2ReceiptSaleFields();

void KT2ReceiptSaleFromJson(TKT2ReceiptSale* r, const ordered_json* obj);
std::string KT2ReceiptSalePage(UnitHarlo2& h2, TKT2ReceiptSale* r, int pageNum, int pageSize);
bool KT2ReceiptSaleGetById(UnitHarlo2& h2, TKT2ReceiptSale* r);
// The document of the card r->idCard.
bool KT2ReceiptSaleGetByIdCard(UnitHarlo2& h2, TKT2ReceiptSale* r);
// Writes the weights (those above 0), the plate and the free items of r->id.
bool KT2ReceiptSaleUpdate(UnitHarlo2& h2, TKT2ReceiptSale* r);
// The same; end tells the system's own refusal from an unknown end.
bool KT2ReceiptSaleUpdateAnswered(UnitHarlo2& h2, TKT2ReceiptSale* r, PartnerWriteEnd& end);
// One goods item of a document built from the own back office's goods line.
std::string KT2ReceiptSaleItemJson(const TSCBaseWeightDetail& line);
// Posts a whole document given as JSON text; false for a text that is not JSON.
bool KT2ReceiptSaleSave(UnitHarlo2& h2, std::string_view documentJson);

}  // namespace velmar
