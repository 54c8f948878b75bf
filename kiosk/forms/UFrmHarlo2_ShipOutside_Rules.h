#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/partners/UnitHarlo2_WhDeliver.h"

namespace velmar {

class UnitScalora;
class UnitHarlo2;

inline constexpr std::string_view kShipNotesFailedText = "外船船号 获取失败";
inline constexpr std::string_view kShipAlreadyArrivedText =
    "外船已首次过磅，请确认后【点击关闭，再次点击外船过磅】";
inline constexpr std::string_view kShipNotChosenText = "必须选择船号，才能有商品过磅";

// "外部装船" for a ship being loaded (mark 2), "外部卸船" unloaded (3).
std::string OutsideShipKind(std::string_view mark);
// What the form shows for the chosen note: goods, ship and kind.
std::string OutsideShipChoiceText(const TKT2WhDeliver& note);

// What the outside-ship form works with.
struct OutsideShipPorts {
  // Null for a form drawn without the systems (screenshots): its notes are
  // then the preset ones.
  UnitScalora* backoffice = nullptr;
  UnitHarlo2* harlo2 = nullptr;
  // The lane's first weighing for the note; record.message gets its outcome.
  std::function<bool(const TKT2WhDeliver& note, TSCBaseWeight& record)> arrive;
  // The lane's message line, which holds why a weighing failed.
  std::function<std::string()> mainMessage;
};

// The steps of the outside-ship form without its widgets.
class OutsideShipSteps {
 public:
  explicit OutsideShipSteps(OutsideShipPorts ports) : ports_(std::move(ports)) {}

  // The form is shown: results cleared, a second weighing confirmed (the
  // state caption to show is returned) and the open notes loaded.
  std::string Show(std::string_view plate, std::string_view caption);
  const std::vector<TKT2WhDeliver>& Notes() const { return notes_; }
  // The notes a form without the phase-two system shows.
  void Preset(std::vector<TKT2WhDeliver> notes) { preset_ = std::move(notes); }
  // A tile was chosen (-1: none).
  void Choose(int index);
  const TKT2WhDeliver& Chosen() const { return chosen_; }
  std::string ChoiceText() const;
  // "外船首次过磅": true when the truck was weighed in and the form closes.
  bool Weigh(std::string_view plate, std::string_view caption);

  const std::string& Message() const { return message_; }
  bool Weighed() const { return weighed_; }
  bool LeaveRequested() const { return leaveRequested_; }

 private:
  bool LoadNotes();

  OutsideShipPorts ports_;
  std::vector<TKT2WhDeliver> notes_, preset_;
  TKT2WhDeliver chosen_;
  std::string message_;
  bool weighed_ = false, leaveRequested_ = false;
};

}  // namespace velmar
