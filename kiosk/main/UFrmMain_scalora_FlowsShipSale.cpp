// Trucks that load a ship of phase two on a phase-two ship card: each trip is
// one own record and one ship detail under the ship's note in the phase-two
// system.
#include "common/DecimalText.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_NfcMaterial.h"
#include "kiosk/partners/UnitHarlo2_WhDeliver.h"
#include "kiosk/partners/UnitHarlo2_WhDeliverDetail.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"

namespace velmar {
namespace {

constexpr const char* kGrossMissing = "二期船刷卡 称毛重单找不到，无法离场（请联系管理员）";
constexpr const char* kSaleTripNotThisTruck =
    "二期船刷卡 称毛重失败？二期系统已有本卡另一车辆或重量的过磅记录,请联系现场人员";
constexpr const char* kDetailQueryFailed = "二期船刷卡 称毛重单，查询失败请稍等5秒后！重新刷卡";

}  // namespace

// Has three outcomes. No value means a query failed and the message is already set, so the caller
// must stop. An empty string means the card has no trip that can be used, so the caller may write
// a new one. Anything else is the id of a trip that no own record holds yet.
std::optional<std::string> LaneFlows::ShipSaleTripOfCard(Flow& f, const char* queryFailed) {
  TKT2WhDeliveryDetails trip;
  trip.idCard = f.w.nfcUuid;
  const bool found = KT2WhDeliveryDetailsFindByIdCard(f.lane.Harlo2(), &trip);
  // Not found is an answer only while the state is 0. With any other state the system gave no
  // reliable answer, and treating it as "no trip" would let the caller write a second one.
  if (!found && trip.state != 0) {
    f.w.message = queryFailed;
    return std::nullopt;
  }
  if (!found) return std::string();
  // The system answers the card's trips, finished ones too: a trip an own
  // record already holds is an earlier one.
  TKT2WhDeliveryDetails read;
  read.id = trip.id;
  if (!KT2WhDeliveryDetailsGetById(f.lane.Harlo2(), &read)) {
    f.w.message = queryFailed;
    return std::nullopt;
  }
  // Either sign is enough: flag "5", or a tare above zero. A trip with flag "1" and tare "0" is
  // still unfinished, and a blank tare counts as 0.
  const bool finished = TrimText(read.flag) == "5" || DecimalOr(TrimText(read.tareWeight), 0) > 0;
  const auto free = TripFree(f, trip.id, "42船销售", finished, read.grossWeight, read.tareWeight);
  if (!free) {
    f.w.message = queryFailed;
    return std::nullopt;
  }
  return *free ? trip.id : std::string();
}

// Brings the card's tare, the ship's note and the card's trip together before anything is written.
// The trip is taken over if it exists and created otherwise. Only then is the own record saved, so
// a failed save leaves a trip that the next press finds by card instead of writing another. A
// usable shift tare completes the trip in this one weighing; otherwise PhaseTwoShipLeave finishes
// it.
bool LaneFlows::PhaseTwoShipArrive(Flow& f, const TITNFCMaterial& card) {
  TSCBaseWeight& w = f.w;
  UnitHarlo2& h2 = f.lane.Harlo2();
  if (card.project != "二期") {
    w.message = "只有二期船绑卡，才走内部转船销售流程！";
    return false;
  }
  CardTare tare;
  if (!ReadCardTare(f, tare, true, true)) return false;
  w.arriveType = "42船销售";
  ApplyCardTare(w, tare);
  if (CardInUse(f, "nfcId获取过磅信息失败,请稍等5秒后重试")) return false;

  TKT2WhDeliver note;
  note.id = card.deliverId;
  if (!KT2WhDeliverGetById(h2, &note)) {
    w.message = "二期送货单查询失败,请稍等5秒后！重新刷卡";
    return false;
  }
  // A note at flag 4 or above takes no more trips, while "3" still passes. A blank flag counts as
  // 0 and passes too.
  if (IntOr(TrimText(note.flag), 0) >= 4) {
    w.message = note.carNumber + "已完成 不能再进场过磅";
    return false;
  }

  const auto existing = ShipSaleTripOfCard(f, "nfcId获取过磅信息失败,请稍等5秒后！重新刷卡");
  if (!existing) return false;
  TKT2WhDeliveryDetails trip;
  if (!existing->empty()) {
    trip.id = *existing;
    if (!KT2WhDeliveryDetailsGetById(h2, &trip)) {
      w.message = "nfcId获取二期船过磅单失败,请稍等5秒后！重新刷卡";
      return false;
    }
    // The trip was found by card alone, so truck and gross must match this weighing before its
    // weights are taken over.
    if (!TripOfWeighing(w, trip.carNo, trip.grossWeight)) {
      w.message = kSaleTripNotThisTruck;
      return false;
    }
    // The trip as the phase-two system holds it decides the weights.
    if (TrimText(trip.flag) == "1") {
      // The system holds only a gross for this trip. The shift tare is dropped and the second
      // weighing's fields are emptied, so that the own record stays open for a real tare.
      tare.combined = false;
      w.arriveWeighAmount = trip.grossWeight;
      ApplyCardTare(w, tare);
      w.leaveSerial.clear();
      w.leaveImage.clear();
      w.loadometerNo2.clear();
      w.loadometerName2.clear();
    } else if (TrimText(trip.flag) == "5") {
      // The trip already has its tare, and that one replaces the card's. With 15.30 on the trip
      // and 15.28 from the shift, the own record takes 15.30 and both systems agree.
      tare.combined = true;
      tare.weight = trip.tareWeight;
      w.arriveWeighAmount = trip.grossWeight;
      ApplyCardTare(w, tare);
    }
  } else {
    if (f.MovedOn()) return false;
    trip.idCard = w.nfcUuid;
    trip.deliverId = TrimText(card.deliverId);
    trip.deliverNo = TrimText(note.deliverNo);
    trip.carNumber = TrimText(note.carNumber);
    trip.supplierId = TrimText(note.supplierId);
    trip.supplierName = TrimText(note.supplierName);
    trip.goodsId = TrimText(note.goodsId);
    trip.goodsName = TrimText(note.goodsName);
    trip.departureId = TrimText(note.departureId);
    trip.departureName = TrimText(note.departureName);
    trip.remark = card.remark;
    trip.carNo = w.carNo;
    trip.grossWeight = w.arriveWeighAmount;
    trip.weighPerson = w.loadometerNo1;
    // With a shift tare the trip is created complete. Its end time is the moment that tare was
    // taken, cut to the 19 characters of "YYYY-MM-DD hh:mm:ss".
    if (tare.combined) {
      trip.tareWeight = w.leaveWeighAmount;
      trip.planEndDate = FirstChars(TrimText(tare.shift.createTime), 19);
      trip.weighPerson2 = w.loadometerNo2;
      trip.placeId = card.loadId2;
      trip.placeName = card.loadName2;
      trip.mark = "1";
    } else {
      // ShipSaleTripOfCard calls a trip finished once its tare is above zero, so "0" keeps this
      // one open.
      trip.tareWeight = "0";
    }
    const Sent sent = PartnerWrite(f, kStepPartnerTrip, kTripShipSale, TrimText(w.nfcUuid),
                                   {{"weight", TrimText(w.arriveWeighAmount)}},
                                   [&] { return KT2WhDeliveryDetailsArriveShipInside(h2, &trip); });
    if (sent == Sent::kNotJournaled) return false;
    if (sent == Sent::kDone) {
      // A use is counted only when this press's own write is confirmed. A trip found by card or by
      // the lookup below adds none.
      if (tare.combined) {
        CountShiftTareUse(f, tare.shift);
      }
    } else {
      // The write may have gone through unanswered: today's gross trip of
      // this truck and weight is this one.
      w.message = "二期船刷卡 称毛重失败？";
      TKT2WhDeliveryDetails again;
      again.deliverId = TrimText(card.deliverId);
      again.carNo = w.carNo;
      if (!KT2WhDeliveryDetailsFindGrossByCarNo(h2, &again) ||
          !KT2WhDeliveryDetailsGetById(h2, &again))
        return false;
      // Only a plain first weighing may adopt the trip found: same gross, started today. Otherwise
      // it may be an earlier trip of the same truck, and the driver is told that a gross already
      // exists.
      if (w.tFlag != "1" || again.grossWeight != w.arriveWeighAmount ||
          FirstChars(again.planStartDate, 10) != f.lane.Now("%Y-%m-%d")) {
        w.message = "二期船刷卡 称毛重失败？二期系统已有一条毛重记录";
        return false;
      }
      trip = again;
    }
  }
  if (TrimText(trip.id).empty()) {
    w.message = "二期船刷卡 称毛重失败!";
    return false;
  }
  if (f.MovedOn()) return false;
  w.externalCode = trip.id;
  if (!SaveOwnRecord(f)) {
    w.message = "二期船毛重过磅失败！请重试";
    return false;
  }
  // The link and the binding's close follow the weighing as steps of their
  // own, planned in the write that completes it.
  const bool unbind = w.tFlag == "2" && card.flag == "0";
  std::vector<JournalStep> planned = {
      PlannedWrite(f, kStepLink, kStepLink, TrimText(w.id), {{"externalCode", trip.id}})};
  if (unbind)
    planned.push_back(PlannedWrite(f, kStepUnbind, kTripIssue, TrimText(card.id),
                                   {{"card", TrimText(card.NFCId)}}));
  const bool held = Done(f, w, w.arriveWeighTime, std::move(planned));
  // Sent before the check of held, because the link belongs to the saved record even when the lane
  // has moved on. Only the unbinding, the ticket and the messages below depend on held.
  Link(f, trip.id);
  if (!held) return true;
  if (w.tFlag == "2") {
    const std::string unbound =
        !unbind || UnbindIssueCard(f, card) == Sent::kDone ? std::string() : kUnbindFailed;
    w.message = unbound;
    if (printers_.harlo2.KT2PrintInsideShipTicket("PrintOut", "", &w, &trip)) {
      // From a count of 2 the text asks the driver to weigh empty again after unloading; a count
      // of 1, 0 or blank gets the plain text.
      w.message = IntOr(TrimText(tare.shift.useCount), 0) >= 2
                      ? "二期船过磅成功且已打印,请收货后空车过皮重(已3次)"
                      : "二期船过磅成功且已打印,请拿小票后下磅";
      w.result = 0;
      // The binding that stayed open is told, not hidden by the ticket.
      if (!unbound.empty()) w.message += ";" + unbound;
    }
  } else {
    w.message = printers_.harlo2.KT2PrintInsideShipGrossTicket("PrintOut", "", &w, &trip)
                    ? "二期船毛重成功且已打印,请拿小票后下磅"
                    : "二期船毛重成功但打印失败,请联系管理员补打";
  }
  // True even without a ticket, since the weighing itself is written.
  return true;
}

// Finds the trip by the record's link, then by card, and as a last resort writes the missing gross
// again. The tare goes to the phase-two system first and the own record closes after it. If that
// close fails, the next press finds the trip at flag "5", takes its tare and does not send it
// twice.
bool LaneFlows::PhaseTwoShipLeave(Flow& f, const TITNFCMaterial& card) {
  TSCBaseWeight& w = f.w;
  UnitHarlo2& h2 = f.lane.Harlo2();
  w.result = -1;
  TKT2WhDeliver note;
  note.id = card.deliverId;
  if (!KT2WhDeliverGetById(h2, &note)) {
    w.message = "二期送货单查询失败,请稍等5秒后！重新刷卡";
    return false;
  }
  if (IntOr(TrimText(note.flag), 0) >= 4) {
    w.message = note.carNumber + "已完成 不能再 离场过磅";
    return false;
  }
  std::string id = TrimText(w.externalCode);
  // A trip found by card (not by the record's link) must be the one this
  // record's first weighing wrote.
  const bool byCard = id.empty();
  if (id.empty()) {
    const auto existing = ShipSaleTripOfCard(f, kDetailQueryFailed);
    if (!existing) return false;
    id = *existing;
    if (id.empty()) {
      if (f.MovedOn()) return false;
      TKT2WhDeliveryDetails gross;
      gross.idCard = w.nfcUuid;
      gross.carNo = w.carNo;
      gross.grossWeight = w.arriveWeighAmount;
      gross.deliverId = card.deliverId;
      gross.remark = card.remark;
      // Uses the same step, card and weight as the write in PhaseTwoShipArrive, because it stands
      // for that same first weighing.
      const Sent sent = PartnerWrite(f, kStepPartnerTrip, kTripShipSale, TrimText(w.nfcUuid),
                                     {{"weight", TrimText(w.arriveWeighAmount)}}, [&] {
                                       return KT2WhDeliveryDetailsArriveShipInside(h2, &gross);
                                     });
      if (sent == Sent::kNotJournaled) return false;
      if (sent != Sent::kDone) {
        w.message = kGrossMissing;
        return false;
      }
      id = gross.id;
    }
    w.externalCode = id;
  }
  // Catches a write that reported success but gave no id. The added "!" tells this case from the
  // refused write above.
  if (TrimText(id).empty()) {
    w.message = std::string(kGrossMissing) + "!";
    return false;
  }
  TKT2WhDeliveryDetails trip;
  trip.id = id;
  if (!KT2WhDeliveryDetailsGetById(h2, &trip)) {
    w.message = kDetailQueryFailed;
    return false;
  }
  if (byCard && !TripOfWeighing(w, trip.carNo, trip.grossWeight)) {
    w.message = kSaleTripNotThisTruck;
    return false;
  }
  // A trip that began with only a gross has no place yet; PhaseTwoShipArrive fills it just for
  // complete trips.
  if (TrimText(trip.placeId).empty()) {
    trip.placeId = card.loadId2;
    trip.placeName = card.loadName2;
  }
  trip.carNo = w.carNo;
  if (TrimText(trip.flag) == "5") {
    // A press after the own record failed: the phase-two tare stands.
    w.leaveWeighAmount = trip.tareWeight;
  } else {
    if (f.MovedOn()) return false;
    // Set on the trip itself, because the ticket below is printed from the same object.
    trip.tareWeight = w.leaveWeighAmount;
    const Sent sent = PartnerWrite(f, kStepPartnerTare, kTripShipSale, TrimText(trip.id),
                                   {{"weight", TrimText(w.leaveWeighAmount)}},
                                   [&] { return KT2WhDeliveryDetailsLeaveShipInside(h2, &trip); });
    if (sent == Sent::kNotJournaled) return false;
    if (sent != Sent::kDone) {
      w.message = "二期船 毛重单 离场失败！请稍等5秒后！重新刷卡";
      return false;
    }
  }
  // The empty truck's tare serves its next trips of the shift.
  if (!RegisterLeaveTare(f, kTripShipSale, TrimText(trip.id))) return false;
  if (f.MovedOn()) return false;
  if (!UpdateOwnRecord(f)) {
    w.message = "二期船 离场过磅失败！请重试";
    return false;
  }
  std::vector<JournalStep> planned;
  if (card.flag == "0")
    planned.push_back(PlannedWrite(f, kStepUnbind, kTripIssue, TrimText(card.id),
                                   {{"card", TrimText(card.NFCId)}}));
  if (!Done(f, w, w.leaveWeighTime, std::move(planned))) return true;
  const std::string unbound =
      card.flag != "0" || UnbindIssueCard(f, card) == Sent::kDone ? std::string() : kUnbindFailed;
  w.message = unbound;
  if (printers_.harlo2.KT2PrintInsideShipTicket("PrintOut", "", &w, &trip)) {
    w.message = "二期船 离场过磅成功且已打印,请拿小票后下磅";
    // The result leaves -1 only here, once the record is closed and the ticket is printed.
    w.result = 0;
    if (!unbound.empty()) w.message += ";" + unbound;
  }
  return true;
}

}  // namespace velmar
