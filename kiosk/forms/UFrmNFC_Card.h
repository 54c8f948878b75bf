#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"

namespace velmar {

class UnitScalora;
class UnitInternalTransfer;
class UnitHarlo2;
struct TITBaseClassWeigh;

// State captions of the truck on the scale, as the card forms receive them.
inline constexpr std::string_view kCaptionFirstWeighing = "进场过磅";
inline constexpr std::string_view kCaptionSecondWeighing = "出场过磅";

// Refusals of a swipe that is not a card number as the readers type it.
inline constexpr std::string_view kCardTypedRefusal = "卡号错误, 请重新刷卡";
inline constexpr std::string_view kCardIdRefusal = "卡号错误, 请重新刷卡2";
// A swipe whose card is not the one the weighing belongs to.
inline constexpr std::string_view kCardMismatchText = "卡号与过磅记录不符,请核对后重新刷卡";
// A first weighing on a card whose goods binding lacks the card's serial.
inline constexpr std::string_view kCardNoSerialText = "该卡绑定缺少卡序列号,请联系管理员重新绑卡";
// A look-up answered with the binding of another card than the one swiped.
inline constexpr std::string_view kCardOtherBindingText = "查询到的不是本卡的绑定,请重新刷卡";
// What the driver is told when a system did not answer at all: the words the
// site's connections use for a server they cannot reach.
inline constexpr std::string_view kPeerUnreachableText = "未能连接主服务器,查看网络连接！";
// What the form shows while it waits on a system.
inline constexpr std::string_view kCardLookupWaitText = "正在查询卡信息,请稍候...";
inline constexpr std::string_view kWeighingWaitText = "正在称重,请稍候...";
inline constexpr std::string_view kCardWriteWaitText = "正在提交,请稍候...";

// The card id the kiosk stores and sends for the decimal number a reader
// typed: upper-case hex, zero-padded to at least 8 digits. A text that is not
// a whole number gives "00000000"; a negative number its 64-bit two's
// complement.
std::string CardIdFromTyped(std::string_view typed);

// The digits a reader types for the card id: the decimal number, zero-padded
// to 10 digits. Empty when the id is not 1 to 16 hex digits.
std::string TypedFromCardId(std::string_view cardId);

// What a swipe's text comes to before anything is looked up: the card id, or
// the refusal shown instead. The readers type exactly 10 digits for a 32-bit
// number; anything else is a misread or a keyboard, and is never sent.
struct SwipeCheck {
  std::string cardId;
  std::string_view refusal;  // empty when cardId is set
};
SwipeCheck CheckSwipe(std::string_view typed);

// The card fields a weighing card form keeps between swipes.
struct CardFields {
  std::string cardId;      // of the open record, or of the binding just found
  std::string cardSerial;  // the record's nfcUuid, or the binding's serialNumber
  std::string cardIsTare;  // the binding's isTare; empty for a second weighing
  std::string recordFlow;  // arriveType of the open record; empty for a first weighing
};

// What the main window does for a card form.
class CardFormHost {
 public:
  struct Weighing {
    std::string cardId;
    std::string cardSerial;
    std::string cardIsTare;
    TITNFCMaterial* material = nullptr;
  };
  virtual ~CardFormHost() = default;
  // Tells the driver (message line, voice box, speech).
  virtual void Announce(std::string_view text) = 0;
  // The weighing dispatcher, with no flow text and as a normal (not a
  // password) weighing; true when the truck was weighed.
  virtual bool Weigh(const Weighing& weighing) = 0;
  // The main window's message line, which holds why a weighing failed.
  virtual std::string MainMessage() const = 0;
  // A modal message box the driver closes before the swipe goes on.
  virtual void ShowOKMessage(std::string_view text) = 0;
  // The kiosk's own speech.
  virtual void Speak(std::string_view text) = 0;
  // Whether the operator may act for the driver: asks the operator
  // password unless the site has switched that question off.
  virtual bool OperatorAllowed() = 0;
  // The truck on the scale: a mark that changes when the lane takes another
  // truck or sends this one off unweighed.
  virtual std::uint64_t TruckMark() const { return 0; }
};

// A host with no lane behind it, for a form on show: nothing is weighed,
// announced or spoken, and the operator is never allowed.
class IdleCardHost : public CardFormHost {
 public:
  void Announce(std::string_view) override {}
  bool Weigh(const Weighing&) override { return false; }
  std::string MainMessage() const override { return {}; }
  void ShowOKMessage(std::string_view) override {}
  void Speak(std::string_view) override {}
  bool OperatorAllowed() override { return false; }
};

// The card form's two display lines.
class CardFormView {
 public:
  virtual ~CardFormView() = default;
  virtual void ShowCardId(std::string_view cardId) = 0;  // edt_nfcId
  virtual void ShowMessage(std::string_view text) = 0;   // edt_msgNfc
  // A call to a system has started (text: what the form waits for) or has
  // ended (empty). While a write waits the form cannot be closed: the write
  // has gone out, and its answer decides what the driver is told and what
  // the lane does next.
  virtual void Waiting(std::string_view /*text*/, bool /*writing*/) {}
};

// The back-office and partner clients a card form looks cards up with.
struct CardClients {
  UnitScalora* backoffice = nullptr;
  UnitInternalTransfer* internal = nullptr;
  UnitHarlo2* phase2 = nullptr;
};

// The look-up steps every card form shares. The form decides their order and
// what lies between them; each step writes its messages through the view.
//
// A form's pending call belongs to the form and to the truck it was shown
// for: once the form has closed or the truck has left, whatever the call
// answers is dropped. Nothing further is asked or written for it, and the
// lane hears nothing of it (Host() passes nothing on any more).
class CardLookups {
 public:
  CardLookups(CardClients clients, CardFormHost& host, CardFormView& view);

  CardFields& Fields() { return fields_; }
  bool Weighed() const { return weighed_; }
  const CardClients& Clients() const { return clients_; }
  // The lane, for as long as the form's calls belong to it.
  CardFormHost& Host() { return liveHost_; }
  CardFormView& View() { return view_; }

  // The form is shown: its calls belong to it and, when truckBound, to the
  // truck on the scale now.
  void Begin(bool truckBound);
  // The form has closed: what its pending calls answer is dropped.
  void Abandon() { abandoned_ = true; }
  // Whether the form is open and its truck still on the scale.
  bool Live() const;

  // A call to a system with the form's wait shown (a write also holds the
  // form open until it answers). False without calling when the form's
  // calls are no longer its own, and false when they stopped being so
  // while it waited; else what the call answered.
  bool Read(std::string_view waitText, const std::function<bool()>& call);
  bool Write(std::string_view waitText, const std::function<bool()>& call);
  // The last call got no answer at all from its system: the driver is told
  // the site's words for that, and the transport's own went to the log.
  bool Unanswered() const { return unanswered_; }

  // When the form is shown: clears the result and, for a second weighing,
  // fills the card fields from the plate's open record. Gives the state
  // caption to show, which turns to a first weighing when the plate has no
  // open record; a back office that does not answer leaves it as it is.
  std::string OpenRecord(std::string_view plate, std::string_view caption);

  // The card's current goods binding (first weighings, the check form).
  // failSuffix is appended to the refusal shown; announce passes it on to
  // the driver too.
  bool LookupBoundCard(TITNFCMaterial& material, bool announce = true,
                       std::string_view failSuffix = {});

  // The card's binding in the system named by the material's project
  // (second weighings); the caller has set NFCId, serialNumber and project.
  bool LookupCardBySystem(TITNFCMaterial& material);

  // Whether the last look-up was refused because its reply named another
  // card (its binding is nobody's answer for this card, bound or not).
  bool OtherCardReply() const { return otherCard_; }

  // The refusal of a look-up as the driver reads and hears it: the
  // system's message, or the site's words when the system did not answer.
  std::string Refusal(std::string_view systemMessage) const;

  // A first weighing with the shift-tare box ticked needs a shift tare of the
  // plate; false (with the message shown) when it has none. found, when
  // given, receives the shift tare.
  bool ShiftTareReady(std::string_view plate, TITBaseClassWeigh* found = nullptr);

  // The weighing call: only for the card the weighing belongs to. True when
  // the truck was weighed (the form closes); else the reason is shown.
  bool Weigh(TITNFCMaterial& material);

  // The weighing call of a second weighing on an open record whose card the
  // swipe is: the look-up of this card by its system has vouched for the
  // binding, so a record without the card's serial is weighed all the same;
  // a serial the record has must be the binding's.
  bool WeighOpenRecord(TITNFCMaterial& material);

 private:
  // The lane as the steps reach it: only while the form's calls are its own.
  class LiveHost : public CardFormHost {
   public:
    LiveHost(CardLookups& owner, CardFormHost& lane) : owner_(owner), lane_(lane) {}
    void Announce(std::string_view text) override;
    bool Weigh(const Weighing& weighing) override;
    std::string MainMessage() const override { return lane_.MainMessage(); }
    void ShowOKMessage(std::string_view text) override;
    void Speak(std::string_view text) override;
    bool OperatorAllowed() override;
    std::uint64_t TruckMark() const override { return lane_.TruckMark(); }

   private:
    CardLookups& owner_;
    CardFormHost& lane_;
  };

  bool Call(std::string_view waitText, bool writing, const std::function<bool()>& call);
  // The dispatcher's weighing of the card the form holds.
  bool WeighCard(TITNFCMaterial& material);
  std::uint64_t UnansweredSoFar() const;

  CardClients clients_;
  CardFormHost& host_;
  LiveHost liveHost_{*this, host_};
  CardFormView& view_;
  CardFields fields_;
  bool abandoned_ = false;
  bool truckBound_ = false;
  std::uint64_t truck_ = 0;
  bool unanswered_ = false;
  bool weighed_ = false;
  // The card fields came from a goods binding (a first weighing), not from
  // an open weighing record.
  bool fromBinding_ = false;
  bool otherCard_ = false;
  // Refuses a reply that is not the binding of the card swiped.
  bool ThisCardsReply(std::string_view swiped, std::string_view replyCard,
                      std::string_view askedSerial, std::string_view replySerial);
};

// The project names a card binding carries.
inline constexpr std::string_view kPhaseOne = "一期";
inline constexpr std::string_view kPhaseTwo = "二期";

}  // namespace velmar
