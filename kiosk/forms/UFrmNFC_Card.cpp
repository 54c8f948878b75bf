/*
 * Turns the digits a reader types into a card id, looks that card up in the partner systems and
 * starts its weighing. CheckSwipe admits the text, a look-up asks one system and checks that the
 * reply names the same card, and Weigh or WeighOpenRecord compares the material with the card held
 * in fields_ before the dispatcher is called. Begin has to come first, because Call and LiveHost
 * both depend on Live. Requests to the systems pass through Call, which sets unanswered_; Refusal
 * reads that flag, so it must be asked before the next call.
 */
#include "kiosk/forms/UFrmNFC_Card.h"

#include <charconv>
#include <cstdint>

#include "common/IniFile.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/UFrmCarKeyboard_Rules.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_NfcMaterial.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"

namespace velmar {
namespace {

bool AllDigits(std::string_view s) {
  // An empty text is no number, so a lone "-" ends up invalid in CardIdFromTyped once its sign is
  // removed.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string Hex(std::uint64_t v, int minDigits) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  std::string digits = AsciiUpper(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  // This pads but never cuts: with minDigits 8, 255 gives 000000FF, while 4294967296 keeps its
  // nine digits, 100000000.
  if (static_cast<int>(digits.size()) < minDigits)
    digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
  return digits;
}

// A tare as the system sends it, 0 when it is not a number.
double NumberOrZero(std::string_view raw) {
  const std::string text = TrimText(raw);
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text has to be consumed: "12.5" gives 12.5, but "12.5t" gives 0.
  return r.ec == std::errc() && r.ptr == text.data() + text.size() ? v : 0;
}

// The systems answer a card look-up with a list: its first binding is this
// card's only when it names the card swiped (and the serial asked for).
bool ReplyNamesCard(std::string_view swiped, std::string_view replyCard,
                    std::string_view askedSerial, std::string_view replySerial) {
  if (!EqualsNoCase(TrimText(replyCard), TrimText(swiped))) return false;
  // Without an asked serial the card id alone decides; with one, a reply whose serial is blank or
  // different is rejected.
  return TrimText(askedSerial).empty() ||
         EqualsNoCase(TrimText(replySerial), TrimText(askedSerial));
}

}  // namespace

std::string CardIdFromTyped(std::string_view typed) {
  const std::string trimmed = TrimText(typed);
  std::string_view t = trimmed;
  const bool negative = !t.empty() && t.front() == '-';
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
  std::uint64_t magnitude = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), magnitude);
  // The range is that of a signed 64-bit number, whose negative side reaches one further: 2 to the
  // power 63 passes with a minus sign and fails without.
  const bool valid = AllDigits(t) && r.ec == std::errc() && r.ptr == t.data() + t.size() &&
                     magnitude <= (negative ? std::uint64_t{1} << 63 : INT64_MAX);
  if (!valid) return Hex(0, 8);
  // Negating the unsigned value avoids signed overflow: "-1" has magnitude 1, and ~1 + 1 gives
  // FFFFFFFFFFFFFFFF.
  return Hex(negative ? ~magnitude + 1 : magnitude, 8);
}

std::string TypedFromCardId(std::string_view raw) {
  const std::string cardId = TrimText(raw);
  if (cardId.empty() || cardId.size() > 16) return {};
  std::uint64_t v = 0;
  auto r = std::from_chars(cardId.data(), cardId.data() + cardId.size(), v, 16);
  // Parsing stops at the first character that is not hex, so the end is compared as well: "12G4"
  // gives an empty result, not the number of "12".
  if (r.ec != std::errc() || r.ptr != cardId.data() + cardId.size()) return {};
  std::string digits = std::to_string(v);
  // The padding makes the result acceptable to CheckSwipe: 000000FF becomes 0000000255, which
  // converts back to 000000FF.
  if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
  return digits;
}

SwipeCheck CheckSwipe(std::string_view typed) {
  // The text is not trimmed, so a blank beside the digits is refused too.
  if (typed.size() != 10 || !AllDigits(typed)) return {{}, kCardTypedRefusal};
  std::string id = CardIdFromTyped(typed);
  // Ten digits can exceed 32 bits: 4294967295 gives FFFFFFFF and passes, 4294967296 gives nine hex
  // digits and is refused.
  if (id.size() != 8) return {{}, kCardIdRefusal};
  return {std::move(id), {}};
}

// The host and the view are held by reference and must outlive this object. The initialiser of
// liveHost_ uses host_, so host_ has to stay declared before it.
CardLookups::CardLookups(CardClients clients, CardFormHost& host, CardFormView& view)
    : clients_(clients), host_(host), view_(view) {}

void CardLookups::LiveHost::Announce(std::string_view text) {
  if (owner_.Live()) lane_.Announce(text);
}

bool CardLookups::LiveHost::Weigh(const Weighing& weighing) {
  // The dispatcher is not reached once the form's calls have lapsed; the caller then sees the same
  // false as for a weighing that failed.
  return owner_.Live() && lane_.Weigh(weighing);
}

void CardLookups::LiveHost::ShowOKMessage(std::string_view text) {
  if (owner_.Live()) lane_.ShowOKMessage(text);
}

void CardLookups::LiveHost::Speak(std::string_view text) {
  if (owner_.Live()) lane_.Speak(text);
}

bool CardLookups::LiveHost::OperatorAllowed() { return owner_.Live() && lane_.OperatorAllowed(); }

void CardLookups::Begin(bool truckBound) {
  abandoned_ = false;
  truckBound_ = truckBound;
  // Live compares later marks with this one, so it must be taken before the first call made for
  // the truck.
  truck_ = host_.TruckMark();
  unanswered_ = false;
}

bool CardLookups::Live() const {
  return !abandoned_ && (!truckBound_ || host_.TruckMark() == truck_);
}

// A client that is not set adds nothing. Only the change between two sums matters, which Call uses
// to notice a request left without an answer.
std::uint64_t CardLookups::UnansweredSoFar() const {
  std::uint64_t n = 0;
  if (clients_.backoffice) n += clients_.backoffice->Connection().Unanswered();
  if (clients_.internal) n += clients_.internal->Connection().Unanswered();
  if (clients_.phase2) n += clients_.phase2->Connection().Unanswered();
  return n;
}

bool CardLookups::Call(std::string_view waitText, bool writing, const std::function<bool()>& call) {
  // Cleared before the Live test, so a skipped call does not leave the previous call's outcome for
  // Refusal to read.
  unanswered_ = false;
  if (!Live()) return false;
  const std::uint64_t before = UnansweredSoFar();
  view_.Waiting(waitText, writing);
  bool answer = false;
  try {
    answer = call();
  } catch (...) {
    // The wait must end on this path too: the card form gives its buttons back, and can close
    // again, only after a write's wait has ended.
    view_.Waiting({}, writing);
    throw;
  }
  view_.Waiting({}, writing);
  unanswered_ = UnansweredSoFar() != before;
  // Live is asked again because the form may close or the truck leave during the call. The result
  // is then false, but whatever the call wrote into its captured objects remains.
  return Live() && answer;
}

bool CardLookups::Read(std::string_view waitText, const std::function<bool()>& call) {
  return Call(waitText, false, call);
}

bool CardLookups::Write(std::string_view waitText, const std::function<bool()>& call) {
  return Call(waitText, true, call);
}

std::string CardLookups::Refusal(std::string_view systemMessage) const {
  if (!unanswered_) return std::string(systemMessage);
  // The transport's wording is for whoever reads the log, not the driver.
  LogUnit* log = clients_.internal     ? &clients_.internal->Log()
                 : clients_.phase2     ? &clients_.phase2->Log()
                 : clients_.backoffice ? &clients_.backoffice->Log()
                                       : nullptr;
  if (log) log->ErrorLog("刷卡查询未获答复: " + std::string(systemMessage));
  return std::string(kPeerUnreachableText);
}

std::string CardLookups::OpenRecord(std::string_view plate, std::string_view caption) {
  weighed_ = false;
  fromBinding_ = false;
  fields_ = {};
  std::string shown(caption);
  if (caption == kCaptionSecondWeighing && clients_.backoffice) {
    TSCBaseWeight record;
    record.carNo = TrimText(plate);
    // A false result leaves the caption alone; only an answered look-up with an empty id turns it
    // into a first weighing.
    if (Read(kCardLookupWaitText, [&] { return FindOnSiteWeight(*clients_.backoffice, record); })) {
      if (!record.id.empty()) {
        fields_ = {record.nfcId, record.nfcUuid, {}, record.arriveType};
      } else {
        shown = std::string(kCaptionFirstWeighing);
      }
    }
  }
  if (shown == kCaptionFirstWeighing) fields_ = {};
  return shown;
}

bool CardLookups::ThisCardsReply(std::string_view swiped, std::string_view replyCard,
                                 std::string_view askedSerial, std::string_view replySerial) {
  otherCard_ = !ReplyNamesCard(swiped, replyCard, askedSerial, replySerial);
  if (!otherCard_) return true;
  view_.ShowMessage(kCardOtherBindingText);
  Host().Announce(kCardOtherBindingText);
  return false;
}

bool CardLookups::LookupBoundCard(TITNFCMaterial& material, bool announce,
                                  std::string_view failSuffix) {
  // Copied before the call, which receives a pointer to material: the reply is read from the same
  // fields, so the swiped values would otherwise be lost for the comparison.
  const std::string swiped = material.NFCId;
  const std::string askedSerial = material.serialNumber;
  otherCard_ = false;
  view_.ShowCardId(material.NFCId);
  view_.ShowMessage({});
  const bool bound = Read(kCardLookupWaitText, [&] {
    return clients_.internal && ITNFCMaterialGetBound(*clients_.internal, &material);
  });
  if (!Live()) return false;
  if (bound) {
    otherCard_ = !ReplyNamesCard(swiped, material.NFCId, askedSerial, material.serialNumber);
    if (!otherCard_) {
      fields_.cardId = material.NFCId;
      fields_.cardSerial = material.serialNumber;
      fields_.cardIsTare = material.isTare;
      fromBinding_ = true;
      return true;
    }
    // Execution continues into the refusal below, so another card's binding clears the held card
    // just as a failed look-up does.
    material.msg = kCardOtherBindingText;
  }
  // Without this, a card found by an earlier swipe would stay in fields_ and Weigh could still
  // match it. The recordFlow field is left as it was.
  fields_.cardId.clear();
  fields_.cardSerial.clear();
  fields_.cardIsTare.clear();
  fromBinding_ = false;
  const std::string refusal = Refusal(material.msg);
  view_.ShowMessage(refusal + std::string(failSuffix));
  if (announce) Host().Announce(refusal);
  return false;
}

// Leaves fields_ untouched, so that WeighOpenRecord still compares against the card of the open
// record.
bool CardLookups::LookupCardBySystem(TITNFCMaterial& material) {
  const std::string swiped = material.NFCId;
  otherCard_ = false;
  view_.ShowCardId(material.NFCId);
  view_.ShowMessage({});
  if (material.project == kPhaseOne) {
    const std::string askedSerial = material.serialNumber;
    const bool found = Read(kCardLookupWaitText, [&] {
      return clients_.internal && ITNFCMaterialGetByCard(*clients_.internal, &material);
    });
    if (!Live()) return false;
    if (found) return ThisCardsReply(swiped, material.NFCId, askedSerial, material.serialNumber);
    const std::string refusal = Refusal(material.msg);
    view_.ShowMessage(refusal);
    Host().Announce(refusal);
    return false;
  }
  // Another project name ends here with no call made and the message line left empty.
  if (material.project != kPhaseTwo) return false;
  // The reply is collected in a separate struct, so a failed look-up or another card's binding
  // leaves material as the caller set it.
  TKT2NFCMaterial k;
  k.nfcSequence = material.NFCId;
  k.NFCId = material.NFCId;
  k.serialNumber = material.serialNumber;
  const bool found = Read(kCardLookupWaitText, [&] {
    return clients_.phase2 && KT2NFCMaterialGetByCard(*clients_.phase2, &k);
  });
  if (!Live()) return false;
  if (!found) {
    const std::string refusal = Refusal(k.msg);
    view_.ShowMessage(refusal);
    Host().Announce(refusal);
    return false;
  }
  // Only this card's binding is copied over the card's own fields.
  if (!ThisCardsReply(swiped, k.NFCId, material.serialNumber, k.serialNumber)) return false;
  // NFCId, serialNumber and project are not copied back and keep the caller's values.
  material.id = k.id;
  material.goodsId = k.goodsId;
  material.goodsName = k.goodsName;
  material.loadId1 = k.loadId1;
  material.loadName1 = k.loadName1;
  material.loadId2 = k.loadId2;
  material.loadName2 = k.loadName2;
  material.flag = k.flag;
  material.isTare = k.isTare;
  material.carType = k.carType;
  material.shipNo = k.shipNo;
  material.carNo = k.carNo;
  material.deliverId = k.deliverId;
  material.consignorId = k.consignorId;
  material.consignorName = k.consignorName;
  material.remark = k.remark;
  return true;
}

bool CardLookups::ShiftTareReady(std::string_view plate, TITBaseClassWeigh* found) {
  TITBaseClassWeigh tare;
  tare.carNumber = std::string(plate);
  const bool answered = Read(kCardLookupWaitText, [&] {
    return clients_.internal && ITBaseClassWeighSelectCar(*clients_.internal, &tare);
  });
  if (!Live()) return false;
  // A tare that is zero, negative or not a number counts as none, and found is written only on
  // success.
  if (answered && NumberOrZero(tare.tareWeigh) > 0) {
    if (found) *found = std::move(tare);
    return true;
  }
  // A system that did not answer says nothing of whether the plate has one.
  view_.ShowMessage(unanswered_
                        ? Refusal(tare.msg)
                        : std::string(plate) + "没有班次皮重，请核对车牌（或修改）再过重车");
  return false;
}

bool CardLookups::Weigh(TITNFCMaterial& material) {
  // Both id and serial must be held and must match; after a failed LookupBoundCard they are empty,
  // so nothing can be weighed.
  const bool sameCard = !fields_.cardId.empty() && !fields_.cardSerial.empty() &&
                        EqualsNoCase(material.NFCId, fields_.cardId) &&
                        EqualsNoCase(material.serialNumber, fields_.cardSerial);
  if (!sameCard) {
    // A first weighing has no record the card could fail to match: only its
    // binding can lack the serial a weighing is written with.
    const bool noSerial = fromBinding_ && TrimText(fields_.cardSerial).empty();
    view_.ShowMessage(noSerial ? kCardNoSerialText : kCardMismatchText);
    return false;
  }
  return WeighCard(material);
}

bool CardLookups::WeighCard(TITNFCMaterial& material) {
  // The three strings are copies, but material is passed as a pointer and must stay valid until
  // the dispatcher returns.
  const CardFormHost::Weighing weighing{fields_.cardId, fields_.cardSerial, fields_.cardIsTare,
                                        &material};
  if (Write(kWeighingWaitText, [&] { return Host().Weigh(weighing); })) {
    weighed_ = true;
    return true;
  }
  // The message line belongs to the lane, so after the truck has left it may no longer concern
  // this weighing.
  if (Live()) view_.ShowMessage(host_.MainMessage());
  return false;
}

bool CardLookups::WeighOpenRecord(TITNFCMaterial& material) {
  // If the record holds 000000FF and a blank serial, that card passes with whatever serial its
  // material has; a record without a card id matches no swipe.
  const bool sameCard = !TrimText(fields_.cardId).empty() &&
                        EqualsNoCase(material.NFCId, fields_.cardId) &&
                        (TrimText(fields_.cardSerial).empty() ||
                         EqualsNoCase(material.serialNumber, fields_.cardSerial));
  if (!sameCard) {
    view_.ShowMessage(kCardMismatchText);
    return false;
  }
  return WeighCard(material);
}

}  // namespace velmar
