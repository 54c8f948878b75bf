/*
 * Takes a swiped card from its id to a weighing, a refusal or a change of its binding. The two
 * swipe functions and the card check class work through a CardLookups, which fills a
 * TITNFCMaterial for the card, holds the fields of the open record and leads to the view, the host
 * and the clients. A first weighing looks the card up by its id alone, while a second one starts
 * from the open record and takes system and serial from there. The card check keeps the last card
 * id and the message on show, so a button press builds on the swipe before it.
 */
#include "kiosk/forms/UFrmNFC_CardSteps.h"

#include <charconv>

#include "common/IniFile.h"

#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/UFrmCarKeyboard_Rules.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_NfcMaterial.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"

namespace velmar {
namespace {

// The two known values of carType. An empty or unknown kind equals neither, so the internal form,
// which refuses only ships, and the ship form, which refuses only vehicles, both let it pass.
constexpr std::string_view kVehicleBinding = "0";
constexpr std::string_view kShipBinding = "1";

constexpr std::string_view kNoCardOnRecord = "该车牌号称皮重 非内转车辆【请点击称重】";
constexpr std::string_view kOtherCard = "不是该车牌号称毛重【绑定的nfcid卡号】 请换卡";

// Only raw is trimmed, so value has to be given without blanks around it or the two can never be
// equal.
bool Is(std::string_view raw, std::string_view value) { return TrimText(raw) == value; }

// A whole number as the system sends it; 0 when it is not one.
int IntOrZero(std::string_view raw) {
  const std::string text = TrimText(raw);
  int v = 0;
  // from_chars stops at the first character that does not fit, hence the test of end: "12" gives
  // 12, but "12a" stops at the "a" and gives 0. Empty text and a number too large for int set ec
  // and give 0 as well.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}

// The second-weighing checks both weighing forms share: a card on the open
// record, and this card being it.
bool SecondWeighingCard(CardLookups& lookups, const std::string& cardId) {
  const CardFields& f = lookups.Fields();
  // Tested apart from the mismatch below, so that a record without a card sends the driver to
  // plain weighing instead of asking for another card.
  if (TrimText(f.cardId).empty()) {
    lookups.View().ShowMessage(kNoCardOnRecord);
    return false;
  }
  // Case is ignored, so "04ab" matches "04AB". Blanks are removed from the record's id only;
  // cardId has to arrive without them.
  if (!EqualsNoCase(cardId, TrimText(f.cardId))) {
    lookups.View().ShowMessage(kOtherCard);
    return false;
  }
  return true;
}

}  // namespace

bool InternalCardSwipe(CardLookups& lookups, const std::string& cardId,
                       const CardSwipeContext& context) {
  CardFormView& view = lookups.View();
  TITNFCMaterial material;
  material.NFCId = cardId;
  // Any caption other than this exact one counts as a first weighing. The plate and the shift tare
  // of context are used on the first-weighing path only.
  if (context.caption == kCaptionSecondWeighing) {
    if (!SecondWeighingCard(lookups, cardId)) return false;
    const CardFields& f = lookups.Fields();
    const std::string flow = TrimText(f.recordFlow);
    // The flow of the open record decides in which system the card is looked up. A flow that is
    // neither of these, an empty one too, is refused before any lookup is made.
    if (EqualsNoCase(flow, kFlowInternalWeigh)) {
      material.project = kPhaseOne;
    } else if (EqualsNoCase(flow, kFlowInternalIssue)) {
      material.project = kPhaseTwo;
    } else {
      view.ShowMessage(flow + " 【不是 内转刷卡】 请点船刷卡 或称重");
      return false;
    }
    // Project and serial both come from the open record and must be in place before the lookup,
    // which is given nothing else but the card id.
    material.serialNumber = f.cardSerial;
    if (!lookups.LookupCardBySystem(material)) return false;
    if (Is(material.carType, kShipBinding)) {
      view.ShowMessage("该卡为船绑物料，本页面为内转刷卡【非卸船】");
      return false;
    }
    return lookups.Weigh(material);
  }

  if (!lookups.LookupBoundCard(material)) return false;
  if (Is(material.carType, kShipBinding)) {
    // Both texts refuse the card; the project only picks the wording, and anything but phase two
    // gets the general one.
    view.ShowMessage(Is(material.project, kPhaseTwo)
                         ? "该卡为二期船绑物料，本页面为内转刷卡【非二期装船】"
                         : "该卡为船绑物料，本页面为内转刷卡【非卸船】");
    return false;
  }
  // Asked last, once the card itself is accepted, and skipped altogether when the box is not
  // ticked.
  if (context.shiftTare && !lookups.ShiftTareReady(context.plate)) return false;
  return lookups.Weigh(material);
}

bool ShipCardSwipe(CardLookups& lookups, const std::string& cardId,
                   const CardSwipeContext& context) {
  CardFormView& view = lookups.View();
  constexpr std::string_view kVehicleCard = "该卡为内转绑物料，本页面为卸船刷卡【非内转】";
  TITNFCMaterial material;
  material.NFCId = cardId;
  if (context.caption == kCaptionSecondWeighing) {
    if (!SecondWeighingCard(lookups, cardId)) return false;
    const CardFields& f = lookups.Fields();
    // As on the internal form, the record's flow picks the system, here between the two ship
    // flows; a vehicle flow is turned away with its own name in the text.
    if (f.recordFlow == kFlowShipAppraise) {
      material.project = kPhaseOne;
    } else if (f.recordFlow == kFlowShipSale) {
      material.project = kPhaseTwo;
    } else {
      view.ShowMessage(f.recordFlow + " 不是船刷卡 【请点击内转刷卡 或称重】 ");
      return false;
    }
    material.serialNumber = f.cardSerial;
    if (!lookups.LookupCardBySystem(material)) return false;
    if (Is(material.carType, kVehicleBinding)) {
      view.ShowMessage(kVehicleCard);
      return false;
    }
    // Ship records written before cards carried serials have none: the card
    // and its binding, looked up by the card, are what tell it is this truck's.
    return lookups.WeighOpenRecord(material);
  }

  if (!lookups.LookupBoundCard(material)) return false;
  // Anything but a vehicle binding is taken for a ship's, an empty kind too.
  if (Is(material.carType, kVehicleBinding)) {
    view.ShowMessage(kVehicleCard);
    return false;
  }
  if (context.shiftTare) {
    TITBaseClassWeigh tare;
    if (!lookups.ShiftTareReady(context.plate, &tare)) return false;
    // A count that is missing or not a number becomes 0, so it leads to no reminder and does not
    // hold up the weighing.
    const int used = IntOrZero(tare.useCount);
    if (Is(material.carType, kShipBinding) && used >= 2) {
      // The driver has to come back empty for a new tare after unloading.
      const std::string times =
          used == 2 ? std::string("已使用三次") : "已使用【" + std::to_string(used + 1) + "次】";
      lookups.Host().ShowOKMessage(context.plate + "的皮重 " + TrimText(tare.tareWeigh) + times +
                                   ",卸车后返回先过皮！");
    }
  }
  // Shows the driver the cargo before weighing, with the unloading place taken from loadName1 for
  // phase one and loadName2 for phase two. Any other project skips the line and is weighed all the
  // same.
  if (material.project == kPhaseOne || material.project == kPhaseTwo) {
    const bool one = material.project == kPhaseOne;
    view.ShowMessage(" 船号:" + material.shipNo + " 商品:" + material.goodsName +
                     " 卸载地:" + (one ? material.loadName1 : material.loadName2) +
                     " 备注:" + material.remark + (one ? " 【一期】" : " 【二期】"));
  }
  return lookups.Weigh(material);
}

std::optional<std::string> FillInBoundCard(CardLookups& lookups, std::string_view caption,
                                           std::string_view fieldText) {
  // The checks that need nobody come first, so the operator is not called for when the answer
  // would be nothing anyway.
  if (caption != kCaptionSecondWeighing || !TrimText(fieldText).empty()) return std::nullopt;
  const std::string cardId = TrimText(lookups.Fields().cardId);
  if (cardId.empty()) return std::nullopt;
  std::string digits = TypedFromCardId(cardId);
  // An id that cannot be turned into reader digits ends here, before the operator is asked.
  if (digits.empty()) return std::nullopt;
  // Weighing without the card is the operator's decision, not the driver's.
  if (!lookups.Host().OperatorAllowed()) return std::nullopt;
  return digits;
}

// The ship number appears for ship bindings only. With prefix "7", ship "A" and goods "B" the line
// starts "7 船号:A 商品:B"; for a vehicle card it starts "7 商品:B".
std::string CardInfoLine(std::string_view prefix, const TITNFCMaterial& binding) {
  std::string line(prefix);
  if (Is(binding.carType, kShipBinding)) line += " 船号:" + binding.shipNo;
  line += " 商品:" + binding.goodsName + " 启运地:" + binding.loadName1 +
          " 备注:" + binding.remark + " 【" + binding.project + "】";
  return line;
}

// ---- card check ----

namespace {

// The texts in which the two receipts differ. setting is the name of a base config entry:
// ReceiptShown reads it for the button and Receive for a fallback unloading place. Both tables
// below are filled by position, so a new member must go in at the same place in each.
struct ReceiptTexts {
  std::string_view setting;
  std::string_view received;
  std::string_view phaseOneShip;
  std::string_view phaseTwoShip;
  std::string_view phaseTwoVehicle;
  std::string_view unknownSystem;
  std::string_view done;
  std::string_view failed;
};

// The tables are static, so the returned reference stays good after the call.
const ReceiptTexts& TextsOf(CardCheckSteps::Receipt receipt) {
  static constexpr ReceiptTexts kTemporary{"enableBaseInLoad",
                                           "已临时收料成功，【请空车 内转刷卡】",
                                           "过完一期船毛重【请空车再一期船刷卡】无法收料 ",
                                           "过完二期船毛重【请空车再二期船刷卡】无法收料 ",
                                           "过完二期车毛重【请空车再二期内转刷卡】无法收料 ",
                                           "未知系统 无法收料",
                                           "临时收料成功",
                                           "临时收料失败，稍等5秒后重新点击收料 "};
  static constexpr ReceiptTexts kInternal{"enableBaseInLoad2",
                                          "已内转收料成功，【请空车 内转刷卡】",
                                          "过完一期船毛重【请空车再船刷卡】无法收料 ",
                                          "过完二期船毛重【请空车再船刷卡】无法收料 ",
                                          "过完二期车毛重【请空车再内转刷卡】无法收料 ",
                                          "未知系统 不能收料 ",
                                          "内转收料成功",
                                          "内转收料失败，稍等5秒后重新点击收料 "};
  return receipt == CardCheckSteps::Receipt::kTemporary ? kTemporary : kInternal;
}

}  // namespace

bool CardCheckSteps::ReceiptShown(const UnitScalora* backoffice, Receipt receipt) {
  const TSCBaseConfig* c =
      backoffice ? backoffice->FindBaseConfig(TextsOf(receipt).setting) : nullptr;
  // Without a back office or without the config entry the button stays hidden.
  return c && Is(c->configName, "1");
}

void CardCheckSteps::Reset() {
  cardId_.clear();
  message_.clear();
  // The record fields live in lookups_, not here, and have to be emptied too, or those of an
  // earlier truck would remain.
  lookups_.Fields() = {};
}

// Separates "not this card's" from "could not be read": a failed read gives kUnknown, which Unbind
// must not mistake for a card free to unbind. record is written only together with kYes.
CardCheckSteps::Weighed CardCheckSteps::CardWeighed(const TITNFCMaterial& binding,
                                                    TSCBaseWeight* record) {
  // Without a serial no weighing record can be the card's.
  if (TrimText(binding.serialNumber).empty()) return Weighed::kNo;
  TSCBaseWeight w;
  w.nfcUuid = binding.serialNumber;
  UnitScalora* bo = lookups_.Clients().backoffice;
  if (!lookups_.Read(kCardLookupWaitText, [&] { return bo && FindWeightByNfcUuid(*bo, w); }))
    return Weighed::kUnknown;
  // Finding a record by the serial is not enough. If it carries another card's id, the weighing
  // does not count for this card.
  if (!EqualsNoCase(TrimText(w.nfcId), TrimText(cardId_))) return Weighed::kNo;
  if (record) *record = std::move(w);
  return Weighed::kYes;
}

void CardCheckSteps::Swipe(const std::string& cardId, std::string_view typed) {
  // Set before the lookup, because CardWeighed compares with it and the buttons work on this card
  // even when the lookup fails.
  cardId_ = cardId;
  const std::string prefix = TrimText(typed);
  TITNFCMaterial binding;
  binding.NFCId = cardId;
  if (lookups_.LookupBoundCard(binding, false)) {
    message_ = CardInfoLine(prefix, binding);
    // Only a certain yes is shown; a failed read adds nothing to the line.
    if (CardWeighed(binding) == Weighed::kYes) message_ += "【已过磅】";
  } else if (!lookups_.Live()) {
    return;
  } else if (lookups_.OtherCardReply()) {
    // Another card's binding says nothing of whether this one is bound.
    message_ = prefix + std::string(kCardOtherBindingText);
  } else if (lookups_.Unanswered()) {
    message_ = prefix + std::string(kPeerUnreachableText);
  } else {
    // Reached only when the other reasons for a failed lookup are ruled out, since this text tells
    // the operator that the card may be bound again.
    message_ = prefix + "未绑定商品 未使用可重新绑卡 ";
  }
  Show();
}

bool CardCheckSteps::NoCard() {
  // A true result means the request to swipe has been shown and spoken, and the caller has to
  // stop.
  if (!TrimText(cardId_).empty()) return false;
  message_ = "先刷卡判断！";
  Show();
  lookups_.Host().Speak("请刷卡");
  return true;
}

bool CardCheckSteps::ShowBinding(TITNFCMaterial& binding, std::string_view prefix,
                                 std::string_view notBound) {
  if (NoCard()) return false;
  binding.NFCId = TrimText(cardId_);
  if (!lookups_.LookupBoundCard(binding, false)) {
    if (!lookups_.Live()) return false;
    // Same order as in Swipe: the caller's notBound text is used only when neither a reply for
    // another card nor a silent peer explains the failure.
    message_ = lookups_.OtherCardReply() ? kCardOtherBindingText
               : lookups_.Unanswered()   ? kPeerUnreachableText
                                         : notBound;
    Show();
    return false;
  }
  // message_ is left holding the binding line, and Unbind and Receive append their outcome to it.
  message_ = CardInfoLine(prefix, binding);
  Show();
  return true;
}

// Every project but phase one goes to the phase-two client, so a caller must first make sure that
// the project is one of the two. Only the binding's id is sent, and a missing client counts as a
// failed write.
bool CardCheckSteps::Unbound(const TITNFCMaterial& binding) {
  const CardClients& c = lookups_.Clients();
  if (Is(binding.project, kPhaseOne)) {
    TITNFCMaterial closing;
    closing.id = binding.id;
    return lookups_.Write(kCardWriteWaitText,
                          [&] { return c.internal && ITNFCMaterialUnbind(*c.internal, &closing); });
  }
  TKT2NFCMaterial closing;
  closing.id = binding.id;
  return lookups_.Write(kCardWriteWaitText,
                        [&] { return c.phase2 && KT2NFCMaterialUnbind(*c.phase2, &closing); });
}

void CardCheckSteps::Unbind(std::string_view prefix) {
  TITNFCMaterial binding;
  // ShowBinding has already shown the reason when it returns false.
  if (!ShowBinding(binding, prefix, "未绑定商品 无需解绑 ")) return;
  const Weighed weighed = CardWeighed(binding);
  // The lookup may take a while. Once Live() is false, nothing more is shown and no binding is
  // closed.
  if (!lookups_.Live()) return;
  switch (weighed) {
    case Weighed::kYes:
      message_ += "【已过磅】无法解绑 ";
      Show();
      return;
    case Weighed::kUnknown:
      // A card whose weighing cannot be looked up may be on the scale
      // right now: it keeps its binding until the back office answers.
      message_ += "【查询过磅记录失败】无法解绑，稍等5秒后重新点击解绑 ";
      Show();
      return;
    case Weighed::kNo:
      break;
  }
  const std::string project = TrimText(binding.project);
  if (project.empty()) {
    message_ += "【无法解绑-未知系统】，稍等5秒后重新点击解绑 ";
  } else if (project == kPhaseOne) {
    const bool done = Unbound(binding);
    if (!lookups_.Live()) return;
    message_ += done ? "【解绑一期成功】" : "【解绑一期失败】，稍等5秒后重新点击解绑 ";
  } else if (project == kPhaseTwo) {
    const bool done = Unbound(binding);
    if (!lookups_.Live()) return;
    message_ += done ? "【解绑二期成功】" : "【解绑二期失败】，稍等5秒后重新点击解绑 ";
  }
  // A project that is neither phase gets here with nothing written, and the plain binding line is
  // shown again.
  Show();
}

// Runs in two stages. A phase-one vehicle card first has its inside-weighing record set to
// received; after that the card is unbound, but only if its weighing record is no longer open.
// While it is open, each known project returns before the unbinding.
void CardCheckSteps::Receive(Receipt receipt, std::string_view prefix) {
  const ReceiptTexts& texts = TextsOf(receipt);
  TITNFCMaterial binding;
  if (!ShowBinding(binding, prefix, "未绑定商品 不能收料 ")) return;
  // Returns nothing, so "return end(...)" can append, show and leave in one statement.
  auto end = [&](std::string_view appended) {
    message_ += appended;
    Show();
  };
  TSCBaseWeight record;
  const Weighed weighed = CardWeighed(binding, &record);
  if (!lookups_.Live()) return;
  if (weighed != Weighed::kYes) return end("未过磅 不能收料，请点击解绑");
  const bool open = Is(record.tFlag, "1");
  const std::string project = TrimText(binding.project);
  const bool vehicle = Is(binding.carType, kVehicleBinding);

  if (project == kPhaseOne && vehicle) {
    UnitInternalTransfer* it = lookups_.Clients().internal;
    TITWhInsideWeigh inside;
    inside.idCard = binding.serialNumber;
    // The write further down uses *it without a test of its own and relies on found being false
    // when there is no client.
    const bool found = lookups_.Read(
        kCardLookupWaitText, [&] { return it && ITWhInsideWeighGetByIdCard(*it, &inside); });
    if (!lookups_.Live()) return;
    if (!found) return end("【已过磅】无法收料【获取内转信息失败】 ");
    // Flag "3" marks a record already received; the write is then skipped, so a second click does
    // not repeat it.
    const bool received = Is(inside.flag, "3");
    if (!received) {
      TITWhInsideWeigh place;
      place.id = inside.id;
      // The unloading place on the record wins. Otherwise the site's config supplies it,
      // configValue2 as id and configValue3 as name; with neither, both are sent as they are,
      // unfilled.
      if (!TrimText(inside.loadId2).empty()) {
        place.loadId2 = inside.loadId2;
        place.loadName2 = inside.loadName2;
      } else if (const TSCBaseConfig* c =
                     lookups_.Clients().backoffice
                         ? lookups_.Clients().backoffice->FindBaseConfig(texts.setting)
                         : nullptr) {
        place.loadId2 = c->configValue2;
        place.loadName2 = c->configValue3;
      }
      const bool set = lookups_.Write(kCardWriteWaitText,
                                      [&] { return ITWhInsideWeighSetReceived(*it, &place); });
      if (!lookups_.Live()) return;
      if (!set) return end("【已过磅】收料失败，稍等5秒后重新点击收料 ");
    }
    if (open) {
      // The truck still has its tare to weigh: the card stays bound for it.
      message_ =
          received ? std::string("无需收料【请空车 内转刷卡】") : std::string(texts.received);
      Show();
      return;
    }
  } else if (project == kPhaseOne && open) {
    return end(record.carNo + std::string(texts.phaseOneShip));
  } else if (project == kPhaseTwo && open) {
    return end(record.carNo + std::string(vehicle ? texts.phaseTwoVehicle : texts.phaseTwoShip));
  }

  if (project.empty()) return end(texts.unknownSystem);
  // With a known project only closed weighing records come this far, so the card is no longer
  // needed for a tare and can be released.
  if (project == kPhaseOne || project == kPhaseTwo) {
    const bool done = Unbound(binding);
    if (!lookups_.Live()) return;
    return end(done ? texts.done : texts.failed);
  }
  Show();
}

}  // namespace velmar
