// Trucks that carry goods out of the phase-two works on a phase-two card:
// each trip is one own record and one inside weighing of the phase-two
// system, and it weighs the issue document bound to the card.
#include <cmath>
#include <optional>

#include "common/DecimalText.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_NfcMaterial.h"
#include "kiosk/partners/UnitHarlo2_ReceiptSale.h"
#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"

namespace velmar {
namespace {

constexpr const char* kNotFoundToLeave = "二期内转刷卡 称毛重单找不到，无法离场（请联系管理员）";

// The new inside weighing of the card's trip, gross only.
TKT2WhInsideWeigh IssueTrip(const TSCBaseWeight& w, const TITNFCMaterial& card) {
  TKT2WhInsideWeigh t;
  t.idCard = w.nfcUuid;
  t.goodsId = card.goodsId;
  t.goodsName = card.goodsName;
  t.loadId = TrimText(card.loadId1);
  t.loadName = TrimText(card.loadName1);
  t.loadId2 = card.loadId2;
  t.loadName2 = card.loadName2;
  t.remark = card.remark;
  t.carNo = w.carNo;
  t.InGrossWeigh = w.arriveWeighAmount;
  t.weighPerson = w.loadometerNo1;
  return t;
}

// The own records a page query lists; nothing when the back office did not answer.
std::optional<ordered_json> OwnRecords(UnitScalora& bo, const TSCBaseWeight& filter) {
  std::string reply;
  GetBaseWeightPage(bo, filter, 1, 50, reply);
  auto parsed = ParseJsonObject(reply);
  if (!parsed || !ReplyAccepted(*parsed, MissingCode::Zero)) return std::nullopt;
  const ordered_json* list = JsonPath(*parsed, "data.list");
  if (!list || !list->is_array()) return std::nullopt;
  return *list;
}

bool SameTripWeight(const std::string& a, const std::string& b) {
  const auto x = ParseDecimal(TrimText(a));
  const auto y = ParseDecimal(TrimText(b));
  return x && y && !WeightAbove(*x, *y) && !WeightBelow(*x, *y);
}

constexpr const char* kIssueTripNotThisTruck =
    "二期内转刷卡 称毛重失败？二期系统已有本卡另一车辆或重量的过磅记录,请联系现场人员";

}  // namespace

bool TripOfWeighing(const TSCBaseWeight& w, std::string_view tripPlate,
                    std::string_view tripGross) {
  if (!EqualsNoCase(TrimText(tripPlate), TrimText(w.carNo))) return false;
  const auto gross = ParseDecimal(TrimText(tripGross));
  const auto weight = ParseDecimal(TrimText(w.arriveWeighAmount));
  if (!gross || !weight || *gross <= 0) return false;
  // The same load read again after a restart differs by the scale's
  // division or the driver stepping off; another load of the same truck
  // differs by far more.
  return std::fabs(*gross - *weight) <= kTripWeightTolerance * *gross;
}

std::optional<TSCBaseWeight> RecordOfPartnerTrip(LaneCore& lane, std::string_view flow,
                                                 const std::string& code) {
  TSCBaseWeight filter;
  filter.externalCode = code;
  filter.arriveType = std::string(flow);
  const auto list = OwnRecords(lane.Backoffice(), filter);
  if (!list) return std::nullopt;
  TSCBaseWeight holder;
  for (const ordered_json& row : *list) {
    if (!row.is_object() || TrimText(JsonAsText(row, "externalCode")) != TrimText(code) ||
        TrimText(JsonAsText(row, "arriveType")) != flow || JsonAsText(row, "id").empty())
      continue;
    BaseWeightFromJson(holder, row);
    break;
  }
  return holder;
}

std::optional<bool> LaneFlows::LinkedToRecord(Flow& f, const std::string& externalCode,
                                              std::string_view flow) {
  // Each flow numbers its trips apart: only a record of this flow with this
  // number holds the trip, whatever else the back office lists.
  const auto holder = RecordOfPartnerTrip(f.lane, flow, TrimText(externalCode));
  if (!holder) return std::nullopt;
  return !holder->id.empty();
}

std::optional<bool> LaneFlows::TripFree(Flow& f, const std::string& tripId, std::string_view flow,
                                        bool finished, const std::string& gross,
                                        const std::string& tare) {
  const auto linked = LinkedToRecord(f, tripId, flow);
  if (!linked) return std::nullopt;
  if (*linked) return false;
  if (!finished) return true;
  // A finished trip without a record is the one this truck's own record
  // failed for. One whose record lost its link is that record's: the card's
  // closed record of this flow with the trip's weights and no link.
  TSCBaseWeight filter;
  filter.nfcUuid = TrimText(f.w.nfcUuid);
  filter.arriveType = std::string(flow);
  filter.tFlag = "2";
  const auto list = OwnRecords(f.lane.Backoffice(), filter);
  if (!list) return std::nullopt;
  for (const ordered_json& item : *list) {
    if (!item.is_object() || TrimText(JsonAsText(item, "nfcUuid")) != filter.nfcUuid ||
        TrimText(JsonAsText(item, "arriveType")) != flow ||
        TrimText(JsonAsText(item, "tFlag")) != "2" ||
        !TrimText(JsonAsText(item, "externalCode")).empty() ||
        TrimText(JsonAsText(item, "id")).empty() ||
        !SameTripWeight(JsonAsText(item, "arriveWeighAmount"), gross) ||
        !SameTripWeight(JsonAsText(item, "leaveWeighAmount"), tare))
      continue;
    TSCBaseWeight holder;
    holder.id = TrimText(JsonAsText(item, "id"));
    holder.externalCode = TrimText(tripId);
    // The link it missed is written now; until it is, the trip stays that
    // record's all the same.
    if (PartnerWrite(f, kStepLink, kStepLink, holder.id, {{"externalCode", holder.externalCode}},
                     [&] { return UpdateExternalCode(f.lane.Backoffice(), holder); }) !=
        Sent::kDone)
      f.lane.Log().FailLog("关联外部单号失败: 称重记录" + holder.id + " 外部单号" +
                           holder.externalCode);
    return false;
  }
  return true;
}

std::optional<bool> LaneFlows::IssueTripFree(Flow& f, const TKT2WhInsideWeigh& trip) {
  const bool finished = TrimText(trip.flag) == "2" || DecimalOr(TrimText(trip.InTareWeigh), 0) > 0;
  return TripFree(f, trip.id, "44内转发料", finished, trip.InGrossWeigh, trip.InTareWeigh);
}

bool LaneFlows::UpdateIssueDocument(Flow& f) {
  TSCBaseWeight& w = f.w;
  TKT2ReceiptSale doc;
  doc.idCard = w.nfcUuid;
  if (!KT2ReceiptSaleGetByIdCard(f.lane.Harlo2(), &doc)) {
    if (doc.state != 0) {
      w.message = "二期内转刷卡 称毛重失败？二期系统查询发料记录失败 请重新刷卡";
      return false;
    }
    return true;  // the card has no document to weigh
  }
  const double arrive = DecimalOr(TrimText(w.arriveWeighAmount), 0);
  const double leave = DecimalOr(TrimText(w.leaveWeighAmount), 0);
  doc.carNo = w.carNo;
  doc.grossWeight = w.arriveWeighAmount;
  doc.tareWeight = w.leaveWeighAmount;
  doc.netWeight = FormatDecimal(std::fabs(arrive - leave), 4);
  const Sent sent = PartnerWrite(f, kStepIssueDocument, kTripIssue, TrimText(doc.id),
                                 {{"carNo", TrimText(doc.carNo)},
                                  {"grossWeight", doc.grossWeight},
                                  {"tareWeight", doc.tareWeight},
                                  {"netWeight", doc.netWeight}},
                                 [&] { return KT2ReceiptSaleUpdate(f.lane.Harlo2(), &doc); });
  if (sent == Sent::kNotJournaled) return false;
  if (sent != Sent::kDone) {
    w.message = "二期内转刷卡 称毛重失败？二期系统修改发料记录失败 请重新刷卡";
    return false;
  }
  return true;
}

bool LaneFlows::IssueBindingCloses(Flow& f, const TITNFCMaterial& card) {
  return TrimText(f.lane.Setting("harlo2_nfcFlag")) == "1" && card.flag == "0";
}

void LaneFlows::PlanIssueBinding(Flow& f, const TITNFCMaterial& card,
                                 std::vector<JournalStep>& planned) {
  if (IssueBindingCloses(f, card))
    planned.push_back(PlannedWrite(f, kStepUnbind, kTripIssue, TrimText(card.id),
                                   {{"card", TrimText(card.NFCId)}}));
}

std::string LaneFlows::CloseIssueBinding(Flow& f, const TITNFCMaterial& card) {
  if (!IssueBindingCloses(f, card)) return {};
  return UnbindIssueCard(f, card) == Sent::kDone ? std::string() : kUnbindFailed;
}

LaneFlows::Sent LaneFlows::UnbindIssueCard(Flow& f, const TITNFCMaterial& card) {
  const std::string bindingId = TrimText(card.id);
  if (UnbindDone(f.lane, bindingId)) return Sent::kDone;
  TKT2NFCMaterial binding;
  binding.id = bindingId;
  // The card names the binding for the look that settles a close whose
  // answer was lost.
  return PartnerWrite(f, kStepUnbind, kTripIssue, bindingId, {{"card", TrimText(card.NFCId)}}, [&] {
    return KT2NFCMaterialUnbind(f.lane.Harlo2(), &binding) || UnbindRefusedAsDone(binding.msg);
  });
}

bool LaneFlows::PhaseTwoVehicleArrive(Flow& f, const TITNFCMaterial& card) {
  TSCBaseWeight& w = f.w;
  UnitHarlo2& h2 = f.lane.Harlo2();
  if (card.project != "二期") {
    w.message = "只有二期车绑卡，才走内部转车 发料流程！";
    return false;
  }
  CardTare tare;
  if (!ReadCardTare(f, tare, true)) return false;
  w.arriveType = "44内转发料";
  ApplyCardTare(w, tare);
  if (CardInUse(f, "nfcId获取过磅信息失败,请稍等5秒后重试")) return false;

  constexpr const char* kQueryFailed = "nfcId获取过磅信息失败,请稍等5秒后！重新刷卡";
  TKT2WhInsideWeigh trip;
  trip.idCard = w.nfcUuid;
  bool found = KT2WhInsideWeighGetByIdCard(h2, &trip);
  if (!found && trip.state != 0) {
    w.message = kQueryFailed;
    return false;
  }
  if (found) {
    // A trip an own record already carries is an earlier one of the card:
    // only a trip whose own record failed is taken up again.
    const auto free = IssueTripFree(f, trip);
    if (!free) {
      w.message = kQueryFailed;
      return false;
    }
    found = *free;
    if (found && !TripOfWeighing(w, trip.carNo, trip.InGrossWeigh)) {
      w.message = kIssueTripNotThisTruck;
      return false;
    }
  }
  if (found) {
    // The trip as the phase-two system holds it decides the weights.
    if (TrimText(trip.flag) == "1") {
      tare.combined = false;
      w.arriveWeighAmount = trip.InGrossWeigh;
      ApplyCardTare(w, tare);
      w.leaveSerial.clear();
      w.leaveImage.clear();
      w.loadometerNo2.clear();
      w.loadometerName2.clear();
    } else if (TrimText(trip.flag) == "2") {
      tare.combined = true;
      tare.weight = trip.InTareWeigh;
      w.arriveWeighAmount = trip.InGrossWeigh;
      ApplyCardTare(w, tare);
    }
  } else {
    if (f.MovedOn()) return false;
    trip = IssueTrip(w, card);
    if (tare.combined) {
      trip.InTareWeigh = w.leaveWeighAmount;
      trip.weighPerson2 = w.loadometerNo2;
      trip.InTareWeighTime = FirstChars(TrimText(tare.shift.createTime), 19);
      trip.mark2 = "1";
    } else {
      trip.InTareWeigh = "0";
    }
    const Sent sent = PartnerWrite(f, kStepPartnerTrip, kTripIssue, TrimText(w.nfcUuid),
                                   {{"weight", TrimText(w.arriveWeighAmount)}},
                                   [&] { return KT2WhInsideWeighArrive(h2, &trip); });
    if (sent == Sent::kNotJournaled) return false;
    if (sent == Sent::kDone) {
      if (tare.combined) {
        CountShiftTareUse(f, tare.shift);
      }
    } else {
      // The write may have gone through unanswered: today's gross trip of
      // this weight is this one.
      w.message = "二期车内转刷卡 称毛重失败？";
      TKT2WhInsideWeigh again;
      again.idCard = w.nfcUuid;
      if (!KT2WhInsideWeighGetByIdCard(h2, &again) || !KT2WhInsideWeighGetById(h2, &again))
        return false;
      if (w.tFlag != "1" || again.InGrossWeigh != w.arriveWeighAmount ||
          FirstChars(again.InGrossWeighTime, 10) != f.lane.Now("%Y-%m-%d")) {
        w.message = "二期内转刷卡 称毛重失败？二期系统已有一条毛重记录";
        return false;
      }
      trip = again;
    }
  }
  if (TrimText(trip.id).empty()) {
    w.message = "二期车刷卡 称毛重失败!";
    return false;
  }
  if (!UpdateIssueDocument(f)) return false;
  if (f.MovedOn()) return false;
  w.externalCode = trip.id;
  if (!SaveOwnRecord(f)) {
    w.message = "二期车毛重过磅失败！请重试";
    return false;
  }
  // The link and the binding's close follow the weighing as steps of their
  // own, planned in the write that completes it.
  std::vector<JournalStep> planned = {
      PlannedWrite(f, kStepLink, kStepLink, TrimText(w.id), {{"externalCode", trip.id}})};
  if (w.tFlag == "2") PlanIssueBinding(f, card, planned);
  const bool held = Done(f, w, w.arriveWeighTime, std::move(planned));
  Link(f, trip.id);
  if (!held) return true;
  if (w.tFlag == "2") {
    const std::string unbound = CloseIssueBinding(f, card);
    w.message = unbound;
    if (printers_.harlo2.KT2PrintIssueTicket("PrintOut", "", &w, &trip)) {
      w.message = "二期车过磅成功且已打印,请拿小票后下磅";
      w.result = 0;
      // The binding that stayed open is told, not hidden by the ticket.
      if (!unbound.empty()) w.message += ";" + unbound;
    }
  } else {
    w.message = printers_.harlo2.KT2PrintInsideGrossTicket("PrintOut", "", &w, &trip)
                    ? "二期车毛重成功且已打印,请拿小票后下磅"
                    : "二期车毛重成功但打印失败,请联系管理员补打";
  }
  return true;
}

bool LaneFlows::PhaseTwoVehicleLeave(Flow& f, const TITNFCMaterial& card) {
  TSCBaseWeight& w = f.w;
  UnitHarlo2& h2 = f.lane.Harlo2();
  w.result = -1;
  std::string id = TrimText(w.externalCode);
  if (id.empty()) {
    TKT2WhInsideWeigh trip;
    trip.idCard = w.nfcUuid;
    bool found = KT2WhInsideWeighGetByIdCard(h2, &trip);
    if (!found && trip.state != 0) {
      // Unanswered is not "none": writing now could give the card two trips.
      w.message = "二期内转刷卡 称毛重单，查询失败请稍等5秒后！重新刷卡";
      return false;
    }
    if (found) {
      // This record carries no trip, so a trip another record carries is
      // not this one.
      const auto free = IssueTripFree(f, trip);
      if (!free) {
        w.message = "二期内转刷卡 称毛重单，查询失败请稍等5秒后！重新刷卡";
        return false;
      }
      found = *free;
      if (found && !TripOfWeighing(w, trip.carNo, trip.InGrossWeigh)) {
        w.message = kIssueTripNotThisTruck;
        return false;
      }
    }
    if (found) {
      id = trip.id;
    } else {
      if (f.MovedOn()) return false;
      trip = IssueTrip(w, card);
      const Sent sent = PartnerWrite(f, kStepPartnerTrip, kTripIssue, TrimText(w.nfcUuid),
                                     {{"weight", TrimText(w.arriveWeighAmount)}},
                                     [&] { return KT2WhInsideWeighArrive(h2, &trip); });
      if (sent == Sent::kNotJournaled) return false;
      if (sent != Sent::kDone) {
        w.message = kNotFoundToLeave;
        return false;
      }
      id = trip.id;
    }
    w.externalCode = id;
  }
  if (TrimText(id).empty()) {
    w.message = std::string(kNotFoundToLeave) + "!";
    return false;
  }
  TKT2WhInsideWeigh trip;
  trip.id = id;
  if (!KT2WhInsideWeighGetById(h2, &trip)) {
    w.message = "二期内转刷卡 称毛重单，查询失败请稍等5秒后！重新刷卡";
    return false;
  }
  if (TrimText(trip.loadId2).empty()) {
    trip.loadId2 = card.loadId2;
    trip.loadName2 = card.loadName2;
  }
  trip.carNo = w.carNo;
  if (TrimText(trip.flag) == "2") {
    // A press after the own record failed: the phase-two tare stands.
    w.leaveWeighAmount = trip.InTareWeigh;
  } else {
    if (f.MovedOn()) return false;
    trip.InTareWeigh = w.leaveWeighAmount;
    trip.weighPerson2 = w.loadometerNo2;
    const Sent sent = PartnerWrite(f, kStepPartnerTare, kTripIssue, TrimText(trip.id),
                                   {{"weight", TrimText(w.leaveWeighAmount)}},
                                   [&] { return KT2WhInsideWeighLeave(h2, &trip); });
    if (sent == Sent::kNotJournaled) return false;
    if (sent != Sent::kDone) {
      w.message = "二期内转刷卡 毛重单 离场失败！请稍等5秒后！重新刷卡";
      return false;
    }
  }
  // The empty truck's tare serves its next trips of the shift.
  if (!RegisterLeaveTare(f, kTripIssue, TrimText(trip.id))) return false;
  if (!UpdateIssueDocument(f)) return false;
  if (f.MovedOn()) return false;
  if (!UpdateOwnRecord(f)) {
    w.message = "二期内转刷卡 离场过磅失败！请重试";
    return false;
  }
  std::vector<JournalStep> planned;
  PlanIssueBinding(f, card, planned);
  if (!Done(f, w, w.leaveWeighTime, std::move(planned))) return true;
  const std::string unbound = CloseIssueBinding(f, card);
  w.message = unbound;
  if (printers_.harlo2.KT2PrintIssueTicket("PrintOut", "", &w, &trip)) {
    w.message = "二期内转刷卡 离场过磅成功且已打印,请拿小票后下磅";
    w.result = 0;
    if (!unbound.empty()) w.message += ";" + unbound;
  }
  return true;
}

}  // namespace velmar
