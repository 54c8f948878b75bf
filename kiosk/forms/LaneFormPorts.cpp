/*
 * Binds a lane's parts into the ports that two forms work through, mostly as lambdas that call
 * back into the lane, its printers, flows and weighing. The lambdas hold those objects by
 * reference, so the objects must outlive the ports returned here.
 */
#include "kiosk/forms/LaneFormPorts.h"

#include <cstdint>

#include "kiosk/forms/UFrmNFC_LaneHost.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/main/UFrmMain_scalora_Weigh.h"

namespace velmar {

ShiftTarePorts LaneShiftTarePorts(LaneCore& lane, LanePrinters& printers) {
  const TSCBaseLoadometer& device = lane.Backoffice().Device;
  // The ports are made as the form opens: the truck on the scale now is its.
  const std::uint64_t truck = LaneTruckMark(lane);
  // The truck mark is captured by value, while the lane is read again at each call. The check
  // therefore answers true only as long as the lane's present mark equals the one taken when the
  // ports were made.
  return ShiftTarePorts{lane.InternalTransfer(),
                        device.loadometerNo,
                        device.loadometerName,
                        [&lane](std::string_view text) { lane.Announce(text); },
                        [&printers](TITBaseClassWeigh& tare) {
                          return printers.internalTransfer.ITPrintShiftTareTicket("PrintOut", "",
                                                                                  &tare);
                        },
                        [&lane, truck] { return LaneTruckMark(lane) == truck; },
                        [&lane](TITBaseClassWeigh& tare, const std::string& presentId) {
                          return WriteShiftTare(lane, tare, presentId);
                        }};
}

OutsideShipPorts LaneOutsideShipPorts(LaneCore& lane, LaneFlows& flows, LaneWeighing& weighing) {
  return OutsideShipPorts{
      &lane.Backoffice(), &lane.Harlo2(),
      [&lane, &flows, &weighing](const TKT2WhDeliver& note, TSCBaseWeight& record) {
        return flows.OutsideShipArrive(lane, weighing, &note, record);
      },
      [&lane] { return lane.Fields().edt_msg; }};
}

}  // namespace velmar
