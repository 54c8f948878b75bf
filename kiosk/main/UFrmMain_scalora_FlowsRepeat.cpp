// The repeat weighing: a loaded transfer truck weighed at another weighbridge
// of the site is weighed here again as a check.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/DecimalText.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/partners/UnitHarlo2_ReceiptSale.h"

namespace velmar {
namespace {

constexpr std::string_view kTransferFlow = "32仓库调拨";
constexpr std::string_view kRepeatFlow = "02重车复磅";

// The day before the date that starts stamp ("yyyy-MM-dd..."), as "yyyy-MM-dd".
std::optional<std::string> DayBefore(std::string_view stamp) {
  if (stamp.size() < 10 || stamp[4] != '-' || stamp[7] != '-') return std::nullopt;
  auto field = [&](std::size_t at, std::size_t len) -> std::optional<int> {
    int v = 0;
    auto [p, ec] = std::from_chars(stamp.data() + at, stamp.data() + at + len, v);
    if (ec != std::errc() || p != stamp.data() + at + len) return std::nullopt;
    return v;
  };
  const auto y = field(0, 4), m = field(5, 2), d = field(8, 2);
  if (!y || !m || !d) return std::nullopt;
  using namespace std::chrono;
  const year_month_day day{year{*y}, month{static_cast<unsigned>(*m)},
                           std::chrono::day{static_cast<unsigned>(*d)}};
  if (!day.ok()) return std::nullopt;
  const year_month_day before{sys_days{day} - days{1}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(before.year()),
                static_cast<unsigned>(before.month()), static_cast<unsigned>(before.day()));
  return std::string(buf);
}

// Characters 3 to 13 of a time stamp: "yy-MM-dd HH".
std::string ShortTime(const std::string& stamp) {
  return stamp.size() > 2 ? stamp.substr(2, 11) : std::string();
}

// The weighing records the query found: nullopt when the back office did not
// answer with "code" 0.
std::optional<ordered_json> QueryWeights(LaneCore& lane, const TSCBaseWeight& filter) {
  std::string reply;
  GetBaseWeightPage(lane.Backoffice(), filter, 1, 50, reply);
  lane.Log().DebugLog(MaskSecrets(reply), "BaseWeight_carRepeat");
  const auto parsed = ParseJsonObject(reply);
  if (!parsed || !ReplyAccepted(*parsed, MissingCode::Refusal)) return std::nullopt;
  const ordered_json* list = JsonPath(*parsed, "data.list");
  if (!list || !list->is_array()) return ordered_json::array();
  return *list;
}

}  // namespace

bool LaneFlows::CheckRepeatWeighing(Flow& f, TSCBaseWeight& t) {
  LaneCore& lane = f.lane;
  const std::string plate = TrimText(t.carNo);
  if (plate.empty()) return false;

  std::string now;
  if (!lane.Backoffice().GetPrintTime(now) || now.size() < 10) now = lane.Now("%Y-%m-%d %H:%M:%S");
  const std::string day = DayBefore(now).value_or(lane.Now("%Y-%m-%d"));

  TSCBaseWeight filter;
  filter.carNo = plate;
  filter.arriveType = kTransferFlow;
  filter.tFlag = "2";
  filter.leaveWeighTime = day;
  filter.sort = "1";
  const auto transfers = QueryWeights(lane, filter);
  if (!transfers) {
    lane.Announce("查询离场数据报错！稍后再试");
    return false;
  }
  if (transfers->empty()) {
    lane.Announce(plate + "查询不到仓库调拨的单据(24小时内)");
    return false;
  }
  const ordered_json& first = (*transfers)[0];
  t.id = JsonAsText(first, "id");
  t.arriveNo = JsonAsText(first, "arriveNo");
  t.arriveWeighAmount = JsonAsText(first, "arriveWeighAmount");
  t.leaveWeighAmount = JsonAsText(first, "leaveWeighAmount");
  t.leaveTime = JsonAsText(first, "leaveTime");
  t.leaveWeighTime = JsonAsText(first, "leaveWeighTime");
  t.loadometerNo2 = JsonAsText(first, "loadometerNo2");
  t.loadometerName2 = JsonAsText(first, "loadometerName2");

  const bool leaveHeavier =
      DecimalOr(TrimText(t.leaveWeighAmount), 0) > DecimalOr(TrimText(t.arriveWeighAmount), 0);
  const std::string info = plate + "在" + ShortTime(t.leaveTime) + " " + t.loadometerName2 +
                           "过磅的毛重" + (leaveHeavier ? t.leaveWeighAmount : t.arriveWeighAmount);

  const TSCBaseLoadometer& device = lane.Backoffice().Device;
  const std::string bridge = TrimText(t.loadometerNo2);
  bool same = EqualsNoCase(bridge, TrimText(device.loadometerNo));
  for (const std::string* other :
       {&device.sameLoadometerNo1, &device.sameLoadometerNo2, &device.sameLoadometerNo3,
        &device.sameLoadometerNo4, &device.sameLoadometerNo5, &device.sameLoadometerNo6,
        &device.sameLoadometerNo7, &device.sameLoadometerNo8})
    same = same || (!TrimText(*other).empty() && EqualsNoCase(bridge, TrimText(*other)));
  if (same) {
    lane.Announce(info + " (同地磅 不能复磅)");
    return false;
  }

  TSCBaseWeight earlier;
  earlier.arriveType = kRepeatFlow;
  earlier.tFlag = "2";
  earlier.carNo = plate;
  earlier.externalCode = t.id;
  const auto repeats = QueryWeights(lane, earlier);
  if (!repeats) {
    lane.Announce("查询重车复磅数据报错！稍后再试");
    return false;
  }
  const ordered_json* repeated = repeats->empty() ? nullptr : &(*repeats)[0];
  // A repeat whose link was lost names no transfer; the plate's repeat
  // weighed after this transfer left is still this transfer's.
  const std::string left =
      TrimText(t.leaveWeighTime).empty() ? TrimText(t.leaveTime) : TrimText(t.leaveWeighTime);
  std::optional<ordered_json> unlinked;
  if (!repeated && left.size() >= 10) {
    TSCBaseWeight since;
    since.arriveType = kRepeatFlow;
    since.tFlag = "2";
    since.carNo = plate;
    since.leaveWeighTime = left.substr(0, 10);
    unlinked = QueryWeights(lane, since);
    if (!unlinked) {
      lane.Announce("查询重车复磅数据报错！稍后再试");
      return false;
    }
    for (const ordered_json& r : *unlinked) {
      if (!r.is_object()) continue;
      std::string at = TrimText(JsonAsText(r, "leaveWeighTime"));
      if (at.empty()) at = TrimText(JsonAsText(r, "arriveWeighTime"));
      if (EqualsNoCase(TrimText(JsonAsText(r, "carNo")), plate) &&
          TrimText(JsonAsText(r, "arriveType")) == kRepeatFlow &&
          TrimText(JsonAsText(r, "externalCode")).empty() && !at.empty() && at >= left) {
        repeated = &r;
        break;
      }
    }
  }
  if (repeated) {
    const ordered_json& r = *repeated;
    lane.Announce(plate + "在" + ShortTime(JsonAsText(r, "leaveTime")) + " " +
                  JsonAsText(r, "loadometerName2") + "已重车复磅的毛重" +
                  FormatDecimal(DecimalOr(TrimText(JsonAsText(r, "arriveWeighAmount")), 0), 3));
    return false;
  }
  return true;
}

bool LaneFlows::RepeatWeighing(Flow& f, LaneWeighing& weighing) {
  LaneCore& lane = f.lane;
  const std::string flow = TrimText(f.w.arriveType);
  if (lane.Fields().lbl_inputPlate == LaneCore::kDoneCaption) return false;
  if (!weighing.CheckReadyToWeigh(lane, flow)) return false;
  if (lane.Fields().lbl_inputPlate == LaneCore::kLeaveCaption) {
    lane.Announce("该车牌存在未离场的,无法重复入场【重车复磅】！");
    return false;
  }
  const std::string plate = TrimText(lane.Fields().edt_carNo);
  const double weight = DecimalOr(TrimText(lane.Fields().Edt_arriveWeigh), 0);
  const TSCBaseConfig* setting = lane.Backoffice().FindBaseConfig("enableCarRepeat");
  const std::string mode = setting ? TrimText(setting->configName) : std::string();
  const bool checks = mode == "1" || mode == "2";

  TSCBaseWeight transfer;
  RepeatBand band;
  GoodsLineSums sums;
  double assist = 0;
  std::string note, remark;
  if (checks) {
    transfer.carNo = plate;
    if (!CheckRepeatWeighing(f, transfer) || f.MovedOn()) return false;
    TSCBaseWeightDetail line;
    line.arriveNo = transfer.arriveNo;
    line.carNo = plate;
    std::string reply;
    LoadBaseWeightDetail(lane.Backoffice(), line, reply);
    if (f.MovedOn()) return false;
    if (line.result != 0) {
      lane.Announce(line.message);
      return false;
    }
    sums = SumGoodsLines(reply, BandRates{});
    assist = sums.assist > 0 ? sums.assist : DecimalOr(TrimText(line.richardWeight), 0) * 0.001;
    band = RepeatBand::Of(transfer.arriveWeighAmount, transfer.leaveWeighAmount,
                          setting->configValue2, setting->configValue3);
    if (f.normal) {
      if (const std::string refusal = band.Refusal(weight); !refusal.empty()) {
        lane.Announce(refusal);
        if (mode == "1") return false;
        if (!lane.CheckOperatorPassword(lane.Backoffice().OperatorPassword()) || f.MovedOn())
          return false;
        note = "密码";
        remark = "密码补打," + lane.Fields().edt_msg;
      }
    }
  }
  if (!weighing.UploadPictures(lane, true) || f.MovedOn()) return false;

  const TSCBaseLoadometer& device = lane.Backoffice().Device;
  TSCBaseWeight& r = f.w;
  // A repeat an earlier press wrote, found absent by the settle step, is
  // written again under its serial.
  JournalStep step;
  if (const JournalStep* kept = lane.LastStep(kStepRepeat);
      kept && kept->Open() && kept->absent && EqualsNoCase(kept->Value("carNo"), plate))
    step = *kept;
  r.arriveSerial = r.leaveSerial = step.key.empty() ? NewGuidNoBraces() : step.key;
  r.carNo = plate;
  r.arriveType = flow;
  r.arriveWeighAmount = TrimText(lane.Fields().Edt_arriveWeigh);
  r.loadometerNo1 = r.loadometerNo2 = device.loadometerNo;
  r.loadometerName1 = r.loadometerName2 = device.loadometerName;
  r.isTare = "0";
  r.arriveImage = r.leaveImage = LaneWeighing::PictureList(lane.Fields());
  r.tFlag = "2";
  r.leaveWeighAmount = FormatDecimal(band.tare, 6);
  r.note = note;
  r.externalCode = transfer.id;

  auto f6 = [](double v) { return FormatDecimal(v, 6); };
  // The record's numbers are filled in once it is stored.
  const ordered_json document = {{"receiptSaleInfoList", ordered_json::array()},
                                 {"carNo", plate},
                                 {"grossWeight", f6(band.gross)},
                                 {"tareWeight", f6(band.tare)},
                                 {"netWeight", f6(std::fabs(band.gross - band.tare))},
                                 {"assistWeight", f6(assist)},
                                 {"impurities", f6(weight)},
                                 {"totalWeigh", f6(sums.total)},
                                 {"loadometerNo1", device.loadometerNo},
                                 {"loadometerName1", device.loadometerName},
                                 {"loadometerNumber1", ""},
                                 {"loadometerNo2", device.loadometerNo},
                                 {"loadometerName2", device.loadometerName},
                                 {"loadometerNumber2", ""},
                                 {"tFlag", "0"},
                                 {"ttype", "12"},
                                 {"originalVoucher", ""},
                                 {"goodName", sums.goods.Text()},
                                 {"loadName1", sums.outWarehouses.Text()},
                                 {"loadName2", sums.inWarehouses.Text()},
                                 {"numberCases", "0"},
                                 {"remark", remark},
                                 {"freeItem1", TrimText(r.arriveImage)}};
  // The whole repeat is one step, entered before its record goes out: the
  // record (by its serial), its link, its document and its ticket. A kill
  // or a lost reply anywhere leaves it to the settle step, which completes
  // it from the stored record.
  step.kind = std::string(kStepRepeat);
  step.system = kSystemBackoffice;
  step.flow = flow;
  step.key = r.arriveSerial;
  step.values = {{"carNo", plate},
                 {"transferId", TrimText(transfer.id)},
                 {"document", JsonText(document)},
                 {"documentSent", "0"}};
  if (!lane.EnterStep(step)) {
    lane.Announce(std::string(LaneCore::kJournalFailedText));
    return false;
  }
  WriteOutcome outcome = WriteOutcome::kRefused;
  const bool saved = SaveBaseWeight(lane.Backoffice(), r, outcome);
  if (f.MovedOn()) return false;
  if (!saved) {
    // A back office may store a record and still answer a refusal: the
    // record under the repeat's serial is the repeat, whatever the answer
    // said. A first send refused and found absent was refused; a resend's
    // refusal says nothing of the first send.
    const bool firstRefused = outcome == WriteOutcome::kRefused && step.sends == 1;
    const auto stored =
        StoredUnderSerial(lane.Backoffice(), r.carNo, /*arrive=*/true, r.arriveSerial);
    if (f.MovedOn()) return false;
    if (stored && !stored->id.empty()) {
      TakeStoredRecord(r, *stored);
    } else {
      // Not found: refused, or in doubt for the settle step to look again
      // before the truck weighs again.
      if (firstRefused && stored) lane.StepRefused(step.id);
      lane.Announce("重车复磅失败,请稍等6秒后重试或请联系现场人员");
      return false;
    }
  }
  if (f.MovedOn()) return false;
  FinishRepeat(lane, step.id, r, /*linked=*/false);
  return false;
}

void LaneFlows::FinishRepeat(LaneCore& lane, const std::string& stepId, TSCBaseWeight r,
                             bool linked) {
  const JournalStep* kept = lane.StepById(stepId);
  if (!kept) return;
  JournalStep step = *kept;
  // The link is what keeps the transfer from being repeated a second time;
  // without it the repeat is still found as weighed after the transfer.
  const std::string transfer = step.Value("transferId");
  if (!transfer.empty() && !linked) {
    r.externalCode = transfer;
    if (!UpdateExternalCode(lane.Backoffice(), r))
      lane.Log().FailLog("重车复磅关联调拨单失败: " + r.arriveNo + " -> " + transfer);
  }
  const std::string body = step.Value("document");
  if (step.Value("documentSent") == "1") {
    // Sent before the kiosk stopped, its answer unknown: the phase-two
    // system cannot be asked for it, and a second copy is not sent.
    lane.Log().FailLog("重车复磅上传2期单据结果未知,需核对: " + r.arriveNo + " " + body);
  } else if (auto document = ParseJsonObject(body)) {
    (*document)["loadometerNumber1"] = r.arriveNo;
    (*document)["loadometerNumber2"] = r.leaveNo;
    (*document)["originalVoucher"] = r.arriveNo;
    const std::string text = JsonText(*document);
    step.values["documentSent"] = "1";
    if (!lane.EnterStep(step)) {
      lane.Log().FailLog("重车复磅上传2期单据未发送(无法记录): " + text);
    } else if (!KT2ReceiptSaleSave(lane.Harlo2(), text)) {
      lane.Log().FailLog("重车复磅上传2期单据失败" + text);
    }
  }
  r.printTime = r.arriveWeighTime;
  r.reprintMark.clear();
  if (!EqualsNoCase(TrimText(lane.Fields().edt_carNo), TrimText(r.carNo))) {
    // The truck left: the repeat is written, nothing is shown or printed.
    lane.StepDone(stepId, RecordValues(r));
    return;
  }
  lane.CompleteWeighing(r, stepId);
  lane.Render();
  if (printers_.weighing.PrintRecheckTicket("PrintOut", "", &r)) {
    lane.SetTicket(LaneCore::TicketState::kPrinted);
    // Only a truck that came in by a camera has a side to leave by.
    const int entry = lane.EntryCamera();
    const int exit = entry == LaneCore::kLeftCamera    ? LaneCore::kRightCamera
                     : entry == LaneCore::kRightCamera ? LaneCore::kLeftCamera
                                                       : 0;
    if (exit && !lane.OpenBarrier(exit))
      lane.Announce(LaneCore::BarrierClosedText(exit));
    else
      lane.Announce("重车复磅成功且已打印,请拿小票后下磅");
  } else {
    lane.SetTicket(LaneCore::TicketState::kFailed);
    lane.Announce("重车复磅成功但打印失败,请联系现场人员补打");
  }
}

Settled LaneFlows::SettleRepeat(LaneCore& lane, JournalStep& step) {
  const std::string plate = step.Value("carNo");
  const auto stored = StoredUnderSerial(lane.Backoffice(), plate, /*arrive=*/true, step.key);
  if (!stored) return Settled::kUnanswered;
  if (stored->id.empty()) return Settled::kAbsent;
  FinishRepeat(lane, step.id, *stored, TrimText(stored->externalCode) == step.Value("transferId"));
  step.stored = RecordValues(*stored);
  return Settled::kDone;
}

}  // namespace velmar
