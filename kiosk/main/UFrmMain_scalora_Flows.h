#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/main/UFrmMain_scalora_Weigh.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitHarlo2_WhDeliver.h"
#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliveryDetails.h"
#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"

namespace velmar {

// ---- plain rules of the goods-line flows ---------------------------------------------

// a > b, a < b and a == b for weights: values within a relative 1e-12 of each
// other count as equal, so a net that matches a bound to the last printed
// decimal is inside the band.
bool WeightAbove(double a, double b);
bool WeightBelow(double a, double b);

// Names without duplicates (compared without letter case), empty names skipped,
// in the order first seen.
class NameList {
 public:
  // True when the name was new.
  bool Add(std::string_view name);
  bool Contains(std::string_view name) const;
  const std::vector<std::string>& Names() const { return names_; }
  // The comma-separated text: a name holding a blank or control character, a
  // comma or a double quote is enclosed in double quotes, inner quotes doubled.
  std::string Text() const;

 private:
  std::vector<std::string> names_;
};

// What a trip's goods lines add up to (tonnes).
struct GoodsLineSums {
  double total = 0;   // the goods' weight
  double max = 0;     // the upper bound of the loaded net weight
  double min = 0;     // the lower bound
  double assist = 0;  // packing weight, once per issuing order
  NameList goods, outWarehouses, inWarehouses, orders;
  ordered_json items = ordered_json::array();  // the lines as document items
};

// The tolerance rates of the band, from the settings netWeightRate and
// netWeightRateMin.
struct BandRates {
  double rate = 0.0013;
  double rateMin = 0.0005;
  static BandRates FromSettings(std::string_view rate, std::string_view rateMin);
};

// Sums the lines under "data"."list" of the goods-line reply. A line in
// kilograms counts in tonnes.
GoodsLineSums SumGoodsLines(std::string_view reply, const BandRates& rates);

// The loaded truck's net weight checked against its goods.
struct PickupBand {
  double net = 0, total = 0, min = 0, max = 0, assist = 0, ratio = 0;
  // Section steel and I-beams have no lower bound.
  static PickupBand Of(const GoodsLineSums& sums, std::string_view goodsList, double leave,
                       double arrive, double lineAssist);
  // The band texts: empty when the net is inside; when it is both above and
  // below (a lower bound over the upper one) the below text.
  std::string Refusal() const;
};

// The flow a phase-two receipt or return line records ("" for another type).
std::string ReceiptFlowOf(std::string_view lineType);

// The band of a repeat weighing around the transfer's gross weight (tonnes),
// offsets in kilograms.
struct RepeatBand {
  double gross = 0, tare = 0, lo = 0, hi = 0;
  static RepeatBand Of(std::string_view arriveWeight, std::string_view leaveWeight,
                       std::string_view loOffsetKg, std::string_view hiOffsetKg);
  // Empty when w is inside the band.
  std::string Refusal(double w) const;
};

// ---- the flows -----------------------------------------------------------------------

// The own record of the flow that carries the partner trip code: id empty
// when none does; nothing when the back office did not answer. Only a record
// of this flow linked to exactly this code counts, whatever else comes back
// (each flow numbers its trips apart).
std::optional<TSCBaseWeight> RecordOfPartnerTrip(LaneCore& lane, std::string_view flow,
                                                 const std::string& code);

// Whether a partner trip that no own record holds is the one this truck's
// weighing wrote: its plate, and its gross the weight the weighing
// arrived with, within kTripWeightTolerance of it. Another truck swiping
// the card, or this one with another load, must not take up a trip it did
// not write.
inline constexpr double kTripWeightTolerance = 0.01;
bool TripOfWeighing(const TSCBaseWeight& w, std::string_view tripPlate, std::string_view tripGross);

// A write whose reply was lost, found stored under its serial: the weighing
// takes what the back office gave the record, as a first weighing's reply
// gives it, and the weights it stored.
void TakeStoredRecord(TSCBaseWeight& w, const TSCBaseWeight& stored);

// The business flows the weighing hands over to. Every flow of the lane is a
// handler of this one class; Has() names those that are built.
class LaneFlows : public WeighFlowHandlers {
 public:
  explicit LaneFlows(LanePrinters& printers) : printers_(printers) {}

  bool Has(WeighFlow flow) const override;
  void AddSettles(StepSettles& settles) override;
  bool Run(WeighFlow flow, LaneCore& lane, TSCBaseWeight& weight, const WeighFlowInput& input,
           bool normal) override;

  // The first weighing of a truck for the outside ship's note the driver
  // chose on the outside-ship form; record.message gets the outcome for
  // the form. True when the truck was weighed in.
  bool OutsideShipArrive(LaneCore& lane, LaneWeighing& weighing, const TKT2WhDeliver* note,
                         TSCBaseWeight& record);

 private:
  // One handler call.
  struct Flow {
    LaneCore& lane;
    TSCBaseWeight& w;
    const WeighFlowInput& input;
    bool normal;
    std::uint64_t occupancy;  // the truck the call started with
    // The own record's write that went through (or was found stored), not
    // yet marked done: Done marks it in the write that completes the
    // weighing.
    std::string ownStep;
    // A call that pumped events may find another truck on the scale; then
    // nothing more is written for this one.
    bool MovedOn() const;
  };
  // How a loaded card truck is weighed: gross only (the empty truck comes
  // back), or gross and the shift tare of its plate at once.
  struct CardTare {
    bool combined = false;
    std::string weight = "0";  // the shift tare used
    TITBaseClassWeigh shift;
  };
  // False with the message set when the shift tare could not be asked for.
  // A tare card (isTare other than "0") is weighed gross only, unless always.
  // The load must be above the shift tare, or not below it with orEqual.
  bool ReadCardTare(Flow& f, CardTare& tare, bool always = false, bool orEqual = false);
  static void ApplyCardTare(TSCBaseWeight& w, const CardTare& tare);
  // True with the message set when the card is on another truck's open
  // record or that could not be asked.
  bool CardInUse(Flow& f, const char* queryFailed);
  bool Unbind(Flow& f, const TITNFCMaterial& card);
  // A card trip's second weighing: the card's one-trip binding closed, then
  // the own record; false with the reason in the record's message.
  bool CloseCardTrip(Flow& f, const TITNFCMaterial& card, const char* failText);
  // Links the own record to the partner's document, when there is one;
  // false when the link is not written (a failure is kept in the failure log).
  bool Link(Flow& f, const std::string& externalCode);
  // The consignor scheduled today (the back office's day) for the note's supplier.
  bool ConsignorOfToday(Flow& f, const TITWhDeliver& note, TITBaseConsignorRowClass& row);
  // Who holds the card's open trip numbered code in the transfer system.
  // True when the truck may go on: holder left empty when the trip is this
  // record's (it holds it, or none does and the trip carries this record's
  // gross), else holder is the closed own record of the flow whose tare the
  // trip still lacks, to be written before anything else. False with the
  // message set when the trip is another truck's open one, or nobody's.
  bool OpenTripHolder(Flow& f, const char* flow, const std::string& code, bool sameGross,
                      TSCBaseWeight& holder);
  // The card's last inside or ship trip, when it still lacks the tare of a
  // closed own record, gets it now; false with the message set when it
  // cannot. An unanswered look is left to the second weighing.
  bool SettleLastInsideTrip(Flow& f);
  bool SettleLastShipTrip(Flow& f, const TITNFCMaterial& card);
  bool InternalVehicleArrive(Flow& f, const TITNFCMaterial& card);
  bool InternalVehicleLeave(Flow& f, const TITNFCMaterial& card);
  bool ShipArrive(Flow& f, const TITNFCMaterial& card);
  bool ShipLeave(Flow& f, const TITNFCMaterial& card);
  // Whether an own record of this flow carries this partner trip; nothing
  // when the back office did not answer.
  std::optional<bool> LinkedToRecord(Flow& f, const std::string& externalCode,
                                     std::string_view flow);
  // Whether the card's trip found by card may be this weighing's: no own
  // record of the flow holds it, by its link or, for a finished trip, as the
  // card's closed record of its weights whose link failed (which gets it
  // now). Nothing when the back office did not answer.
  std::optional<bool> TripFree(Flow& f, const std::string& tripId, std::string_view flow,
                               bool finished, const std::string& gross, const std::string& tare);
  std::optional<bool> IssueTripFree(Flow& f, const TKT2WhInsideWeigh& trip);
  // The own record's first and second weighing of a partner flow: a write
  // whose reply was lost is looked up by its serial, and what the back office
  // stored under it stands. Until that look gets an answer the serial is kept
  // with the truck (in the truck file too), so the next press looks again
  // and, when nothing was stored, writes under the same serial.
  bool SaveOwnRecord(Flow& f) { return WriteOwnRecord(f, true); }
  bool UpdateOwnRecord(Flow& f) { return WriteOwnRecord(f, false); }
  // extra: what the flow itself needs of the step to take it up after a kill.
  // One more use of the shift tare a trip was closed on.
  void CountShiftTareUse(Flow& f, const TITBaseClassWeigh& shift);
  bool WriteOwnRecord(Flow& f, bool arrive, const std::map<std::string, std::string>& extra = {});
  // Weighs the issue document of the card, when it has one.
  bool UpdateIssueDocument(Flow& f);
  // Closes the phase-two binding where the lane is set so; the failure text.
  std::string CloseIssueBinding(Flow& f, const TITNFCMaterial& card);
  bool IssueBindingCloses(Flow& f, const TITNFCMaterial& card);
  // The close, planned with the weighing (see Done), where it is set so.
  void PlanIssueBinding(Flow& f, const TITNFCMaterial& card, std::vector<JournalStep>& planned);
  bool PhaseTwoVehicleArrive(Flow& f, const TITNFCMaterial& card);
  bool PhaseTwoVehicleLeave(Flow& f, const TITNFCMaterial& card);
  // The id of the card's ship trip that no own record carries yet ("" for
  // none); nothing, with the message set, when that could not be asked.
  std::optional<std::string> ShipSaleTripOfCard(Flow& f, const char* queryFailed);
  bool PhaseTwoShipArrive(Flow& f, const TITNFCMaterial& card);
  bool PhaseTwoShipLeave(Flow& f, const TITNFCMaterial& card);
  bool ScrapCarArrive(Flow& f, const TITWhDeliver& note);
  bool ScrapCarLeave(Flow& f, const TSCBaseWeightDetail& line);
  bool PhaseTwoReceiptLeave(Flow& f, const TSCBaseWeightDetail& line);
  bool PickupLeave(Flow& f, const TSCBaseWeightDetail& line, const std::string& reply,
                   bool transfer);
  bool RepeatWeighing(Flow& f, LaneWeighing& weighing);
  bool OutsideShipArrive(Flow& f, LaneWeighing& weighing, const TKT2WhDeliver* note,
                         TSCBaseWeight& record);
  bool OutsideShipLeave(Flow& f);
  // An outside-ship arrival's writes whose outcome the lane must settle
  // before the truck is weighed again: the gross written for the note (by
  // its detail id once known, else by its day and weight).
  struct OutsideArrival {
    std::string plate, noteId, weight, day;
    std::string detailId;
  };
  // The gross this lane wrote for the truck on the note; nothing, with the
  // lane told, when the partner did not answer. otherWeight: it stands at
  // another weight.
  struct EarlierGross {
    std::string detailId;
    bool otherWeight = false;
  };
  std::optional<EarlierGross> OutsideGrossWritten(Flow& f, const std::string& plate,
                                                  const std::string& noteId,
                                                  const std::string& weight);
  // The arrival whose own save's reply was lost, taken up by a leave of its
  // truck from the journal: nothing when the back office did not answer;
  // true when the open record is that save (the arrival is then completed,
  // its ticket printed).
  std::optional<bool> SettleOutsideArrival(Flow& f);
  std::optional<OutsideArrival> outsideArrival_;
  bool CheckRepeatWeighing(Flow& f, TSCBaseWeight& transfer);
  // A repeat whose record stands: its link (unless the record holds it),
  // its document (once: one whose answer is unknown is left to a person)
  // and its ticket; the step is done.
  void FinishRepeat(LaneCore& lane, const std::string& stepId, TSCBaseWeight r, bool linked);
  Settled SettleRepeat(LaneCore& lane, JournalStep& step);
  // A phase-one card leave is one step from its own record's update to the
  // trip's tare and the ticket, keyed by the record; false with the message
  // set when it cannot be journaled.
  bool EnterCardLeave(Flow& f, const char* flow, const std::string& tripCode,
                      std::map<std::string, std::string> values, JournalStep& step);
  // The leave's record stands: the trip (one of inside, ship) gets its
  // tare when it lacks one, the lane shows the truck done (here: the truck
  // is still the lane's) and the ticket prints; w.message tells the outcome.
  void FinishCardLeave(LaneCore& lane, const std::string& stepId, TSCBaseWeight& w,
                       TITWhInsideWeigh* inside, TITWhDeliveryDetails* ship, bool here);
  Settled SettleCardLeave(LaneCore& lane, JournalStep& step);
  // A partner write of the weighing, journaled before it goes out: kDone
  // when it was written; kFailed when it was refused or its answer lost
  // (the step stays open and the settle step looks it up); kNotJournaled,
  // with the message set, when nothing was sent.
  enum class Sent { kDone, kFailed, kNotJournaled };
  static Sent PartnerWrite(Flow& f, std::string_view kind, std::string_view what,
                           const std::string& key, std::map<std::string, std::string> values,
                           const std::function<bool()>& send);
  // A partner write that follows the weighing, as PartnerWrite journals it:
  // planned in the write that completes the weighing (see Done), sent by
  // PartnerWrite right after it, or by the settle step after a kill.
  static JournalStep PlannedWrite(const Flow& f, std::string_view kind, std::string_view what,
                                  const std::string& key,
                                  std::map<std::string, std::string> values);
  // A planned trip the kiosk never sent, sent now from the request it keeps.
  Settled SendPlannedTrip(LaneCore& lane, JournalStep& step);
  Settled SettlePartner(LaneCore& lane, JournalStep& step);
  // What the partner holds under the step's key.
  Settled LookUpPartner(LaneCore& lane, JournalStep& step);
  // A shift tare found stored completes its truck, with its ticket; one a
  // flow registered is only recorded, or sent again when it is missing.
  Settled SettleShiftTare(LaneCore& lane, JournalStep& step);
  // The empty truck's tare that closed a phase-two trip (what: its kind),
  // registered as the plate's shift tare through the journal, once: a press
  // after that finds it there, and one after a kill or an unwritable
  // journal between the trip's tare and it (the trip's tare step in this
  // truck's journal tells) sends it. False, with the message set, when the
  // journal could not hold it; anything the system says lets the leave go on.
  bool RegisterLeaveTare(Flow& f, std::string_view what, const std::string& tripId);
  static Settled SettleOutsideTrip(LaneCore& lane, JournalStep& step);
  // The card's binding closed, in the journal.
  Sent UnbindIssueCard(Flow& f, const TITNFCMaterial& card);
  // A close of this binding that the truck's journal holds done: not sent again.
  static bool UnbindDone(const LaneCore& lane, const std::string& bindingId);
  // The record is written: the lane shows the truck as done, its own write
  // done and the writes that follow it planned, in one journal write. False
  // when another truck took the lane meanwhile, which then keeps its own
  // state.
  bool Done(Flow& f, TSCBaseWeight& w, const std::string& printTime,
            std::vector<JournalStep> planned = {});
  // A document the phase-two system must get; a refusal keeps it in the
  // failure log so it can be sent by hand.
  void SaveDocument(Flow& f, const ordered_json& document, std::string_view what);

  LanePrinters& printers_;
};

// A partner trip's request kept in its journal step ("req." and the field),
// so that a trip planned with the weighing goes out the same after a kill;
// and the request read back from a step.
std::map<std::string, std::string> TripRequest(const TITWhInsideWeigh& trip);
std::map<std::string, std::string> TripRequest(const TITWhDeliveryDetails& trip);
std::map<std::string, std::string> TripRequest(const TITWhWeigh& trip);
void TripFromRequest(const JournalStep& step, TITWhInsideWeigh& trip);
void TripFromRequest(const JournalStep& step, TITWhDeliveryDetails& trip);
void TripFromRequest(const JournalStep& step, TITWhWeigh& trip);

// The journal's kinds of step the flows write and settle.
inline constexpr std::string_view kStepRepeat = "repeat";
inline constexpr std::string_view kStepCardLeave = "card.leave";
// A partner's new trip (a gross): looked up by the card or note it went
// under, with its truck and weight. Its "what" names the trip kind.
inline constexpr std::string_view kStepPartnerTrip = "partner.trip";
// A trip's tare: looked up by the trip.
inline constexpr std::string_view kStepPartnerTare = "partner.tare";
// Writes that may be sent again without harm (a link, a binding closed, a
// document weighed): the settle step sends them again (a link only when
// the back office does not hold it).
inline constexpr std::string_view kStepLink = "link";
inline constexpr std::string_view kStepUnbind = "unbind";
inline constexpr std::string_view kStepIssueDocument = "issue.document";
// A shift tare's use count, set (not added to): sent again when in doubt.
inline constexpr std::string_view kStepUseCount = "use.count";
// A whole phase-two document: it cannot be looked up.
inline constexpr std::string_view kStepDocument = "document";
// The trip kinds ("what") of the partner steps.
inline constexpr std::string_view kTripInside = "it.inside";
inline constexpr std::string_view kTripShip = "it.ship";
inline constexpr std::string_view kTripIssue = "h2.inside";
inline constexpr std::string_view kTripShipSale = "h2.ship";
inline constexpr std::string_view kTripOutside = "h2.outside";
inline constexpr std::string_view kTripScrap = "it.scrap";
inline constexpr std::string_view kShiftTare = "it.shift";
// A new shift tare of the truck on the scale (the shift-tare form, or a
// flow after an empty weighing: its step names the flow and the trip): the
// system gives it no key of ours, so it is looked up by the plate, as the
// plate's tare at the step's weight that is not the one shown before it.
inline constexpr std::string_view kStepShiftTare = "shift.tare";

// Writes the shift tare of the truck on the scale through its journal.
// True when the tare stands in the system: written now, or found there by
// a look after an earlier write's answer was lost (never written twice);
// else tare.msg says why. presentId: the plate's tare the form showed.
bool WriteShiftTare(LaneCore& lane, TITBaseClassWeigh& tare, const std::string& presentId);
// Whether the step's tare stands in the system (step.stored filled).
Settled LookUpShiftTare(LaneCore& lane, JournalStep& step);

// Told when a card's use mark could not be written back; the three card
// flows share it.
inline constexpr const char* kUnbindFailed = "更新nfc的使用状态失败, 请重新点击下(可联系现场人员)";
// A refusal to close a binding that says it is closed already: the close
// stands, whichever send made it.
bool UnbindRefusedAsDone(const std::string& msg);

}  // namespace velmar
