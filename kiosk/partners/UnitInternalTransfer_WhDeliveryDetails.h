#pragma once
#include <string>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

// One ship detail of the internal-transfer system: one truck trip of a ship's
// delivery note. Field names are the JSON keys of the list reply.
struct TITWhDeliveryDetails {
  int state = -1;  // -1 while a call runs or after it failed; 0 after "code" "0"
  std::string msg;
  std::string reserved1;
  std::string reserved2;
  std::string id;
  std::string carNo;
  std::string deliverId;
  std::string deliverNo;      // filled by the flows for the tickets
  std::string shipNo;         // filled by the flows from the card
  std::string consignorId;    // request only
  std::string consignorName;  // request only
  std::string goodsId;        // request only
  std::string goodsName;      // request only
  std::string goodsName2;     // printed after the goods name on the ship ticket
  std::string grossWeight;
  std::string tareWeight;
  std::string netWeigh;
  std::string placeId;
  std::string placeName;
  std::string idCard;
  std::string isPut;
  std::string remark;
  std::string flag;
  std::string mark;
  std::string driver;
  std::string driverTel;
  std::string planStartDate;
  std::string planEndDate;
  std::string accessId;
};

class UnitInternalTransfer;

const FieldTable<TITWhDeliveryDetails>& ITWhDeliveryDetailsFields();

bool ITWhDeliveryDetailsFromJson(TITWhDeliveryDetails* record, const ordered_json* obj);
// The page query of ship details, filtered by deliverId, id and idCard where set.
std::string ITWhDeliveryDetailsPage(UnitInternalTransfer& it, TITWhDeliveryDetails* record,
                                    int pageNumber, int pageSize);
// The detail of id; reply is the reply text when found, else empty.
void ITWhDeliveryDetailsGetById(UnitInternalTransfer& it, TITWhDeliveryDetails* record,
                                std::string& reply);
// The open detail of the card idCard; reply as above.
void ITWhDeliveryDetailsGetByIdCard(UnitInternalTransfer& it, TITWhDeliveryDetails* record,
                                    std::string& reply);
// Gross weighing of a ship trip: creates the detail (id, planStartDate back).
bool ITWhDeliveryDetailsInShipWeight(UnitInternalTransfer& it, TITWhDeliveryDetails* record);
// The same; end tells how it ended when it was not accepted.
bool ITWhDeliveryDetailsInShipWeightAnswered(UnitInternalTransfer& it, TITWhDeliveryDetails* record,
                                             PartnerWriteEnd& end);
// Tare weighing of the trip.
bool ITWhDeliveryDetailsOutShipWeight(UnitInternalTransfer& it, TITWhDeliveryDetails* record);

}  // namespace velmar
