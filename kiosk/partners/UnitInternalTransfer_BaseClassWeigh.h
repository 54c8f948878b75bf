#pragma once
#include <string>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"

namespace velmar {

class UnitInternalTransfer;

// One shift tare of a plate and the shift it belongs to.
struct TITBaseClassWeigh {
  int state = -1;  // -1 while a call runs or after it failed; 0 after "code" "0"
  std::string msg;
  std::string printTime;    // print time of the ticket; empty for a first print
  std::string reprintMark;  // "补打" for a reprint
  std::string id;
  std::string startTime;  // start of the shift, date and time
  std::string endTime;
  std::string className;
  std::string startDateClass;  // start of the shift as printed
  std::string endDateClass;
  std::string carNumber;
  std::string tareWeigh;  // tonnes; "0" when the plate has none
  std::string createTime;
  std::string useCount;
  std::string loadometerNo;  // set by the shift-tare form, printed
  std::string loadometerName;
};

const FieldTable<TITBaseClassWeigh>& ITBaseClassWeighFields();

// The shift tare of carNumber; true when the system answered (the plate has
// one when tareWeigh is then above 0).
bool ITBaseClassWeighSelectCar(UnitInternalTransfer& it, TITBaseClassWeigh* record);
// The current shift; empties carNumber.
bool ITBaseClassWeighGetClassTime(UnitInternalTransfer& it, TITBaseClassWeigh* record);
// Writes the shift tare carNumber, tareWeigh.
bool ITBaseClassWeighAdd(UnitInternalTransfer& it, TITBaseClassWeigh* record);
// The same; answered tells whether the system itself answered (a failure is
// then its refusal) or the outcome is unknown.
bool ITBaseClassWeighAddAnswered(UnitInternalTransfer& it, TITBaseClassWeigh* record,
                                 bool& answered);
// The same; end tells the system's own refusal from an unknown end.
bool ITBaseClassWeighAddAnswered(UnitInternalTransfer& it, TITBaseClassWeigh* record,
                                 PartnerWriteEnd& end);
// Writes the use count useCount of the shift tare id.
bool ITBaseClassWeighUpdateUseCount(UnitInternalTransfer& it, TITBaseClassWeigh* record);
// The same; end tells the system's own refusal from an unknown end.
bool ITBaseClassWeighUpdateUseCountAnswered(UnitInternalTransfer& it, TITBaseClassWeigh* record,
                                            PartnerWriteEnd& end);

}  // namespace velmar
