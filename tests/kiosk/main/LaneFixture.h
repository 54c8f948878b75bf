#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/IniFile.h"
#include "common/UMyUtils.h"
#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/forms/ScriptedOperator.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "tests/support/TempDir.h"
#include "tools/fake-backoffice/FakeBackoffice.h"

namespace velmar::test {

using fake::ordered_json;

// Everything the lane did to the world, one line each ("gate 3", "say 13 TEXT").
using Trail = std::vector<std::string>;

inline bool Has(const Trail& t, const std::string& line) {
  for (const auto& l : t)
    if (l == line) return true;
  return false;
}
inline size_t CountOf(const Trail& t, const std::string& line) {
  size_t n = 0;
  for (const auto& l : t) n += l == line;
  return n;
}

struct RecordingScale : ScalePort {
  explicit RecordingScale(Trail& t) : trail(t) {}
  ScaleReading Query(std::string_view url) override {
    trail.push_back("query " + std::string(url));
    if (during) during();
    auto it = replies.find(std::string(url));
    if (it != replies.end()) return it->second;
    ScaleReading down;  // nobody answers
    down.httpStatus = "-1";
    down.message = "Couldn't connect to server";
    return down;
  }
  static ScaleReading Weight(const std::string& kg) {
    ScaleReading r;
    r.code = 0;
    r.value = kg;
    r.stable = true;
    return r;
  }
  Trail& trail;
  std::map<std::string, ScaleReading> replies;
  std::function<void()> during;  // runs while a request waits (the pump)
};

struct RecordingCameras : PlateCameraPort {
  explicit RecordingCameras(Trail& t) : trail(t) {}
  bool Exists(int id) const override {
    return id == 1 || id == 2 || id == 3 || id == 11 || id == 12 || id == 13;
  }
  void Close(int id) override {
    trail.push_back("close " + std::to_string(id));
    open.erase(id);
  }
  bool Connect(int id, const std::string& address) override {
    trail.push_back("connect " + std::to_string(id) + " " + address);
    if (!reachable) return false;
    open.insert(id);
    return true;
  }
  bool HasHandle(int id) override { return open.count(id) > 0; }
  bool GetStatus(int id) override { return open.count(id) > 0 && online; }
  bool OpenGate(int id) override {
    trail.push_back("gate " + std::to_string(id));
    return true;
  }
  bool SendDisplayFrame(int id, std::string_view text, char command, int line) override {
    trail.push_back("frame " + std::to_string(id) + " " + command + " " + std::to_string(line) +
                    " " + std::string(text));
    return true;
  }
  bool SayText(int id, std::string_view text) override {
    trail.push_back("say " + std::to_string(id) + " " + std::string(text));
    return true;
  }
  bool TriggerPlate(int) override { return !triggered.empty(); }
  std::string TriggeredPlate(int) override { return triggered; }
  bool SaveLastPlate(int id) override {
    trail.push_back("savelast " + std::to_string(id));
    return true;
  }
  bool LoadLastPlate(int) override { return lastPlateCamera != 0; }
  int LastPlateCameraId(int) override { return lastPlateCamera; }
  CarnoPlateResult CopyResults(int id) override { return results[id]; }
  std::string UniqueText(int id) override { return "U" + std::to_string(id); }

  Trail& trail;
  std::set<int> open;
  bool reachable = true;
  bool online = true;
  std::string triggered;
  int lastPlateCamera = 0;
  std::map<int, CarnoPlateResult> results;
};

struct RecordingPlc : CurtainPlcPort {
  explicit RecordingPlc(Trail& t) : trail(t) {}
  bool Connect(const std::string& host, int unitId) override {
    trail.push_back("plc " + host + " " + std::to_string(unitId));
    connected = true;
    return true;
  }
  bool Connected() const override { return connected; }
  CoilBits ReadArea(std::string_view area, int count) override {
    trail.push_back("read " + std::string(area) + " " + std::to_string(count));
    CoilBits r;
    if (bits.empty()) r.status.fault = PlcFault::kTimeout;
    r.bits = bits;
    return r;
  }
  Trail& trail;
  bool connected = false;
  std::string bits;  // empty: the read times out
};

struct RecordingVideo : VideoCameraPort {
  explicit RecordingVideo(Trail& t) : trail(t) {}
  void InitChannels() override { trail.push_back("video init"); }
  bool ChannelsOpen() const override { return false; }
  void CloseChannels() override { trail.push_back("video close"); }
  void SetCameras(const std::string& a, const std::string& b) override {
    trail.push_back("video cameras " + a + " " + b);
  }
  bool Snapshot(int which, std::string& file) override {
    trail.push_back("snapshot " + std::to_string(which));
    if (!snaps) return false;
    file = "Log/snap" + std::to_string(which) + ".jpg";
    WriteFile(appDir / file, "\xFF\xD8\xFF snapshot");
    return true;
  }
  Trail& trail;
  std::filesystem::path appDir;
  bool snaps = true;
};

struct RecordingSpeech : SpeechPort {
  explicit RecordingSpeech(Trail& t) : trail(t) {}
  bool SpeakNow(std::string_view text) override {
    trail.push_back("speaknow " + std::string(text));
    return available;
  }
  bool Speak(std::string_view text) override {
    trail.push_back("speak " + std::string(text));
    return true;
  }
  Trail& trail;
  bool available = true;
};

struct RecordingPrograms : ProgramPort {
  explicit RecordingPrograms(Trail& t) : trail(t) {}
  bool Running(std::string_view) override { return running; }
  bool Start(const std::filesystem::path& program) override {
    trail.push_back("start " + program.filename().string());
    return true;
  }
  Trail& trail;
  bool running = false;
};

struct CannedDownloads : DownloadPort {
  DownloadReply Get(const std::string& url) override {
    urls.push_back(url);
    return reply;
  }
  DownloadReply reply;
  std::vector<std::string> urls;
};

struct RecordingView : LaneViewPort {
  void Changed() override { ++changes; }
  void MessageChanged(const std::string& text) override { messages.push_back(text); }
  void Progress(const std::string& text, bool shown) override {
    if (shown) progress.push_back(text);
  }
  void Close() override { closed = true; }
  int changes = 0;
  std::vector<std::string> messages;
  std::vector<std::string> progress;
  bool closed = false;
};

struct RecordingForms : LaneFormsPort {
  explicit RecordingForms(Trail& t) : trail(t) {}
  Outcome Open(Form form, const std::string& plate, const std::string& caption,
               const std::string& tare) override {
    trail.push_back("form " + std::to_string(static_cast<int>(form)) + " " + plate + " " + caption +
                    " " + tare);
    if (during) during();
    return outcome;
  }
  bool DeviceSettingsForm(DeviceSettings& values) override {
    trail.push_back("form device");
    if (!accept) return false;
    if (edit) edit(values);
    return true;
  }
  bool BackofficeSettingsForm() override {
    trail.push_back("form backoffice");
    return accept;
  }
  bool ServerAddressForm(const std::string& url) override {
    trail.push_back("form server " + url);
    return accept;
  }
  bool VersionForm(const std::string& tag) override {
    trail.push_back("form version " + tag);
    return accept;
  }
  Trail& trail;
  Outcome outcome;
  bool accept = false;
  std::function<void(DeviceSettings&)> edit;
  std::function<void()> during;
};

// Records the hand-over; with `inner` set, the real weighing runs behind it.
struct RecordingWeighing : LaneWeighingPort {
  explicit RecordingWeighing(Trail& t) : trail(t) {}
  void DoWeigh(LaneCore& lane, bool normal) override {
    trail.push_back(normal ? "weigh normal" : "weigh password");
    if (during) during();
    if (inner) inner->DoWeigh(lane, normal);
  }
  bool ReprintTicket(LaneCore& lane, const TSCBaseWeight& w) override {
    trail.push_back("reprint " + w.arriveNo);
    return inner ? inner->ReprintTicket(lane, w) : reprintOk;
  }
  bool CheckReadyToWeigh(LaneCore& lane) override {
    return inner ? inner->CheckReadyToWeigh(lane) : ready;
  }
  LaneWeighingPort* inner = nullptr;
  Trail& trail;
  std::function<void()> during;
  bool reprintOk = true;
  bool ready = true;
};

// The scripted operator, with a hook that runs while the next dialog is open
// (the window pumps events then: a timer or a camera may move the lane on).
struct HookedOperator : OperatorPort {
  void Queue(OperatorAnswer a) { inner.Queue(std::move(a)); }
  const std::vector<ScriptedOperator::Shown>& Transcript() const { return inner.Transcript(); }
  void Message(std::string_view text, MessageKind kind) override {
    Hook();
    inner.Message(text, kind);
  }
  bool Ask(std::string_view text, QuestionKind kind) override {
    Hook();
    return inner.Ask(text, kind);
  }
  bool Password(std::string_view digest) override {
    Hook();
    return inner.Password(digest);
  }
  std::optional<std::string> Number(std::string_view caption) override {
    Hook();
    return inner.Number(caption);
  }
  std::optional<std::string> Plate(std::string_view plate, bool rule) override {
    Hook();
    return inner.Plate(plate, rule);
  }
  void Hook() {
    if (!whileOpen) return;
    auto f = std::move(whileOpen);
    whileOpen = nullptr;
    f();
  }
  ScriptedOperator inner{true};
  std::function<void()> whileOpen;
};

// A lane on a temporary program folder with a fake back office on loopback
// and recording stand-ins for everything else.
class LaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMAR_MACHINE_DIR", (tmp_.path() / "machine").c_str(), 1);
    setenv("VELMAR_APP_DIR", tmp_.path().c_str(), 1);
    video_.appDir = tmp_.path();
  }
  void TearDown() override {
    lane_.reset();
    unsetenv("VELMAR_MACHINE_DIR");
    unsetenv("VELMAR_APP_DIR");
  }

  static ordered_json Device() {
    return {{"code", "DEV-1"},       {"id", "7"},
            {"loadometerNo", "A01"}, {"loadometerName", "一号磅"},
            {"loadometerPhone", ""}, {"loginUser", "lane1"},
            {"loginPassword", "pw"}, {"reprintPassword", Md5Lower(Md5Lower(kOperator))},
            {"tFlag", "0"},          {"tMark", "0"},
            {"commPort", "1"},       {"commRate", "1"},
            {"commParity", "0.002"}, {"commStopBits", "1"},
            {"commByteSize", "8"},   {"commFlag", "0"},
            {"commReadByte", ""}};
  }
  ordered_json Seed() {
    return {{"users", {{{"username", "Admin"}, {"password", password_}, {"nickName", "过磅员"}}}},
            {"devices", {Device()}},
            {"configs",
             {{{"id", 1}, {"configNo", "enableSpeech"}, {"configName", "1"}},
              {{"id", 2}, {"configNo", "operatePWD"}, {"configName", "1"}}}},
            {"weights", ordered_json::array()}};
  }

  // The lane's own section of FormLayout.ini.
  void SetLocal(const std::string& key, std::string value) {
    SettingValue(tmp_.path() / "bin" / "FormLayout.ini", "FrmMain_scalora", key, value, 1);
  }
  std::string Local(const std::string& key) {
    std::string v;
    SettingValue(tmp_.path() / "bin" / "FormLayout.ini", "FrmMain_scalora", key, v, 0);
    return v;
  }
  // The ini the lane reads at start: device id, back office, cameras.
  void StandardIni() {
    if (!fake_) StartFake(Seed());
    SetLocal("MachineCode", "DEV-1");
    SetLocal("SC_PlatformUrl", fake_->BaseUrl());
    SetLocal("SC_LoginUser", "Admin");
    SetLocal("SC_LoginPwd", password_);
    SetLocal("leftIP", "127.0.0.3");
    SetLocal("rightIP", "127.0.0.13");
    SetLocal("weightIP", kWeightUrl);
  }

  void StartFake(ordered_json seed) {
    fake_ = std::make_unique<fake::FakeBackoffice>(std::move(seed));
    ASSERT_TRUE(fake_->Start(0));
  }

  // Builds the lane and runs the program's start and first showing.
  void Start(bool show = true) {
    if (!fake_) StartFake(Seed());
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log", DebugLayout::Kiosk, time_);
    backoffice_ =
        std::make_unique<UnitScalora>(time_, *log_, PumpHook([this] { ++pumps_; }), tmp_.path());
    internal_ = std::make_unique<UnitInternalTransfer>(time_, *log_, PumpHook{}, tmp_.path());
    harlo2_ = std::make_unique<UnitHarlo2>(time_, *log_, PumpHook{}, tmp_.path());
    lane_ = std::make_unique<LaneCore>(LaneDeps{
        tmp_.path(), time_, *log_, *backoffice_, *internal_, *harlo2_, scale_, cameras_, plc_,
        video_, speech_, programs_, downloads_, operator_, forms_, weighing_, view_});
    lane_->FormCreate();
    if (show) lane_->FormShow();
  }

  // The scale reads kg at the next weight ticks (three, so all fields agree).
  void Weigh(const std::string& kg, int ticks = 3) {
    scale_.replies[kWeightUrl] = RecordingScale::Weight(kg);
    for (int i = 0; i < ticks; ++i) lane_->weightTimerTimer();
  }
  // A recognition of camera id with that plate.
  void Plate(int camera, const std::string& plate, const std::string& colour = "蓝色") {
    CarnoPlateResult r;
    r.ip = camera == 3 ? "127.0.0.3" : "127.0.0.13";
    r.plate = plate;
    r.color = colour;
    r.fullPicture = "\xFF\xD8\xFF scene";
    r.closeUpPicture = "\xFF\xD8\xFF close";
    cameras_.results[camera] = r;
    lane_->WMPlateRecognised(camera);
  }
  // Lines of the trail from index `from` on.
  Trail Since(size_t from) const { return Trail(trail_.begin() + from, trail_.end()); }

  static constexpr const char* kOperator = "4321";  // the operator password
  static constexpr const char* kWeightUrl = "http://127.0.0.1:44444/getweight";

  TempDir tmp_;
  std::string password_ = NewGuidNoBraces();
  ManualTimeSource time_{std::chrono::system_clock::now()};
  Trail trail_;
  RecordingScale scale_{trail_};
  RecordingCameras cameras_{trail_};
  RecordingPlc plc_{trail_};
  RecordingVideo video_{trail_};
  RecordingSpeech speech_{trail_};
  RecordingPrograms programs_{trail_};
  CannedDownloads downloads_;
  HookedOperator operator_;
  RecordingForms forms_{trail_};
  RecordingWeighing weighing_{trail_};
  RecordingView view_;
  int pumps_ = 0;
  std::unique_ptr<fake::FakeBackoffice> fake_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitScalora> backoffice_;
  std::unique_ptr<UnitInternalTransfer> internal_;
  std::unique_ptr<UnitHarlo2> harlo2_;
  std::unique_ptr<LaneCore> lane_;
};

}  // namespace velmar::test
