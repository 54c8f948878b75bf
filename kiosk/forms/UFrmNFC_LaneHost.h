#pragma once
#include "kiosk/forms/UFrmNFC_Card.h"

namespace velmar {

class LaneCore;
class LaneWeighing;

// What the lane does for its card forms: the weighing of a card, the
// driver's message line, the voice and the operator's password.
class LaneCardHost : public CardFormHost {
 public:
  LaneCardHost(LaneCore& lane, LaneWeighing& weighing) : lane_(lane), weighing_(weighing) {}

  void Announce(std::string_view text) override;
  bool Weigh(const Weighing& weighing) override;
  std::string MainMessage() const override;
  void ShowOKMessage(std::string_view text) override;
  void Speak(std::string_view text) override;
  bool OperatorAllowed() override;
  std::uint64_t TruckMark() const override;

 private:
  LaneCore& lane_;
  LaneWeighing& weighing_;
};

// The back office and partner clients of the lane.
CardClients LaneCardClients(LaneCore& lane);

// The truck on the lane's scale, as CardFormHost::TruckMark gives it.
std::uint64_t LaneTruckMark(const LaneCore& lane);

}  // namespace velmar
