/*
 * Runs plate-recognition cameras through the IceSdk library. Connect hands the library
 * OnPlateResult with the camera as context. A recognition then arrives on the library's thread, is
 * matched against the set of live cameras, stored under lock_, announced by voice and serial line,
 * and reported by camera id, after which the receiver fetches the data with CopyResults. Manual
 * captures and the plate read back from CarnoCamera.ini go into the Triggered fields instead.
 * CarnoCameraUnit initialises the library before it makes the cameras and releases it after they
 * are destroyed.
 */
#include "kiosk/devices/UnitCarnoCamera.h"

#include <ctime>
#include <set>
#include <thread>

#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit.h"
#include "kiosk/devices/ICESDKGbk.h"
#include "kiosk/devices/UnitCarnoCameraFrames.h"

namespace velmar {
namespace {

constexpr const char* kIniSection = "CAMERA";
constexpr const char* kExitText = "已出场";
constexpr const char* kEntryText = "已入场";
// The clip table has no "已入场"; entry cameras say "已进场" after the plate.
constexpr const char* kEntryClip = "已进场";
// TriggerPlate counts this text as a capture without a usable plate.
constexpr const char* kNoPlate = "无牌车";

// Cameras alive in this process: a recognition whose context is none of them
// is dropped.
std::mutex& LiveMutex() {
  static std::mutex m;
  return m;
}
// Holds addresses only, so a context can be looked up here before anything dereferences it.
std::set<const TCarnoCamera*>& LiveCameras() {
  static std::set<const TCarnoCamera*> s;
  return s;
}

// Cuts blanks at both ends: for " A1 " b is 1 and e is 2, so two characters are kept. Text made of
// blanks alone gives an empty string.
std::string Trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// A picture of exactly 16 MiB is kept; one byte more gives an empty string and a log line, while
// the rest of the recognition goes on as usual.
std::string Picture(std::string_view bytes, int cameraId, const char* what) {
  if (bytes.size() <= kMaxCameraPicture) return std::string(bytes);
  DebugLog("相机" + std::to_string(cameraId) + " " + what + "图片过大，已丢弃：" +
               std::to_string(bytes.size()) + " 字节",
           kCarnoLogCategory);
  return {};
}

}  // namespace

TCarnoCamera::TCarnoCamera(IceSdk& sdk) : sdk_(sdk) {
  std::lock_guard<std::mutex> lk(LiveMutex());
  LiveCameras().insert(this);
}

TCarnoCamera::~TCarnoCamera() {
  // A recognition that arrives while this dies must not reach the owner.
  SetMessageWindow({});
  // LiveMutex must not be held here: Close waits for a running callback, and OnPlateResult takes
  // that mutex, so holding it could deadlock.
  Close();
  std::lock_guard<std::mutex> lk(LiveMutex());
  LiveCameras().erase(this);
}

// An empty dispatcher mutes the reports; recognitions are still stored and announced.
void TCarnoCamera::SetMessageWindow(PlateDispatcher dispatcher) {
  std::lock_guard<std::mutex> lk(lock_);
  dispatcher_ = std::move(dispatcher);
}

std::chrono::system_clock::time_point TCarnoCamera::Now() const {
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

std::filesystem::path TCarnoCamera::IniPath() const {
  return (appFolder_.empty() ? AppDir() : appFolder_) / "bin" / "CarnoCamera.ini";
}

// Does nothing when not connected. EndTalk has to come first because it needs the handle that the
// library is about to close.
void TCarnoCamera::Close() {
  const IceHandle h = Handle.load();
  if (h == 0) return;
  if (Talking) EndTalk();
  // The library waits for a running callback, so once this returns nothing
  // reaches this object from the library thread.
  sdk_.ICE_IPCSDK_Close(h);
  // Cleared only after the library has returned, so a callback that is still finishing keeps a
  // handle for its voice and serial output.
  Handle = 0;
  Online = false;
}

bool TCarnoCamera::Connect(const std::string& address, std::uintptr_t previewWindow) {
  // The old connection goes first, so a Connect that fails or is refused for CameraId 0 leaves the
  // camera disconnected.
  Close();
  if (CameraId == 0) return false;
  const IceHandle h =
      sdk_.ICE_IPCSDK_OpenPreview(address, 1, 1, previewWindow, &OnPlateResult, this);
  if (h == 0) return false;
  Handle = h;
  IP = Trimmed(address);
  return true;
}

bool TCarnoCamera::GetStatus() {
  const IceHandle h = Handle.load();
  // Any answer but 1 counts as offline, and so does a missing connection.
  Online = h != 0 && sdk_.ICE_IPCSDK_GetStatus(h) == 1;
  return Online;
}

bool TCarnoCamera::OpenGate() {
  const IceHandle h = Handle.load();
  // GateAnswer keeps the raw answer, so a caller can tell a refusal by the library from a camera
  // that was not connected (-1).
  GateAnswer = h != 0 ? sdk_.ICE_IPCSDK_OpenGate(h) : -1;
  return GateAnswer == 1;
}

bool TCarnoCamera::SendSerial(std::string_view bytes) {
  const IceHandle h = Handle.load();
  return h != 0 && sdk_.ICE_IPCSDK_TransSerialPort(h, bytes) == 1;
}

bool TCarnoCamera::SendDisplayFrame(std::string_view text, char command, int lineOrOption) {
  if (Handle.load() == 0) return false;
  // No frame comes back for an unknown command, a text too long for the length byte or a line
  // outside 0..255; nothing is sent then.
  const auto frame = BuildDisplayFrame(text, command, lineOrOption);
  if (!frame) return false;
  return SendSerial(*frame);
}

bool TCarnoCamera::SayText(std::string_view text) {
  return SendDisplayFrame(text, kSpeakCommand, 1);
}

bool TCarnoCamera::BroadcastVoice(const std::string& clipList) {
  const IceHandle h = Handle.load();
  return h != 0 && sdk_.ICE_IPCSDK_BroadcastGroup(h, clipList) == 1;
}

void TCarnoCamera::EndTalk() {
  if (const IceHandle h = Handle.load()) sdk_.ICE_IPCSDK_EndTalk(h);
  Talking = false;
}

// Asks the camera for a capture now and waits for the answer, without touching the result_ that
// the callback fills. False can mean no connection, no capture or a car without a plate.
bool TCarnoCamera::TriggerPlate() {
  const IceHandle h = Handle.load();
  if (h == 0) return false;
  std::string plate, color, picture;
  int result = 0;
  try {
    result = sdk_.ICE_IPCSDK_Trigger(h, plate, color, picture, 0x100000);
  } catch (const std::exception& e) {
    DebugLog(std::string("手动抓拍报错！") + e.what(), kCarnoLogCategory);
    // An exception from the library is treated like an answer other than 1, so it does not reach
    // the caller.
    result = 0;
  } catch (...) {
    result = 0;
  }
  if (result != 1) {
    // Cleared so that the plate of an earlier capture is not taken for this one.
    TriggeredPlate.clear();
    TriggeredColor.clear();
    return false;
  }
  TriggeredPlate = CutToGbkBytes(plate, kResultPlateBytes);
  TriggeredColor = CutToGbkBytes(color, kResultColorBytes);
  // For "无牌车" the result is false, yet TriggeredPlate and TriggeredColor keep what the camera
  // said.
  return !EqualsNoCase(Trimmed(TriggeredPlate), kNoPlate);
}

// Stores the last recognition from result_, not the manual capture in TriggeredPlate. The first
// write that fails stops the ones after it.
bool TCarnoCamera::SaveLastPlate() {
  if (Handle.load() == 0) return false;
  // Working on one copy keeps plate and colour from the same recognition, even if a new one
  // arrives during the writes.
  const CarnoPlateResult r = CopyResults();
  IniFile ini(IniPath());
  bool ok = ini.WriteString(kIniSection, "MsgHint", std::to_string(CameraId));
  ok = ok && ini.WriteString(kIniSection, "CarNumber", Trimmed(r.plate));
  ok = ok && ini.WriteString(kIniSection, "CarColor", Trimmed(r.color));
  ok =
      ok && ini.WriteString(kIniSection, "UpdateTime", FormatCarnoTime(Now(), "%Y-%m-%d %H:%M:%S"));
  if (!ok) DebugLog("保存车牌失败！" + ini.LastError(), kCarnoLogCategory);
  return ok;
}

// Reads back what SaveLastPlate wrote, with the camera id under "MsgHint". The members are
// assigned only after every check has passed, so a false return leaves them as they were.
bool TCarnoCamera::LoadLastPlate() {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(IniPath(), ec)) return false;
  IniFile ini(IniPath());
  if (ini.Unreadable()) return false;
  const std::string hint = Trimmed(ini.ReadString(kIniSection, "MsgHint", "0"));
  const std::string plate = ini.ReadString(kIniSection, "CarNumber");
  const std::string color = ini.ReadString(kIniSection, "CarColor");
  int id = 0;
  try {
    std::size_t used = 0;
    id = std::stoi(hint, &used);
    // stoi stops at the first character that is not a digit: "12x" gives 12 with used 2 of 3, and
    // is refused. Text without a number, or one too large for int, throws and ends in the catch
    // below.
    if (used != hint.size()) return false;
  } catch (...) {
    return false;
  }
  if (id == 0) return false;
  LastPlateCameraId = id;
  TriggeredPlate = CutToGbkBytes(plate, kResultPlateBytes);
  TriggeredColor = CutToGbkBytes(color, kResultColorBytes);
  return true;
}

CarnoPlateResult TCarnoCamera::CopyResults() const {
  std::lock_guard<std::mutex> lk(lock_);
  return result_;
}

// Static because the library calls it with a bare context pointer. The pointer is compared by
// address and used as a camera only once it is found in the live set.
void TCarnoCamera::OnPlateResult(void* context, const IcePlateResult& result) {
  TCarnoCamera* camera = nullptr;
  {
    std::lock_guard<std::mutex> lk(LiveMutex());
    auto it = LiveCameras().find(static_cast<const TCarnoCamera*>(context));
    if (it != LiveCameras().end()) camera = static_cast<TCarnoCamera*>(context);
  }
  if (camera) camera->HandlePlateResult(result);
}

// Runs on the library's thread. The lock covers only the storing of the result and the copying of
// the dispatcher; sending and reporting follow without it.
void TCarnoCamera::HandlePlateResult(const IcePlateResult& r) {
  std::string plate;
  PlateDispatcher dispatcher;
  {
    std::lock_guard<std::mutex> lk(lock_);
    result_.ip = CutToGbkBytes(r.ip, kResultIPBytes);
    result_.plate = CutToGbkBytes(r.plate, kResultPlateBytes);
    result_.color = CutToGbkBytes(r.color, kResultColorBytes);
    result_.fullPicture = Picture(r.fullPicture, CameraId, "全景");
    result_.closeUpPicture = Picture(r.closeUpPicture, CameraId, "车牌");
    plate = result_.plate;
    dispatcher = dispatcher_;
  }
  std::string text = plate;
  std::string clips = TextToVoiceIndexes(plate);
  // Cameras 11 and 12 add the exit words and 1 and 2 the entry words; 3 and 13 announce the plate
  // alone. At camera 11 the serial text is the plate, a space and "已出场", and the clip list gains a
  // comma and that clip's index.
  if (CameraId == 11 || CameraId == 12) {
    text += std::string(" ") + kExitText;
    clips += "," + VoiceIndexOf(kExitText);
  } else if (CameraId == 1 || CameraId == 2) {
    text += std::string(" ") + kEntryText;
    clips += "," + VoiceIndexOf(kEntryClip);
  }
  BroadcastVoice(clips);
  // The text goes out as plain GBK bytes, without the header and check bytes of a display frame.
  SendSerial(Utf8ToGbk(text));
  // Called without lock_ held: a dispatcher that calls CopyResults directly would otherwise block
  // on the same mutex.
  if (dispatcher) dispatcher(CameraId);
}

void CarnoCameraUnit::CreateCameras(const PlateDispatcher& applicationWindow) {
  // A repeated call starts from nothing: old cameras are closed and the library released before it
  // is initialised again.
  FreeCameras();
  sdk_.ICE_IPCSDK_Init();
  created_ = true;
  std::unique_ptr<TCarnoCamera>* slots[] = {&CarnoCamera3, &CarnoCamera13, &CarnoCamera1,
                                            &CarnoCamera2, &CarnoCamera11, &CarnoCamera12};
  // Runs parallel to slots: slots[1] is CarnoCamera13 and ids[1] is 13. Reordering one list
  // without the other gives cameras the wrong ids.
  const int ids[] = {3, 13, 1, 2, 11, 12};
  for (auto* slot : slots) {
    *slot = std::make_unique<TCarnoCamera>(sdk_);
    (*slot)->SetMessageWindow(applicationWindow);
  }
  for (std::size_t i = 0; i < 6; ++i) {
    (*slots[i])->CameraId = ids[i];
    (*slots[i])->UniqueText = UnixMillis();
    // Lets the millisecond clock move on, so that the next camera gets a different UniqueText.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The cameras go before Fini because their destructors still close handles in the library.
// created_ pairs each Fini with an Init, so a second call does nothing.
void CarnoCameraUnit::FreeCameras() {
  for (auto* slot : {&CarnoCamera1, &CarnoCamera2, &CarnoCamera3, &CarnoCamera11, &CarnoCamera12,
                     &CarnoCamera13})
    slot->reset();
  if (created_) sdk_.ICE_IPCSDK_Fini();
  created_ = false;
}

// The unit keeps ownership; the pointer is good until FreeCameras or the next CreateCameras.
// Before CreateCameras known ids give nullptr too.
TCarnoCamera* CarnoCameraUnit::CarnoCamera(int id) const {
  switch (id) {
    case 1:
      return CarnoCamera1.get();
    case 2:
      return CarnoCamera2.get();
    case 3:
      return CarnoCamera3.get();
    case 11:
      return CarnoCamera11.get();
    case 12:
      return CarnoCamera12.get();
    case 13:
      return CarnoCamera13.get();
    default:
      return nullptr;
  }
}

std::string FormatCarnoTime(std::chrono::system_clock::time_point t, const char* fmt) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  // strftime returns 0 when the text and its ending zero do not fit in 64 bytes, which gives an
  // empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace velmar
