/*
 * Connects the lane's logic to the real equipment and system services: plate cameras, curtain PLC,
 * video cameras, speech, programs and downloads. Most methods look up a device and pass the call
 * on, turning a missing device or a failed call into false, zero, an empty value or a status text.
 * Speech is the exception in structure: it owns a worker thread with a one-entry slot, so an
 * announcement need not hold up its caller. Snapshots and downloads, by contrast, keep the caller
 * until they end or their time runs out.
 */
#include "kiosk/main/LaneAdapters.h"

#include <chrono>
#include <thread>

#include "common/Process.h"
#include "common/velmarToolUnit_process.h"
#include "common/velmarToolUnit_speech.h"
#include "kiosk/net/HttpClient.h"

namespace velmar {

// ---- plate cameras ----

CarnoCameraPorts::CarnoCameraPorts(IceSdk& sdk, const PlateDispatcher& dispatcher,
                                   const std::filesystem::path& appDir, const Clock& clock)
    : unit_(sdk) {
  // Has to come first: the loop below uses cameras 1 to 3 and 11 to 13 without a null check. An
  // empty folder or clock leaves the camera with the one it already has.
  unit_.CreateCameras(dispatcher);
  for (int id : {1, 2, 3, 11, 12, 13}) {
    TCarnoCamera* camera = unit_.CarnoCamera(id);
    if (!appDir.empty()) camera->SetAppFolder(appDir);
    if (clock) camera->SetClock(clock);
  }
}

CarnoCameraPorts::~CarnoCameraPorts() { unit_.FreeCameras(); }

void CarnoCameraPorts::SetPreviewWindow(int id, std::uintptr_t window) {
  // Only remembered here; the camera gets the window at its next Connect, so set it before
  // connecting.
  previewWindows_[id] = window;
}

int CarnoCameraPorts::CameraOfHandle(IceHandle handle) const {
  // Zero is the handle of a camera that is not connected. Without this check it would match the
  // first such camera, and an event without a handle would be credited to it.
  if (handle == 0) return 0;
  for (int id : {1, 2, 3, 11, 12, 13}) {
    const TCarnoCamera* camera = unit_.CarnoCamera(id);
    if (camera && camera->Handle.load() == handle) return id;
  }
  return 0;
}

bool CarnoCameraPorts::Exists(int id) const { return unit_.CarnoCamera(id) != nullptr; }

void CarnoCameraPorts::Close(int id) {
  if (TCarnoCamera* camera = unit_.CarnoCamera(id)) camera->Close();
}

bool CarnoCameraPorts::Connect(int id, const std::string& address) {
  TCarnoCamera* camera = unit_.CarnoCamera(id);
  if (!camera) return false;
  const auto window = previewWindows_.find(id);
  // A camera with no preview window set is connected with window 0.
  return camera->Connect(address, window == previewWindows_.end() ? 0 : window->second);
}

bool CarnoCameraPorts::HasHandle(int id) {
  const TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera && camera->Handle.load() != 0;
}

bool CarnoCameraPorts::GetStatus(int id) {
  TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera && camera->GetStatus();
}

bool CarnoCameraPorts::OpenGate(int id) {
  TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera && camera->OpenGate();
}

std::string CarnoCameraPorts::GateAnswer(int id) {
  const TCarnoCamera* camera = unit_.CarnoCamera(id);
  if (!camera) return "无此摄像头";
  // A negative value means no answer is held. For example, -1 gives "未连接" while 0 gives "应答0", so
  // zero counts as an answer.
  if (camera->GateAnswer < 0) return "未连接";
  return "应答" + std::to_string(camera->GateAnswer);
}

bool CarnoCameraPorts::SendDisplayFrame(int id, std::string_view text, char command,
                                        int lineOrOption) {
  TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera && camera->SendDisplayFrame(text, command, lineOrOption);
}

bool CarnoCameraPorts::SayText(int id, std::string_view text) {
  TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera && camera->SayText(text);
}

bool CarnoCameraPorts::TriggerPlate(int id) {
  TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera && camera->TriggerPlate();
}

std::string CarnoCameraPorts::TriggeredPlate(int id) {
  const TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera ? camera->TriggeredPlate : std::string();
}

bool CarnoCameraPorts::SaveLastPlate(int id) {
  TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera && camera->SaveLastPlate();
}

bool CarnoCameraPorts::LoadLastPlate(int id) {
  TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera && camera->LoadLastPlate();
}

int CarnoCameraPorts::LastPlateCameraId(int id) {
  const TCarnoCamera* camera = unit_.CarnoCamera(id);
  // 0 stands for no camera here, as in CameraOfHandle.
  return camera ? camera->LastPlateCameraId : 0;
}

CarnoPlateResult CarnoCameraPorts::CopyResults(int id) {
  const TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera ? camera->CopyResults() : CarnoPlateResult{};
}

std::string CarnoCameraPorts::UniqueText(int id) {
  const TCarnoCamera* camera = unit_.CarnoCamera(id);
  return camera ? camera->UniqueText : std::string();
}

// ---- light-curtain PLC ----

PlcCurtains::PlcCurtains(std::uint16_t port) : defaultPort_(port) {}

// An address that cannot be split returns false before plc_ is touched, so the port set earlier
// stays. No lock is taken here or in ReadArea; BackgroundPlc keeps the calls apart by making them
// from its one thread.
bool PlcCurtains::Connect(const std::string& host, int unitId) {
  const std::optional<PlcAddress> address = SplitPlcAddress(host, defaultPort_);
  if (!address) return false;
  // The port is not an argument of the unit's Connect, so it has to be set before that call.
  plc_.Port = address->port;
  return plc_.Connect(&client_, address->host, unitId);
}

CoilBits PlcCurtains::ReadArea(std::string_view area, int count) {
  return plc_.ReadArea(area, count);
}

// ---- video cameras ----

bool HDVideoCameras::ChannelsOpen() const {
  // Both cameras need a user handle and a play handle above zero; one missing handle makes the
  // whole answer false.
  for (int which : {1, 2})
    if (control_.UserHandle(which) <= 0 || control_.PlayHandle(which) <= 0) return false;
  return true;
}

bool HDVideoCameras::Snapshot(int which, std::string& file) {
  // Cleared first, so a refused snapshot never leaves the name of an earlier picture with the
  // caller.
  file.clear();
  if (!control_.Snapshot(which)) return false;
  file = control_.SnapshotFile(which);
  // The player writes the file on its own thread; the camera gets as long as
  // the desktop program gave it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // The error code form of exists keeps a file system error from throwing; such an error just
  // counts as not there yet. The loop looks about every 20 ms, some 15 times at most. True means
  // the snapshot was taken, and the file may still be absent after the wait, so a reader has to
  // cope with that.
  std::error_code ec;
  while (!std::filesystem::exists(appDir_ / file, ec) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return true;
}

void HDVideoCameras::SetCameras(const std::string& address1, const std::string& address2) {
  // Passes the stored user name and password back unchanged, so only the two addresses are
  // replaced.
  settings_.SetCameras(settings_.UserName, settings_.Password, address1, address2);
}

// ---- speech ----

EspeakSpeech::EspeakSpeech(SayFunction say)
    : say_(say ? std::move(say)
               : SayFunction([](std::string_view text) { return SpeakText(text); })),
      worker_([this] { Run(); }) {}

// Drops the text still waiting, but the join lasts until the sentence being spoken has ended.
EspeakSpeech::~EspeakSpeech() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
    waiting_.reset();
  }
  wake_.notify_all();
  worker_.join();
}

bool EspeakSpeech::SpeakNow(std::string_view text) {
  // Shares voice_ with the worker, so two texts never sound at once. The caller waits for a
  // sentence in progress and then for its own.
  std::lock_guard voice(voice_);
  return say_(text);
}

bool EspeakSpeech::Speak(std::string_view text) {
  {
    std::lock_guard lock(m_);
    if (stop_) return false;
    // Copied, because the worker reads it after the caller's view may be gone. The slot holds one
    // text: if A is being spoken and B waits, a new C replaces B, and B is never heard. True
    // therefore means accepted, not spoken.
    waiting_ = std::string(text);
  }
  wake_.notify_one();
  return true;
}

void EspeakSpeech::Run() {
  for (;;) {
    std::string text;
    {
      std::unique_lock lock(m_);
      wake_.wait(lock, [this] { return stop_ || waiting_.has_value(); });
      if (stop_) return;
      text = std::move(*waiting_);
      // Emptied explicitly, since moving the text out leaves the optional engaged and the worker
      // would wake again for an empty text.
      waiting_.reset();
    }
    // Taken after m_ is released, so Speak can leave a new text at once while this one is spoken.
    std::lock_guard voice(voice_);
    say_(text);
  }
}

// ---- programs ----

bool SystemPrograms::Running(std::string_view name) { return ProcessExists(name); }

bool SystemPrograms::Start(const std::filesystem::path& program) {
  SpawnOptions options;
  options.argv = {program.string()};
  // The program starts in its own folder, so relative paths it uses resolve there and not in the
  // kiosk's working directory.
  options.workDir = program.parent_path();
  options.in = StreamTarget::Null();
  options.out = StreamTarget::Null();
  options.err = StreamTarget::Null();
  return StartDetached(options);
}

// ---- downloads ----

HttpDownloads::HttpDownloads(PumpHook pump, std::chrono::milliseconds connectTimeout,
                             std::chrono::milliseconds readTimeout, std::size_t maxBytes)
    : pump_(std::move(pump)),
      connectTimeout_(connectTimeout),
      readTimeout_(readTimeout),
      maxBytes_(maxBytes) {}

// Waits for the transfer while pump_ is handed to the client. Status and error are passed on even
// when it fails: a reply cut off after status 200 arrives as 200 with an error and an empty body,
// so the status alone does not prove a file came.
DownloadReply HttpDownloads::Get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.headerLines = {"Accept: */*", "User-Agent: " + std::string(kBrowserUserAgent)};
  request.connectTimeout = connectTimeout_;
  request.readTimeout = readTimeout_;
  request.maxReplyBytes = maxBytes_;
  HttpReply reply = HttpGet(request, pump_);
  DownloadReply out;
  out.status = reply.status;
  out.error = std::move(reply.error);
  // A cut or refused transfer is no file, whatever its status said.
  if (reply.ok) out.body = std::move(reply.body);
  return out;
}

}  // namespace velmar
