/*
 * Connects the card forms to the lane: most calls go straight to LaneCore, and a weighing is
 * turned into a request for LaneWeighing.
 */
#include "kiosk/forms/UFrmNFC_LaneHost.h"

#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/main/UFrmMain_scalora_Weigh.h"

namespace velmar {

void LaneCardHost::Announce(std::string_view text) { lane_.Announce(text); }

bool LaneCardHost::Weigh(const Weighing& w) {
  WeighRequest request;
  request.nfcId = w.cardId;
  request.nfcUuid = w.cardSerial;
  request.isTare = w.cardIsTare;
  request.material = w.material;
  request.normal = true;
  return weighing_.DoWeigh(lane_, request);
}

std::string LaneCardHost::MainMessage() const { return lane_.Fields().edt_msg; }

void LaneCardHost::ShowOKMessage(std::string_view text) { lane_.ShowOKMessage(text); }

void LaneCardHost::Speak(std::string_view text) { lane_.Speak(text); }

bool LaneCardHost::OperatorAllowed() {
  return lane_.CheckOperatorPassword(lane_.Backoffice().OperatorPassword());
}

std::uint64_t LaneCardHost::TruckMark() const { return LaneTruckMark(lane_); }

std::uint64_t LaneTruckMark(const LaneCore& lane) {
  // Sending the truck off unweighed ends what was pending for it as surely
  // as the next truck does.
  return lane.Occupancy() * 2 + (lane.Leaving() ? 1 : 0);
}

CardClients LaneCardClients(LaneCore& lane) {
  // Filled by position with pointers into the lane, which must outlive them.
  return {&lane.Backoffice(), &lane.InternalTransfer(), &lane.Harlo2()};
}

}  // namespace velmar
