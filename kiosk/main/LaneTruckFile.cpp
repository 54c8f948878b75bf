// The truck on the scale and its last weighing, kept in the program folder:
// a kiosk killed between the back office's write and the ticket finds them
// again at its next start, so the weighing is neither lost nor written twice.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "common/UMyUtils.h"
#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/main/BackgroundPrint.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

std::filesystem::path TruckFilePath(const std::filesystem::path& appDir) {
  return appDir / UserPath::kSettingsDir / std::string(LaneCore::kTruckFile);
}

// Writes the text beside the file and renames it over the file, synced, so
// a reader finds either the old or the new text whole.
bool ReplaceTruckFile(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::string tmp = file.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR)
      ok = false;
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) ok = false;
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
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

std::string TextAt(const ordered_json& obj, const char* key) {
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void LaneCore::SetWeighed() {
  weighed_ = true;
  KeepTruck();
}

void LaneCore::SetLastWeight(const TSCBaseWeight& w) {
  lastWeight_ = w;
  KeepTruck();
}

void LaneCore::SetTicket(TicketState state) {
  ticket_ = state;
  KeepTruck();
}

std::optional<LaneCore::PendingWrite> LaneCore::Pending() const {
  if (pendingOccupancy_ != occupancy_) return std::nullopt;
  return pending_;
}

void LaneCore::SetPending(std::optional<PendingWrite> write, bool keep) {
  const bool had = Pending().has_value();
  pending_ = std::move(write);
  pendingOccupancy_ = occupancy_;
  if (keep && (had || pending_)) KeepTruck();
}

void LaneCore::KeepTruck() {
  const std::filesystem::path file = TruckFilePath(d_.appDir);
  std::error_code ec;
  if (TrimText(f_.edt_carNo).empty()) {
    std::filesystem::remove(file, ec);
    return;
  }
  ordered_json weight = ordered_json::object();
  ForEachTextField(lastWeight_, [&](const char* key, const std::string& value) {
    if (!value.empty()) weight[key] = value;
  });
  ordered_json truck = {{"carNo", f_.edt_carNo},       {"carNoImage", f_.Edt_carNoImage},
                        {"entryCamera", entryCamera_}, {"caption", f_.lbl_inputPlate},
                        {"weighed", weighed_},         {"ticket", TicketName(ticket_)},
                        {"lastWeight", weight}};
  if (const auto p = Pending())
    truck["pendingWrite"] = {{"carNo", p->plate},
                             {"serial", p->serial},
                             {"arrive", p->arrive},
                             {"recordId", p->recordId},
                             {"flow", p->flow}};
  if (!ReplaceTruckFile(file, JsonText(truck) + "\n"))
    d_.log.ErrorLog("地磅车辆记录写入失败: " + file.string());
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
  const std::string plate = truck ? TrimText(TextAt(*truck, "carNo")) : std::string();
  if (plate.empty()) {
    d_.log.ErrorLog("地磅车辆记录无法读取: " + file.string());
    return false;
  }
  const auto camera = truck->find("entryCamera");
  const auto weighed = truck->find("weighed");
  f_.edt_carNo = plate;
  f_.Edt_carNoImage = TextAt(*truck, "carNoImage");
  entryCamera_ = camera != truck->end() && camera->is_number_integer() ? camera->get<int>() : 0;
  if (entryCamera_ != kLeftCamera && entryCamera_ != kRightCamera) entryCamera_ = 0;
  weighed_ = weighed != truck->end() && weighed->is_boolean() && weighed->get<bool>();
  ClearBaseWeight(lastWeight_);
  if (const auto w = truck->find("lastWeight"); w != truck->end() && w->is_object())
    ForEachTextField(lastWeight_,
                     [&](const char* key, std::string& value) { value = TextAt(*w, key); });
  // A ticket that was printing when the kiosk ended may not have come out.
  const std::string ticket = TextAt(*truck, "ticket");
  ticket_ = ticket == "printed"                          ? TicketState::kPrinted
            : ticket == "failed" || ticket == "printing" ? TicketState::kFailed
                                                         : TicketState::kNone;
  f_.lbl_inputPlate = weighed_ ? std::string(kDoneCaption) : TextAt(*truck, "caption");
  curtainTick_ = 0;
  ++occupancy_;
  // A write whose outcome the kiosk did not learn before it ended: the next
  // weighing looks it up before writing anything (files of older kiosks
  // have none).
  pending_.reset();
  pendingOccupancy_ = occupancy_;
  if (const auto p = truck->find("pendingWrite");
      !weighed_ && p != truck->end() && p->is_object()) {
    PendingWrite write{TrimText(TextAt(*p, "carNo")), TrimText(TextAt(*p, "serial")), true,
                       TextAt(*p, "recordId")};
    const auto arrive = p->find("arrive");
    write.arrive = arrive == p->end() || !arrive->is_boolean() || arrive->get<bool>();
    const auto flow = p->find("flow");
    write.flow = flow != p->end() && flow->is_boolean() && flow->get<bool>();
    if (!write.serial.empty() && EqualsNoCase(write.plate, plate) &&
        (write.arrive || !write.recordId.empty()))
      pending_ = std::move(write);
  }
  d_.log.DebugLogDefault("地磅上的车辆已恢复: " + plate + (weighed_ ? " 已过磅" : " 未过磅"));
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
