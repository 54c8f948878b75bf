// Trucks that load or unload an outside ship: the ship's delivery note lives
// in the phase-two system and every trip becomes a detail of it. The first
// weighing is written there before the own record; a press looks first for
// the gross an earlier press of the truck left there today and takes it up,
// so a partial failure never leaves a second trip.
#include <optional>
#include <string>
#include <vector>

#include "common/DecimalText.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/partners/UnitHarlo2.h"

namespace velmar {
namespace {

constexpr std::string_view kOutsideShipFlow = "40外船过磅";
constexpr std::string_view kAlreadyArrivedText =
    "外船已首次过磅，请确认后【点击关闭，再次点击外船过磅】";
constexpr std::string_view kWeighedAlreadyText = "已完成！无需重复过磅";

bool SameWeight(std::string_view a, std::string_view b) {
  const std::string ta = TrimText(a), tb = TrimText(b);
  if (ta.empty() || tb.empty()) return false;
  return DecimalOr(ta, -1) == DecimalOr(tb, -2);
}

bool OutsideTripOfDay(const TKT2WhDeliveryDetails& d, std::string_view day) {
  if (day.empty()) return false;
  if (d.deliverMark == "2") return d.planStartDate.substr(0, 10) == day;
  if (d.deliverMark == "3") return d.planEndDate.substr(0, 10) == day;
  return false;
}

// The weight the truck arrived with is the gross of an unloading trip and the
// tare of a loading one.
bool OutsideTripArrivedWith(const TKT2WhDeliveryDetails& d, std::string_view weight) {
  if (d.deliverMark == "2") return SameWeight(d.grossWeight, weight);
  if (d.deliverMark == "3") return SameWeight(d.tareWeight, weight);
  return false;
}

// Whether an own outside-ship record other than exceptId carries the trip;
// nothing when the back office did not answer. Records of other flows are
// numbered apart and do not count.
std::optional<bool> OutsideTripHeld(UnitScalora& bo, const std::string& tripId,
                                    const std::string& exceptId) {
  TSCBaseWeight filter;
  filter.externalCode = tripId;
  filter.arriveType = kOutsideShipFlow;
  std::string reply;
  GetBaseWeightPage(bo, filter, 1, 50, reply);
  const auto parsed = ParseJsonObject(reply);
  if (!parsed || !ReplyAccepted(*parsed, MissingCode::Zero)) return std::nullopt;
  const ordered_json* list = JsonPath(*parsed, "data.list");
  if (!list || !list->is_array()) return std::nullopt;
  for (const ordered_json& item : *list) {
    if (!item.is_object()) return std::nullopt;
    if (TrimText(JsonAsText(item, "externalCode")) == tripId &&
        JsonAsText(item, "arriveType") == kOutsideShipFlow &&
        TrimText(JsonAsText(item, "id")) != TrimText(exceptId))
      return true;
  }
  return false;
}

// What the phase-two system holds of a truck's outside-ship trips of one day.
struct OutsideTrips {
  std::vector<std::string> arrivedWith;  // trips of the day with the arrival's weight
  bool otherOfDay = false;               // a trip of the day with another weight
};

// The trips the filter lists (its plate, and its note and flag when set)
// whose day is the given one and which no other own record holds; nothing
// when a system did not answer. exceptId: the own record asking.
std::optional<OutsideTrips> FindOutsideTrips(UnitHarlo2& h2, UnitScalora& bo,
                                             TKT2WhDeliveryDetails filter, std::string_view day,
                                             std::string_view weight, const std::string& exceptId) {
  const auto parsed = ParseJsonObject(KT2WhDeliveryDetailsPage(h2, &filter, 1, 100));
  if (!parsed || !ReplyAccepted(*parsed, MissingCode::Refusal)) return std::nullopt;
  const ordered_json* list = JsonPath(*parsed, "data.list");
  if (!list || !list->is_array()) return std::nullopt;
  OutsideTrips found;
  for (const ordered_json& item : *list) {
    if (!item.is_object()) return std::nullopt;
    // Read in full only what the list shows of that day: a truck's trips of
    // other days are many.
    if (JsonAsText(item, "planStartDate").substr(0, 10) != day &&
        JsonAsText(item, "planEndDate").substr(0, 10) != day)
      continue;
    TKT2WhDeliveryDetails d;
    d.id = TrimText(JsonAsText(item, "id"));
    if (d.id.empty()) continue;
    if (!KT2WhDeliveryDetailsGetById(h2, &d)) return std::nullopt;
    if (TrimText(d.carNo) != TrimText(filter.carNo) || !OutsideTripOfDay(d, day)) continue;
    const auto held = OutsideTripHeld(bo, d.id, exceptId);
    if (!held) return std::nullopt;
    if (*held) continue;
    if (OutsideTripArrivedWith(d, weight))
      found.arrivedWith.push_back(d.id);
    else
      found.otherOfDay = true;
  }
  return found;
}

}  // namespace

bool LaneFlows::OutsideShipArrive(LaneCore& lane, LaneWeighing& weighing, const TKT2WhDeliver* note,
                                  TSCBaseWeight& record) {
  WeighFlowInput input;
  TSCBaseWeight w;
  Flow f{lane, w, input, true, lane.Occupancy(), {}};
  try {
    return OutsideShipArrive(f, weighing, note, record);
  } catch (const std::exception& e) {
    lane.Log().DebugLog(e.what(), "velmarScalora_flow");
    return false;
  }
}

bool LaneFlows::OutsideShipArrive(Flow& f, LaneWeighing& weighing, const TKT2WhDeliver* note,
                                  TSCBaseWeight& record) {
  LaneCore& lane = f.lane;
  auto refuse = [&](const std::string& text) {
    lane.Announce(text);
    return false;
  };
  if (lane.Fields().lbl_inputPlate == LaneCore::kDoneCaption) {
    // Only the form shows it: the lane's line keeps the finished weighing's text.
    record.message = kWeighedAlreadyText;
    return false;
  }
  const std::string plate = TrimText(lane.Fields().edt_carNo);
  if (plate.empty()) return refuse("未识别到车牌号,无法外船过磅");
  if (!note || TrimText(note->id).empty()) return refuse("未选择外船船号，不能外传过磅");
  if (IntOr(TrimText(note->flag), 0) == 0)
    return refuse(note->carNumber + "未开启或已停运 不能再 进场过磅");
  if (const int mark = IntOr(TrimText(note->mark), 0); mark != 2 && mark != 3)
    return refuse(note->carNumber + "不是外部船运 不能再 进场过磅");
  if (!weighing.CheckReadyToWeigh(lane, "")) return false;

  UnitScalora& bo = lane.Backoffice();
  TSCBaseWeight found;
  found.carNo = plate;
  // These two are shown and spoken by the kiosk; the exit's voice box stays
  // with the refusals of the choice itself.
  auto showAndSpeak = [&](std::string_view text) {
    lane.ShowMessage(std::string(text));
    lane.Speak(text);
    return false;
  };
  if (!FindOnSiteWeight(bo, found)) {
    if (!f.MovedOn()) showAndSpeak(LaneCore::kNetworkDownText);
    return false;
  }
  if (f.MovedOn()) return false;
  if (!found.id.empty()) return showAndSpeak(kAlreadyArrivedText);
  lane.MutableFields().lbl_inputPlate = LaneCore::kArriveCaption;
  lane.Render();
  if (!weighing.UploadPictures(lane, true) || f.MovedOn()) return false;

  const TSCBaseLoadometer& device = bo.Device;
  TSCBaseWeight& w = f.w;
  w.arriveSerial = NewGuidNoBraces();
  w.carNo = plate;
  w.arriveType = kOutsideShipFlow;
  w.arriveWeighAmount = TrimText(lane.Fields().Edt_arriveWeigh);
  w.loadometerNo1 = device.loadometerNo;
  w.loadometerName1 = device.loadometerName;
  w.arriveImage = LaneWeighing::PictureList(lane.Fields());
  w.tFlag = "1";

  const std::string noteId = TrimText(note->id);
  const std::string today = lane.Now("%Y-%m-%d");
  TKT2WhDeliveryDetails ticket;
  ticket.deliverId = note->id;
  ticket.deliverNo = note->deliverNo;
  ticket.deliverMark = note->mark;
  ticket.carNumber = note->carNumber;
  ticket.goodsId = note->goodsId;
  ticket.goodsName = note->goodsName;

  std::string detailId;
  // An earlier press may have written the gross there and failed after:
  // the gross this lane wrote for the truck and note is looked up by its
  // key, whatever day it is now; else the truck's trip on this note of
  // today with this very weight is that press's. No second one is written
  // beside it.
  const auto ours = OutsideGrossWritten(f, plate, noteId, w.arriveWeighAmount);
  if (f.MovedOn()) return false;
  if (!ours) return showAndSpeak(LaneCore::kNetworkDownText);
  detailId = ours->detailId;
  TKT2WhDeliveryDetails open;
  open.deliverId = noteId;
  open.carNo = plate;
  open.flag = "1";
  if (detailId.empty() && !ours->otherWeight) {
    auto earlier =
        FindOutsideTrips(lane.Harlo2(), bo, open, today, w.arriveWeighAmount, std::string());
    if (f.MovedOn()) return false;
    if (!earlier) return showAndSpeak(LaneCore::kNetworkDownText);
    detailId = earlier->arrivedWith.empty() ? std::string() : earlier->arrivedWith[0];
    if (detailId.empty() && !earlier->otherOfDay) {
      TKT2WhWeigh gross;
      gross.deliverId = noteId;
      gross.carNo = plate;
      gross.grossWeight = w.arriveWeighAmount;
      gross.weighPerson = device.loadometerNo;
      outsideArrival_ = OutsideArrival{plate, noteId, w.arriveWeighAmount, today, ""};
      const Sent sent = PartnerWrite(
          f, kStepPartnerTrip, kTripOutside, noteId,
          {{"carNo", plate}, {"weight", w.arriveWeighAmount}, {"day", today}},
          [&] { return KT2WhDeliveryDetailsArriveShipOutside(lane.Harlo2(), &gross); });
      if (sent == Sent::kNotJournaled) return showAndSpeak(w.message);
      if (sent == Sent::kDone) {
        detailId = gross.id;
      } else {
        if (f.MovedOn()) return false;
        lane.ShowMessage("外船过磅 称毛重失败？");
        // The write may have been stored with its reply lost.
        earlier =
            FindOutsideTrips(lane.Harlo2(), bo, open, today, w.arriveWeighAmount, std::string());
        if (!earlier || f.MovedOn()) return false;
        if (!earlier->arrivedWith.empty()) detailId = earlier->arrivedWith[0];
      }
    }
  }
  if (f.MovedOn()) return false;
  if (TrimText(detailId).empty()) {
    lane.ShowMessage("外船过磅 称毛重失败？ 2期系统已有一条毛重记录");
    return false;
  }
  if (!outsideArrival_ || !EqualsNoCase(outsideArrival_->plate, plate) ||
      outsideArrival_->noteId != noteId)
    outsideArrival_ = OutsideArrival{plate, noteId, w.arriveWeighAmount, today, ""};
  outsideArrival_->detailId = detailId;

  w.externalCode = detailId;
  // The step keeps what the gross ticket shows: an arrival whose reply was
  // lost, even across a kill, is completed by the truck's next press.
  if (!WriteOwnRecord(f, /*arrive=*/true,
                      {{"noteId", noteId},
                       {"detailId", detailId},
                       {"deliverMark", ticket.deliverMark},
                       {"ship", ticket.carNumber}})) {
    if (w.message != LaneCore::kJournalFailedText) w.message = "外船过磅-毛重过磅失败！请重试";
    record.message = w.message;
    if (!f.MovedOn()) lane.Announce(record.message);
    return false;
  }
  outsideArrival_.reset();
  // A link that fails here is found again by the leave (its truck, day and
  // weight). It follows the weighing as a step of its own.
  const bool held =
      Done(f, w, w.arriveWeighTime,
           {PlannedWrite(f, kStepLink, kStepLink, TrimText(w.id), {{"externalCode", detailId}})});
  PartnerWrite(f, kStepLink, kStepLink, TrimText(w.id), {{"externalCode", detailId}},
               [&] { return UpdateExternalCode(bo, w); });
  if (!held) return true;

  ticket.id = detailId;
  record.message = printers_.harlo2.KT2PrintOutsideShipGrossTicket("PrintOut", "", &w, &ticket)
                       ? "外船毛重成功且已打印,请拿小票后下磅"
                       : "外船毛重成功但打印失败,请联系管理员补打";
  // The form closes on success: the lane tells the driver.
  lane.Announce(record.message);
  return true;
}

std::optional<LaneFlows::EarlierGross> LaneFlows::OutsideGrossWritten(Flow& f,
                                                                      const std::string& plate,
                                                                      const std::string& noteId,
                                                                      const std::string& weight) {
  EarlierGross found;
  if (!outsideArrival_ || !EqualsNoCase(outsideArrival_->plate, plate) ||
      outsideArrival_->noteId != noteId) {
    // Written before the kiosk stopped: the journal keeps it.
    const JournalStep* written = nullptr;
    for (const JournalStep& s : f.lane.Steps())
      if (s.kind == kStepPartnerTrip && s.Value("what") == kTripOutside && s.key == noteId &&
          EqualsNoCase(s.Value("carNo"), plate) && s.state != JournalStep::State::kRefused)
        written = &s;
    if (!written) return found;
    const auto stored = written->stored.find("id");
    outsideArrival_ = OutsideArrival{plate, noteId, written->Value("weight"), written->Value("day"),
                                     stored == written->stored.end() ? "" : stored->second};
  }
  OutsideArrival& a = *outsideArrival_;
  if (a.detailId.empty()) {
    // Its reply was lost: the trip of the truck on the note with the day
    // and weight it was written with.
    TKT2WhDeliveryDetails open;
    open.deliverId = noteId;
    open.carNo = plate;
    open.flag = "1";
    const auto trips =
        FindOutsideTrips(f.lane.Harlo2(), f.lane.Backoffice(), open, a.day, a.weight, "");
    if (!trips) return std::nullopt;
    if (trips->arrivedWith.size() == 1) a.detailId = trips->arrivedWith[0];
    if (a.detailId.empty()) return found;
  }
  TKT2WhDeliveryDetails d;
  d.id = a.detailId;
  if (!KT2WhDeliveryDetailsGetById(f.lane.Harlo2(), &d)) return std::nullopt;
  const auto held = OutsideTripHeld(f.lane.Backoffice(), d.id, std::string());
  if (!held) return std::nullopt;
  if (*held || d.flag == "5" || !EqualsNoCase(TrimText(d.carNo), plate)) {
    // Another record took it up, or it left: nothing of it is this weighing's.
    outsideArrival_.reset();
    return found;
  }
  if (OutsideTripArrivedWith(d, weight))
    found.detailId = d.id;
  else
    found.otherWeight = true;
  return found;
}

Settled LaneFlows::SettleOutsideTrip(LaneCore& lane, JournalStep& step) {
  TKT2WhDeliveryDetails open;
  open.deliverId = step.key;
  open.carNo = step.Value("carNo");
  open.flag = "1";
  // Looked up on the day it was written, whatever the day is now.
  const auto trips = FindOutsideTrips(lane.Harlo2(), lane.Backoffice(), open, step.Value("day"),
                                      step.Value("weight"), std::string());
  if (!trips) return Settled::kUnanswered;
  if (trips->arrivedWith.size() != 1) return Settled::kAbsent;
  step.stored = {{"id", trips->arrivedWith[0]}};
  return Settled::kDone;
}

std::optional<bool> LaneFlows::SettleOutsideArrival(Flow& f) {
  LaneCore& lane = f.lane;
  TSCBaseWeight& w = f.w;
  const auto kept = [&]() -> const JournalStep* {
    const JournalStep* s = lane.LastStep(kStepFlowSave);
    if (!s || s->flow != kOutsideShipFlow || !s->Outstanding() ||
        !EqualsNoCase(s->Value("carNo"), TrimText(w.carNo)))
      return nullptr;
    return s;
  };
  const JournalStep* step = kept();
  if (step && step->InDoubt()) {
    if (!lane.SettleSteps()) return std::nullopt;
    if (f.MovedOn()) return false;
    step = kept();
  }
  if (!step || step->state != JournalStep::State::kDone) return false;
  TSCBaseWeight arrival = RecordFromValues(step->stored);
  // The open record is another weighing's.
  if (TrimText(arrival.id).empty() || TrimText(arrival.id) != TrimText(w.id)) return false;
  TKT2WhDeliveryDetails ticket;
  ticket.id = step->Value("detailId");
  ticket.deliverId = step->Value("noteId");
  ticket.deliverMark = step->Value("deliverMark");
  ticket.carNumber = step->Value("ship");
  // Taken up by the write that completes the arrival.
  f.ownStep = step->id;
  outsideArrival_.reset();
  const bool link = TrimText(arrival.externalCode).empty();
  std::vector<JournalStep> planned;
  if (link) {
    arrival.externalCode = ticket.id;
    planned.push_back(
        PlannedWrite(f, kStepLink, kStepLink, TrimText(arrival.id), {{"externalCode", ticket.id}}));
  }
  const bool held = Done(f, arrival, arrival.arriveWeighTime, std::move(planned));
  if (link) {
    PartnerWrite(f, kStepLink, kStepLink, TrimText(arrival.id), {{"externalCode", ticket.id}},
                 [&] { return UpdateExternalCode(lane.Backoffice(), arrival); });
  }
  if (!held) return true;
  w.message = printers_.harlo2.KT2PrintOutsideShipGrossTicket("PrintOut", "", &arrival, &ticket)
                  ? "外船毛重成功且已打印,请拿小票后下磅"
                  : "外船毛重成功但打印失败,请联系管理员补打";
  return true;
}

bool LaneFlows::OutsideShipLeave(Flow& f) {
  LaneCore& lane = f.lane;
  TSCBaseWeight& w = f.w;
  w.result = -1;
  // The truck's arrival whose own save was in doubt is this record: it is
  // completed, never closed at the weight it arrived with.
  const auto arrival = SettleOutsideArrival(f);
  if (!arrival) {
    w.message = std::string(LaneCore::kNetworkDownText);
    return false;
  }
  if (*arrival) return true;
  if (TrimText(w.externalCode).empty()) {
    // The arrival's link was not written: the trip is the one of the truck
    // with the day and weight of its arrival that no other own record
    // holds. Two alike are not guessed between.
    TKT2WhDeliveryDetails ofTruck;
    ofTruck.carNo = TrimText(w.carNo);
    const std::string day = TrimText(w.arriveWeighTime).substr(0, 10);
    const auto trips =
        FindOutsideTrips(lane.Harlo2(), lane.Backoffice(), ofTruck, day, w.arriveWeighAmount, w.id);
    if (!trips) {
      w.message = "外船过磅 称毛重单 查询失败，请稍等5秒后重新点击";
      return false;
    }
    if (f.MovedOn()) return false;
    if (trips->arrivedWith.size() != 1) {
      w.message = "外船过磅 称毛重单，无法离场（请联系管理员）";
      return false;
    }
    w.externalCode = trips->arrivedWith[0];
    // Failing, the next leave finds it the same way.
    PartnerWrite(f, kStepLink, kStepLink, TrimText(w.id), {{"externalCode", w.externalCode}},
                 [&] { return UpdateExternalCode(lane.Backoffice(), w); });
    if (f.MovedOn()) return false;
  }
  TKT2WhDeliveryDetails d;
  d.id = TrimText(w.externalCode);
  if (!KT2WhDeliveryDetailsGetById(lane.Harlo2(), &d)) {
    w.message = "外船过磅 称毛重单 查询失败，请稍等5秒后重新点击";
    return false;
  }
  if (f.MovedOn()) return false;
  const bool unloading = d.deliverMark == "2";
  const bool loading = d.deliverMark == "3";
  if (d.flag != "5") {
    const TSCBaseConfig* place = lane.Backoffice().FindBaseConfig("enableBaseInLoad");
    TKT2WhDeliveryDetails tare;
    tare.id = TrimText(w.externalCode);
    tare.deliverId = d.deliverId;
    tare.carNo = d.carNo;
    tare.tareWeight = w.leaveWeighAmount;
    tare.placeId = place ? place->configValue2 : std::string();
    tare.placeName = place ? place->configValue3 : std::string();
    tare.weighPerson2 = lane.Backoffice().Device.loadometerNo;
    const Sent sent =
        PartnerWrite(f, kStepPartnerTare, kTripOutside, TrimText(w.externalCode),
                     {{"weight", TrimText(w.leaveWeighAmount)}},
                     [&] { return KT2WhDeliveryDetailsLeaveShipOutside(lane.Harlo2(), &tare); });
    if (sent == Sent::kNotJournaled) return false;
    if (sent != Sent::kDone) {
      w.message = tare.msg;
      return false;
    }
    if (f.MovedOn()) return false;
    if (unloading) d.tareWeight = w.leaveWeighAmount;
    if (loading) d.grossWeight = w.leaveWeighAmount;
    d.placeId = tare.placeId;
    d.placeName = tare.placeName;
    d.weighPerson2 = tare.weighPerson2;
  } else {
    // The partner took the tare already: its weight is the one recorded.
    if (unloading) w.leaveWeighAmount = d.tareWeight;
    if (loading) w.leaveWeighAmount = d.grossWeight;
  }
  if (!UpdateOwnRecord(f)) {
    w.message = "外船过磅 离场失败！请重试";
    return false;
  }
  if (!Done(f, w, w.leaveWeighTime)) return true;
  if (printers_.harlo2.KT2PrintOutsideShipTicket("PrintOut", "", &w, &d)) {
    w.message = "外船过磅 离场成功且已打印,请拿小票后下磅";
    w.result = 0;
  } else {
    w.message = "外船过磅 离场成功但打印失败,请联系管理员补打";
  }
  return true;
}

}  // namespace velmar
