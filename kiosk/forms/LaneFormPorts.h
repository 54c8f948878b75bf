#pragma once
#include "kiosk/forms/UFrmBaseClassWeigh_Rules.h"
#include "kiosk/forms/UFrmHarlo2_ShipOutside_Rules.h"

namespace velmar {

class LaneCore;
class LaneFlows;
class LaneWeighing;
class LanePrinters;

// What the shift-tare form writes with on this lane: the internal-transfer
// system, this weighbridge's record as loaded now, the lane's announcement
// and the shift-tare ticket.
ShiftTarePorts LaneShiftTarePorts(LaneCore& lane, LanePrinters& printers);

// What the outside-ship form works with on this lane: the back office, the
// phase-two system, the lane's first weighing for a ship and its message line.
OutsideShipPorts LaneOutsideShipPorts(LaneCore& lane, LaneFlows& flows, LaneWeighing& weighing);

}  // namespace velmar
