// Graded scrap delivered by truck on a delivery note of the transfer system:
// the loaded truck's first weighing and the empty truck's second one.
#include "common/DecimalText.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_WhAccess.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"

namespace velmar {

bool LaneFlows::ConsignorOfToday(Flow& f, const TITWhDeliver& note, TITBaseConsignorRowClass& row) {
  std::string now;
  f.lane.Backoffice().GetPrintTime(now);
  if (TrimText(now).empty()) now = f.lane.Now("%Y-%m-%d %H:%M:%S");
  row.supplierId = note.supplierId;
  row.supplierName = note.supplierName;
  row.duringDay = TrimText(now).substr(0, 10);
  return ITBaseConsignorRowClassFind(f.lane.InternalTransfer(), &row);
}

bool LaneFlows::ScrapCarArrive(Flow& f, const TITWhDeliver& note) {
  TSCBaseWeight& w = f.w;
  UnitInternalTransfer& it = f.lane.InternalTransfer();
  TITWhWeigh arrival;
  arrival.gpsPicture = "/image/harlo_gps.png";
  arrival.deliverId = note.id;
  arrival.deliverNo = note.deliverNo;
  arrival.supplierId = note.supplierId;
  arrival.supplierName = note.supplierName;
  // A note without goods carries ordinary scrap.
  arrival.goodsId = note.goodsId.empty() ? "1" : note.goodsId;
  arrival.goodsName = note.goodsId.empty() ? "废钢" : note.goodsName;
  arrival.goodsName2 = note.goodsName2;
  arrival.consignorId = note.consignorId;
  arrival.consignorName = note.consignorName;
  w.tFlag = "1";
  w.arriveType = "12车评铁";

  if (note.consignorId.empty()) {
    TITBaseConsignorRowClass row;
    if (!ConsignorOfToday(f, note, row)) {
      w.message = "车评铁没有货主排班[" + note.supplierName + "]";
      return false;
    }
    arrival.consignorId = row.consignorId;
    arrival.consignorName = row.consignorName;
  }
  if (f.MovedOn()) return false;
  if (!SaveOwnRecord(f)) {
    if (w.message != LaneCore::kJournalFailedText) w.message = "车毛重过磅失败！请重试";
    return false;
  }
  // The own weighing stands; the note's gross follows it as a step of its
  // own, planned with its request in the write that completes the weighing.
  // A note left without its gross weighing gets it from the second weighing.
  arrival.carNumber = w.carNo;
  arrival.arriveWeigh = w.arriveWeighAmount;
  std::map<std::string, std::string> request = TripRequest(arrival);
  request["weight"] = TrimText(w.arriveWeighAmount);
  request["record"] = TrimText(w.id);
  request["linkCode"] = TrimText(note.deliverNo);
  const bool held =
      Done(f, w, w.arriveWeighTime,
           {PlannedWrite(f, kStepPartnerTrip, kTripScrap, TrimText(note.id), request)});
  const Sent sent = PartnerWrite(f, kStepPartnerTrip, kTripScrap, TrimText(note.id),
                                 {{"weight", TrimText(w.arriveWeighAmount)}},
                                 [&] { return ITWhWeighArrive(it, &arrival); });
  if (sent == Sent::kDone) {
    w.externalCode = note.deliverNo;
    PartnerWrite(f, kStepLink, kStepLink, TrimText(w.id), {{"externalCode", w.externalCode}},
                 [&] { return UpdateExternalCode(f.lane.Backoffice(), w); });
  }
  if (!held || f.MovedOn()) return true;
  f.lane.SetLastWeight(w);
  const bool printed = printers_.weighing.PrintCarGrossTicket("PrintOut", "", &w, &arrival);
  // A gross the journal could not keep was not sent: the driver hears the
  // lane's failure, the ticket of the own weighing in hand. Printing wrote
  // its own outcome into the message, so the failure is set after it.
  if (sent == Sent::kNotJournaled) {
    w.message = std::string(LaneCore::kJournalFailedText);
    return true;
  }
  w.message =
      printed ? "车毛重成功且已打印,请拿小票后下磅" : "车毛重成功但打印失败,请联系管理员补打";
  return true;
}

bool LaneFlows::ScrapCarLeave(Flow& f, const TSCBaseWeightDetail& line) {
  TSCBaseWeight& w = f.w;
  UnitInternalTransfer& it = f.lane.InternalTransfer();
  w.result = -1;
  // Checked before anything is written: a kind without flow leaves both
  // systems as they were.
  if (!ScrapLineHasFlow(line)) return false;
  const bool graded = EqualsNoCase(TrimText(line.arriveType), "评铁");

  TITWhWeigh weighing;
  weighing.deliverId = line.deliverGuid;
  std::string reply;
  ITWhWeighGetByDeliverId(it, &weighing, reply);
  if (weighing.state != 0) {
    w.message = weighing.msg;
    return false;
  }
  if (TrimText(weighing.id).empty()) {
    w.message = "PDA未写毛重,无法称皮重";
    return false;
  }
  // The grading comes before the tare is written anywhere: an ungraded
  // truck stays open in both systems and weighs again once graded.
  TITWhAccess access;
  if (graded) {
    access.deliverId = line.deliverGuid;
    ITWhAccessGetByDeliverId(it, &access, reply);
    if (access.state != 0) {
      w.message = access.msg;
      return false;
    }
    if (TrimText(access.id).empty()) {
      w.message = "PDA未评铁,无法称皮重";
      return false;
    }
  }
  if (DecimalOr(TrimText(weighing.leaveWeigh), 0) == 0) {
    if (f.MovedOn()) return false;
    const double net =
        DecimalOr(TrimText(w.arriveWeighAmount), 0) - DecimalOr(TrimText(w.leaveWeighAmount), 0);
    TITWhWeigh leave = weighing;
    leave.leaveWeigh = w.leaveWeighAmount;
    const Sent sent = PartnerWrite(f, kStepPartnerTare, kTripScrap, TrimText(line.deliverGuid),
                                   {{"weight", TrimText(w.leaveWeighAmount)}},
                                   [&] { return ITWhWeighLeave(it, &leave); });
    if (sent == Sent::kNotJournaled) return false;
    if (sent != Sent::kDone) {
      w.message = TrimText(leave.msg).empty() ? "车评铁回写皮重失败,请稍后重试" : leave.msg;
      return false;
    }
    weighing.leaveWeigh = w.leaveWeighAmount;
    weighing.netWeigh = FormatDecimal(net, 4);
  } else {
    // A press after the own write failed: the transfer system's tare stands.
    w.leaveWeighAmount = weighing.leaveWeigh;
  }

  if (f.MovedOn()) return false;
  w.arriveType = graded ? "10车废钢评铁" : "11车废不锈钢";
  w.externalCode = line.orderNo;
  if (!UpdateOwnRecord(f)) {
    if (w.message != LaneCore::kJournalFailedText)
      w.message = graded ? "车废钢评铁过磅失败！请重试" : "车废不锈钢过磅失败！请重试";
    return false;
  }
  if (!Done(f, w, w.leaveWeighTime)) return true;
  if (TrimText(weighing.weighPerson2).empty()) weighing.weighPerson2 = w.loadometerNo2;
  const bool printed =
      graded
          ? printers_.internalTransfer.ITPrintScrapGradingTicket("PrintOut", "", &weighing, &access)
          : printers_.internalTransfer.ITPrintScrapStainlessTicket("PrintOut", "", &weighing);
  if (printed) {
    w.message = graded ? "车废钢评铁过磅成功且已打印,请拿小票后下磅"
                       : "车废不锈钢过磅成功且已打印,请拿小票后下磅";
    w.result = 0;
  } else {
    w.message = weighing.msg;
  }
  return true;
}

}  // namespace velmar
