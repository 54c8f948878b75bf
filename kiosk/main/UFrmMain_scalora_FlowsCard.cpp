// Trucks of phase one that carry a transport card: inside transfers between
// two works and the trucks that unload a ship. Each trip is one own record
// and one trip in the transfer system (an inside weighing or a ship detail).
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/DecimalText.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliveryDetails.h"
#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"

namespace velmar {
namespace {

// a > b for weights, values within a relative 1e-16 counting as equal.
bool Heavier(double a, double b) {
  return a > b && std::fabs(a - b) > 1e-16 * std::max(std::fabs(a), std::fabs(b));
}

// A trip found by card that already has its tare, or took it from the
// shift tare at once, belongs to an earlier trip of the card.
bool InsideTripDone(const TITWhInsideWeigh& t) {
  return DecimalOr(TrimText(t.InTareWeigh), 0) != 0 || TrimText(t.mark2) == "1";
}
bool ShipTripDone(const TITWhDeliveryDetails& d) {
  return DecimalOr(TrimText(d.tareWeight), 0) != 0 || TrimText(d.mark) == "1";
}

constexpr const char* kInsideFlow = "01内转称重";
constexpr const char* kShipFlow = "15船评铁";
constexpr const char* kLastTripUnwritten = "nfc卡上一趟的皮重补写失败,请重新刷卡(可联系现场人员)";

// Two weight texts of one weighing (the trip's gross is the record's text).
bool SameCardWeight(const std::string& a, const std::string& b) {
  const auto x = ParseDecimal(TrimText(a)), y = ParseDecimal(TrimText(b));
  return x && y && std::fabs(*x - *y) < 1e-9;
}

// The tare of a card's trip, from the closed own record that holds it.
bool WriteInsideTare(UnitInternalTransfer& it, TITWhInsideWeigh trip, const TSCBaseWeight& holder) {
  trip.InTareWeigh = TrimText(holder.leaveWeighAmount);
  trip.mark = "1";
  return ITWhInsideWeighLeave(it, &trip);
}
bool WriteShipTare(UnitInternalTransfer& it, TITWhDeliveryDetails trip, const TSCBaseWeight& holder,
                   const TITNFCMaterial& card) {
  // The trip's own place; the card's only while it is still bound to that note.
  if (TrimText(trip.placeId).empty() && TrimText(trip.deliverId) == TrimText(card.deliverId)) {
    trip.placeId = card.loadId1;
    trip.placeName = card.loadName1;
  }
  if (TrimText(trip.planStartDate).empty()) trip.planStartDate = holder.arriveWeighTime;
  trip.tareWeight = TrimText(holder.leaveWeighAmount);
  trip.mark = "1";
  return ITWhDeliveryDetailsOutShipWeight(it, &trip);
}

}  // namespace

bool LaneFlows::ReadCardTare(Flow& f, CardTare& tare, bool always, bool orEqual) {
  TSCBaseWeight& w = f.w;
  if (!always && TrimText(w.isTare) != "0") return true;
  tare.shift.carNumber = TrimText(w.carNo);
  if (!ITBaseClassWeighSelectCar(f.lane.InternalTransfer(), &tare.shift)) {
    if (tare.shift.state == -1) {
      w.message = "nfc获取皮重失败,请稍等后重试";
      return false;
    }
    return true;
  }
  const double shiftTare = DecimalOr(TrimText(tare.shift.tareWeigh), 0);
  const double load = DecimalOr(TrimText(w.arriveWeighAmount), 0);
  if (shiftTare > 0 && (orEqual ? !Heavier(shiftTare, load) : Heavier(load, shiftTare))) {
    tare.combined = true;
    tare.weight = TrimText(tare.shift.tareWeigh);
  }
  return true;
}

void LaneFlows::ApplyCardTare(TSCBaseWeight& w, const CardTare& tare) {
  if (!tare.combined) {
    w.tFlag = "1";
    w.leaveWeighAmount = "0";
    return;
  }
  // The empty truck's shift tare closes the record at once.
  w.tFlag = "2";
  w.leaveSerial = w.arriveSerial;
  w.leaveWeighAmount = tare.weight;
  w.leaveImage = w.arriveImage;
  w.loadometerNo2 = w.loadometerNo1;
  w.loadometerName2 = w.loadometerName1;
}

bool LaneFlows::CardInUse(Flow& f, const char* queryFailed) {
  TSCBaseWeight open;
  open.nfcUuid = f.w.nfcUuid;
  if (!FindWeightByNfcUuid(f.lane.Backoffice(), open)) {
    f.w.message = queryFailed;
    return true;
  }
  // Only a record still on site holds the card; the card's finished trips
  // do not keep it from the next one.
  // The card's own first weighing, stored while its reply was lost, is this
  // weighing, taken up by its serial.
  const JournalStep* kept = f.lane.LastStep(kStepFlowSave);
  const bool ownWrite =
      kept && kept->Outstanding() && !kept->key.empty() && TrimText(open.arriveSerial) == kept->key;
  if (!open.id.empty() && open.tFlag == "1" && open.nfcId == f.w.nfcId && !ownWrite) {
    f.w.message = "nfc当前绑卡，已经称过毛重，无法重复过磅，先收料再绑卡";
    return true;
  }
  return false;
}

bool LaneFlows::CloseCardTrip(Flow& f, const TITNFCMaterial& card, const char* failText) {
  TSCBaseWeight& w = f.w;
  if (f.MovedOn()) return false;
  if (card.flag == "0" && !Unbind(f, card)) {
    w.message = kUnbindFailed;
    return false;
  }
  if (f.MovedOn()) return false;
  if (!UpdateOwnRecord(f)) {
    w.message = failText;
    return false;
  }
  // The leave's own step (card.leave) completes the weighing; the update's
  // outcome is what it completes it from.
  f.lane.StepDone(std::exchange(f.ownStep, std::string()), RecordValues(w));
  return true;
}

bool LaneFlows::UnbindDone(const LaneCore& lane, const std::string& bindingId) {
  for (const JournalStep& s : lane.Steps())
    if (s.kind == kStepUnbind && s.key == bindingId && s.state == JournalStep::State::kDone)
      return true;
  return false;
}

bool LaneFlows::Unbind(Flow& f, const TITNFCMaterial& card) {
  if (UnbindDone(f.lane, TrimText(card.id))) return true;
  TITNFCMaterial binding = card;
  return PartnerWrite(f, kStepUnbind, kTripInside, TrimText(card.id), {{"card", card.NFCId}}, [&] {
           return ITNFCMaterialUnbind(f.lane.InternalTransfer(), &binding) ||
                  UnbindRefusedAsDone(binding.msg);
         }) == Sent::kDone;
}

bool LaneFlows::OpenTripHolder(Flow& f, const char* flow, const std::string& code, bool sameGross,
                               TSCBaseWeight& holder) {
  TSCBaseWeight& w = f.w;
  const auto found = RecordOfPartnerTrip(f.lane, flow, code);
  if (!found) {
    w.message = "查询nfc卡上一趟的过磅记录失败,请重新刷卡";
    return false;
  }
  holder = *found;
  const std::string state = TrimText(holder.tFlag);
  if (!w.id.empty() && (holder.id == w.id || (holder.id.empty() && sameGross))) {
    // This record's own trip; without a holder it is the one its first
    // weighing wrote while the link was lost.
    holder = TSCBaseWeight{};
    return true;
  }
  if (!holder.id.empty() && state == "1") {
    w.message = "nfc卡上一趟还未出场过磅,请先完成上一趟";
    return false;
  }
  if (holder.id.empty() || state != "2" || DecimalOr(TrimText(holder.leaveWeighAmount), 0) <= 0) {
    // No record says what the trip's tare is: guessing one is no answer.
    w.message = "nfc卡上一趟没有回写皮重,也找不到它的过磅记录,请联系现场人员";
    return false;
  }
  return true;
}

bool LaneFlows::SettleLastInsideTrip(Flow& f) {
  TITWhInsideWeigh last;
  last.idCard = f.w.nfcUuid;
  // Only a trip of this card is the card's last one.
  if (!ITWhInsideWeighGetByIdCard(f.lane.InternalTransfer(), &last) || InsideTripDone(last) ||
      TrimText(last.idCard) != TrimText(f.w.nfcUuid))
    return true;
  TSCBaseWeight holder;
  if (!OpenTripHolder(f, kInsideFlow, last.InWeighNo, false, holder)) return false;
  if (f.MovedOn()) return false;
  // Stored or not when it fails, the next swipe looks again before writing.
  if (PartnerWrite(f, kStepPartnerTare, kTripInside, TrimText(last.InWeighNo),
                   {{"weight", TrimText(holder.leaveWeighAmount)}}, [&] {
                     return WriteInsideTare(f.lane.InternalTransfer(), last, holder);
                   }) != Sent::kDone) {
    f.w.message = kLastTripUnwritten;
    return false;
  }
  return true;
}

bool LaneFlows::SettleLastShipTrip(Flow& f, const TITNFCMaterial& card) {
  TITWhDeliveryDetails last;
  last.idCard = f.w.nfcUuid;
  std::string reply;
  ITWhDeliveryDetailsGetByIdCard(f.lane.InternalTransfer(), &last, reply);
  if (reply.empty() || ShipTripDone(last) || TrimText(last.idCard) != TrimText(f.w.nfcUuid))
    return true;
  TSCBaseWeight holder;
  if (!OpenTripHolder(f, kShipFlow, last.id, false, holder)) return false;
  if (f.MovedOn()) return false;
  if (PartnerWrite(f, kStepPartnerTare, kTripShip, TrimText(last.id),
                   {{"weight", TrimText(holder.leaveWeighAmount)}}, [&] {
                     return WriteShipTare(f.lane.InternalTransfer(), last, holder, card);
                   }) != Sent::kDone) {
    f.w.message = kLastTripUnwritten;
    return false;
  }
  return true;
}

bool LaneFlows::Link(Flow& f, const std::string& externalCode) {
  f.w.externalCode = externalCode;
  if (TrimText(externalCode).empty()) return false;
  if (PartnerWrite(f, kStepLink, kStepLink, TrimText(f.w.id),
                   {{"externalCode", TrimText(externalCode)}},
                   [&] { return UpdateExternalCode(f.lane.Backoffice(), f.w); }) == Sent::kDone)
    return true;
  // The record stands without its link: the failure log keeps it, to be
  // written by hand or at the card's next look at its trip.
  f.lane.Log().FailLog("关联外部单号失败: 称重记录" + f.w.id + " 外部单号" + externalCode);
  return false;
}

// ---- inside transfers ------------------------------------------------------------------

namespace {

TITWhInsideWeigh InsideTrip(const TSCBaseWeight& w, const TITNFCMaterial& card) {
  TITWhInsideWeigh t;
  t.idCard = w.nfcUuid;
  t.carNo = w.carNo;
  t.InGrossWeigh = w.arriveWeighAmount;
  t.goodsId = card.goodsId;
  t.goodsName = card.goodsName;
  t.loadId = card.loadId1;
  t.loadName = card.loadName1;
  t.remark = card.remark;
  return t;
}

}  // namespace

bool LaneFlows::InternalVehicleArrive(Flow& f, const TITNFCMaterial& card) {
  TSCBaseWeight& w = f.w;
  CardTare tare;
  if (!ReadCardTare(f, tare)) return false;
  w.arriveType = kInsideFlow;
  ApplyCardTare(w, tare);
  if (CardInUse(f, "查询nfc卡号的过磅信息失败，先重新刷卡")) return false;
  if (!SettleLastInsideTrip(f)) return false;
  if (f.MovedOn()) return false;
  if (!SaveOwnRecord(f)) {
    w.message = "内转毛重过磅失败！请重试";
    return false;
  }
  // The own weighing stands; the trip follows it as a step of its own,
  // planned with its request in the write that completes the weighing, so a
  // kill before it goes out leaves it to the settle step.
  TITWhInsideWeigh trip = InsideTrip(w, card);
  trip.flag = tare.combined ? "2" : "1";
  trip.mark2 = tare.combined ? "1" : "0";
  std::map<std::string, std::string> request = TripRequest(trip);
  request["weight"] = TrimText(w.arriveWeighAmount);
  request["record"] = TrimText(w.id);
  const bool held =
      Done(f, w, w.arriveWeighTime,
           {PlannedWrite(f, kStepPartnerTrip, kTripInside, TrimText(w.nfcUuid), request)});
  if (PartnerWrite(f, kStepPartnerTrip, kTripInside, TrimText(w.nfcUuid),
                   {{"weight", TrimText(w.arriveWeighAmount)}}, [&] {
                     return ITWhInsideWeighArrive(f.lane.InternalTransfer(), &trip);
                   }) == Sent::kDone) {
    Link(f, trip.InWeighNo);
  } else {
    w.externalCode.clear();
    // A trip closed at once has no second weighing to write it later.
    if (tare.combined)
      f.lane.Log().FailLog("内转称重未写入内转系统,需补录: " + w.arriveNo + " " + w.carNo);
  }
  if (!held || f.MovedOn()) return true;
  // Kept for reprint in both modes: a gross ticket that failed is reprinted.
  f.lane.SetLastWeight(w);
  if (tare.combined) {
    if (printers_.weighing.PrintInternalTicket("PrintOut", "", &w, &trip)) {
      w.message = "内转过磅成功且已打印,请拿小票后下磅";
      w.result = 0;
    }
  } else {
    w.message = printers_.weighing.PrintInternalGrossTicket("PrintOut", "", &w, &trip)
                    ? "内转毛重成功且已打印,请拿小票后下磅"
                    : "内转毛重成功但打印失败,请联系管理员补打";
  }
  return true;
}

bool LaneFlows::InternalVehicleLeave(Flow& f, const TITNFCMaterial& card) {
  TSCBaseWeight& w = f.w;
  UnitInternalTransfer& it = f.lane.InternalTransfer();
  w.result = -1;
  w.message.clear();
  const bool unlinked = w.externalFlag.empty() || w.externalFlag == "0";

  TITWhInsideWeigh trip;
  trip.idCard = w.nfcUuid;
  bool found = ITWhInsideWeighGetByIdCard(it, &trip);
  if (!found && trip.state != 0) {
    // Unanswered is not "none": writing now could give the card two trips.
    w.message = "查询内转毛重失败, 请重新点击下(可联系现场人员)";
    return false;
  }
  found = found && !InsideTripDone(trip);
  if (found) {
    // An open trip another record holds is not this one: it gets that
    // record's tare, and this record's gross goes on a trip of its own.
    TSCBaseWeight holder;
    const bool sameGross = SameCardWeight(trip.InGrossWeigh, w.arriveWeighAmount) &&
                           EqualsNoCase(TrimText(trip.carNo), TrimText(w.carNo));
    if (!OpenTripHolder(f, kInsideFlow, trip.InWeighNo, sameGross, holder)) return false;
    if (!holder.id.empty()) {
      if (f.MovedOn()) return false;
      if (PartnerWrite(f, kStepPartnerTare, kTripInside, TrimText(trip.InWeighNo),
                       {{"weight", TrimText(holder.leaveWeighAmount)}},
                       [&] { return WriteInsideTare(it, trip, holder); }) != Sent::kDone) {
        w.message = kLastTripUnwritten;
        return false;
      }
      found = false;
    }
  }
  if (!found) {
    const TITWhInsideWeigh kept = InsideTrip(w, card);
    trip = kept;
    if (unlinked) {
      if (f.MovedOn()) return false;
      trip.mark2 = "0";
      const Sent sent = PartnerWrite(f, kStepPartnerTrip, kTripInside, TrimText(w.nfcUuid),
                                     {{"weight", TrimText(w.arriveWeighAmount)}},
                                     [&] { return ITWhInsideWeighArrive(it, &trip); });
      if (sent == Sent::kNotJournaled) return false;
      if (sent != Sent::kDone) {
        w.message = "查询内转毛重失败(写入), 请重新点击下(可联系现场人员)";
        return false;
      }
    }
  }
  if (unlinked) Link(f, trip.InWeighNo);
  if (TrimText(trip.flag) != "3") {
    w.message = "内转毛重单先收料【可先临时收料】，才能空车刷nfc卡";
    return false;
  }
  JournalStep leave;
  if (!EnterCardLeave(f, kInsideFlow, trip.InWeighNo, {}, leave)) return false;
  if (!CloseCardTrip(f, card, "出场过磅失败！请重试")) return false;
  FinishCardLeave(f.lane, leave.id, w, &trip, nullptr, !f.MovedOn());
  return true;
}

// ---- ship trips ------------------------------------------------------------------------

bool LaneFlows::ShipArrive(Flow& f, const TITNFCMaterial& card) {
  TSCBaseWeight& w = f.w;
  UnitInternalTransfer& it = f.lane.InternalTransfer();
  CardTare tare;
  if (!ReadCardTare(f, tare)) return false;
  w.arriveType = kShipFlow;
  ApplyCardTare(w, tare);
  if (CardInUse(f, "nfcId获取过磅信息失败,请稍等5秒后重试")) return false;

  TITWhDeliver note;
  note.id = card.deliverId;
  if (!ITWhDeliverGetById(it, &note)) {
    w.message = "送货单查询失败！重新刷卡";
    return false;
  }
  if (IntOr(TrimText(note.flag), 0) >= 4) {
    w.message = note.carNumber + "已完成 不能再过磅";
    return false;
  }
  TITWhDeliveryDetails trip;
  trip.deliverNo = note.deliverNo;
  trip.consignorId = note.consignorId;
  trip.consignorName = note.consignorName;
  if (note.consignorId.empty()) {
    TITBaseConsignorRowClass row;
    if (!ConsignorOfToday(f, note, row)) {
      w.message = "卸船没有货主排班";
      return false;
    }
    trip.consignorId = row.consignorId;
    trip.consignorName = row.consignorName;
  }
  if (!SettleLastShipTrip(f, card)) return false;
  if (f.MovedOn()) return false;
  if (!SaveOwnRecord(f)) {
    w.message = "船毛重过磅失败！请重试";
    return false;
  }
  trip.idCard = w.nfcUuid;
  trip.deliverId = card.deliverId;
  trip.shipNo = card.shipNo;
  trip.carNo = w.carNo;
  trip.grossWeight = w.arriveWeighAmount;
  trip.goodsId = card.goodsId;
  trip.goodsName = card.goodsName;
  trip.remark = card.remark;
  if (tare.combined) {
    trip.placeId = card.loadId1;
    trip.placeName = card.loadName1;
    trip.mark = "1";
  }
  // The trip, its link and the close of a one-trip binding follow the
  // weighing as steps of their own, the trip (with its request) and the
  // close planned in the write that completes the weighing: a kill before
  // either goes out leaves it to the settle step.
  const bool unbind = tare.combined && card.flag == "0";
  std::map<std::string, std::string> request = TripRequest(trip);
  request["weight"] = TrimText(w.arriveWeighAmount);
  request["record"] = TrimText(w.id);
  std::vector<JournalStep> planned = {
      PlannedWrite(f, kStepPartnerTrip, kTripShip, TrimText(w.nfcUuid), request)};
  if (unbind)
    planned.push_back(
        PlannedWrite(f, kStepUnbind, kTripInside, TrimText(card.id), {{"card", card.NFCId}}));
  const bool held = Done(f, w, w.arriveWeighTime, std::move(planned));
  if (PartnerWrite(f, kStepPartnerTrip, kTripShip, TrimText(w.nfcUuid),
                   {{"weight", TrimText(w.arriveWeighAmount)}},
                   [&] { return ITWhDeliveryDetailsInShipWeight(it, &trip); }) == Sent::kDone) {
    std::string id = trip.id;
    if (id.empty()) {
      TITWhDeliveryDetails again;
      again.idCard = w.nfcUuid;
      std::string reply;
      ITWhDeliveryDetailsGetByIdCard(it, &again, reply);
      if (!reply.empty()) id = again.id;
    }
    Link(f, id);
  } else {
    w.externalCode.clear();
    if (tare.combined)
      f.lane.Log().FailLog("船评铁明细未写入内转系统,需补录: " + w.arriveNo + " " + w.carNo);
  }

  std::string unbound;
  if (unbind && !Unbind(f, card)) unbound = kUnbindFailed;
  if (!held || f.MovedOn()) return true;
  f.lane.SetLastWeight(w);
  if (tare.combined) {
    w.message = unbound;
    if (printers_.weighing.PrintShipTicket("PrintOut", "", &w, &trip)) {
      w.message = IntOr(TrimText(tare.shift.useCount), 0) >= 2
                      ? "船过磅成功且已打印,请收货后空车过皮重(已3次)"
                      : "船过磅成功且已打印,请拿小票后下磅";
      w.result = 0;
      // The binding that stayed open is told, not hidden by the ticket.
      if (!unbound.empty()) w.message += ";" + unbound;
    }
  } else {
    w.message = printers_.weighing.PrintShipGrossTicket("PrintOut", "", &w, &trip)
                    ? "船毛重成功且已打印,请拿小票后下磅"
                    : "船毛重成功但打印失败,请联系管理员补打";
  }
  return true;
}

bool LaneFlows::ShipLeave(Flow& f, const TITNFCMaterial& card) {
  TSCBaseWeight& w = f.w;
  UnitInternalTransfer& it = f.lane.InternalTransfer();
  w.result = -1;
  TITWhDeliver note;
  note.id = card.deliverId;
  if (!ITWhDeliverGetById(it, &note)) {
    w.message = "查询送货单失败，请稍等5秒钟重新刷卡";
    return false;
  }
  const bool unlinked = w.externalFlag.empty() || w.externalFlag == "0";
  // A record weighed in without the card's serial (the card form lets the
  // record's card weigh it out): its trip is the swiped card's, which the
  // system keeps under the binding's serial. With the empty one no trip
  // could be found or written and the truck could never leave.
  const std::string serial = TrimText(w.nfcUuid).empty() ? TrimText(card.serialNumber) : w.nfcUuid;

  TITWhDeliveryDetails trip;
  trip.idCard = serial;
  std::string reply;
  ITWhDeliveryDetailsGetByIdCard(it, &trip, reply);
  if (reply.empty() && trip.state != 0) {
    w.message = "查询船评铁毛重失败, 请重新点击下(可联系现场人员)";
    return false;
  }
  bool found = !reply.empty() && !ShipTripDone(trip);
  if (found) {
    TSCBaseWeight holder;
    const bool sameGross = SameCardWeight(trip.grossWeight, w.arriveWeighAmount) &&
                           EqualsNoCase(TrimText(trip.carNo), TrimText(w.carNo));
    if (!OpenTripHolder(f, kShipFlow, trip.id, sameGross, holder)) return false;
    if (!holder.id.empty()) {
      if (f.MovedOn()) return false;
      if (PartnerWrite(f, kStepPartnerTare, kTripShip, TrimText(trip.id),
                       {{"weight", TrimText(holder.leaveWeighAmount)}},
                       [&] { return WriteShipTare(it, trip, holder, card); }) != Sent::kDone) {
        w.message = kLastTripUnwritten;
        return false;
      }
      found = false;
    }
  }
  if (found) {
    if (unlinked) Link(f, trip.id);
  } else {
    trip = TITWhDeliveryDetails{};
    trip.idCard = serial;
    trip.carNo = w.carNo;
    trip.grossWeight = w.arriveWeighAmount;
    trip.placeId = card.loadId1;
    trip.placeName = card.loadName1;
    if (unlinked) {
      if (f.MovedOn()) return false;
      TITWhDeliveryDetails gross = trip;
      gross.deliverId = card.deliverId;
      gross.shipNo = card.shipNo;
      gross.consignorId = note.consignorId;
      gross.consignorName = note.consignorName;
      gross.goodsId = card.goodsId;
      gross.goodsName = card.goodsName;
      gross.remark = card.remark;
      gross.placeId.clear();
      gross.placeName.clear();
      const Sent sent = PartnerWrite(f, kStepPartnerTrip, kTripShip, serial,
                                     {{"weight", TrimText(w.arriveWeighAmount)}},
                                     [&] { return ITWhDeliveryDetailsInShipWeight(it, &gross); });
      if (sent == Sent::kNotJournaled) return false;
      if (sent != Sent::kDone) {
        w.message = "查询船评铁毛重失败(写入), 请重新点击下(可联系现场人员)";
        return false;
      }
      trip.id = gross.id;
      trip.planStartDate = gross.planStartDate;
      TITWhDeliveryDetails again;
      again.idCard = serial;
      ITWhDeliveryDetailsGetByIdCard(it, &again, reply);
      if (!reply.empty()) {
        trip = again;
        trip.carNo = w.carNo;
        trip.placeId = card.loadId1;
        trip.placeName = card.loadName1;
      }
      Link(f, trip.id);
    }
  }
  trip.deliverId = card.deliverId;
  trip.shipNo = card.shipNo;
  trip.deliverNo = note.deliverNo;
  trip.consignorId = note.consignorId;
  trip.consignorName = note.consignorName;
  trip.goodsId = card.goodsId;
  trip.goodsName = card.goodsName;
  if (TrimText(trip.placeId).empty()) {
    trip.placeId = card.loadId1;
    trip.placeName = card.loadName1;
  }
  if (TrimText(trip.placeId).empty()) {
    w.message = "船毛重单先收料(补充卸载地)，才能空车刷nfc卡";
    return false;
  }
  JournalStep leave;
  if (!EnterCardLeave(f, kShipFlow, trip.id,
                      {{"placeId", trip.placeId}, {"placeName", trip.placeName}}, leave))
    return false;
  if (!CloseCardTrip(f, card, "船过磅失败！请重试")) return false;
  trip.tareWeight = "0";
  FinishCardLeave(f.lane, leave.id, w, nullptr, &trip, !f.MovedOn());
  return true;
}

// ---- a card leave's completion ---------------------------------------------------------

bool LaneFlows::EnterCardLeave(Flow& f, const char* flow, const std::string& tripCode,
                               std::map<std::string, std::string> values, JournalStep& step) {
  const std::string recordId = TrimText(f.w.id);
  // A leave an earlier swipe began, found not stored, is taken on.
  if (const JournalStep* kept = f.lane.LastStep(kStepCardLeave);
      kept && kept->Open() && kept->key == recordId)
    step = *kept;
  step.kind = std::string(kStepCardLeave);
  step.system = kSystemInternal;
  step.flow = flow;
  step.key = recordId;
  step.values = std::move(values);
  step.values["carNo"] = TrimText(f.w.carNo);
  step.values["trip"] = TrimText(tripCode);
  if (f.lane.EnterStep(step)) return true;
  f.w.message = std::string(LaneCore::kJournalFailedText);
  return false;
}

void LaneFlows::FinishCardLeave(LaneCore& lane, const std::string& stepId, TSCBaseWeight& w,
                                TITWhInsideWeigh* inside, TITWhDeliveryDetails* ship, bool here) {
  UnitInternalTransfer& it = lane.InternalTransfer();
  const WeighFlowInput none;
  Flow f{lane, w, none, true, lane.Occupancy(), {}};
  // A tare the system missed stays open on the trip; the card's next trip
  // writes it from this record before its own.
  if (inside && !InsideTripDone(*inside)) {
    inside->InTareWeigh = TrimText(w.leaveWeighAmount);
    inside->mark = "1";
    if (PartnerWrite(f, kStepPartnerTare, kTripInside, TrimText(inside->InWeighNo),
                     {{"weight", inside->InTareWeigh}},
                     [&] { return ITWhInsideWeighLeave(it, inside); }) != Sent::kDone)
      lane.Log().FailLog("内转皮重回写失败,下一趟刷卡时补写: " + inside->InWeighNo + " " + w.carNo);
  }
  if (ship) {
    if (TrimText(ship->planStartDate).empty()) ship->planStartDate = w.arriveWeighTime;
    if (!ShipTripDone(*ship)) {
      ship->tareWeight = TrimText(w.leaveWeighAmount);
      ship->mark = "1";
      // The call empties the id it was given; the ticket still names the trip.
      TITWhDeliveryDetails out = *ship;
      if (PartnerWrite(f, kStepPartnerTare, kTripShip, TrimText(ship->id),
                       {{"weight", ship->tareWeight}},
                       [&] { return ITWhDeliveryDetailsOutShipWeight(it, &out); }) != Sent::kDone)
        lane.Log().FailLog("船评铁皮重回写失败,下一趟刷卡时补写: " + ship->id + " " + w.carNo);
    }
  }
  if (!here) {
    // Another truck took the lane: the weighing is written, nothing shown.
    lane.StepDone(stepId, RecordValues(w));
    return;
  }
  lane.CompleteWeighing(w, stepId);
  lane.Render();
  w.printTime = w.leaveWeighTime;
  w.reprintMark.clear();
  const bool printed = inside ? printers_.weighing.PrintInternalTicket("PrintOut", "", &w, inside)
                              : printers_.weighing.PrintShipTicket("PrintOut", "", &w, ship);
  if (printed) {
    w.message =
        inside ? "出场过磅成功且已打印,请拿小票后下磅" : "船过磅成功且已打印,请拿小票后下磅";
    w.result = 0;
  }
}

Settled LaneFlows::SettleCardLeave(LaneCore& lane, JournalStep& step) {
  const std::string plate = step.Value("carNo");
  // The record's own update is the leave's first write: the lane's step of
  // it says under which serial it went out.
  const JournalStep* update = nullptr;
  for (const JournalStep& s : lane.Steps())
    if (s.kind == kStepFlowUpdate && s.Value("recordId") == step.key) update = &s;
  if (!update) return Settled::kAbsent;
  const std::string updateId = update->id;
  const bool updateDone = update->state == JournalStep::State::kDone;
  TSCBaseWeight w;
  if (updateDone) {
    w = RecordFromValues(update->stored);
  } else {
    const auto stored = StoredUnderSerial(lane.Backoffice(), plate, /*arrive=*/false, update->key);
    if (!stored) return Settled::kUnanswered;
    if (TrimText(stored->id) != step.key) return Settled::kAbsent;
    w = *stored;
  }
  if (TrimText(w.id) != step.key) return Settled::kAbsent;
  UnitInternalTransfer& it = lane.InternalTransfer();
  TITWhInsideWeigh inside;
  TITWhDeliveryDetails ship;
  const bool isShip = step.flow == kShipFlow;
  if (isShip) {
    ship.id = step.Value("trip");
    std::string reply;
    ITWhDeliveryDetailsGetById(it, &ship, reply);
    if (reply.empty()) return Settled::kUnanswered;
    ship.carNo = w.carNo;
    if (TrimText(ship.placeId).empty()) {
      ship.placeId = step.Value("placeId");
      ship.placeName = step.Value("placeName");
    }
  } else {
    inside.InWeighNo = step.Value("trip");
    if (!ITWhInsideWeighGetByInWeighNo(it, &inside)) return Settled::kUnanswered;
  }
  const bool here = !lane.Weighed() && EqualsNoCase(TrimText(lane.Fields().edt_carNo), plate);
  FinishCardLeave(lane, step.id, w, isShip ? nullptr : &inside, isShip ? &ship : nullptr, here);
  if (updateDone) lane.StepTaken(updateId);
  if (here) {
    lane.SetTicket(w.result == 0 ? LaneCore::TicketState::kPrinted
                                 : LaneCore::TicketState::kFailed);
    if (!w.message.empty()) lane.Announce(w.message);
  }
  step.stored = RecordValues(w);
  return Settled::kDone;
}

}  // namespace velmar
