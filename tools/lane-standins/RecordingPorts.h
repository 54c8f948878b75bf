/*
 * Gives tests in-process doubles for the lane core's ports. Those built with a Trail append to the
 * one they are handed by reference, so sharing a single Trail between them shows the order of
 * actions across devices; that Trail must outlive them. What a call answers comes from public
 * fields, which a test sets before driving the core. The `during` callbacks run in the middle of a
 * call, so a test can act while the lane is waiting. The view and the downloads keep lists of
 * their own instead of a trail.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/main/LanePorts.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"

// Stand-ins for every port of the lane core that write down, one line each,
// what the lane did to the world ("gate 3", "say 13 TEXT"), for tests and
// benchmarks that drive the core in-process.
namespace velmar::recording {

// Everything the lane did to the world, one line each ("gate 3", "say 13 TEXT").
using Trail = std::vector<std::string>;

// Compares whole lines, so "gate 1" does not match "gate 11".
inline bool Has(const Trail& t, const std::string& line) {
  for (const auto& l : t)
    if (l == line) return true;
  return false;
}
// The comparison yields 0 or 1, which is added directly; a line that never occurred gives 0.
inline size_t CountOf(const Trail& t, const std::string& line) {
  size_t n = 0;
  for (const auto& l : t) n += l == line;
  return n;
}

// Answers from `replies`, keyed by the exact URL text, query string included.
struct RecordingScale : ScalePort {
  explicit RecordingScale(Trail& t) : trail(t) {}
  ScaleReading Query(std::string_view url) override {
    trail.push_back("query " + std::string(url));
    // Runs after the query is logged and before the reply is looked up, so the callback can still
    // change what this same request gets.
    if (during) during();
    auto it = replies.find(std::string(url));
    if (it != replies.end()) return it->second;
    ScaleReading down;  // nobody answers
    down.httpStatus = "-1";
    down.message = "Couldn't connect to server";
    return down;
  }
  // Builds a stable reading with code 0, ready to be put in `replies`; the weight stays text,
  // exactly as given.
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

// Keeps two separate states: `open` holds the ids with a handle, `online` is one switch for them
// all. A camera can thus have a handle and still report a bad status.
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
    // Logged before the reachability check, so failed attempts show in the trail too. A failure
    // leaves `open` as it was.
    trail.push_back("connect " + std::to_string(id) + " " + address);
    if (!reachable) return false;
    open.insert(id);
    return true;
  }
  bool HasHandle(int id) override { return open.count(id) > 0; }
  bool GetStatus(int id) override { return open.count(id) > 0 && online; }
  // Records the request whether or not it is refused, and without asking that the camera be open.
  // A test for a refusal must look at the result, not the trail.
  bool OpenGate(int id) override {
    trail.push_back("gate " + std::to_string(id));
    return refusedGates.count(id) == 0;
  }
  // Reads the same set as OpenGate, so the answer text and the returned flag agree.
  std::string GateAnswer(int id) override { return refusedGates.count(id) ? "应答0" : "应答1"; }
  bool SendDisplayFrame(int id, std::string_view text, char command, int line) override {
    trail.push_back("frame " + std::to_string(id) + " " + command + " " + std::to_string(line) +
                    " " + std::string(text));
    return true;
  }
  bool SayText(int id, std::string_view text) override {
    trail.push_back("say " + std::to_string(id) + " " + std::string(text));
    return true;
  }
  // Leaves no line in the trail; an empty `triggered` means the capture failed.
  bool TriggerPlate(int) override { return !triggered.empty(); }
  std::string TriggeredPlate(int) override { return triggered; }
  bool SaveLastPlate(int id) override {
    trail.push_back("savelast " + std::to_string(id));
    return true;
  }
  // Zero stands for "no last plate", so it cannot be used as a camera id here.
  bool LoadLastPlate(int) override { return lastPlateCamera != 0; }
  int LastPlateCameraId(int) override { return lastPlateCamera; }
  // Indexing the map creates a default result for an id the test never filled in.
  CarnoPlateResult CopyResults(int id) override { return results[id]; }
  std::string UniqueText(int id) override { return "U" + std::to_string(id); }

  Trail& trail;
  std::set<int> open;
  bool reachable = true;
  bool online = true;
  std::string triggered;
  int lastPlateCamera = 0;
  std::set<int> refusedGates;  // cameras whose barrier stays down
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
  // Returns `bits` whole whatever `count` asks for, so the test must supply a string of fitting
  // length.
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
  // Stays false even after InitChannels, so code that asks first will see closed channels each
  // time.
  bool ChannelsOpen() const override { return false; }
  void CloseChannels() override { trail.push_back("video close"); }
  void SetCameras(const std::string& a, const std::string& b) override {
    trail.push_back("video cameras " + a + " " + b);
  }
  // `file` comes back relative, while the bytes go under `appDir`: which = 2 gives
  // "Log/snap2.jpg". A second snapshot of the same number overwrites the first, and a failed one
  // leaves `file` untouched.
  bool Snapshot(int which, std::string& file) override {
    trail.push_back("snapshot " + std::to_string(which));
    if (!snaps) return false;
    file = "Log/snap" + std::to_string(which) + ".jpg";
    // The stream does not create folders, so they must exist before it opens the file.
    std::filesystem::create_directories((appDir / file).parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete on return.
    // Only the leading bytes look like a JPEG; it cannot be decoded as a picture.
    std::ofstream(appDir / file, std::ios::binary) << "\xFF\xD8\xFF snapshot";
    return true;
  }
  Trail& trail;
  std::filesystem::path appDir;
  bool snaps = true;
};

struct RecordingSpeech : SpeechPort {
  explicit RecordingSpeech(Trail& t) : trail(t) {}
  // Logs the text even when it reports failure, so a fallback to Speak shows as two lines.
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
  // Only the file name is logged, which keeps the trail independent of the folder. `running` is
  // not changed; the test sets it.
  bool Start(const std::filesystem::path& program) override {
    trail.push_back("start " + program.filename().string());
    return true;
  }
  Trail& trail;
  bool running = false;
};

// Gives the same reply for every URL and keeps the URLs in the order asked.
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
  // Calls that hide the progress text are dropped, so `progress` holds only what was shown.
  void Progress(const std::string& text, bool shown) override {
    if (shown) progress.push_back(text);
  }
  void Close() override { closed = true; }
  // Notes the time without sleeping, so tests do not wait.
  void Hold(std::chrono::milliseconds time) override { held.push_back(time); }
  int changes = 0;
  std::vector<std::chrono::milliseconds> held;
  std::vector<std::string> messages;
  std::vector<std::string> progress;
  bool closed = false;
};

struct RecordingForms : LaneFormsPort {
  explicit RecordingForms(Trail& t) : trail(t) {}
  // The form is logged as its enum number. `outcome` is read after `during` has run, so the
  // callback can decide how the form ends.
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
    // Edits are applied only on acceptance; a declined form leaves `values` as they were.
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
  // Forms are declined unless the test says otherwise.
  bool accept = false;
  std::function<void(DeviceSettings&)> edit;
  std::function<void()> during;
};

// Records the hand-over; with `inner` set, the real weighing runs behind it.
struct RecordingWeighing : LaneWeighingPort {
  explicit RecordingWeighing(Trail& t) : trail(t) {}
  // Logs before handing over, so lines written by the real weighing follow this one.
  void DoWeigh(LaneCore& lane, bool normal) override {
    trail.push_back(normal ? "weigh normal" : "weigh password");
    if (during) during();
    if (inner) inner->DoWeigh(lane, normal);
  }
  bool ReprintTicket(LaneCore& lane, const TSCBaseWeight& w) override {
    trail.push_back("reprint " + w.arriveNo);
    // `reprintOk` counts only without `inner`; the same goes for `ready` below.
    return inner ? inner->ReprintTicket(lane, w) : reprintOk;
  }
  bool CheckReadyToWeigh(LaneCore& lane) override {
    return inner ? inner->CheckReadyToWeigh(lane) : ready;
  }
  void DoRepeatWeighing(LaneCore& lane, std::string_view flow, bool normal) override {
    trail.push_back("repeat " + std::string(flow));
    if (inner) inner->DoRepeatWeighing(lane, flow, normal);
  }
  Settled SettleStep(LaneCore& lane, JournalStep& step) override {
    // Without `inner` the step is reported as unanswered and is not touched.
    return inner ? inner->SettleStep(lane, step) : Settled::kUnanswered;
  }
  // Not owned: it must outlive this object, or be reset to null first.
  LaneWeighingPort* inner = nullptr;
  Trail& trail;
  std::function<void()> during;
  bool reprintOk = true;
  bool ready = true;
};

}  // namespace velmar::recording
