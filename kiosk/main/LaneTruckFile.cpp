// The truck on the scale, its last weighing and the journal of its writes,
// kept in the program folder: a kiosk killed between a peer's write and the
// ticket finds them again at its next start, so the weighing is neither
// lost nor written twice.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "common/UMyUtils.h"
#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/main/BackgroundPlc.h"
#include "kiosk/main/BackgroundPrint.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

std::filesystem::path TruckFilePath(const std::filesystem::path& appDir) {
  return appDir / UserPath::kSettingsDir / std::string(LaneCore::kTruckFile);
}

const char* TicketName(LaneCore::TicketState state) {
  switch (state) {
    case LaneCore::TicketState::kPrinting:
      return "printing";
    case LaneCore::TicketState::kPrinted:
      return "printed";
    case LaneCore::TicketState::kFailed:
      return "failed";
    case LaneCore::TicketState::kNone:
      break;
  }
  return "";
}

// One line of the log that names a step, so it can be found at its peer.
std::string StepLine(const JournalStep& s) {
  std::string line = s.kind + " " + s.system + " " + s.flow + " key=" + s.key;
  for (const auto& [name, value] : s.values) line += " " + name + "=" + value;
  return line;
}

// The write that is the weighing itself (its own record's, or the shift
// tare the form writes): one that never landed leaves no weighing behind,
// so nothing is missing when its truck leaves.
bool StepOfWeighingItself(const JournalStep& s) {
  for (std::string_view kind : {kStepOwnSave, kStepOwnUpdate, kStepFlowSave, kStepFlowUpdate,
                                std::string_view("card.leave"), std::string_view("repeat")})
    if (s.kind == kind) return true;
  return s.kind == "shift.tare" && s.flow.empty();
}

// A write kept by a kiosk from before the journal: its own record's write.
std::optional<JournalStep> OlderPendingWrite(const ordered_json& p, const std::string& plate,
                                             const std::string& day) {
  JournalStep s;
  const std::string carNo = TrimText(JournalText(p, "carNo"));
  s.key = TrimText(JournalText(p, "serial"));
  const auto arrive = p.find("arrive");
  const bool first = arrive == p.end() || !arrive->is_boolean() || arrive->get<bool>();
  const auto flow = p.find("flow");
  const bool byFlow = flow != p.end() && flow->is_boolean() && flow->get<bool>();
  const std::string recordId = JournalText(p, "recordId");
  if (s.key.empty() || !EqualsNoCase(carNo, plate) || (!first && recordId.empty()))
    return std::nullopt;
  s.kind = std::string(first ? (byFlow ? kStepFlowSave : kStepOwnSave)
                             : (byFlow ? kStepFlowUpdate : kStepOwnUpdate));
  s.system = kSystemBackoffice;
  s.values = {{"carNo", carNo}, {"day", day}};
  if (!first) s.values["recordId"] = recordId;
  s.sends = 1;
  return s;
}

}  // namespace

void LaneCore::SetLastWeight(const TSCBaseWeight& w) {
  lastWeight_ = w;
  KeepTruck();
}

bool LaneCore::CompleteWeighing(const TSCBaseWeight& w, std::string_view stepId,
                                std::vector<JournalStep> planned) {
  weighed_ = true;
  f_.lbl_inputPlate = kDoneCaption;
  lastWeight_ = w;
  for (JournalStep& s : steps_) {
    if (stepId.empty() || s.id != stepId) continue;
    s.state = JournalStep::State::kDone;
    s.absent = false;
    s.taken = true;
    s.stored = RecordValues(w);
  }
  for (JournalStep& s : planned) {
    s.id = "s" + std::to_string(nextStep_++);
    s.state = JournalStep::State::kOpen;
    s.sends = 0;
    s.absent = false;
    s.taken = false;
    s.stored.clear();
    steps_.push_back(std::move(s));
  }
  return KeepTruck();
}

bool LaneCore::CompleteShiftTare(std::string_view stepId,
                                 std::map<std::string, std::string> stored) {
  weighed_ = true;
  f_.lbl_inputPlate = kDoneCaption;
  ClearBaseWeight(lastWeight_);
  for (JournalStep& s : steps_) {
    if (stepId.empty() || s.id != stepId) continue;
    s.state = JournalStep::State::kDone;
    s.absent = false;
    s.taken = true;
    s.stored = std::move(stored);
    break;
  }
  return KeepTruck();
}

void LaneCore::SetTicket(TicketState state) {
  ticket_ = state;
  KeepTruck();
}

// --- the journal ------------------------------------------------------------------

const JournalStep* LaneCore::StepById(std::string_view id) const {
  for (const JournalStep& s : steps_)
    if (s.id == id) return &s;
  return nullptr;
}

const JournalStep* LaneCore::LastStep(std::string_view kind) const {
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it)
    if (it->kind == kind) return &*it;
  return nullptr;
}

std::string_view LaneCore::UnsettledText() const {
  for (const JournalStep& s : steps_)
    if (s.InDoubt() && s.damaged) return kJournalDamagedText;
  return kNetworkDownText;
}

bool LaneCore::StepsInDoubt() const {
  for (const JournalStep& s : steps_)
    if (s.InDoubt()) return true;
  return false;
}

bool LaneCore::EnterStep(JournalStep& step) {
  if (TrimText(f_.edt_carNo).empty()) {
    d_.log.ErrorLog("称重步骤没有地磅上的车辆,不发送: " + StepLine(step));
    return false;
  }
  const std::vector<JournalStep> before = steps_;
  const int next = nextStep_;
  JournalStep* kept = nullptr;
  for (JournalStep& s : steps_)
    if (!step.id.empty() && s.id == step.id) kept = &s;
  if (kept) {
    step.sends = kept->sends + 1;
  } else {
    step.id = "s" + std::to_string(nextStep_++);
    step.sends = 1;
    steps_.push_back(step);
    kept = &steps_.back();
  }
  step.state = JournalStep::State::kOpen;
  step.absent = false;
  step.stored.clear();
  *kept = step;
  if (KeepTruck()) return true;
  // Not journaled, not sent: the lane holds what the file holds.
  steps_ = before;
  nextStep_ = next;
  d_.log.ErrorLog("称重步骤无法记录,未发送: " + StepLine(step));
  return false;
}

bool LaneCore::StepDone(std::string_view id, std::map<std::string, std::string> stored) {
  for (JournalStep& s : steps_) {
    if (s.id != id) continue;
    s.state = JournalStep::State::kDone;
    s.absent = false;
    s.taken = true;
    s.stored = std::move(stored);
    return KeepTruck();
  }
  return false;
}

bool LaneCore::StepTaken(std::string_view id) {
  for (JournalStep& s : steps_) {
    if (s.id != id) continue;
    s.taken = true;
    return KeepTruck();
  }
  return false;
}

bool LaneCore::DropStep(std::string_view id, std::string_view why) {
  for (JournalStep& s : steps_) {
    if (s.id != id || !s.Open()) continue;
    s.state = JournalStep::State::kRefused;
    // Its request may still be stored by its peer (a send that commits
    // late): the line names what to look for.
    d_.log.FailLog("称重步骤已放弃(" + std::string(why) + "),其请求仍可能被保存,需核对: 流水号 " +
                   s.key + " 车牌 " + s.Value("carNo") + " 重量 " + s.Value("weight") + " " +
                   StepLine(s));
    return KeepTruck();
  }
  return false;
}

bool LaneCore::StepRefused(std::string_view id) {
  for (JournalStep& s : steps_) {
    if (s.id != id) continue;
    if (s.sends > 1) {
      // A resend's refusal (a unique key hit, a record no longer open) may
      // be the first send's doing: only a look tells.
      d_.log.DebugLog("重发被拒,结果仍待查询: " + StepLine(s), "velmarScalora_weigh");
      s.absent = false;
      KeepTruck();
      return false;
    }
    s.state = JournalStep::State::kRefused;
    KeepTruck();
    return true;
  }
  return false;
}

bool LaneCore::SettleSteps() {
  if (!StepsInDoubt() &&
      std::none_of(steps_.begin(), steps_.end(), [](const JournalStep& s) { return s.Open(); }))
    return true;
  // A look pumps events: a press meanwhile finds the steps being settled.
  if (settling_) return false;
  settling_ = true;
  const std::uint64_t occupancy = occupancy_;
  std::vector<std::string> open;
  for (const JournalStep& s : steps_)
    if (s.Open()) open.push_back(s.id);
  bool changed = false;
  for (const std::string& id : open) {
    const JournalStep* now = StepById(id);
    if (!now || !now->Open()) continue;
    JournalStep step = *now;
    const Settled settled = d_.weighing.SettleStep(*this, step);
    if (occupancy != occupancy_) break;
    JournalStep* s = nullptr;
    for (JournalStep& k : steps_)
      if (k.id == id) s = &k;
    // The settle function may have completed the step itself.
    if (!s || !s->Open()) continue;
    switch (settled) {
      case Settled::kDone:
        s->state = JournalStep::State::kDone;
        s->absent = false;
        s->stored = std::move(step.stored);
        d_.log.DebugLog("称重步骤已确认: " + StepLine(*s), "velmarScalora_weigh");
        break;
      case Settled::kAbsent:
        s->absent = true;
        break;
      case Settled::kUnanswered:
        s->absent = false;
        break;
      case Settled::kVoid:
        s->state = JournalStep::State::kRefused;
        d_.log.FailLog("称重步骤已作废: " + StepLine(*s));
        break;
      case Settled::kRefused:
        s->state = JournalStep::State::kRefused;
        d_.log.FailLog("称重步骤被拒,需补录: " + f_.edt_carNo + " " + truckDay_ + " 拒绝原因 " +
                       step.stored["msg"] + " " + StepLine(*s));
        break;
      case Settled::kDamaged:
        s->absent = false;
        if (!s->damaged)
          d_.log.FailLog("称重记录已损坏,步骤无法核对,需现场管理人员处理: " + f_.edt_carNo + " " +
                         truckDay_ + " " + StepLine(*s));
        s->damaged = true;
        break;
    }
    changed = true;
  }
  settling_ = false;
  if (occupancy != occupancy_) return false;
  if (changed) KeepTruck();
  return !StepsInDoubt();
}

void LaneCore::ReleaseSteps(const char* why) {
  for (const JournalStep& s : steps_) {
    if (s.InDoubt())
      d_.log.FailLog(std::string(why) + " 称重步骤结果未知,需核对: " + f_.edt_carNo + " " +
                     truckDay_ + " " + StepLine(s));
    else if (s.Open() && StepOfWeighingItself(s))
      d_.log.DebugLog(std::string(why) + " 称重步骤未保存: " + StepLine(s), "velmarScalora_weigh");
    else if (s.Open())
      // A later write of a weighing that stands (a trip, a link, a tare):
      // the peer lacks it, and a person writes it from this line.
      d_.log.FailLog(std::string(why) + " 称重步骤未写入,需补录: " + f_.edt_carNo + " " +
                     truckDay_ + " " + StepLine(s));
    else if (!weighed_ && s.state == JournalStep::State::kDone)
      // The weighing never completed, yet its peer holds this write (a
      // partner's trip written before the own record, an own record found
      // after a kill): it stands without the rest, and a person completes
      // or cancels it from this line.
      d_.log.FailLog(std::string(why) + " 称重未完成,此步骤已写入,需核对: " + f_.edt_carNo + " " +
                     truckDay_ + " " + StepLine(s));
  }
  steps_.clear();
  nextStep_ = 1;
}

void LaneCore::FreeLaneOfGoneTruck() {
  const std::string plate = f_.edt_carNo;
  d_.log.DebugLogDefault("地磅为空,上次的车辆已离开: " + plate + " " + truckDay_);
  const std::uint64_t occupancy = occupancy_;
  SettleSteps();
  if (occupancy != occupancy_) return;
  ReleaseSteps("车辆已离开");
  FinishWeight();
}

bool LaneCore::KeepTruck() {
  const std::filesystem::path file = TruckFilePath(d_.appDir);
  std::error_code ec;
  if (TrimText(f_.edt_carNo).empty()) {
    ReleaseSteps("车道已清空");
    std::filesystem::remove(file, ec);
    return true;
  }
  ordered_json steps = ordered_json::array();
  for (const JournalStep& s : steps_) steps.push_back(StepToJson(s));
  ordered_json weight = ordered_json::object();
  for (const auto& [key, value] : RecordValues(lastWeight_)) weight[key] = value;
  ordered_json truck = {{"journal", 2},
                        {"day", truckDay_},
                        {"carNo", f_.edt_carNo},
                        {"carNoImage", f_.Edt_carNoImage},
                        {"entryCamera", entryCamera_},
                        {"caption", f_.lbl_inputPlate},
                        {"weighed", weighed_},
                        {"ticket", TicketName(ticket_)},
                        {"lastWeight", weight},
                        {"nextStep", nextStep_},
                        {"steps", steps}};
  const std::string text = JsonText(truck) + "\n";
  if (!ReplaceFileWhole(file, text)) {
    d_.log.ErrorLog("地磅车辆记录写入失败: " + file.string());
    return false;
  }
  if (journalWatch_) journalWatch_(text);
  return true;
}

std::string LaneCore::KeptTruck() const {
  std::ifstream in(TruckFilePath(d_.appDir), std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool LaneCore::TakeUpTruck(const std::string& text) {
  if (text.empty()) return false;
  const std::filesystem::path file = TruckFilePath(d_.appDir);
  const auto truck = ParseJsonObject(text);
  const std::string plate = truck ? TrimText(JournalText(*truck, "carNo")) : std::string();
  if (plate.empty()) {
    d_.log.ErrorLog("地磅车辆记录无法读取: " + file.string());
    return false;
  }
  const auto camera = truck->find("entryCamera");
  const auto weighed = truck->find("weighed");
  f_.edt_carNo = plate;
  f_.Edt_carNoImage = JournalText(*truck, "carNoImage");
  entryCamera_ = camera != truck->end() && camera->is_number_integer() ? camera->get<int>() : 0;
  if (entryCamera_ != kLeftCamera && entryCamera_ != kRightCamera) entryCamera_ = 0;
  weighed_ = weighed != truck->end() && weighed->is_boolean() && weighed->get<bool>();
  ClearBaseWeight(lastWeight_);
  if (const auto w = truck->find("lastWeight"); w != truck->end() && w->is_object())
    ForEachTextField(lastWeight_,
                     [&](const char* key, std::string& value) { value = JournalText(*w, key); });
  // A ticket that was printing when the kiosk ended may not have come out.
  const std::string ticket = JournalText(*truck, "ticket");
  ticket_ = ticket == "printed"                          ? TicketState::kPrinted
            : ticket == "failed" || ticket == "printing" ? TicketState::kFailed
                                                         : TicketState::kNone;
  f_.lbl_inputPlate = weighed_ ? std::string(kDoneCaption) : JournalText(*truck, "caption");
  // Files of older kiosks name no day: the truck is taken as of today.
  truckDay_ = JournalText(*truck, "day");
  if (truckDay_.empty()) truckDay_ = Now("%Y-%m-%d");
  curtainTick_ = 0;
  ++occupancy_;
  // Writes whose outcome the kiosk did not learn before it ended: settled
  // before anything else is written for the lane.
  steps_.clear();
  nextStep_ = 1;
  if (const auto steps = truck->find("steps"); steps != truck->end() && steps->is_array()) {
    for (const auto& j : *steps)
      if (auto s = StepFromJson(j)) steps_.push_back(std::move(*s));
  } else if (const auto p = truck->find("pendingWrite");
             !weighed_ && p != truck->end() && p->is_object()) {
    if (auto s = OlderPendingWrite(*p, plate, truckDay_)) {
      s->id = "s1";
      steps_.push_back(std::move(*s));
    }
  }
  for (const JournalStep& s : steps_) {
    int n = 0;
    if (s.id.size() > 1 && s.id[0] == 's') n = IntOr(s.id.substr(1), 0);
    nextStep_ = std::max(nextStep_, n + 1);
  }
  d_.log.DebugLogDefault("地磅上的车辆已恢复: " + plate + " " + truckDay_ +
                         (weighed_ ? " 已过磅" : " 未过磅"));
  checkTakenUpTruck_ = true;
  KeepTruck();
  Changed();
  return true;
}

// --- tickets printed in the background ------------------------------------------

LaneCore::~LaneCore() {
  *alive_ = false;
  if (print_) print_->Wait();
}

bool LaneCore::PrintInBackground(PrintDeliver deliver, PrintDone done) {
  if (!d_.executor) return false;
  if (!print_) print_ = std::make_unique<BackgroundPrint>(*d_.executor);
  std::weak_ptr<bool> alive = alive_;
  return print_->Start(std::move(deliver), d_.printTimeout,
                       [alive, done = std::move(done)](bool printed, bool timedOut, bool late,
                                                       const std::string& error) {
                         // Posted to the lane's thread, where the lane also ends.
                         const auto lane = alive.lock();
                         if (lane && *lane) done(printed, timedOut, late, error);
                       });
}

bool LaneCore::PrintWhileWaiting(PrintDeliver deliver, std::string& error) {
  if (!d_.executor) return deliver(error);
  if (!print_) print_ = std::make_unique<BackgroundPrint>(*d_.executor);
  if (print_->Busy()) {
    // An earlier ticket still holds the printer: this one is not sent
    // behind it, and the caller tells it as not printed.
    error = "an earlier ticket is still printing";
    return false;
  }
  const std::string text = "正在打印小票,请稍等";
  const std::string before = f_.edt_msg;
  SetMessage(text);
  d_.cameras.SayText(ExitSideCamera(), text);
  Speak(text);
  // The wait pumps the window's events: no weighing or command may start
  // meanwhile, as while a weighing waits for the back office.
  const bool busy = std::exchange(weighBusy_, true);
  std::weak_ptr<bool> alive = alive_;
  const std::uint64_t occupancy = occupancy_;
  const auto waited = print_->DeliverWaiting(
      std::move(deliver), d_.printTimeout, d_.backoffice.Connection().Pump(),
      [this, alive, occupancy](bool printed) {
        // A ticket that came out after the lane stopped waiting: the next
        // press lets its truck go instead of printing it again.
        const auto lane = alive.lock();
        if (lane && *lane && printed && occupancy == occupancy_ && ticket_ == TicketState::kFailed)
          SetTicket(TicketState::kPrinted);
      },
      error);
  weighBusy_ = busy;
  // The caller tells the outcome; one that tells nothing leaves the line
  // as it was.
  if (f_.edt_msg == text) SetMessage(before);
  switch (waited) {
    case BackgroundPrint::Waited::kPrinted:
      return true;
    case BackgroundPrint::Waited::kTimedOut:
      d_.log.ErrorLog("小票打印超时: " + error);
      return false;
    case BackgroundPrint::Waited::kFailed:
    case BackgroundPrint::Waited::kBusy:
      break;
  }
  return false;
}

void LaneCore::WaitForPrint() {
  if (print_) print_->Wait();
}

}  // namespace velmar
