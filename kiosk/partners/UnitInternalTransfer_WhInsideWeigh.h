#pragma once
#include <string>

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
  std::string InWeighNo;      // request key "inWeighNo"
  std::string InGrossWeigh;   // request key "inGrossWeigh"
  std::string InGrossWeighTime;
  std::string InTareWeigh;    // request key "inTareWeigh"
  std::string InTareWeighTime;
  std::string InNetWeigh;
  std::string Impurities;     // request key "impurities"
  std::string flag;           // "3" once the unloading place is confirmed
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

}  // namespace velmar
