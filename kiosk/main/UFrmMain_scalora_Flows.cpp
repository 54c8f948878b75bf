#include "kiosk/main/UFrmMain_scalora_Flows.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "common/DecimalText.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_NfcMaterial.h"
#include "kiosk/partners/UnitHarlo2_ReceiptSale.h"
#include "kiosk/partners/UnitHarlo2_Units.h"
#include "kiosk/partners/UnitHarlo2_WhDeliverDetail.h"
#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliveryDetails.h"
#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"

namespace velmar {
namespace {

bool Near(double a, double b) {
  return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

std::string F(double v, int decimals) { return FormatDecimal(v, decimals); }

}  // namespace

namespace {

template <class T>
using RequestFields = std::initializer_list<std::pair<const char*, std::string T::*>>;

const RequestFields<TITWhInsideWeigh> kInsideRequest = {
    {"idCard", &TITWhInsideWeigh::idCard},
    {"carNo", &TITWhInsideWeigh::carNo},
    {"InGrossWeigh", &TITWhInsideWeigh::InGrossWeigh},
    {"flag", &TITWhInsideWeigh::flag},
    {"mark2", &TITWhInsideWeigh::mark2},
    {"goodsId", &TITWhInsideWeigh::goodsId},
    {"goodsName", &TITWhInsideWeigh::goodsName},
    {"loadId", &TITWhInsideWeigh::loadId},
    {"loadName", &TITWhInsideWeigh::loadName},
    {"remark", &TITWhInsideWeigh::remark}};
const RequestFields<TITWhDeliveryDetails> kShipRequest = {
    {"idCard", &TITWhDeliveryDetails::idCard},
    {"carNo", &TITWhDeliveryDetails::carNo},
    {"deliverId", &TITWhDeliveryDetails::deliverId},
    {"deliverNo", &TITWhDeliveryDetails::deliverNo},
    {"shipNo", &TITWhDeliveryDetails::shipNo},
    {"consignorId", &TITWhDeliveryDetails::consignorId},
    {"consignorName", &TITWhDeliveryDetails::consignorName},
    {"goodsId", &TITWhDeliveryDetails::goodsId},
    {"goodsName", &TITWhDeliveryDetails::goodsName},
    {"grossWeight", &TITWhDeliveryDetails::grossWeight},
    {"placeId", &TITWhDeliveryDetails::placeId},
    {"placeName", &TITWhDeliveryDetails::placeName},
    {"remark", &TITWhDeliveryDetails::remark},
    {"mark", &TITWhDeliveryDetails::mark}};
const RequestFields<TITWhWeigh> kScrapRequest = {
    {"gpsPicture", &TITWhWeigh::gpsPicture},     {"deliverId", &TITWhWeigh::deliverId},
    {"deliverNo", &TITWhWeigh::deliverNo},       {"supplierId", &TITWhWeigh::supplierId},
    {"supplierName", &TITWhWeigh::supplierName}, {"goodsId", &TITWhWeigh::goodsId},
    {"goodsName", &TITWhWeigh::goodsName},       {"goodsName2", &TITWhWeigh::goodsName2},
    {"consignorId", &TITWhWeigh::consignorId},   {"consignorName", &TITWhWeigh::consignorName},
    {"carNumber", &TITWhWeigh::carNumber},       {"arriveWeigh", &TITWhWeigh::arriveWeigh}};

template <class T>
std::map<std::string, std::string> RequestOf(const T& trip, RequestFields<T> fields) {
  std::map<std::string, std::string> values;
  for (const auto& [name, field] : fields) values[std::string("req.") + name] = trip.*field;
  return values;
}

template <class T>
void RequestInto(const JournalStep& step, T& trip, RequestFields<T> fields) {
  for (const auto& [name, field] : fields) trip.*field = step.Value(std::string("req.") + name);
}

}  // namespace

std::map<std::string, std::string> TripRequest(const TITWhInsideWeigh& trip) {
  return RequestOf(trip, kInsideRequest);
}
std::map<std::string, std::string> TripRequest(const TITWhDeliveryDetails& trip) {
  return RequestOf(trip, kShipRequest);
}
std::map<std::string, std::string> TripRequest(const TITWhWeigh& trip) {
  return RequestOf(trip, kScrapRequest);
}
void TripFromRequest(const JournalStep& step, TITWhInsideWeigh& trip) {
  RequestInto(step, trip, kInsideRequest);
}
void TripFromRequest(const JournalStep& step, TITWhDeliveryDetails& trip) {
  RequestInto(step, trip, kShipRequest);
}
void TripFromRequest(const JournalStep& step, TITWhWeigh& trip) {
  RequestInto(step, trip, kScrapRequest);
}

void TakeStoredRecord(TSCBaseWeight& w, const TSCBaseWeight& stored) {
  for (std::string TSCBaseWeight::*field :
       {&TSCBaseWeight::id, &TSCBaseWeight::arriveNo, &TSCBaseWeight::arriveTime,
        &TSCBaseWeight::arriveWeighTime, &TSCBaseWeight::leaveNo, &TSCBaseWeight::leaveWeighTime,
        &TSCBaseWeight::leaveTime, &TSCBaseWeight::realQuantity, &TSCBaseWeight::logicQuantity,
        &TSCBaseWeight::tFlag, &TSCBaseWeight::tMark})
    w.*field = stored.*field;
  // The truck may stand at another weight by now (loaded again after a
  // restart): the weights the record holds are the weighing's.
  for (std::string TSCBaseWeight::*field :
       {&TSCBaseWeight::arriveWeighAmount, &TSCBaseWeight::leaveWeighAmount})
    if (!TrimText(stored.*field).empty()) w.*field = stored.*field;
  w.result = 0;
}

bool WeightAbove(double a, double b) { return a > b && !Near(a, b); }
bool WeightBelow(double a, double b) { return a < b && !Near(a, b); }

// ---- lists -----------------------------------------------------------------------------

bool NameList::Add(std::string_view name) {
  const std::string n = TrimText(name);
  if (n.empty() || Contains(n)) return false;
  names_.push_back(n);
  return true;
}

bool NameList::Contains(std::string_view name) const {
  return std::any_of(names_.begin(), names_.end(),
                     [&](const std::string& n) { return EqualsNoCase(n, name); });
}

std::string NameList::Text() const {
  std::string out;
  for (const std::string& n : names_) {
    if (!out.empty()) out += ',';
    const bool quoted = std::any_of(n.begin(), n.end(), [](char ch) {
      const auto c = static_cast<unsigned char>(ch);
      return c <= ' ' || c == 0x7F || c == ',' || c == '"';
    });
    if (!quoted) {
      out += n;
      continue;
    }
    out += '"';
    for (char ch : n) {
      if (ch == '"') out += '"';
      out += ch;
    }
    out += '"';
  }
  return out;
}

// ---- sums and bands --------------------------------------------------------------------

BandRates BandRates::FromSettings(std::string_view rate, std::string_view rateMin) {
  BandRates r;
  r.rate = ParseDecimal(TrimText(rate)).value_or(r.rate);
  r.rateMin = ParseDecimal(TrimText(rateMin)).value_or(r.rateMin);
  return r;
}

GoodsLineSums SumGoodsLines(std::string_view reply, const BandRates& rates) {
  GoodsLineSums s;
  const auto parsed = ParseJsonObject(reply);
  const ordered_json* list = parsed ? JsonPath(*parsed, "data.list") : nullptr;
  if (!list || !list->is_array()) return s;
  for (const ordered_json& item : *list) {
    TSCBaseWeightDetail line;
    if (!BaseWeightDetailFromJson(line, item)) continue;
    double w = DecimalOr(TrimText(line.weight), 0);
    if (IsKilogramUnit(line.goodsUnit)) w *= 0.001;
    s.total += w;
    s.max += w * (1 + rates.rate);
    s.min += w * (1 + rates.rateMin);
    s.goods.Add(line.goodsName2);
    s.outWarehouses.Add(line.outWarehouseName);
    s.inWarehouses.Add(line.inWarehouseName);
    // Packing is weighed per issuing order, whatever number of lines it has.
    if (s.orders.Add(line.outOrderNo))
      s.assist += DecimalOr(TrimText(line.richardWeight), 0) * 0.001;
    s.items.push_back(ordered_json::parse(KT2ReceiptSaleItemJson(line)));
  }
  return s;
}

PickupBand PickupBand::Of(const GoodsLineSums& sums, std::string_view goodsList, double leave,
                          double arrive, double lineAssist) {
  PickupBand b;
  b.assist = sums.assist > 0 ? sums.assist : lineAssist;
  b.net = leave - arrive - b.assist;
  b.total = sums.total;
  b.max = sums.max;
  b.min = sums.min;
  if (Contains(goodsList, "型钢") || Contains(goodsList, "工字钢")) b.min = 0;
  b.ratio = b.total == 0 ? 0 : (b.total - b.net) / b.total;
  return b;
}

std::string PickupBand::Refusal() const {
  auto text = [&](const char* word) {
    std::string s = "净重" + F(net, 6);
    if (assist > 0) s += "(已扣" + F(assist * 1000, 3) + "KG) ";
    return s + word + F(total, 6) + "的【" + F(min, 6) + "~" + F(max, 6) + "】 " + F(ratio, 5);
  };
  std::string m;
  if (WeightAbove(net, max)) m = text("超过出货重量");
  if (WeightBelow(net, min)) m = text("低于出货重量");
  return m;
}

std::string ReceiptFlowOf(std::string_view lineType) {
  static constexpr struct {
    const char* type;
    const char* flow;
  } kFlows[] = {
      {"二期成品收料", "20二期成品收料"}, {"二期成品退料", "21二期成品退料"},
      {"二期成品退货", "21二期成品退料"}, {"二期原料收料", "22二期原料收料"},
      {"二期原料退料", "23二期原料退料"}, {"二期原料退货", "23二期原料退料"},
      {"二期其他收料", "24二期其他收料"}, {"二期其它收料", "24二期其他收料"},
      {"二期其他退料", "25二期其他退料"}, {"二期其他退货", "25二期其他退料"},
      {"二期其它退料", "25二期其他退料"}, {"二期其它退货", "25二期其他退料"},
      {"二期原料发料", "26二期原料发料"}, {"二期其他发料", "27二期其他发料"},
      {"二期其它发料", "27二期其他发料"},
  };
  const std::string t = TrimText(lineType);
  for (const auto& f : kFlows)
    if (EqualsNoCase(t, f.type)) return f.flow;
  return {};
}

RepeatBand RepeatBand::Of(std::string_view arriveWeight, std::string_view leaveWeight,
                          std::string_view loOffsetKg, std::string_view hiOffsetKg) {
  RepeatBand b;
  const double a = DecimalOr(TrimText(arriveWeight), 0), l = DecimalOr(TrimText(leaveWeight), 0);
  b.gross = std::max(a, l);
  b.tare = std::min(a, l);
  b.lo = b.gross + ParseDecimal(TrimText(loOffsetKg)).value_or(-10) * 0.001;
  b.hi = b.gross + ParseDecimal(TrimText(hiOffsetKg)).value_or(10) * 0.001;
  return b;
}

std::string RepeatBand::Refusal(double w) const {
  auto text = [&](const char* word) {
    return "毛重" + F(w, 3) + word + F(gross, 3) + "的【" + F(lo, 3) + "~" + F(hi, 3) + "】 ";
  };
  if (WeightAbove(w, hi)) return text("超过 复磅重量");
  if (WeightBelow(w, lo)) return text("低于 复磅重量");
  return {};
}

// ---- the handlers ----------------------------------------------------------------------

bool LaneFlows::Has(WeighFlow flow) const {
  switch (flow) {
    case WeighFlow::kInternalVehicleArrive:
    case WeighFlow::kInternalVehicleLeave:
    case WeighFlow::kShipArrive:
    case WeighFlow::kShipLeave:
    case WeighFlow::kPhaseTwoVehicleArrive:
    case WeighFlow::kPhaseTwoVehicleLeave:
    case WeighFlow::kPhaseTwoShipArrive:
    case WeighFlow::kPhaseTwoShipLeave:
    case WeighFlow::kScrapCarArrive:
    case WeighFlow::kScrapCarLeave:
    case WeighFlow::kPhaseTwoReceiptLeave:
    case WeighFlow::kSalesPickupLeave:
    case WeighFlow::kTransferLeave:
    case WeighFlow::kRepeatWeighing:
    case WeighFlow::kOutsideShipLeave:
      return true;
    default:
      return false;
  }
}

void LaneFlows::AddSettles(StepSettles& settles) {
  settles.Add(std::string(kStepRepeat),
              [this](LaneCore& lane, JournalStep& step) { return SettleRepeat(lane, step); });
  settles.Add(std::string(kStepCardLeave),
              [this](LaneCore& lane, JournalStep& step) { return SettleCardLeave(lane, step); });
  // A document the kiosk stopped sending may have arrived: it is dropped
  // (logged, with its text, for a person to check), never sent twice.
  settles.Add(std::string(kStepDocument), [](LaneCore& lane, JournalStep& step) {
    // One planned with its weighing and never sent goes out now, while its
    // truck is on the scale.
    if (step.sends != 0 || !EqualsNoCase(TrimText(lane.Fields().edt_carNo), step.Value("carNo")))
      return Settled::kVoid;
    if (!lane.EnterStep(step)) return Settled::kUnanswered;
    return KT2ReceiptSaleSave(lane.Harlo2(), step.Value("document")) ? Settled::kDone
                                                                     : Settled::kVoid;
  });
  settles.Add(std::string(kStepShiftTare),
              [this](LaneCore& lane, JournalStep& step) { return SettleShiftTare(lane, step); });
  for (std::string_view kind : {kStepPartnerTrip, kStepPartnerTare, kStepLink, kStepUnbind,
                                kStepIssueDocument, kStepUseCount})
    settles.Add(std::string(kind),
                [this](LaneCore& lane, JournalStep& step) { return SettlePartner(lane, step); });
}

void LaneFlows::CountShiftTareUse(Flow& f, const TITBaseClassWeigh& shift) {
  TITBaseClassWeigh count = shift;
  count.useCount = std::to_string(IntOr(TrimText(shift.useCount), 0) + 1);
  PartnerWrite(f, kStepUseCount, kShiftTare, TrimText(shift.id), {{"useCount", count.useCount}},
               [&] { return ITBaseClassWeighUpdateUseCount(f.lane.InternalTransfer(), &count); });
}

JournalStep LaneFlows::PlannedWrite(const Flow& f, std::string_view kind, std::string_view what,
                                    const std::string& key,
                                    std::map<std::string, std::string> values) {
  JournalStep step;
  step.kind = std::string(kind);
  step.system = what.substr(0, 2) == "h2" ? kSystemPhaseTwo : kSystemInternal;
  if (kind == kStepLink) step.system = kSystemBackoffice;
  step.flow = TrimText(f.w.arriveType);
  step.key = key;
  step.values = std::move(values);
  step.values["what"] = std::string(what);
  if (step.values.find("carNo") == step.values.end()) step.values["carNo"] = TrimText(f.w.carNo);
  return step;
}

LaneFlows::Sent LaneFlows::PartnerWrite(Flow& f, std::string_view kind, std::string_view what,
                                        const std::string& key,
                                        std::map<std::string, std::string> values,
                                        const std::function<bool()>& send) {
  LaneCore& lane = f.lane;
  JournalStep step = PlannedWrite(f, kind, what, key, std::move(values));
  // The same write an earlier press left open, or the weighing planned,
  // goes out again as that step, with what it kept (a planned trip keeps
  // its request).
  for (const JournalStep& s : lane.Steps()) {
    if (!s.Open() || s.kind != kind || s.key != key || s.Value("what") != what) continue;
    std::map<std::string, std::string> merged = s.values;
    for (auto& [name, value] : step.values) merged[name] = value;
    const std::string flow = step.flow;
    step = s;
    step.values = std::move(merged);
    if (step.flow.empty()) step.flow = flow;
  }
  if (!lane.EnterStep(step)) {
    f.w.message = std::string(LaneCore::kJournalFailedText);
    return Sent::kNotJournaled;
  }
  if (!send()) return Sent::kFailed;
  lane.StepDone(step.id);
  return Sent::kDone;
}

namespace {

bool SameStepWeight(const std::string& a, const std::string& b) {
  const auto x = ParseDecimal(TrimText(a)), y = ParseDecimal(TrimText(b));
  return x && y && Near(*x, *y);
}

}  // namespace

bool UnbindRefusedAsDone(const std::string& msg) { return msg.find("已解绑") != std::string::npos; }

namespace {

// What the driver is told of a write the peer refused: what stays unwritten,
// with the peer's own words when it gave any.
std::string RefusedWriteText(std::string text, const std::string& words) {
  if (!words.empty()) text += ": " + words;
  return text;
}

// Whether the card's binding id is closed, as the system lists the card's
// closed bindings; nothing when it did not answer.
std::optional<bool> BindingClosed(LaneCore& lane, bool phaseTwo, const std::string& id,
                                  const std::string& cardId) {
  std::string reply;
  if (phaseTwo) {
    TKT2NFCMaterial closed;
    closed.NFCId = cardId;
    closed.flag = "1";
    reply = KT2NFCMaterialPage(lane.Harlo2(), &closed, 1, 100);
  } else {
    TITNFCMaterial closed;
    closed.NFCId = cardId;
    closed.flag = "1";
    reply = ITNFCMaterialPage(lane.InternalTransfer(), &closed, 1, 100);
  }
  const auto parsed = ParseJsonObject(reply);
  if (!parsed || !ReplyAccepted(*parsed, MissingCode::Refusal)) return std::nullopt;
  const ordered_json* list = JsonPath(*parsed, phaseTwo ? "data.list" : "result.list");
  if (!list || !list->is_array()) return std::nullopt;
  for (const ordered_json& item : *list)
    if (item.is_object() && TrimText(JsonAsText(item, "id")) == TrimText(id) &&
        TrimText(JsonAsText(item, "flag")) == "1")
      return true;
  return false;
}

// A binding's close is settled by looking the binding up: found closed, the
// close stands (whoever's send closed it); still open, it goes out again
// under its step, and a refusal that says it is closed already is the close
// done too. Sending it again blindly would meet that refusal for ever.
Settled SettleUnbind(LaneCore& lane, JournalStep& step) {
  const std::string what = step.Value("what");
  const bool phaseTwo = what != kTripInside && what != kTripShip;
  const auto closed = BindingClosed(lane, phaseTwo, step.key, step.Value("card"));
  if (!closed) return Settled::kUnanswered;
  if (*closed) return Settled::kDone;
  if (!lane.EnterStep(step)) return Settled::kUnanswered;
  bool done = false;
  std::string msg;
  PartnerWriteEnd end;
  if (phaseTwo) {
    TKT2NFCMaterial binding;
    binding.id = step.key;
    done = KT2NFCMaterialUnbindAnswered(lane.Harlo2(), &binding, end);
    msg = binding.msg;
  } else {
    TITNFCMaterial binding;
    binding.id = step.key;
    binding.NFCId = step.Value("card");
    done = ITNFCMaterialUnbindAnswered(lane.InternalTransfer(), &binding, end);
    msg = binding.msg;
  }
  if (done || UnbindRefusedAsDone(msg)) return Settled::kDone;
  if (!end.refused) return Settled::kUnanswered;
  // Any other no may come of an earlier send that closed it: the binding
  // tells. Still open, the refusal stands and a person closes it.
  const auto closedNow = BindingClosed(lane, phaseTwo, step.key, step.Value("card"));
  if (!closedNow) return Settled::kUnanswered;
  if (*closedNow) return Settled::kDone;
  lane.Announce(RefusedWriteText("更新nfc的使用状态被拒,需补录", end.words));
  step.stored = {{"msg", TrimText(msg)}};
  return Settled::kRefused;
}

}  // namespace

Settled LookUpShiftTare(LaneCore& lane, JournalStep& step) {
  TITBaseClassWeigh found;
  found.carNumber = step.key;
  if (!ITBaseClassWeighSelectCar(lane.InternalTransfer(), &found)) return Settled::kUnanswered;
  const std::string id = TrimText(found.id);
  if (id.empty() || id == step.Value("present") ||
      !SameStepWeight(found.tareWeigh, step.Value("weight")))
    return Settled::kAbsent;
  step.stored = {{"id", id}, {"tareWeigh", TrimText(found.tareWeigh)}};
  return Settled::kDone;
}

bool WriteShiftTare(LaneCore& lane, TITBaseClassWeigh& tare, const std::string& presentId) {
  const std::string plate = TrimText(tare.carNumber);
  const std::string weight = TrimText(tare.tareWeigh);
  if (plate.empty() || weight.empty()) return false;
  JournalStep step;
  for (const JournalStep& s : lane.Steps())
    if (s.kind == kStepShiftTare && s.flow.empty() && s.key == plate &&
        s.state != JournalStep::State::kRefused)
      step = s;
  // A tare of this truck already stands (a look found it, or the lane was
  // not told before a kill): it is not written again.
  if (step.state == JournalStep::State::kDone && !step.id.empty()) {
    if (!step.taken) lane.StepTaken(step.id);
    return true;
  }
  if (step.InDoubt() && !step.id.empty()) {
    const Settled found = LookUpShiftTare(lane, step);
    if (found == Settled::kUnanswered) {
      tare.msg = std::string(LaneCore::kNetworkDownText);
      return false;
    }
    if (found == Settled::kDone) {
      lane.StepDone(step.id, step.stored);
      return true;
    }
  }
  // A new tare, or one a look found missing sent again as its step.
  step.kind = std::string(kStepShiftTare);
  step.system = std::string(kSystemInternal);
  step.key = plate;
  step.values = {{"carNo", plate},
                 {"weight", weight},
                 {"present", TrimText(presentId)},
                 {"startTime", TrimText(tare.startTime)},
                 {"startDateClass", TrimText(tare.startDateClass)},
                 {"endDateClass", TrimText(tare.endDateClass)},
                 {"loadometerNo", TrimText(tare.loadometerNo)}};
  if (!lane.EnterStep(step)) {
    tare.msg = std::string(LaneCore::kJournalFailedText);
    lane.Announce(tare.msg);
    return false;
  }
  bool answered = false;
  if (ITBaseClassWeighAddAnswered(lane.InternalTransfer(), &tare, answered)) {
    lane.StepDone(step.id, {{"tareWeigh", weight}});
    return true;
  }
  if (answered && step.sends == 1) {
    // A system may store a tare and still answer a refusal: the plate's new
    // tare at this weight is this write, whatever the answer said. Absent,
    // the refusal is the system's word.
    const Settled found = LookUpShiftTare(lane, step);
    if (found == Settled::kDone) {
      lane.StepDone(step.id, step.stored);
      return true;
    }
    if (found == Settled::kAbsent && lane.StepRefused(step.id)) return false;
  } else if (answered) {
    lane.StepRefused(step.id);  // a resend's refusal: only a look tells
  }
  // Anything else is looked up before the tare goes out again.
  tare.msg = std::string(LaneCore::kNetworkDownText);
  return false;
}

namespace {

// A flow's shift tare a look found missing goes out again under its step.
Settled ResendShiftTare(LaneCore& lane, JournalStep& step) {
  if (!lane.EnterStep(step)) return Settled::kUnanswered;
  TITBaseClassWeigh tare;
  tare.carNumber = step.key;
  tare.tareWeigh = step.Value("weight");
  PartnerWriteEnd end;
  if (ITBaseClassWeighAddAnswered(lane.InternalTransfer(), &tare, end)) {
    step.stored = {{"tareWeigh", tare.tareWeigh}};
    return Settled::kDone;
  }
  // No answer, a server error: only a look tells what the sends did.
  if (!end.refused) return Settled::kUnanswered;
  // The system said no, to this send or because an earlier one stored the
  // tare: what it holds for the plate tells which. Still absent, its word
  // stands: the tare is not sent again and the failure log keeps it for a
  // person to enter. The weighing it belongs to stands as it is, so the
  // driver is not stopped for it.
  const Settled found = LookUpShiftTare(lane, step);
  if (found != Settled::kAbsent) return found;
  step.stored = {{"msg", TrimText(tare.msg)}};
  return Settled::kRefused;
}

}  // namespace

bool LaneFlows::RegisterLeaveTare(Flow& f, std::string_view what, const std::string& tripId) {
  LaneCore& lane = f.lane;
  bool tripTare = false;
  for (const JournalStep& s : lane.Steps()) {
    if (s.Value("what") != what) continue;
    if (s.kind == kStepShiftTare && s.Value("trip") == tripId) return true;
    tripTare = tripTare || (s.kind == kStepPartnerTare && s.key == tripId);
  }
  if (!tripTare) return true;
  const std::string plate = TrimText(f.w.carNo);
  const std::string weight = TrimText(f.w.leaveWeighAmount);
  // The plate's tare before this one, so that a look can tell them apart.
  // Unknown (no answer), the tare still goes out: a look then takes the
  // plate's tare at this weight for it.
  TITBaseClassWeigh present;
  present.carNumber = plate;
  ITBaseClassWeighSelectCar(lane.InternalTransfer(), &present);
  if (f.MovedOn()) return false;
  JournalStep step;
  step.kind = std::string(kStepShiftTare);
  step.system = std::string(kSystemInternal);
  step.flow = TrimText(f.w.arriveType);
  step.key = plate;
  step.values = {{"carNo", plate},
                 {"weight", weight},
                 {"present", TrimText(present.id)},
                 {"trip", tripId},
                 {"what", std::string(what)}};
  if (!lane.EnterStep(step)) {
    f.w.message = std::string(LaneCore::kJournalFailedText);
    return false;
  }
  TITBaseClassWeigh tare;
  tare.carNumber = plate;
  tare.tareWeigh = weight;
  PartnerWriteEnd end;
  const bool added = ITBaseClassWeighAddAnswered(lane.InternalTransfer(), &tare, end);
  if (f.MovedOn()) return false;
  if (added) {
    lane.StepDone(step.id, {{"tareWeigh", weight}});
    return true;
  }
  // No answer: the step stays open, and is looked up before the lane moves on.
  if (!end.refused) return true;
  // A system may store a tare and still answer a refusal: the plate's new
  // tare at this weight is this write. Absent, the refusal is the system's
  // word; a look unanswered leaves the step open for the settle step.
  const Settled found = LookUpShiftTare(lane, step);
  if (f.MovedOn()) return false;
  if (found == Settled::kDone)
    lane.StepDone(step.id, step.stored);
  else if (found == Settled::kAbsent && lane.StepRefused(step.id))
    lane.Log().FailLog("班次皮重被拒: " + plate + " " + weight + " " + tare.msg);
  return true;
}

Settled LaneFlows::SettleShiftTare(LaneCore& lane, JournalStep& step) {
  const Settled found = LookUpShiftTare(lane, step);
  // A flow's tare belongs to its weighing, which the flow completes.
  if (!step.flow.empty()) return found == Settled::kAbsent ? ResendShiftTare(lane, step) : found;
  if (found != Settled::kDone) return found;
  // A truck the scale reads gone (the lane lets it go) gets no ticket.
  const std::string reading = TrimText(lane.Fields().Edt_weightValue);
  const bool gone = !reading.empty() && DecimalOr(reading, 0) < lane.MinWeight();
  if (gone || lane.Weighed() || !EqualsNoCase(TrimText(lane.Fields().edt_carNo), step.key))
    return found;
  // As the form leaves a written tare: the truck done, its ticket printed.
  lane.CompleteShiftTare(step.id, step.stored);
  TITBaseClassWeigh tare;
  tare.carNumber = step.key;
  tare.tareWeigh = step.stored["tareWeigh"];
  tare.startTime = step.Value("startTime");
  tare.startDateClass = step.Value("startDateClass");
  tare.endDateClass = step.Value("endDateClass");
  tare.loadometerNo = step.Value("loadometerNo");
  if (!printers_.internalTransfer.ITPrintShiftTareTicket("PrintOut", "", &tare))
    lane.Log().ErrorLog("班次皮重已写入,小票未打印: " + step.key);
  return found;
}

namespace {

// What the driver is told of a trip the transfer system refused, by its kind.
std::string RefusedTripText(std::string_view what, const std::string& words) {
  std::string text = what == kTripShip    ? "船评铁明细未写入内转系统,需补录"
                     : what == kTripScrap ? "车评铁毛重未写入内转系统,需补录"
                                          : "内转称重未写入内转系统,需补录";
  if (!words.empty()) text += ": " + words;
  return text;
}

}  // namespace

Settled LaneFlows::SendPlannedTrip(LaneCore& lane, JournalStep& step) {
  const std::string what = step.Value("what");
  const std::string plate = step.Value("carNo");
  // Sent only for its truck, while it stands on the scale; one whose truck
  // left stays unknown, and the failure log keeps it with its request.
  const std::string reading = TrimText(lane.Fields().Edt_weightValue);
  const bool gone = !reading.empty() && DecimalOr(reading, 0) < lane.MinWeight();
  if (gone || !EqualsNoCase(TrimText(lane.Fields().edt_carNo), plate)) return Settled::kUnanswered;
  UnitInternalTransfer& it = lane.InternalTransfer();
  if (!lane.EnterStep(step)) return Settled::kUnanswered;
  std::string code, msg;
  bool sent = false;
  PartnerWriteEnd end;
  if (what == kTripInside) {
    TITWhInsideWeigh trip;
    TripFromRequest(step, trip);
    sent = ITWhInsideWeighArriveAnswered(it, &trip, end);
    code = trip.InWeighNo;
    msg = trip.msg;
  } else if (what == kTripShip) {
    TITWhDeliveryDetails trip;
    TripFromRequest(step, trip);
    sent = ITWhDeliveryDetailsInShipWeightAnswered(it, &trip, end);
    code = trip.id;
    msg = trip.msg;
    if (sent && code.empty()) {
      TITWhDeliveryDetails again;
      again.idCard = step.key;
      std::string reply;
      ITWhDeliveryDetailsGetByIdCard(it, &again, reply);
      if (!reply.empty()) code = again.id;
    }
  } else if (what == kTripScrap) {
    TITWhWeigh trip;
    TripFromRequest(step, trip);
    sent = ITWhWeighArriveAnswered(it, &trip, end);
    code = step.Value("linkCode");
    msg = trip.msg;
  } else {
    return Settled::kUnanswered;
  }
  if (!sent) {
    // No answer, a server error: only a look tells what the sends did.
    if (!end.refused) return Settled::kUnanswered;
    // The system said no, to this send or because an earlier one stored
    // the trip: what it holds under the key tells which.
    const Settled found = LookUpPartner(lane, step);
    if (found == Settled::kAbsent) {
      // Its word stands: the trip is not sent again, the driver hears the
      // refusal and the failure log keeps the trip for a person to enter.
      lane.Announce(RefusedTripText(what, end.words));
      step.stored = {{"msg", TrimText(msg)}};
      return Settled::kRefused;
    }
    if (found != Settled::kDone) return found;
    if (what != kTripScrap) code = step.stored["id"];
  }
  step.stored = {{"id", code}};
  // The trip stands: the own record gets its link, as the weighing would
  // have written it.
  if (!TrimText(code).empty() && !step.Value("record").empty()) {
    lane.StepDone(step.id, step.stored);
    TSCBaseWeight record;
    record.id = step.Value("record");
    record.carNo = plate;
    record.arriveType = step.flow;
    const WeighFlowInput none;
    Flow f{lane, record, none, true, lane.Occupancy(), {}};
    if (!Link(f, code)) return Settled::kDone;
  }
  return Settled::kDone;
}

Settled LaneFlows::SettlePartner(LaneCore& lane, JournalStep& step) {
  const auto request = step.values.lower_bound("req.");
  const bool keepsRequest = step.kind == kStepPartnerTrip && request != step.values.end() &&
                            request->first.rfind("req.", 0) == 0;
  if (!keepsRequest) return LookUpPartner(lane, step);
  // A trip planned with its weighing that the kiosk never sent goes out
  // now; one a look finds missing goes out again under its key.
  if (step.sends == 0) return SendPlannedTrip(lane, step);
  const Settled found = LookUpPartner(lane, step);
  return found == Settled::kAbsent ? SendPlannedTrip(lane, step) : found;
}

Settled LaneFlows::LookUpPartner(LaneCore& lane, JournalStep& step) {
  const std::string what = step.Value("what");
  const std::string plate = step.Value("carNo");
  UnitInternalTransfer& it = lane.InternalTransfer();
  UnitHarlo2& h2 = lane.Harlo2();
  if (step.kind == kStepLink) {
    // A link the back office holds is not written again; one it does not
    // is (the same link twice is harmless).
    const auto holder = RecordOfPartnerTrip(lane, step.flow, step.Value("externalCode"));
    if (!holder) return Settled::kUnanswered;
    if (TrimText(holder->id) == step.key) return Settled::kDone;
    TSCBaseWeight record;
    record.id = step.key;
    record.externalCode = step.Value("externalCode");
    WriteOutcome end = WriteOutcome::kUnknown;
    if (UpdateExternalCode(lane.Backoffice(), record, end)) return Settled::kDone;
    if (end != WriteOutcome::kRefused) return Settled::kUnanswered;
    // A refusal may follow a send that stored the link: the record tells.
    // Still without it, the refusal stands (the back office's reply is in
    // the failure log) and the record stands unlinked, as the weighing left
    // it.
    const auto again = RecordOfPartnerTrip(lane, step.flow, step.Value("externalCode"));
    if (!again) return Settled::kUnanswered;
    if (TrimText(again->id) == step.key) return Settled::kDone;
    step.stored = {{"msg", TrimText(record.message)}};
    return Settled::kRefused;
  }
  if (step.kind == kStepUnbind) return SettleUnbind(lane, step);
  if (step.kind == kStepUseCount) {
    TITBaseClassWeigh count;
    count.id = step.key;
    count.useCount = step.Value("useCount");
    PartnerWriteEnd end;
    if (ITBaseClassWeighUpdateUseCountAnswered(it, &count, end)) return Settled::kDone;
    if (!end.refused) return Settled::kUnanswered;
    // A count the system holds already is this one, whichever send stored
    // it; else its no stands. The weighing ignores the count's outcome, so
    // the driver hears nothing of it.
    TITBaseClassWeigh held;
    held.carNumber = plate;
    if (!ITBaseClassWeighSelectCar(it, &held)) return Settled::kUnanswered;
    if (TrimText(held.id) == step.key &&
        IntOr(TrimText(held.useCount), -1) == IntOr(TrimText(count.useCount), -2))
      return Settled::kDone;
    step.stored = {{"msg", TrimText(count.msg)}};
    return Settled::kRefused;
  }
  if (step.kind == kStepIssueDocument) {
    TKT2ReceiptSale doc;
    doc.id = step.key;
    doc.carNo = step.Value("carNo");
    doc.grossWeight = step.Value("grossWeight");
    doc.tareWeight = step.Value("tareWeight");
    doc.netWeight = step.Value("netWeight");
    PartnerWriteEnd end;
    if (KT2ReceiptSaleUpdateAnswered(h2, &doc, end)) return Settled::kDone;
    if (!end.refused) return Settled::kUnanswered;
    // A document that holds the weights the update carries took it,
    // whichever send stored them; else the refusal stands.
    TKT2ReceiptSale held;
    held.id = step.key;
    if (!KT2ReceiptSaleGetById(h2, &held)) return Settled::kUnanswered;
    bool holds = EqualsNoCase(TrimText(held.carNo), TrimText(step.Value("carNo")));
    for (const auto& [field, carried] : {std::pair{held.grossWeight, step.Value("grossWeight")},
                                         std::pair{held.tareWeight, step.Value("tareWeight")}})
      if (DecimalOr(TrimText(carried), 0) > 0 && !SameStepWeight(field, carried)) holds = false;
    if (holds) return Settled::kDone;
    lane.Announce(RefusedWriteText("二期系统修改发料记录被拒,需补录", end.words));
    step.stored = {{"msg", TrimText(doc.msg)}};
    return Settled::kRefused;
  }
  const bool trip = step.kind == kStepPartnerTrip;
  const std::string weight = step.Value("weight");
  if (what == kTripOutside) {
    if (trip) return SettleOutsideTrip(lane, step);
    TKT2WhDeliveryDetails d;
    d.id = step.key;
    if (!KT2WhDeliveryDetailsGetById(h2, &d)) return Settled::kUnanswered;
    return d.flag == "5" ? Settled::kDone : Settled::kAbsent;
  }
  if (what == kTripScrap) {
    // The note's weighing, which holds its gross and then its tare.
    TITWhWeigh scrap;
    scrap.deliverId = step.key;
    std::string reply;
    ITWhWeighGetByDeliverId(it, &scrap, reply);
    if (reply.empty()) return scrap.state == 0 ? Settled::kAbsent : Settled::kUnanswered;
    const bool ours = EqualsNoCase(TrimText(scrap.carNumber), plate) &&
                      SameStepWeight(trip ? scrap.arriveWeigh : scrap.leaveWeigh, weight);
    if (ours && trip) step.stored = {{"id", TrimText(scrap.id)}};
    return ours ? Settled::kDone : Settled::kAbsent;
  }
  if (what == kTripInside) {
    TITWhInsideWeigh t;
    if (trip) {
      t.idCard = step.key;
      const bool found = ITWhInsideWeighGetByIdCard(it, &t);
      if (!found && t.state != 0) return Settled::kUnanswered;
      const bool ours = found && TrimText(t.idCard) == step.key &&
                        EqualsNoCase(TrimText(t.carNo), plate) &&
                        SameStepWeight(t.InGrossWeigh, weight);
      if (ours) step.stored = {{"id", t.InWeighNo}};
      return ours ? Settled::kDone : Settled::kAbsent;
    }
    t.InWeighNo = step.key;
    if (!ITWhInsideWeighGetByInWeighNo(it, &t)) return Settled::kUnanswered;
    return SameStepWeight(t.InTareWeigh, weight) ? Settled::kDone : Settled::kAbsent;
  }
  if (what == kTripShip) {
    TITWhDeliveryDetails d;
    std::string reply;
    if (trip) {
      d.idCard = step.key;
      ITWhDeliveryDetailsGetByIdCard(it, &d, reply);
      if (reply.empty()) return d.state == 0 ? Settled::kAbsent : Settled::kUnanswered;
      const bool ours = TrimText(d.idCard) == step.key && EqualsNoCase(TrimText(d.carNo), plate) &&
                        SameStepWeight(d.grossWeight, weight);
      if (ours) step.stored = {{"id", d.id}};
      return ours ? Settled::kDone : Settled::kAbsent;
    }
    d.id = step.key;
    ITWhDeliveryDetailsGetById(it, &d, reply);
    if (reply.empty()) return Settled::kUnanswered;
    return SameStepWeight(d.tareWeight, weight) ? Settled::kDone : Settled::kAbsent;
  }
  if (what == kTripIssue) {
    TKT2WhInsideWeigh t;
    if (trip) {
      t.idCard = step.key;
      const bool found = KT2WhInsideWeighGetByIdCard(h2, &t);
      if (!found && t.state != 0) return Settled::kUnanswered;
      const bool ours =
          found && EqualsNoCase(TrimText(t.carNo), plate) && SameStepWeight(t.InGrossWeigh, weight);
      if (ours) step.stored = {{"id", t.id}};
      return ours ? Settled::kDone : Settled::kAbsent;
    }
    t.id = step.key;
    if (!KT2WhInsideWeighGetById(h2, &t)) return Settled::kUnanswered;
    return TrimText(t.flag) == "2" ? Settled::kDone : Settled::kAbsent;
  }
  if (what == kTripShipSale) {
    TKT2WhDeliveryDetails d;
    if (trip) {
      d.idCard = step.key;
      const bool found = KT2WhDeliveryDetailsFindByIdCard(h2, &d);
      if (!found && d.state != 0) return Settled::kUnanswered;
      if (!found) return Settled::kAbsent;
      if (!KT2WhDeliveryDetailsGetById(h2, &d)) return Settled::kUnanswered;
      const bool ours =
          EqualsNoCase(TrimText(d.carNo), plate) && SameStepWeight(d.grossWeight, weight);
      if (ours) step.stored = {{"id", d.id}};
      return ours ? Settled::kDone : Settled::kAbsent;
    }
    d.id = step.key;
    if (!KT2WhDeliveryDetailsGetById(h2, &d)) return Settled::kUnanswered;
    return TrimText(d.flag) == "5" ? Settled::kDone : Settled::kAbsent;
  }
  return Settled::kVoid;
}

bool LaneFlows::Run(WeighFlow flow, LaneCore& lane, TSCBaseWeight& weight,
                    const WeighFlowInput& input, bool normal) {
  Flow f{lane, weight, input, normal, lane.Occupancy(), {}};
  try {
    switch (flow) {
      case WeighFlow::kInternalVehicleArrive:
        return input.material && InternalVehicleArrive(f, *input.material);
      case WeighFlow::kInternalVehicleLeave:
        return input.material && InternalVehicleLeave(f, *input.material);
      case WeighFlow::kShipArrive:
        return input.material && ShipArrive(f, *input.material);
      case WeighFlow::kShipLeave:
        return input.material && ShipLeave(f, *input.material);
      case WeighFlow::kPhaseTwoVehicleArrive:
        return input.material && PhaseTwoVehicleArrive(f, *input.material);
      case WeighFlow::kPhaseTwoVehicleLeave:
        return input.material && PhaseTwoVehicleLeave(f, *input.material);
      case WeighFlow::kPhaseTwoShipArrive:
        return input.material && PhaseTwoShipArrive(f, *input.material);
      case WeighFlow::kPhaseTwoShipLeave:
        return input.material && PhaseTwoShipLeave(f, *input.material);
      case WeighFlow::kScrapCarArrive:
        return input.deliveryNote && ScrapCarArrive(f, *input.deliveryNote);
      case WeighFlow::kScrapCarLeave:
        return input.goodsLine && ScrapCarLeave(f, *input.goodsLine);
      case WeighFlow::kPhaseTwoReceiptLeave:
        return input.goodsLine && PhaseTwoReceiptLeave(f, *input.goodsLine);
      case WeighFlow::kSalesPickupLeave:
      case WeighFlow::kTransferLeave:
        return input.goodsLine && PickupLeave(f, *input.goodsLine, input.goodsLineReply,
                                              flow == WeighFlow::kTransferLeave);
      case WeighFlow::kRepeatWeighing:
        return input.weighing && RepeatWeighing(f, *input.weighing);
      case WeighFlow::kOutsideShipLeave:
        return OutsideShipLeave(f);
      default:
        return false;
    }
  } catch (const std::exception& e) {
    // The graded-scrap weighings keep their own log beside the transfer
    // system's calls.
    const bool scrap = flow == WeighFlow::kScrapCarArrive || flow == WeighFlow::kScrapCarLeave;
    lane.Log().DebugLog(e.what(), scrap ? "ITWhWeigh_CarPt" : "velmarScalora_flow");
    return false;
  }
}

namespace {

// The truck's journaled own write of this kind whose outcome its writer has
// not gone on from: the one the lane sends again, or takes up.
const JournalStep* KeptFlowWrite(LaneCore& lane, const TSCBaseWeight& w, bool arrive) {
  const JournalStep* kept = lane.LastStep(arrive ? kStepFlowSave : kStepFlowUpdate);
  if (!kept || !kept->Outstanding() || !EqualsNoCase(kept->Value("carNo"), TrimText(w.carNo)) ||
      (!arrive && kept->Value("recordId") != TrimText(w.id)))
    return nullptr;
  return kept;
}

// As StoredUnderSerial, where a second weighing's record must be the one it
// closes.
std::optional<TSCBaseWeight> StoredByWrite(UnitScalora& bo, const TSCBaseWeight& w, bool arrive,
                                           const std::string& serial) {
  auto stored = StoredUnderSerial(bo, w.carNo, arrive, serial);
  if (stored && !arrive && !stored->id.empty() && TrimText(stored->id) != TrimText(w.id))
    stored->id.clear();
  return stored;
}

}  // namespace

bool LaneFlows::WriteOwnRecord(Flow& f, bool arrive,
                               const std::map<std::string, std::string>& extra) {
  TSCBaseWeight& w = f.w;
  LaneCore& lane = f.lane;
  UnitScalora& bo = lane.Backoffice();
  std::string& serial = arrive ? w.arriveSerial : w.leaveSerial;
  JournalStep step;
  if (const JournalStep* kept = KeptFlowWrite(lane, w, arrive)) {
    // An earlier press's write: what the back office holds of it stands.
    if (kept->InDoubt() && (!lane.SettleSteps() || f.MovedOn())) return false;
    kept = KeptFlowWrite(lane, w, arrive);
    if (kept && kept->state == JournalStep::State::kDone) {
      serial = kept->key;
      lane.Log().DebugLog("称重已保存: " + w.carNo + " " + serial, "velmarScalora_weigh");
      TSCBaseWeight record = RecordFromValues(kept->stored);
      HoldStepWeight(lane, *kept, record, arrive);
      TakeStoredRecord(w, record);
      // Taken up by the write that completes the weighing (Done).
      f.ownStep = kept->id;
      return true;
    }
    // Found absent: written again under the same serial.
    if (kept) {
      step = *kept;
      serial = kept->key;
      // Sent again as it was measured, not at what the scale reads now.
      const std::string carried = TrimText(kept->Value("weight"));
      if (!carried.empty()) (arrive ? w.arriveWeighAmount : w.leaveWeighAmount) = carried;
    }
  }
  step.kind = std::string(arrive ? kStepFlowSave : kStepFlowUpdate);
  step.system = kSystemBackoffice;
  step.flow = w.arriveType;
  step.key = serial;
  step.values = {{"carNo", TrimText(w.carNo)},
                 {"day", lane.TruckDay()},
                 {"weight", arrive ? w.arriveWeighAmount : w.leaveWeighAmount}};
  if (!TrimText(w.nfcUuid).empty()) step.values["nfcUuid"] = TrimText(w.nfcUuid);
  if (!arrive) step.values["recordId"] = TrimText(w.id);
  for (const auto& [name, value] : extra) step.values.emplace(name, value);
  if (!lane.EnterStep(step)) {
    w.message = std::string(LaneCore::kJournalFailedText);
    return false;
  }
  WriteOutcome outcome = WriteOutcome::kRefused;
  const bool written = arrive ? SaveBaseWeight(bo, w, outcome) : UpdateBaseWeight(bo, w, outcome);
  if (f.MovedOn()) return false;
  if (written) {
    // Marked done by the write that completes the weighing (Done): a kill
    // before it finds the step open, and the settle step looks it up.
    f.ownStep = step.id;
    return true;
  }
  // A resend's refusal says nothing of the first send.
  const bool firstRefused = outcome == WriteOutcome::kRefused && step.sends == 1;
  if (outcome == WriteOutcome::kRefused && !firstRefused && lane.StepRefused(step.id)) return false;
  // The reply was lost, a resend was refused, or the first send was refused
  // by a back office that may have stored it all the same: the record stored
  // under this weighing's serial, if any, is this weighing's. Unanswered or
  // not (yet) there, the step stays open for the next press to look again;
  // a first send refused and found absent was refused.
  const auto stored = StoredByWrite(bo, w, arrive, serial);
  if (f.MovedOn()) return false;
  if (firstRefused && stored && stored->id.empty()) {
    lane.StepRefused(step.id);
    return false;
  }
  if (stored && !stored->id.empty()) {
    lane.Log().DebugLog("称重已保存: " + w.carNo + " " + serial, "velmarScalora_weigh");
    TSCBaseWeight record = *stored;
    HoldStepWeight(lane, step, record, arrive);
    TakeStoredRecord(w, record);
    f.ownStep = step.id;
    return true;
  }
  lane.Log().DebugLog("称重结果未知,重试前先查询: " + w.carNo + " " + serial,
                      "velmarScalora_weigh");
  return false;
}

bool LaneFlows::Flow::MovedOn() const {
  if (lane.Occupancy() == occupancy) return false;
  lane.Log().DebugLog("称重取消: 地磅上的车辆已变化 " + w.carNo, "velmarScalora_weigh");
  return true;
}

bool LaneFlows::Done(Flow& f, TSCBaseWeight& w, const std::string& printTime,
                     std::vector<JournalStep> planned) {
  const std::string own = std::exchange(f.ownStep, std::string());
  if (f.lane.Occupancy() != f.occupancy) {
    f.lane.Log().DebugLog("称重已记录, 地磅上的车辆已变化 " + w.carNo, "velmarScalora_weigh");
    return false;
  }
  f.lane.CompleteWeighing(w, own, std::move(planned));
  f.lane.Render();
  w.printTime = printTime;
  w.reprintMark.clear();
  return true;
}

void LaneFlows::SaveDocument(Flow& f, const ordered_json& document, std::string_view what) {
  const std::string body = JsonText(document);
  // The phase-two system cannot be asked whether a document arrived: one
  // whose answer is lost is left to a person (the failure log holds it),
  // never sent twice.
  const Sent sent =
      PartnerWrite(f, kStepDocument, kTripShipSale, TrimText(f.w.arriveNo), {{"document", body}},
                   [&] { return KT2ReceiptSaleSave(f.lane.Harlo2(), body); });
  if (sent == Sent::kDone) return;
  f.lane.Log().FailLog(std::string(what) + "上传2期单据失败" + body);
  if (sent == Sent::kFailed)
    if (const JournalStep* step = f.lane.LastStep(kStepDocument)) f.lane.DropStep(step->id, what);
}

}  // namespace velmar
