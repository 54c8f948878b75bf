#pragma once
#include <string>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"
#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"

namespace velmar {

class UnitHarlo2;

// An inside weighing of the phase-two system: the same record as the
// internal-transfer system's, read from lower-case keys ("inWeighNo",
// "inGrossWeigh", "impurities", ...). Weights stay as the system sends them.
using TKT2WhInsideWeigh = TITWhInsideWeigh;

// The record's fields by their names in the code, with their reply keys.
const FieldTable<TKT2WhInsideWeigh>& KT2WhInsideWeighFields();

void KT2WhInsideWeighFromJson(TKT2WhInsideWeigh* r, const ordered_json* obj);
std::string KT2WhInsideWeighPage(UnitHarlo2& h2, TKT2WhInsideWeigh* r, int pageNum, int pageSize);
bool KT2WhInsideWeighGetById(UnitHarlo2& h2, TKT2WhInsideWeigh* r);
// The open inside weighing of the card r->idCard.
bool KT2WhInsideWeighGetByIdCard(UnitHarlo2& h2, TKT2WhInsideWeigh* r);
// First weighing; sets id and InWeighNo.
bool KT2WhInsideWeighArrive(UnitHarlo2& h2, TKT2WhInsideWeigh* r);
// Second weighing of r->id with r->InTareWeigh and r->weighPerson2.
bool KT2WhInsideWeighLeave(UnitHarlo2& h2, TKT2WhInsideWeigh* r);

}  // namespace velmar
