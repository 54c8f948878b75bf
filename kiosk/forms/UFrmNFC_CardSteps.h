#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "kiosk/forms/UFrmNFC_Card.h"

// What each card form does with a card once its swipe has been read: the
// internal-transfer card form, the ship card form and the card check form.
// Plain C++, so the Qt forms and the lane script's stand-ins run the same
// steps; every text the driver or the operator reads goes through the view.
namespace velmar {

// Business-flow texts of the open records the card forms tell apart.
inline constexpr std::string_view kFlowInternalWeigh = "01内转称重";
inline constexpr std::string_view kFlowInternalIssue = "44内转发料";
inline constexpr std::string_view kFlowShipAppraise = "15船评铁";
inline constexpr std::string_view kFlowShipSale = "42船销售";

// What a weighing card form shows of the truck when a card is swiped.
struct CardSwipeContext {
  std::string plate;      // edt_carNo
  std::string caption;    // lbl_inputPlate: first or second weighing
  bool shiftTare = true;  // ckb_tareWeigh ticked
};

// The internal-transfer card form: weighs a vehicle card in with its current
// binding, and out with the card of the open record. True when weighed.
bool InternalCardSwipe(CardLookups& lookups, const std::string& cardId,
                       const CardSwipeContext& context);

// The ship card form: the same for a card bound to a ship's cargo; a first
// weighing tells the driver when the shift tare has been used often.
bool ShipCardSwipe(CardLookups& lookups, const std::string& cardId,
                   const CardSwipeContext& context);

// A double click on the internal-transfer form's kind label at a second
// weighing: the digits the reader would type for the open record's card, so
// that Enter weighs the truck without the card. Nothing when the field
// already holds text, at a first weighing, without a card on the record, or
// when the operator did not allow it (asked only when there is a card).
std::optional<std::string> FillInBoundCard(CardLookups& lookups, std::string_view caption,
                                           std::string_view fieldText);

// The card check form: what a card is bound to and whether it was weighed,
// its unbinding and the two receipts at an unloading place.
class CardCheckSteps {
 public:
  enum class Receipt { kTemporary, kInternal };

  explicit CardCheckSteps(CardLookups& lookups) : lookups_(lookups) {}

  // When the form is shown: no card yet.
  void Reset();
  // The card id the buttons work on (the last one looked up).
  const std::string& CardId() const { return cardId_; }

  // A swipe that has passed the card-number check; typed is what the
  // reader typed.
  void Swipe(const std::string& cardId, std::string_view typed);
  // "解绑". prefix: the card field's text, shown before the binding.
  void Unbind(std::string_view prefix);
  // "临时收料" and "内转收料".
  void Receive(Receipt receipt, std::string_view prefix);

  // Whether the site shows the receipt's button.
  static bool ReceiptShown(const UnitScalora* backoffice, Receipt receipt);

 private:
  enum class Weighed { kYes, kNo, kUnknown };
  // Whether the card's weighing record (found by its serial) is this card's.
  Weighed CardWeighed(const TITNFCMaterial& binding, TSCBaseWeight* record = nullptr);
  // No card swiped yet: the operator is told to swipe one first.
  bool NoCard();
  // Looks up and shows the binding of the card shown, after prefix; false,
  // with the refusal shown, when no card was swiped or it is not bound.
  bool ShowBinding(TITNFCMaterial& binding, std::string_view prefix, std::string_view notBound);
  // Closes the binding in the system it belongs to.
  bool Unbound(const TITNFCMaterial& binding);
  void Show() { lookups_.View().ShowMessage(message_); }

  CardLookups& lookups_;
  std::string cardId_;
  std::string message_;
};

// The line that shows a card's binding: ship, goods, loading place, remark
// and the system it belongs to; prefix goes in front.
std::string CardInfoLine(std::string_view prefix, const TITNFCMaterial& binding);

}  // namespace velmar
