#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/Clock.h"
#include "common/Executor.h"
#include "kiosk/devices/HDCameraControl.h"
#include "kiosk/devices/HDFileOperate.h"
#include "kiosk/devices/ICESDK.h"
#include "kiosk/devices/UnitCarnoCamera.h"
#include "kiosk/devices/UnitModbusTcp.h"
#include "kiosk/devices/UnitPLC_XinJe.h"
#include "kiosk/main/LanePorts.h"

// The lane's ports over the real devices, programs and network. Plain C++:
// the window hands in what only it has (preview windows, the pump), and
// everything here runs on the window's thread unless it says otherwise.
namespace velmar {

// The six plate cameras over the camera library. They are made at
// construction, each reporting its recognitions to the owner's dispatcher
// (on the library's thread: the window queues the id onto its own thread
// and calls the lane from there).
class CarnoCameraPorts : public PlateCameraPort {
 public:
  // appDir: the folder whose bin/ keeps CarnoCamera.ini (empty: AppDir());
  // clock: the time stamped into it (empty: the system clock).
  CarnoCameraPorts(IceSdk& sdk, const PlateDispatcher& dispatcher,
                   const std::filesystem::path& appDir = {}, const Clock& clock = {});
  ~CarnoCameraPorts() override;
  CarnoCameraPorts(const CarnoCameraPorts&) = delete;
  CarnoCameraPorts& operator=(const CarnoCameraPorts&) = delete;

  // The panel that shows the camera's live view, used at its next Connect;
  // 0 (the default) connects without a preview.
  void SetPreviewWindow(int id, std::uintptr_t window);
  // The camera with that id, or nullptr.
  TCarnoCamera* Camera(int id) const { return unit_.CarnoCamera(id); }
  // The id of the camera holding that connection handle; 0 when none does.
  int CameraOfHandle(IceHandle handle) const;

  bool Exists(int id) const override;
  void Close(int id) override;
  bool Connect(int id, const std::string& address) override;
  bool HasHandle(int id) override;
  bool GetStatus(int id) override;
  bool OpenGate(int id) override;
  std::string GateAnswer(int id) override;
  bool SendDisplayFrame(int id, std::string_view text, char command, int lineOrOption) override;
  bool SayText(int id, std::string_view text) override;
  bool TriggerPlate(int id) override;
  std::string TriggeredPlate(int id) override;
  bool SaveLastPlate(int id) override;
  bool LoadLastPlate(int id) override;
  int LastPlateCameraId(int id) override;
  CarnoPlateResult CopyResults(int id) override;
  std::string UniqueText(int id) override;

 private:
  CarnoCameraUnit unit_;
  std::map<int, std::uintptr_t> previewWindows_;
};

// The light-curtain PLC over Modbus TCP. The address is "HOST" (port 502
// unless the constructor says otherwise) or "HOST:PORT".
class PlcCurtains : public CurtainPlcPort {
 public:
  explicit PlcCurtains(std::uint16_t port = 502);

  bool Connect(const std::string& host, int unitId) override;
  bool Connected() const override { return plc_.Status; }
  CoilBits ReadArea(std::string_view area, int count) override;

  // The PLC's own state, for the window's status texts.
  const TPLC_XinJe& Plc() const { return plc_; }

 private:
  std::uint16_t defaultPort_;
  TModbusTcpClient client_;
  TPLC_XinJe plc_;
};

// The two video cameras over their controller and settings, both owned by
// the window (which also gives the controller its panels).
class HDVideoCameras : public VideoCameraPort {
 public:
  HDVideoCameras(THDCameraControl& control, THDCamerasData& settings, std::filesystem::path appDir)
      : control_(control), settings_(settings), appDir_(std::move(appDir)) {}

  void InitChannels() override { control_.InitHDCameraChannels(); }
  bool ChannelsOpen() const override;
  void CloseChannels() override { control_.CloseChannels(); }
  // Waits up to 300 ms for the player to write the picture file.
  bool Snapshot(int which, std::string& file) override;
  // Keeps the installation's camera login (HDCamera.ini's user and
  // password, with their defaults) and stores the two addresses.
  void SetCameras(const std::string& address1, const std::string& address2) override;

 private:
  THDCameraControl& control_;
  THDCamerasData& settings_;
  std::filesystem::path appDir_;
};

// The kiosk's own speech. The engine speaks synchronously, so a text handed
// to Speak goes to one worker thread; a newer text replaces the one still
// waiting there (what is being said is finished, not cut). One text is
// spoken at a time, whoever asks.
class EspeakSpeech : public SpeechPort {
 public:
  // Says a text and waits; false when it could not.
  using SayFunction = std::function<bool(std::string_view)>;
  // say: empty for the espeak voice on the audio device (SpeakText).
  explicit EspeakSpeech(SayFunction say = {});
  // Drops the waiting text, lets the current one finish, joins the worker.
  ~EspeakSpeech() override;
  EspeakSpeech(const EspeakSpeech&) = delete;
  EspeakSpeech& operator=(const EspeakSpeech&) = delete;

  bool SpeakNow(std::string_view text) override;
  bool Speak(std::string_view text) override;

 private:
  void Run();

  SayFunction say_;
  std::mutex voice_;  // held while the engine speaks
  std::mutex m_;      // guards waiting_ and stop_
  std::condition_variable wake_;
  std::optional<std::string> waiting_;
  bool stop_ = false;
  std::thread worker_;
};

// Other programs of the installation, through the process list and a
// detached start in the program's own folder.
class SystemPrograms : public ProgramPort {
 public:
  bool Running(std::string_view name) override;
  bool Start(const std::filesystem::path& program) override;
};

// Downloads by HTTP GET: http and https only, no redirects, bounded waits.
class HttpDownloads : public DownloadPort {
 public:
  explicit HttpDownloads(PumpHook pump = {},
                         std::chrono::milliseconds connectTimeout = std::chrono::seconds(5),
                         std::chrono::milliseconds readTimeout = std::chrono::seconds(15),
                         std::size_t maxBytes = 8u << 20);

  DownloadReply Get(const std::string& url) override;

 private:
  PumpHook pump_;
  std::chrono::milliseconds connectTimeout_, readTimeout_;
  std::size_t maxBytes_;
};

}  // namespace velmar
