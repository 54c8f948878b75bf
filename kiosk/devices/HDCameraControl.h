#pragma once
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "kiosk/devices/DllPlayer.h"
#include "kiosk/devices/HDFileOperate.h"
#include "kiosk/devices/NetSDK.h"

namespace velmar {

// Live view and snapshots of the head camera (1) and the body camera (2).
// Logins complete on the video library's threads; the status callback then
// starts the live stream, whose data the player draws into the panel window
// the GUI shell supplied with SetPanel.
//
// One lock guards the handles, headers, panel windows and snapshot paths; it
// is never held while a library call may wait for a callback (stop, logout,
// replacing callbacks), so a callback waiting for it cannot stall the GUI.
class THDCameraControl {
 public:
  using GuidSource = std::function<std::string()>;

  // data may be null (no settings: nothing is logged in). The libraries must
  // outlive the controller.
  THDCameraControl(INetSdk& sdk, IDllPlayer& player, const THDCamerasData* data,
                   std::filesystem::path appDir, Clock clock = {}, GuidSource guid = {});
  ~THDCameraControl();
  THDCameraControl(const THDCameraControl&) = delete;
  THDCameraControl& operator=(const THDCameraControl&) = delete;

  // The panel that shows camera which (1 head, 2 body); set before logging in.
  void SetPanel(int which, VideoWindow window, TRect bounds);

  // Closes both cameras and logs them in again with the current settings.
  void InitHDCameraChannels();
  void CloseChannels();
  // which: 0 both, 1 head, 2 body. Paths of the pictures in SnapshotFile().
  bool Snapshot(int which);

  int UserHandle(int which) const;
  int PlayHandle(int which) const;
  std::string SnapshotFile(int which) const;  // relative to the program folder
  std::array<uint8_t, 536> StreamHeader(int which) const;
  // The last connection or login failure of a camera, "" when none.
  std::string StatusText(int which) const;

  // The controller's own daily error log, Log/<y>-<m>-<d>.log.
  bool ErrorLog(std::string_view text);

 private:
  struct Camera {
    int UserHandle = 0;
    int PlayHandle = 0;
    std::array<uint8_t, 536> StreamHeader{};
    std::string SnapshotFile;
    VideoWindow window;
    TRect bounds;
    // Login values of the current session, so library threads never read
    // settings the GUI may be changing.
    std::string ip;
    TLiveViewSettings settings;
    std::string statusText;
  };

  static void StatusCallBack(int loginHandle, int eventType, int param1, int, void* user);
  static void RealDataCallBack(int playHandle, int dataType, const uint8_t* buffer, uint32_t size,
                               const TFrameInfo* frameInfo, void* user);
  void OnStatus(int loginHandle, int eventType, int param1);
  void OnStreamHeader(int playHandle, const uint8_t* buffer, uint32_t size);
  bool SnapOne(int index, const std::string& ip);
  Camera* CameraOfLogin(int loginHandle);
  std::chrono::system_clock::time_point Now() const;

  INetSdk& sdk_;
  IDllPlayer& player_;
  const THDCamerasData* data_;
  std::filesystem::path appDir_;
  Clock clock_;
  GuidSource guid_;

  mutable std::mutex m_;
  Camera cams_[2];
  std::string userName_, password_;
};

// A camera address as one folder name: separators, control characters and
// leading dots replaced, so the pictures stay below their folder.
std::string SafeFolderName(std::string_view name);

}  // namespace velmar
