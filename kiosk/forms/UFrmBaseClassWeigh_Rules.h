#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"

namespace velmar {

class UnitInternalTransfer;

// What the shift-tare form says when it cannot write.
inline constexpr std::string_view kShiftUnknownAnnounced = "查询班次失败";
inline constexpr std::string_view kShiftUnknownText = "查询班次失败,关闭后重新点击";
inline constexpr std::string_view kShiftTareNeedsCardText =
    "确定车牌号！该车需要nfc刷卡 过磅自动写入班次皮重";

// The plate's present shift tare as the form shows it: the tare and how
// often it was used; empty when the plate has none.
std::string PresentShiftTareText(const TITBaseClassWeigh& present);

// What the shift-tare form works with.
struct ShiftTarePorts {
  UnitInternalTransfer& internal;
  std::string loadometerNo;  // of this weighbridge, printed on the ticket
  std::string loadometerName;
  std::function<void(std::string_view)> announce;       // the lane tells the driver
  std::function<bool(TITBaseClassWeigh&)> printTicket;  // the shift-tare ticket
  // Whether the truck the form was opened for is still on the scale; none:
  // it always is.
  std::function<bool()> sameTruck = {};
  // Writes the new tare; true when it stands in the system, else the tare's
  // msg says why. presentId: the plate's tare the form showed ("" when
  // none). None: the tare goes straight to the system.
  std::function<bool(TITBaseClassWeigh& tare, const std::string& presentId)> write = {};
};

// The steps of the shift-tare form without its widgets: the shift and the
// plate's present tare when shown, the write and the ticket on "确认".
class ShiftTareSteps {
 public:
  explicit ShiftTareSteps(ShiftTarePorts ports) : ports_(std::move(ports)) {}

  // The form is shown for that plate with the stable weight (tonnes); the
  // weight is taken here once and never read back from the form.
  void Show(std::string_view plate, std::string_view tare);
  // "确认" with the lane's state caption: true when the tare was written
  // (its ticket printed or not) and the form closes. Nothing is written for
  // a truck that has left; a tare written as it left gets no ticket.
  bool Confirm(std::string_view caption);
  // The form has closed: what its pending look-ups answer is not told.
  void Abandon() { abandoned_ = true; }

  // The current shift, "start - end"; empty when it is not known.
  const std::string& Shift() const { return shift_; }
  const std::string& PresentTare() const { return presentTare_; }
  // The form's message line.
  const std::string& Message() const { return message_; }
  bool TareWritten() const { return tareWritten_; }
  const TITBaseClassWeigh& NewTare() const { return newTare_; }

 private:
  ShiftTarePorts ports_;
  TITBaseClassWeigh newTare_;
  std::string shift_, presentTare_, presentId_, message_;
  bool tareWritten_ = false;
  bool abandoned_ = false;

  bool SameTruck() const { return !ports_.sameTruck || ports_.sameTruck(); }
};

}  // namespace velmar
