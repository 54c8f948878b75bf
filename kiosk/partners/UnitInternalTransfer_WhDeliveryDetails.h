#pragma once
#include <string>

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

}  // namespace velmar
