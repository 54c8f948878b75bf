#pragma once
#include <string>
#include <vector>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

class UnitInternalTransfer;

// One detail line of a grading record: one grade of scrap.
struct TITWhAccessDetail {
  std::string accessId;
  std::string ord;
  std::string rankId;
  std::string wLevel;
  std::string wRank;
  std::string grade;        // printed
  std::string proportion;   // share of the load, "0.####"
  std::string priceAdjust;  // price adjustment of the grade, "0.####"
};

// One grading record of a delivery note, with its detail lines in the order
// of the reply. The lines are values owned by the record.
struct TITWhAccess {
  int state = -1;  // -1 while the lookup runs or after it failed; 0 after "code" "0"
  std::string msg;
  std::string reserved1;
  std::string reserved2;
  std::string deliverId;
  std::string deliverNo;
  std::string carNumber;
  std::string supplierName;
  std::string consignorName;
  std::string id;
  std::string accessNo;
  std::string accessFlag;
  std::string over60;       // printed on the grading ticket
  std::string priceAdjust;  // as sent
  std::string sumAdjust;    // as sent
  std::string remark;
  std::string createTime;
  std::string flag;
  std::string mark;
  std::string editFlag;
  std::vector<TITWhAccessDetail> details;  // "detailList"
};

const FieldTable<TITWhAccess>& ITWhAccessFields();
const FieldTable<TITWhAccessDetail>& ITWhAccessDetailFields();

// Fills the head fields and replaces the detail lines with those of
// "detailList"; false (head fields already copied, no lines) when the object
// has no "detailList" array.
bool ITWhAccessFromJson(TITWhAccess* record, const ordered_json* obj);
// The page query of grading records, filtered by id and deliverId where set.
std::string ITWhAccessPage(UnitInternalTransfer& it, TITWhAccess* record, int pageNumber,
                           int pageSize);
// The first grading record of the note deliverId; reply is the reply text
// when one was found.
void ITWhAccessGetByDeliverId(UnitInternalTransfer& it, TITWhAccess* record, std::string& reply);

}  // namespace velmar
