#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "kiosk/devices/ICESDK.h"

namespace velmar {

// Told with the camera id after every recognition, on the library's thread.
// The kiosk's shell queues the id onto the GUI thread, which then copies the
// results out with TCarnoCamera::CopyResults.
using PlateDispatcher = std::function<void(int cameraId)>;

// Field sizes of a recognition, in GBK bytes without the terminating zero;
// longer texts are cut at a character boundary.
constexpr std::size_t kResultIPBytes = 32;
constexpr std::size_t kResultPlateBytes = 16;
constexpr std::size_t kResultColorBytes = 32;
// A picture above this is not a camera picture; it is dropped, not cut.
constexpr std::size_t kMaxCameraPicture = 16u << 20;

// What one recognition left behind, copied out under the camera's lock.
struct CarnoPlateResult {
  std::string ip;
  std::string plate;
  std::string color;
  std::string fullPicture;
  std::string closeUpPicture;
};

// One plate-recognition camera.
class TCarnoCamera {
 public:
  explicit TCarnoCamera(IceSdk& sdk);
  ~TCarnoCamera();  // closes the connection; no callback reaches it afterwards
  TCarnoCamera(const TCarnoCamera&) = delete;
  TCarnoCamera& operator=(const TCarnoCamera&) = delete;

  // 1, 2, 3, 11, 12 or 13; 0 = unassigned (cannot connect). Set before
  // Connect and not changed while connected.
  int CameraId = 0;
  std::string UniqueText;            // makes picture names unique
  std::atomic<IceHandle> Handle{0};  // 0 = not connected
  std::string IP;                    // address of the open connection
  bool Online = false;
  bool Talking = false;
  // Last manual capture, or the last accepted plate read from CarnoCamera.ini.
  std::string TriggeredPlate;
  std::string TriggeredColor;
  int LastPlateCameraId = 0;
  // The library's answer to the last OpenGate (1 raised the barrier); -1
  // when the camera was not connected and so not asked.
  int GateAnswer = -1;

  // Where recognitions are reported (the kiosk's "message window").
  void SetMessageWindow(PlateDispatcher dispatcher);
  // Folder whose "bin" holds CarnoCamera.ini (default AppDir()), and the clock
  // of its "UpdateTime"; tests set both.
  void SetAppFolder(std::filesystem::path folder) { appFolder_ = std::move(folder); }
  void SetClock(Clock clock) { clock_ = std::move(clock); }

  void Close();
  bool Connect(const std::string& address, std::uintptr_t previewWindow);
  bool GetStatus();
  bool OpenGate();
  bool SendSerial(std::string_view bytes);
  // Command '0' (speak, with an option) or 'b' (show on a display line).
  bool SendDisplayFrame(std::string_view text, char command, int lineOrOption);
  bool SayText(std::string_view text);
  bool BroadcastVoice(const std::string& clipList);
  void EndTalk();
  bool TriggerPlate();
  bool SaveLastPlate();
  bool LoadLastPlate();

  CarnoPlateResult CopyResults() const;

  std::filesystem::path IniPath() const;

 private:
  static void OnPlateResult(void* context, const IcePlateResult& result);
  void HandlePlateResult(const IcePlateResult& result);
  std::chrono::system_clock::time_point Now() const;

  IceSdk& sdk_;
  mutable std::mutex lock_;  // guards result_ and dispatcher_
  CarnoPlateResult result_;
  PlateDispatcher dispatcher_;
  std::filesystem::path appFolder_;
  Clock clock_;
};

// The six cameras of the kiosk and the library they share. The lane opens
// only cameras 3 (left) and 13 (right); 1 and 2 are entry cameras, 11 and 12
// exit cameras.
class CarnoCameraUnit {
 public:
  explicit CarnoCameraUnit(IceSdk& sdk) : sdk_(sdk) {}
  ~CarnoCameraUnit() { FreeCameras(); }

  // Initialises the library and makes the six cameras, each reporting to
  // `applicationWindow` and each with its own unique text.
  void CreateCameras(const PlateDispatcher& applicationWindow);
  // Closes and destroys the six cameras, then releases the library.
  void FreeCameras();

  // The camera with that id, or nullptr.
  TCarnoCamera* CarnoCamera(int id) const;

  std::unique_ptr<TCarnoCamera> CarnoCamera1, CarnoCamera2, CarnoCamera3;
  std::unique_ptr<TCarnoCamera> CarnoCamera11, CarnoCamera12, CarnoCamera13;

 private:
  IceSdk& sdk_;
  bool created_ = false;
};

// Picture files. Paths come back relative to the program's folder, with "/".
struct PictureOptions {
  std::filesystem::path appFolder;               // empty: AppDir()
  Clock clock;                                   // empty: the system clock
  std::function<std::string(int)> randomDigits;  // empty: RandomDigits
};

// Saves below "Log/<address>/" (and "yyyy/mm/dd/" unless flat). False, with
// an empty out path, when the picture is empty or the folder or the file
// cannot be made.
bool SaveCameraPicture(std::string_view picture, const std::string& cameraAddress,
                       std::string& outPath, const std::string& uniqueText, bool flat, bool closeUp,
                       const std::string& plate, const PictureOptions& options = {});

// Saves the picture of a corrected plate below "error/yyyy-MM/".
bool SaveErrorPicture(std::string_view picture, const std::string& cameraAddress,
                      std::string& outPath, const std::string& uniqueText, bool closeUp,
                      const std::string& tag, const PictureOptions& options = {});

// Text made fit to be part of a file or folder name: path separators and
// control characters become "_", and so do leading dots.
std::string SafeNamePart(std::string_view text);

// Shared by the camera unit's files: the log category and the local-time
// text used in picture folders and the plate store.
inline constexpr const char* kCarnoLogCategory = "velmarCamera";
std::string FormatCarnoTime(std::chrono::system_clock::time_point t, const char* fmt);

}  // namespace velmar
