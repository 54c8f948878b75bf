#include "kiosk/main/UFrmMain_scalora_Weigh.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "common/DecimalText.h"
#include "common/velmarToolUnit_crypto.h"
#include "common/velmarToolUnit_image.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"
#include "kiosk/tickets/Programs.h"

namespace velmar {

LanePrinters::LanePrinters(UnitScalora& backoffice, const std::filesystem::path& internalExcelDir,
                           std::filesystem::path harlo2ExcelDir, TicketOutput& sink)
    : output(sink),
      weighing(TicketEnvironmentOf(backoffice, output), backoffice.ExcelDir(), internalExcelDir),
      internalTransfer(TicketEnvironmentOf(backoffice, output), internalExcelDir,
                       backoffice.ExcelDir()),
      harlo2(TicketEnvironmentOf(backoffice, output), backoffice.ExcelDir(),
             std::move(harlo2ExcelDir)) {}

std::optional<HeldTicketOutput::Job> HeldTicketOutput::Keep(TicketMode mode,
                                                            const std::filesystem::path& workbook,
                                                            std::string_view printer,
                                                            std::string_view caption,
                                                            std::string& error) {
  // The ticket sequence removes its workbook when it returns: the job keeps
  // a copy of its own.
  const auto folder = MakePrivateDir("velmar-print-");
  std::error_code ec;
  if (folder)
    std::filesystem::copy_file(workbook, *folder / workbook.filename(),
                               std::filesystem::copy_options::overwrite_existing, ec);
  if (!folder || ec) {
    if (folder) std::filesystem::remove_all(*folder, ec);
    error = "cannot keep the ticket for printing";
    return std::nullopt;
  }
  return Job{mode, *folder, *folder / workbook.filename(), std::string(printer),
             std::string(caption)};
}

bool HeldTicketOutput::Deliver(TicketMode mode, const std::filesystem::path& workbook,
                               std::string_view printer, std::string_view caption,
                               std::string& error) {
  if (hold_ && mode == TicketMode::Print) {
    hold_ = false;
    held_ = Keep(mode, workbook, printer, caption, error);
    return held_.has_value();
  }
  const auto alive = laneAlive_.lock();
  bool ok = false;
  if (lane_ && alive && *alive && mode == TicketMode::Print && lane_->PrintsInBackground()) {
    // The copy goes with the delivery, which may outlive the lane's wait,
    // and is removed with its last holder (or at once when none started).
    struct KeptJob {
      explicit KeptJob(Job j) : job(std::move(j)) {}
      KeptJob(const KeptJob&) = delete;
      KeptJob& operator=(const KeptJob&) = delete;
      Job job;
      ~KeptJob() {
        std::error_code ec;
        std::filesystem::remove_all(job.folder, ec);
      }
    };
    auto job = Keep(mode, workbook, printer, caption, error);
    if (!job) return false;
    const auto kept = std::make_shared<const KeptJob>(std::move(*job));
    ok = lane_->PrintWhileWaiting(
        [&output = output_, kept](std::string& e) {
          const Job& j = kept->job;
          return output.Deliver(j.mode, j.workbook, j.printer, j.caption, e);
        },
        error);
  } else {
    ok = output_.Deliver(mode, workbook, printer, caption, error);
  }
  if (ok) ++delivered_;
  return ok;
}

std::optional<HeldTicketOutput::Job> HeldTicketOutput::Take() {
  hold_ = false;
  return std::exchange(held_, std::nullopt);
}

bool HeldTicketOutput::DeliverHeld(const Job& job, std::string& error) {
  const bool ok = output_.Deliver(job.mode, job.workbook, job.printer, job.caption, error);
  std::error_code ec;
  std::filesystem::remove_all(job.folder, ec);
  return ok;
}

// Everything one weighing call works with.
struct LaneWeighing::Call {
  LaneCore& lane;
  const WeighRequest& request;
  UnitScalora& bo;
  std::uint64_t occupancy;
  int exitCamera;
  std::string plate;
  std::string serial;
  TSCBaseWeight found;  // the open record, when there is one
  TSCBaseWeight weight;
  std::string resent;  // the journal step written again, when there is one
  // The weight that step carried: a resend sends it unchanged, whatever the
  // scale reads now.
  std::string resentWeight;

  LaneFields& f() { return lane.MutableFields(); }
  // The message line, the exit-side voice box and the speech.
  void Tell(const std::string& text) {
    lane.ShowMessage(text);
    SendAndSpeak(text);
  }
  // The message line and the speech, not the exit-side voice box.
  void SayNetworkDown() {
    lane.ShowMessage(std::string(LaneCore::kNetworkDownText));
    lane.Speak(LaneCore::kNetworkDownText);
  }
  // Why the truck's earlier writes keep the lane waiting.
  void SaySettleFailed() {
    const std::string_view text = lane.UnsettledText();
    lane.ShowMessage(std::string(text));
    lane.Speak(text);
  }
  void SendAndSpeak(const std::string& text) {
    lane.Cameras().SayText(exitCamera, text);
    lane.Speak(text);
  }
  // False when the barrier stayed down (logged and shown by the lane).
  bool OpenBarrier() { return lane.OpenBarrier(exitCamera); }
  // Tells text, or the call for the staff when the exit barrier stayed down.
  void TellAtBarrier(const std::string& text) {
    Tell(OpenBarrier() ? text : LaneCore::BarrierClosedText(exitCamera));
  }
  // A call that pumped events may find another truck on the scale.
  bool LaneMovedOn() {
    if (lane.Occupancy() == occupancy) return false;
    lane.Log().DebugLog("称重取消: 地磅上的车辆已变化 " + plate, "velmarScalora_weigh");
    return true;
  }
};

// What the driver hears while a weighing is being written.
constexpr const char* kWriteWaitText = "正在保存称重数据,请稍等";

bool IsScrapLineType(std::string_view type) {
  const std::string t = TrimText(type);
  return EqualsNoCase(t, "评铁") || EqualsNoCase(t, "车评铁") || EqualsNoCase(t, "不锈钢");
}

bool ScrapLineHasFlow(const TSCBaseWeightDetail& line) {
  const std::string t = TrimText(line.arriveType);
  return line.carType == "0" && (EqualsNoCase(t, "评铁") || EqualsNoCase(t, "不锈钢"));
}

bool LaneWeighing::BelowMinimum(double weight, double minimum) {
  if (weight >= minimum) return false;
  return std::fabs(weight - minimum) > 1e-16 * std::max(std::fabs(weight), std::fabs(minimum));
}

std::string LaneWeighing::PictureList(const LaneFields& f) {
  const std::string left = TrimText(f.Edt_imageLeftUrl);
  const std::string right = TrimText(f.Edt_imageRightUrl);
  if (!left.empty() && !right.empty()) return left + "," + right;
  return left.empty() ? right : left;
}

void HoldStepWeight(LaneCore& lane, const JournalStep& step, TSCBaseWeight& record, bool arrive) {
  const std::string carried = TrimText(step.Value("weight"));
  std::string& stored = arrive ? record.arriveWeighAmount : record.leaveWeighAmount;
  if (carried.empty()) return;
  const auto a = ParseDecimal(carried), b = ParseDecimal(TrimText(stored));
  if (!(a && b && std::fabs(*a - *b) < 1e-9)) {
    const std::string line = "称重重量与后台不一致: 车牌 " + step.Value("carNo") + " 流水号 " +
                             step.key + " 称重 " + carried + " 后台 " + stored;
    lane.Log().ErrorLog(line);
    lane.Log().FailLog(line);
  }
  stored = carried;
}

namespace {

// The own record's write, looked up by its serial under the plate it was
// written for. A plain weighing found stored is the truck's weighing: the
// lane shows it done from the stored record (never the scale's reading), and
// the next press prints its ticket; a flow's is left for its flow.
Settled SettleOwnRecord(LaneCore& lane, JournalStep& step, bool plain) {
  const bool arrive = step.kind == kStepOwnSave || step.kind == kStepFlowSave;
  const std::string plate = step.Value("carNo");
  // Without its serial the write cannot be told from any other.
  if (TrimText(step.key).empty()) return Settled::kDamaged;
  const auto stored = StoredUnderSerial(lane.Backoffice(), plate, arrive, step.key);
  if (!stored) return Settled::kUnanswered;
  if (stored->id.empty() || (!arrive && TrimText(stored->id) != step.Value("recordId")))
    return Settled::kAbsent;
  TSCBaseWeight record = *stored;
  HoldStepWeight(lane, step, record, arrive);
  step.stored = RecordValues(record);
  if (plain && !lane.Weighed() && EqualsNoCase(TrimText(lane.Fields().edt_carNo), plate)) {
    lane.Log().DebugLog("称重已保存: " + plate + " " + step.key, "velmarScalora_weigh");
    lane.CompleteWeighing(record, step.id);
    lane.Render();
  }
  return Settled::kDone;
}

}  // namespace

LaneWeighing::LaneWeighing(LanePrinters& printers, WeighFlowHandlers& flows)
    : printers_(printers), flows_(flows) {
  for (std::string_view kind : {kStepOwnSave, kStepOwnUpdate, kStepFlowSave, kStepFlowUpdate}) {
    const bool plain = kind == kStepOwnSave || kind == kStepOwnUpdate;
    settles_.Add(std::string(kind), [plain](LaneCore& lane, JournalStep& step) {
      return SettleOwnRecord(lane, step, plain);
    });
  }
  flows_.AddSettles(settles_);
}

Settled LaneWeighing::SettleStep(LaneCore& lane, JournalStep& step) {
  const StepSettles::Settle* settle = settles_.Find(step.kind);
  if (!settle) return Settled::kDamaged;
  try {
    return (*settle)(lane, step);
  } catch (const std::exception& e) {
    lane.Log().DebugLog(e.what(), "velmarScalora_weigh");
    return Settled::kUnanswered;
  }
}

void LaneWeighing::DoWeigh(LaneCore& lane, bool normal) {
  WeighRequest request;
  request.normal = normal;
  DoWeigh(lane, request);
}

void LaneWeighing::DoRepeatWeighing(LaneCore& lane, std::string_view flow, bool normal) {
  printers_.output.PrintFor(lane);
  if (!flows_.Has(WeighFlow::kRepeatWeighing)) {
    lane.Log().DebugLogDefault("BtnRepeat 暂不可用");
    return;
  }
  if (!lane.SettleSteps()) {
    if (!lane.Fields().edt_carNo.empty()) lane.Announce(lane.UnsettledText());
    return;
  }
  TSCBaseWeight repeat;
  repeat.arriveType = TrimText(flow);
  WeighFlowInput input;
  input.weighing = this;
  flows_.Run(WeighFlow::kRepeatWeighing, lane, repeat, input, normal);
}

bool LaneWeighing::CheckReadyToWeigh(LaneCore& lane, std::string_view flow) {
  // Where the flows start: their tickets print for this lane.
  printers_.output.PrintFor(lane);
  const LaneFields& f = lane.Fields();
  const std::string word = EqualsNoCase(flow, "02重车复磅") ? "复磅" : "过磅";
  if (TrimText(f.edt_carNo).empty()) {
    lane.Announce("无车牌,不能" + word);
    return false;
  }
  if (lane.Settings().curtainEnabled && lane.CurtainsUnknown()) {
    lane.Announce(LaneCore::kCurtainsUnknownText);
    return false;
  }
  if (lane.Settings().curtainEnabled) {
    const bool c1 = lane.Curtain1Now() == "1";
    const bool c2 = lane.Curtain2Now() == "1";
    const char* tail = "车尾未通过光栅，请向前一点";
    const char* head = "车头超出光栅，请向后一点";
    const char* text = nullptr;
    if (lane.EntryCamera() == LaneCore::kLeftCamera) {
      text = c1 && !c2 ? tail : (c2 && !c1 ? head : nullptr);
    } else if (lane.EntryCamera() == LaneCore::kRightCamera) {
      text = c1 && !c2 ? head : (c2 && !c1 ? tail : nullptr);
    } else if (c1 != c2) {
      text = "车超出地磅范围，请核对下";
    }
    if (text) {
      lane.Announce(text);
      return false;
    }
  }
  const std::string weight = TrimText(f.Edt_weightValue);
  if (BelowMinimum(DecimalOr(weight, 0), lane.MinWeight())) {
    lane.Announce(weight + "当前重量低于最小值" + FormatDecimal(lane.MinWeight(), 10));
    return false;
  }
  if (!EqualsNoCase(f.Edt_weightValue, f.Edt_weightValue2) ||
      !EqualsNoCase(f.Edt_weightValue, f.Edt_weightValue3)) {
    lane.Announce(weight + "地磅重量未稳定,请稍等5秒后重复操作");
    return false;
  }
  lane.MutableFields().Edt_arriveWeigh = weight;
  return true;
}

bool LaneWeighing::UploadPictures(LaneCore& lane, bool takeSnapshots) {
  try {
    // The pictures and then the truck's journal are written to the program
    // folder: on a full or read-only disk no press can get further, and
    // only the staff can help.
    if (!lane.ProgramFolderWritable()) return false;
    LaneFields& f = lane.MutableFields();
    // A picture whose file holds nothing (a snapshot written while the disk
    // was full) can never be uploaded: it counts as not taken, so it is
    // taken again, or the weighing goes on without it.
    auto drop = [&](std::string& path, const std::string& url) {
      const std::string p = TrimText(path);
      if (p.empty() || !TrimText(url).empty()) return;
      std::error_code ec;
      const auto size = std::filesystem::file_size(lane.AppDir() / p, ec);
      if (!ec && size > 0) return;
      lane.Log().ErrorLog("称重图片无法读取,不上传: " + p);
      path.clear();
    };
    drop(f.Edt_imageLeft, f.Edt_imageLeftUrl);
    drop(f.Edt_imageRight, f.Edt_imageRightUrl);
    if (takeSnapshots) {
      std::string file;
      if (TrimText(f.Edt_imageLeft).empty() && lane.Video().Snapshot(1, file))
        f.Edt_imageLeft = file;
      if (TrimText(f.Edt_imageRight).empty() && lane.Video().Snapshot(2, file))
        f.Edt_imageRight = file;
    }
    drop(f.Edt_imageLeft, f.Edt_imageLeftUrl);
    drop(f.Edt_imageRight, f.Edt_imageRightUrl);
    if (!lane.Settings().pictureUploadEnabled) {
      lane.Log().DebugLog(TrimText(f.edt_carNo) + ":" + f.Edt_imageLeft + "," + f.Edt_imageRight,
                          "velmarWegihtImage");
      return true;
    }
    auto pending = [](const std::string& path, const std::string& url) {
      return !TrimText(path).empty() && TrimText(url).empty();
    };
    if (!pending(f.Edt_imageLeft, f.Edt_imageLeftUrl) &&
        !pending(f.Edt_imageRight, f.Edt_imageRightUrl))
      return true;
    lane.Announce("正在上传图片,稍等");
    bool failed = false;
    auto upload = [&](const std::string& path, std::string& url) {
      if (!pending(path, url)) return;
      std::string base64;
      FileToBase64(lane.AppDir() / TrimText(path), 0, base64);
      std::string address;
      if (base64.empty() || !lane.Backoffice().UploadImage(base64, address)) address.clear();
      url = address;
      failed = failed || address.empty();
    };
    const std::string left = f.Edt_imageLeft, right = f.Edt_imageRight;
    std::string leftUrl = f.Edt_imageLeftUrl, rightUrl = f.Edt_imageRightUrl;
    upload(left, leftUrl);
    upload(right, rightUrl);
    LaneFields& after = lane.MutableFields();
    after.Edt_imageLeftUrl = leftUrl;
    after.Edt_imageRightUrl = rightUrl;
    if (failed) {
      lane.Announce("上传图片失败,请重新点击");
      return false;
    }
    lane.ShowMessage("上传图片成功");
    return true;
  } catch (const std::exception& e) {
    lane.Log().DebugLog(e.what(), "velmarWegihtImage");
    return false;
  }
}

bool LaneWeighing::DoWeigh(LaneCore& lane, const WeighRequest& request) {
  printers_.output.PrintFor(lane);
  Call c{lane,
         request,
         lane.Backoffice(),
         lane.Occupancy(),
         lane.ExitSideCamera(),
         TrimText(lane.Fields().edt_carNo),
         {},
         {},
         {},
         {},
         {}};
  const TSCBaseLoadometer& device = c.bo.Device;
  lane.ShowMessage("");

  // What the peers hold of the truck's earlier writes comes first; while
  // one is in doubt nothing more is written.
  if (!lane.SettleSteps()) {
    if (!c.LaneMovedOn()) c.SaySettleFailed();
    return false;
  }
  if (c.LaneMovedOn()) return false;
  if (lane.Weighed()) {
    WeighedAlready(c);
    return false;
  }
  // A curtain the PLC did not report may be broken: not weighed until known.
  if (lane.Settings().curtainEnabled && lane.CurtainsUnknown()) {
    c.Tell(std::string(LaneCore::kCurtainsUnknownText));
    return false;
  }
  if (lane.Settings().curtainEnabled) {
    const bool c1 = lane.Curtain1Now() == "1";
    const bool c2 = lane.Curtain2Now() == "1";
    const bool leftExit = c.exitCamera == LaneCore::kLeftCamera;
    const char* text = nullptr;
    if (c1 && !c2) text = leftExit ? "车头超出光栅，请向后一点" : "车尾未通过光栅，请向前一点";
    if (c2 && !c1) text = leftExit ? "车尾未通过光栅，请向前一点" : "车头超出光栅，请向后一点";
    if (text) {
      c.Tell(text);
      return false;
    }
  }
  const LaneFields& f = lane.Fields();
  const std::string weight = TrimText(f.Edt_weightValue);
  if (BelowMinimum(DecimalOr(weight, 0), lane.MinWeight())) {
    c.Tell(weight + "当前重量低于最小值" + FormatDecimal(lane.MinWeight(), 10));
    return false;
  }
  if (!EqualsNoCase(f.Edt_weightValue, f.Edt_weightValue2) ||
      !EqualsNoCase(f.Edt_weightValue, f.Edt_weightValue3)) {
    c.Tell(weight + "地磅重量未稳定,请稍等5秒后重复操作");
    return false;
  }
  c.f().Edt_arriveWeigh = weight;
  lane.Log().DebugLog(
      "称重当前重量: " + weight + " 车牌号: " + c.plate + " 地磅编号: " + device.loadometerNo,
      "velmarCommLog");

  c.found.carNo = c.plate;
  if (!FindOnSiteWeight(c.bo, c.found)) {
    if (c.LaneMovedOn()) return false;
    c.SayNetworkDown();
    return false;
  }
  if (c.LaneMovedOn()) return false;
  if (request.nfcId.empty() && ResumeAbsentWrite(c)) return false;
  if (!UploadPictures(lane, request.nfcId.empty())) return false;
  if (c.LaneMovedOn()) return false;
  if (c.serial.empty()) c.serial = NewGuidNoBraces();
  if (!TakeUpFlowWrite(c)) return false;
  return c.found.id.empty() ? FirstWeighing(c) : SecondWeighing(c);
}

bool LaneWeighing::ResumeAbsentWrite(Call& c) {
  const JournalStep* step = nullptr;
  for (const JournalStep& s : c.lane.Steps())
    if (s.Open() && (s.kind == kStepOwnSave || s.kind == kStepOwnUpdate)) step = &s;
  if (!step || !EqualsNoCase(step->Value("carNo"), c.plate)) return false;
  const bool arrive = step->kind == kStepOwnSave;
  // Not stored: the same weighing is written again under the same serial,
  // when the truck's records are still as they were.
  if (arrive ? c.found.id.empty() : c.found.id == step->Value("recordId")) {
    c.serial = step->key;
    c.resent = step->id;
    c.resentWeight = TrimText(step->Value("weight"));
    return false;
  }
  if (arrive) {
    // The truck has an open record of another write: this one stands no more.
    c.lane.DropStep(step->id, "车辆已有在场记录");
    return false;
  }
  // The open record went without this lane's second weighing.
  c.Tell("出场过磅失败！请联系现场管理人员");
  return true;
}

bool LaneWeighing::TakeUpFlowWrite(Call& c) {
  const JournalStep* step = nullptr;
  for (const JournalStep& s : c.lane.Steps())
    if (s.kind == kStepFlowSave || s.kind == kStepFlowUpdate) step = &s;
  if (!step || !step->Outstanding() || !EqualsNoCase(step->Value("carNo"), c.plate)) return true;
  // A card's weighing is finished by that card: another card, or the weigh
  // button, would finish it under the wrong card or weigh the truck a
  // second time beside it. The truck on the scale may not even be the one
  // that swiped (another drove on while the kiosk was down): nothing is
  // written until the card comes again or the operator sets the plate.
  const std::string card = TrimText(step->Value("nfcUuid"));
  if (!card.empty() && !EqualsNoCase(card, TrimText(c.request.nfcUuid))) {
    c.lane.Log().DebugLog("刷卡称重未完成,拒绝其他卡或按钮称重: " + c.plate + " " + card + " " +
                              TrimText(c.request.nfcUuid),
                          "velmarScalora_weigh");
    c.Tell("上次刷卡称重未完成,请刷原卡(" + card + ")或联系现场管理人员");
    return false;
  }
  // A partner flow's write whose reply was lost decides which weighing this
  // press is: its first weighing, stored open, is taken up by the first
  // weighing's flow (which finds it in the journal), not closed as a second
  // weighing of the same weight.
  // An outside-ship arrival is the exception: its record is open already and
  // its leave's flow completes it with its gross ticket.
  if (step->kind == kStepFlowSave) {
    if (!c.found.id.empty() && TrimText(c.found.arriveSerial) == step->key &&
        step->flow != "40外船过磅")
      c.found = TSCBaseWeight{};
    return true;
  }
  // A second weighing whose record is still open is written again by its flow.
  if (TrimText(c.found.id) == step->Value("recordId")) return true;
  // Its record is closed: by this write (the second weighing's flow takes it
  // up) or by another (nothing of this one stands).
  if (step->state == JournalStep::State::kDone) {
    c.found = RecordFromValues(step->stored);
    return true;
  }
  c.lane.DropStep(step->id, "在场记录已由其他称重关闭");
  return true;
}

bool LaneWeighing::WriteOwnRecord(Call& c, bool arrive) {
  TSCBaseWeight& w = c.weight;
  JournalStep step;
  if (const JournalStep* kept = c.lane.StepById(c.resent)) step = *kept;
  step.kind = std::string(arrive ? kStepOwnSave : kStepOwnUpdate);
  step.system = kSystemBackoffice;
  step.flow = w.arriveType;
  step.key = c.serial;
  step.values = {{"carNo", c.plate},
                 {"day", c.lane.TruckDay()},
                 {"weight", arrive ? w.arriveWeighAmount : w.leaveWeighAmount}};
  if (!arrive) step.values["recordId"] = w.id;
  if (!c.lane.EnterStep(step)) {
    // No journal, no write: a kill after the request would leave no trace
    // of it, and the next press would weigh the truck again.
    c.Tell(arrive ? "进场过磅失败！请联系现场管理人员" : "出场过磅失败！请联系现场管理人员");
    return false;
  }
  c.Tell(kWriteWaitText);
  WriteOutcome outcome = WriteOutcome::kRefused;
  const bool written =
      arrive ? SaveBaseWeight(c.bo, w, outcome) : UpdateBaseWeight(c.bo, w, outcome);
  // The step is the truck's: one that took the lane meanwhile has its own.
  if (c.LaneMovedOn()) return false;
  if (written) return Completed(c, arrive, step.id);
  if (outcome == WriteOutcome::kRefused && step.sends == 1) {
    // A back office may store a weighing and still answer a refusal: a
    // record under this serial is this write, whatever the answer said.
    // The look is the settle step's, which completes the lane from it.
    c.lane.SettleSteps();
    if (c.LaneMovedOn()) return false;
    if (c.lane.Weighed()) {
      c.lane.Log().DebugLog("称重被拒但已保存: " + c.plate + " " + c.serial, "velmarScalora_weigh");
      PrintPlainTicket(c.lane, c.lane.LastWeight(), arrive, c.exitCamera);
      return true;
    }
    const JournalStep* now = c.lane.StepById(step.id);
    if (now && now->Open() && now->absent && c.lane.StepRefused(step.id)) {
      c.Tell(arrive ? "进场过磅失败！请重试" : "出场过磅失败！请重试");
      return false;
    }
  } else if (outcome == WriteOutcome::kRefused && c.lane.StepRefused(step.id)) {
    c.Tell(arrive ? "进场过磅失败！请重试" : "出场过磅失败！请重试");
    return false;
  }
  c.lane.Log().DebugLog("称重结果未知,重试前先查询: " + c.plate + " " + c.serial,
                        "velmarScalora_weigh");
  c.Tell(arrive ? "进场过磅失败！请重试" : "出场过磅失败！请重试");
  return false;
}

void LaneWeighing::NoFlow(Call& c, const std::string& type) {
  c.lane.ShowMessage(type + "还没有对应的处理流程,请联系现场人员");
  c.lane.Cameras().SayText(c.exitCamera, type + "还没有对应的处理流程,请联系现场人员");
  c.lane.Speak("还没有对应的处理流程,请联系现场人员");
}

bool LaneWeighing::Route(Call& c, WeighFlow flow, const WeighFlowInput& input, char rule) {
  if (!flows_.Has(flow)) {
    NoFlow(c, input.goodsLine ? TrimText(input.goodsLine->arriveType) : c.weight.arriveType);
    return false;
  }
  const unsigned delivered = printers_.output.Delivered();
  const bool ok = flows_.Run(flow, c.lane, c.weight, input, c.request.normal);
  // The flow's words and barrier belong to its truck, not to one that took
  // the lane while the flow waited for a peer.
  if (c.LaneMovedOn()) return ok;
  // Whether the weighing's ticket came out decides what a second press does.
  if (c.lane.Weighed() && c.lane.Ticket() == LaneCore::TicketState::kNone)
    c.lane.SetTicket(printers_.output.Delivered() > delivered ? LaneCore::TicketState::kPrinted
                                                              : LaneCore::TicketState::kFailed);
  // A flow that failed without a word of its own (it broke off inside)
  // still tells the driver what to do.
  if (!ok && TrimText(c.weight.message).empty())
    c.weight.message = std::string(LaneCore::kPressFailedText);
  const std::string& m = c.weight.message;
  if (rule == 'B') {
    if (!ok) c.lane.ShowMessage(m);
    c.SendAndSpeak(m);
    return ok;
  }
  if (ok)
    c.TellAtBarrier(m);
  else
    c.Tell(m);
  return ok;
}

bool LaneWeighing::FirstWeighing(Call& c) {
  const TSCBaseLoadometer& device = c.bo.Device;
  c.f().lbl_inputPlate = LaneCore::kArriveCaption;
  c.lane.Render();
  TSCBaseWeight& w = c.weight;
  w.carNo = c.plate;
  w.arriveSerial = c.serial;
  w.arriveType = TrimText(c.request.arriveType);
  w.arriveWeighAmount = c.resentWeight.empty() ? c.f().Edt_arriveWeigh : c.resentWeight;
  w.loadometerNo1 = device.loadometerNo;
  w.loadometerName1 = device.loadometerName;
  w.nfcId = TrimText(c.request.nfcId);
  w.nfcUuid = TrimText(c.request.nfcUuid);
  w.isTare = TrimText(c.request.isTare);
  w.arriveImage = PictureList(c.f());

  if (!w.nfcId.empty()) {
    const TITNFCMaterial* m = c.request.material;
    if (!m || m->project.empty()) {
      c.Tell("未知系统 无法过磅");
      return false;
    }
    const bool ship = m->carType == "1";
    const WeighFlow flow =
        m->project == "二期"
            ? (ship ? WeighFlow::kPhaseTwoShipArrive : WeighFlow::kPhaseTwoVehicleArrive)
            : (ship ? WeighFlow::kShipArrive : WeighFlow::kInternalVehicleArrive);
    WeighFlowInput input;
    input.material = m;
    return Route(c, flow, input, 'A');
  }

  const std::string& mode = device.tMark;
  if (LaneCore::IsInternalPlate(c.plate)) {
    if (mode == "1" || mode == "3") {
      c.lane.Announce(c.plate + (mode == "1" ? " 内部车牌,无法过磅-回收废钢,请刷卡"
                                             : " 内部车牌,无法过磅-销售与收料,请刷卡"));
      return false;
    }
    if (mode == "2" || mode == "4") {
      w.message = c.plate + (mode == "2" ? " 内部车牌,无法过磅-回收废钢,请刷卡"
                                         : " 内部车牌,无法过磅-销售与收料,请刷卡");
      c.Tell(w.message);
      return false;
    }
    return PlainFirst(c);
  }
  if (mode == "1" || mode == "2" || mode == "4") {
    bool unanswered = false;
    const std::string reply = c.lane.CheckDeliveryNote(c.plate, mode, false, &unanswered);
    if (c.LaneMovedOn()) return false;
    if (!reply.empty()) {
      TITWhDeliver note;
      const auto parsed = ParseJsonObject(reply);
      const ordered_json* first = parsed ? JsonPath(*parsed, "result.list") : nullptr;
      if (first && first->is_array() && !first->empty()) ITWhDeliverFromJson(&note, &(*first)[0]);
      WeighFlowInput input;
      input.deliveryNote = &note;
      return Route(c, WeighFlow::kScrapCarArrive, input, 'A');
    }
    if (mode == "1") {
      // Not found and not ready were told; a transfer system that did not
      // answer is told too, or the driver waits for nothing.
      if (unanswered) c.Tell(std::string(LaneCore::kNetworkDownText));
      return false;
    }
    if (mode == "2" && c.lane.ShowChoiseMessage3("找不到送货单，核对车号" + c.plate +
                                                 "，是否确定修改【车号与送货单一致】？"))
      return false;
    if (c.LaneMovedOn()) return false;
  }
  return PlainFirst(c);
}

bool LaneWeighing::Printed(Call& c, bool printed, bool arrive) {
  TellTicket(c.lane, c.exitCamera, printed, arrive, c.weight.message);
  return true;
}

void LaneWeighing::TellTicket(LaneCore& lane, int exitCamera, bool printed, bool arrive,
                              const std::string& reason) {
  const char* done = arrive ? "进场过磅单已打印,请拿小票后下磅" : "出场过磅单已打印,请拿小票后下磅";
  const char* failed =
      arrive ? "进场过磅单打印失败,请联系管理员" : "出场过磅单打印失败,请联系管理员";
  lane.SetTicket(printed ? LaneCore::TicketState::kPrinted : LaneCore::TicketState::kFailed);
  std::string said = printed ? done : failed;
  if (printed) {
    lane.ShowMessage(done);
    // A barrier that stayed down puts its own words on the line.
    if (!lane.OpenBarrier(exitCamera)) said = LaneCore::BarrierClosedText(exitCamera);
  } else {
    // A ticket that failed without a reason of its own still tells the
    // driver what happened and what to do.
    std::string why = TrimText(reason);
    if (why.empty())
      why = arrive ? "进场过磅成功但打印失败,请联系管理员补打"
                   : "出场过磅成功但打印失败,请联系管理员补打";
    lane.ShowMessage(why);
  }
  lane.Cameras().SayText(exitCamera, said);
  lane.Speak(said);
}

void LaneWeighing::PrintPlainTicket(LaneCore& lane, TSCBaseWeight w, bool arrive, int exitCamera) {
  w.printTime = arrive ? w.arriveWeighTime : w.leaveWeighTime;
  w.reprintMark.clear();
  const bool background = lane.PrintsInBackground();
  if (background) printers_.output.Hold();
  const bool filled = arrive ? printers_.weighing.PrintArriveTicket("PrintOut", "", &w)
                             : printers_.weighing.PrintLeaveTicket("PrintOut", "", &w);
  std::optional<HeldTicketOutput::Job> job = printers_.output.Take();
  if (!background || !filled || !job) {
    // Printed in line (no executor, or a mode that shows the ticket), or
    // the workbook could not be filled.
    if (job) {
      std::error_code ec;
      std::filesystem::remove_all(job->folder, ec);
    }
    TellTicket(lane, exitCamera, filled, arrive, w.message);
    return;
  }
  const std::uint64_t occupancy = lane.Occupancy();
  HeldTicketOutput& output = printers_.output;
  const bool started = lane.PrintInBackground(
      [&output, job = *job](std::string& error) { return output.DeliverHeld(job, error); },
      [&lane, occupancy, arrive, exitCamera, caption = job->caption](
          bool printed, bool timedOut, bool late, const std::string& error) {
        if (!printed && !timedOut) lane.Log().ErrorLog("打印" + caption + "失败：" + error);
        // The outcome belongs to the truck it was printed for.
        if (lane.Occupancy() != occupancy) return;
        if (late) {
          // The driver was told of the time-out; a ticket that came out
          // after all is noted so the next press opens the barrier.
          if (printed) lane.SetTicket(LaneCore::TicketState::kPrinted);
          return;
        }
        if (timedOut) {
          // Whether it will still come out is not known: no barrier, and
          // the next press prints it again.
          const std::string text = "小票打印超时,请联系管理员补打";
          lane.SetTicket(LaneCore::TicketState::kFailed);
          lane.ShowMessage(text);
          lane.Cameras().SayText(exitCamera, text);
          lane.Speak(text);
          return;
        }
        TellTicket(lane, exitCamera, printed, arrive, "");
      });
  // A ticket of an earlier truck may still hold the printer: this one is
  // printed at the next press.
  std::error_code ec;
  if (!started) std::filesystem::remove_all(job->folder, ec);
  lane.SetTicket(started ? LaneCore::TicketState::kPrinting : LaneCore::TicketState::kFailed);
  const std::string text = started ? "正在打印小票,请稍等" : "上一张小票仍在打印,请稍后再点称重";
  lane.ShowMessage(text);
  lane.Cameras().SayText(exitCamera, text);
  lane.Speak(text);
}

void LaneWeighing::WeighedAlready(Call& c) {
  LaneCore& lane = c.lane;
  switch (lane.Ticket()) {
    case LaneCore::TicketState::kPrinting:
      c.Tell("正在打印小票,请稍等");
      return;
    case LaneCore::TicketState::kPrinted:
      c.TellAtBarrier("已过磅,发送打印成功,请拿好小票,请离开" + c.bo.Device.loadometerNo + "地磅");
      return;
    case LaneCore::TicketState::kNone:
    case LaneCore::TicketState::kFailed:
      break;
  }
  const TSCBaseWeight w = lane.LastWeight();
  if (w.arriveNo.empty()) {
    // A weighing the lane keeps no record of (a shift tare): nothing to
    // print again, and nothing said about a ticket.
    if (lane.Ticket() == LaneCore::TicketState::kNone) {
      c.TellAtBarrier("已过磅,请离开" + c.bo.Device.loadometerNo + "地磅");
    } else {
      c.Tell("已过磅,小票打印失败,请联系管理员补打");
    }
    return;
  }
  // The ticket that did not come out is printed again.
  const std::string flow = TrimText(w.arriveType);
  if (flow.empty() || flow == "00无") {
    PrintPlainTicket(lane, w, flow.empty(), c.exitCamera);
    return;
  }
  const bool printed = ReprintTicket(lane, w);
  if (c.LaneMovedOn()) return;
  lane.SetTicket(printed ? LaneCore::TicketState::kPrinted : LaneCore::TicketState::kFailed);
  if (printed) {
    c.TellAtBarrier("小票已补打,请拿小票后下磅");
  } else {
    c.Tell("已过磅,小票打印失败,请联系管理员补打");
  }
}

bool LaneWeighing::Completed(Call& c, bool arrive, std::string_view stepId) {
  TSCBaseWeight& w = c.weight;
  // Kept in the program folder with the lane's truck, in one write with its
  // step, before the ticket prints or the barrier opens.
  c.lane.CompleteWeighing(w, stepId);
  c.lane.Render();
  PrintPlainTicket(c.lane, w, arrive, c.exitCamera);
  return true;
}

bool LaneWeighing::PlainFirst(Call& c) { return WriteOwnRecord(c, true); }

bool LaneWeighing::SecondWeighing(Call& c) {
  const TSCBaseLoadometer& device = c.bo.Device;
  const TSCBaseWeight& F = c.found;
  c.f().lbl_inputPlate = LaneCore::kLeaveCaption;
  c.lane.Render();
  TSCBaseWeight& w = c.weight;
  w.id = F.id;
  w.carNo = F.carNo;
  w.arriveNo = F.arriveNo;
  w.arriveWeighAmount = F.arriveWeighAmount;
  w.arriveWeighTime = F.arriveWeighTime;
  w.arriveType = F.arriveType;
  w.arriveImage = F.arriveImage;
  w.nfcId = TrimText(F.nfcId);
  w.nfcUuid = TrimText(F.nfcUuid);
  w.leaveSerial = c.serial;
  w.leaveWeighAmount = c.resentWeight.empty() ? c.f().Edt_arriveWeigh : c.resentWeight;
  w.loadometerNo2 = device.loadometerNo;
  w.loadometerName2 = device.loadometerName;
  w.leaveImage = PictureList(c.f());
  w.note.clear();
  w.extraRemark.clear();

  const std::string cardId = TrimText(c.request.nfcId);
  if (!cardId.empty()) {
    auto refuse = [&](const char* shown, const char* said) {
      c.lane.ShowMessage(shown);
      c.SendAndSpeak(c.OpenBarrier() ? std::string(said)
                                     : LaneCore::BarrierClosedText(c.exitCamera));
      return false;
    };
    if (w.nfcId.empty())
      return refuse("外厂车辆的出场过磅未完成，无法进行内转称重！",
                    "外厂车辆的出场过磅未完成，无法进行内转称重，请下磅！");
    if (!EqualsNoCase(cardId, w.nfcId))
      return refuse("内转车辆的出场过磅未完成，无法进行内转称重(更换车牌号)！",
                    "内转车辆的出场过磅未完成，无法进行内转称重(更换车牌号)，请下磅！");
    const TITNFCMaterial* m = c.request.material;
    if (!m || m->project.empty()) {
      c.Tell("未知系统 无法过磅");
      return false;
    }
    const bool ship = m->carType == "1";
    WeighFlowInput input;
    input.material = m;
    if (m->project == "二期") {
      w.externalCode = TrimText(F.externalCode);
      Route(c, ship ? WeighFlow::kPhaseTwoShipLeave : WeighFlow::kPhaseTwoVehicleLeave, input,
            ship ? 'B' : 'C');
    } else {
      Route(c, ship ? WeighFlow::kShipLeave : WeighFlow::kInternalVehicleLeave, input, 'B');
    }
    return true;
  }

  if (!w.nfcId.empty()) {
    struct Refusal {
      const char* flow;
      const char* shown;
      const char* said;
    };
    static constexpr Refusal kRefusals[] = {
        {"01内转称重", "内转车辆的出场过磅未完成，无法进行其他称重！内转刷卡",
         "内转车辆的出场过磅未完成，无法进行其他称重，请点击下磅！"},
        {"15船评铁", "一期船刷卡的出场过磅未完成，无法进行其他称重！船刷卡",
         "一期船刷卡的出场过磅未完成，无法进行其他称重，请点击下磅！"},
        {"42船销售", "二期船刷卡的出场过磅未完成，无法进行其他称重！船刷卡",
         "二期船刷卡的出场过磅未完成，无法进行其他称重，请点击下磅！"},
    };
    for (const Refusal& r : kRefusals) {
      if (EqualsNoCase(F.arriveType, r.flow)) {
        c.lane.ShowMessage(r.shown);
        c.SendAndSpeak(r.said);
        return false;
      }
    }
    // A card weighing of any other flow is refused the same way: a press
    // that ends without a word leaves the driver pressing for ever.
    const std::string flow = TrimText(F.arriveType);
    c.lane.ShowMessage(flow + "的出场过磅未完成，无法进行其他称重！请刷卡");
    c.SendAndSpeak(flow + "的出场过磅未完成，无法进行其他称重，请点击下磅！");
    return false;
  }

  TSCBaseWeightDetail line;
  line.arriveNo = w.arriveNo;
  line.carNo = w.carNo;
  WeighFlowInput input;
  LoadBaseWeightDetail(c.bo, line, input.goodsLineReply);
  if (c.LaneMovedOn()) return false;
  if (line.result != 0) {
    c.Tell(line.message);
    return false;
  }
  if (!line.id.empty()) {
    input.goodsLine = &line;
    const std::string type = TrimText(line.arriveType);
    auto is = [&](std::initializer_list<const char*> names) {
      for (const char* n : names)
        if (EqualsNoCase(type, n)) return true;
      return false;
    };
    if (IsScrapLineType(type)) {
      // Scrap of a ship, and scrap only the hand-held terminal completes,
      // have no second weighing on the lane: nothing is written for them.
      if (!ScrapLineHasFlow(line)) {
        NoFlow(c, type);
        return false;
      }
      return Route(c, WeighFlow::kScrapCarLeave, input, 'A');
    }
    if (is({"二期成品收料", "二期成品退料", "二期成品退货", "二期原料收料", "二期原料退料",
            "二期原料退货", "二期其他收料", "二期其它收料", "二期其他退料", "二期其他退货",
            "二期其它退料", "二期其它退货"}))
      return Route(c, WeighFlow::kPhaseTwoReceiptLeave, input, 'A');
    if (is({"销售提货"})) return Route(c, WeighFlow::kSalesPickupLeave, input, 'A');
    if (is({"仓库调拨"})) return Route(c, WeighFlow::kTransferLeave, input, 'A');
    NoFlow(c, type);
    return false;
  }
  if (w.arriveType == "40外船过磅") {
    w.externalCode = TrimText(F.externalCode);
    return Route(c, WeighFlow::kOutsideShipLeave, WeighFlowInput{}, 'A');
  }
  if (w.arriveType == "12车评铁") return GradedScrapLeave(c);
  return PlainSecond(c);
}

bool LaneWeighing::GradedScrapLeave(Call& c) {
  UnitInternalTransfer& it = c.lane.InternalTransfer();
  TSCBaseWeight& w = c.weight;
  std::string number = TrimText(c.found.externalCode);
  TITWhDeliver note;
  if (number.empty()) {
    note.carNumber = c.plate;
    std::string reply;
    ITWhDeliverGetByCarNumber(it, &note, reply);
    if (c.LaneMovedOn()) return false;
    if (note.state == 0 && !TrimText(note.deliverNo).empty()) {
      number = TrimText(note.deliverNo);
      // A note without gross weighing in the transfer system gets the one
      // this truck made on arrival, so its tare can follow.
      if (note.flag == "1") RegisterScrapArrival(c, note);
      if (c.LaneMovedOn()) return false;
    }
  }
  if (!number.empty()) {
    note.deliverNo = number;
    if (ITWhDeliverGetByDeliverNo(it, &note)) {
      TITWhWeigh weighing;
      weighing.deliverId = note.id;
      weighing.deliverNo = note.deliverNo;
      std::string reply;
      ITWhWeighGetByDeliverId(it, &weighing, reply);
      if (c.LaneMovedOn()) return false;
      if (TrimText(note.flag) == "3") {
        TSCBaseWeightDetail line;
        line.arriveNo = w.arriveNo;
        line.carNo = w.carNo;
        line.deliverGuid = note.id;
        line.orderNo = note.deliverNo;
        line.goodsNo = weighing.goodsName;
        line.goodsName = weighing.goodsName2;
        line.arriveType = EqualsNoCase(weighing.goodsName, "废钢") ? "评铁" : "不锈钢";
        line.carType = "0";  // the note came by truck
        WeighFlowInput input;
        input.deliveryNote = &note;
        input.goodsLine = &line;
        return Route(c, WeighFlow::kScrapCarLeave, input, 'A');
      }
    }
    if (c.LaneMovedOn()) return false;
  }
  c.lane.Announce("未评铁收料,无法离场称重");
  return false;
}

void LaneWeighing::RegisterScrapArrival(Call& c, const TITWhDeliver& note) {
  UnitInternalTransfer& it = c.lane.InternalTransfer();
  TITWhWeigh arrival;
  arrival.gpsPicture = "/image/harlo_gps.png";
  arrival.deliverId = note.id;
  arrival.deliverNo = note.deliverNo;
  arrival.supplierId = note.supplierId;
  arrival.supplierName = note.supplierName;
  if (note.goodsId.empty()) {
    arrival.goodsId = "1";
    arrival.goodsName = arrival.goodsName2 = "废钢";
  } else {
    arrival.goodsId = note.goodsId;
    arrival.goodsName = note.goodsName;
    arrival.goodsName2 = note.goodsName2;
  }
  if (note.consignorId.empty()) {
    TITBaseConsignorRowClass row;
    row.supplierId = note.supplierId;
    row.supplierName = note.supplierName;
    row.duringDay = c.found.arriveWeighTime.substr(0, 10);
    if (ITBaseConsignorRowClassFind(it, &row)) {
      arrival.consignorId = row.consignorId;
      arrival.consignorName = row.consignorName;
    }
  } else {
    arrival.consignorId = note.consignorId;
    arrival.consignorName = note.consignorName;
  }
  if (arrival.consignorId.empty() || c.LaneMovedOn()) return;
  arrival.carNumber = c.weight.carNo;
  arrival.arriveWeigh = c.weight.arriveWeighAmount;
  // The tare weighing decides; a failed registration shows up there.
  ITWhWeighArrive(it, &arrival);
}

bool LaneWeighing::PlainSecond(Call& c) {
  TSCBaseWeight& w = c.weight;
  w.arriveType = "00无";
  const std::string linked = TrimText(c.lane.Setting("arriveType"));
  if (IntOr(linked, 1) > 0 && c.request.normal) {
    c.lane.Announce("未与其他系统关联,无法二次称重");
    return false;
  }
  if (!c.request.normal) w.note = w.extraRemark = "密码";
  return WriteOwnRecord(c, false);
}

}  // namespace velmar
