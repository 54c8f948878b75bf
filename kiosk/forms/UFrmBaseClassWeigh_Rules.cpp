#include "kiosk/forms/UFrmBaseClassWeigh_Rules.h"

#include "common/DecimalText.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer.h"

namespace velmar {

std::string PresentShiftTareText(const TITBaseClassWeigh& present) {
  if (DecimalOr(TrimText(present.tareWeigh), 0) <= 0) return {};
  if (present.useCount != "0") return present.tareWeigh + " 已使用 " + present.useCount + "次";
  return present.tareWeigh + " 未使用";
}

void ShiftTareSteps::Show(std::string_view plate, std::string_view tare) {
  tareWritten_ = false;
  abandoned_ = false;
  shift_.clear();
  presentTare_.clear();
  presentId_.clear();
  message_.clear();
  newTare_ = TITBaseClassWeigh{};
  if (ITBaseClassWeighGetClassTime(ports_.internal, &newTare_)) {
    shift_ = newTare_.startDateClass + " - " + newTare_.endDateClass;
  } else {
    // Told on the message line: a text in the shift field would count as a
    // shift and let "确认" write a tare without one.
    if (ports_.announce && !abandoned_ && SameTruck()) ports_.announce(kShiftUnknownAnnounced);
    message_ = kShiftUnknownText;
  }
  newTare_.carNumber = std::string(plate);
  newTare_.tareWeigh = std::string(tare);
  newTare_.loadometerNo = ports_.loadometerNo;
  newTare_.loadometerName = ports_.loadometerName;

  TITBaseClassWeigh present;
  present.carNumber = std::string(plate);
  if (ITBaseClassWeighSelectCar(ports_.internal, &present) &&
      DecimalOr(TrimText(present.tareWeigh), 0) > 0) {
    newTare_.className = present.className;
    presentTare_ = PresentShiftTareText(present);
    presentId_ = TrimText(present.id);
  }
}

bool ShiftTareSteps::Confirm(std::string_view caption) {
  if (TrimText(shift_).empty()) return false;
  if (caption == "出场过磅") {
    message_ = kShiftTareNeedsCardText;
    return false;
  }
  if (abandoned_ || !SameTruck()) return false;
  const bool written = ports_.write ? ports_.write(newTare_, presentId_)
                                    : ITBaseClassWeighAdd(ports_.internal, &newTare_);
  if (!written) {
    message_ = newTare_.msg;
    return false;
  }
  tareWritten_ = true;
  if (!SameTruck()) {
    // The tare stands in the system; its ticket is not handed to whoever is
    // on the scale now.
    ports_.internal.Log().ErrorLog("班次皮重已写入,车辆已离开,未打印小票: " + newTare_.carNumber);
    return true;
  }
  if (ports_.printTicket) ports_.printTicket(newTare_);
  return true;
}

}  // namespace velmar
