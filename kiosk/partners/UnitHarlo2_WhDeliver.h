#pragma once
#include <string>

#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliver.h"

namespace velmar {

class UnitHarlo2;

// A delivery note of the phase-two system: the internal-transfer system's
// note with the same keys, plus what the phase-two queries use.
struct TKT2WhDeliver : TITWhDeliver {
  std::string replyText;  // whole reply of the last FindShipOutside that found a note
  std::string markStart;  // query only
  std::string markEnd;    // query only
};

// The record's fields by their names in the code, with their reply keys.
const FieldTable<TKT2WhDeliver>& KT2WhDeliverFields();

// Fills every keyed field (weights normalised); false for a nil record or an
// object that is not one. state, msg, replyText and the query bounds stay.
bool KT2WhDeliverFromJson(TKT2WhDeliver* r, const ordered_json* obj);
// The page query of notes; "" and no request for a nil record.
std::string KT2WhDeliverPage(UnitHarlo2& h2, TKT2WhDeliver* r, int pageNum, int pageSize);
// The note r->id.
bool KT2WhDeliverGetById(UnitHarlo2& h2, TKT2WhDeliver* r);
// The first open outside-ship note between r->markStart and r->markEnd (and
// of r->deliverNo when set); the whole reply is kept in replyText.
bool KT2WhDeliverFindShipOutside(UnitHarlo2& h2, TKT2WhDeliver* r);

}  // namespace velmar
