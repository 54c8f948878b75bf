#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "kiosk/devices/UnitCarnoCamera.h"
#include "kiosk/devices/UnitPLC_XinJe.h"
#include "kiosk/main/LaneJournal.h"
#include "kiosk/net/ScaleServiceClient.h"

// What the lane core asks of the devices, peers and programs around it. The
// kiosk's window supplies adapters over the real things; the lane script and
// the tests supply stand-ins. Every call returns; none may block longer than
// the device's own time-out.
namespace velmar {

// The local scale service: weight and curtain replies.
class ScalePort {
 public:
  virtual ~ScalePort() = default;
  virtual ScaleReading Query(std::string_view url) = 0;
};

// The plate cameras, by camera id (1, 2, 3, 11, 12, 13).
class PlateCameraPort {
 public:
  virtual ~PlateCameraPort() = default;
  virtual bool Exists(int id) const = 0;
  virtual void Close(int id) = 0;
  // Connects with the live view in the camera's panel.
  virtual bool Connect(int id, const std::string& address) = 0;
  virtual bool HasHandle(int id) = 0;
  virtual bool GetStatus(int id) = 0;
  virtual bool OpenGate(int id) = 0;
  // What the camera answered to the last OpenGate, for the log.
  virtual std::string GateAnswer(int id) {
    (void)id;
    return {};
  }
  // Command 'b' writes text on display line lineOrOption.
  virtual bool SendDisplayFrame(int id, std::string_view text, char command, int lineOrOption) = 0;
  // Shows and says the text on the camera's display and voice box.
  virtual bool SayText(int id, std::string_view text) = 0;
  // A manual capture; the plate read is left in TriggeredPlate.
  virtual bool TriggerPlate(int id) = 0;
  virtual std::string TriggeredPlate(int id) = 0;
  virtual bool SaveLastPlate(int id) = 0;
  // Reads the last accepted plate back; LastPlateCameraId then names its camera.
  virtual bool LoadLastPlate(int id) = 0;
  virtual int LastPlateCameraId(int id) = 0;
  // The results of the camera's last recognition, copied under its lock.
  virtual CarnoPlateResult CopyResults(int id) = 0;
  virtual std::string UniqueText(int id) = 0;
};

// The PLC that carries the light curtains.
class CurtainPlcPort {
 public:
  virtual ~CurtainPlcPort() = default;
  // A test connection; every later exchange connects afresh and is bounded
  // by the PLC layer's time-outs.
  virtual bool Connect(const std::string& host, int unitId) = 0;
  virtual bool Connected() const = 0;
  virtual CoilBits ReadArea(std::string_view area, int count) = 0;
};

// The two video cameras (1 head, 2 body).
class VideoCameraPort {
 public:
  virtual ~VideoCameraPort() = default;
  // Logs both cameras in again with the current settings.
  virtual void InitChannels() = 0;
  // Both cameras have a login and a live stream.
  virtual bool ChannelsOpen() const = 0;
  virtual void CloseChannels() = 0;
  // A picture of camera which (1 head, 2 body), written once this returns;
  // file is its path relative to the program's folder.
  virtual bool Snapshot(int which, std::string& file) = 0;
  // New addresses (and the installation's camera login) for the next InitChannels.
  virtual void SetCameras(const std::string& address1, const std::string& address2) = 0;
};

// The kiosk's own speech.
class SpeechPort {
 public:
  virtual ~SpeechPort() = default;
  // Says the text and waits; false when there is no speech on this machine.
  virtual bool SpeakNow(std::string_view text) = 0;
  // Stops what is being said and says the text without waiting; false when
  // it could not.
  virtual bool Speak(std::string_view text) = 0;
};

// Other programs of the installation.
class ProgramPort {
 public:
  virtual ~ProgramPort() = default;
  virtual bool Running(std::string_view name) = 0;
  // Starts the program hidden, without arguments, in its own folder.
  virtual bool Start(const std::filesystem::path& program) = 0;
};

// One GET of a file from the back office's download folder.
struct DownloadReply {
  long status = -1;  // -1 when no reply arrived
  std::string body;
  std::string error;
};
class DownloadPort {
 public:
  virtual ~DownloadPort() = default;
  virtual DownloadReply Get(const std::string& url) = 0;
};

// What the window shows. The core owns the texts; the window renders them
// when told.
class LaneViewPort {
 public:
  virtual ~LaneViewPort() = default;
  // Something shown changed: render the lane's fields again.
  virtual void Changed() = 0;
  // The driver's message line now reads text.
  virtual void MessageChanged(const std::string& text) = 0;
  // The progress box: shown with text, or hidden.
  virtual void Progress(const std::string& text, bool shown) = 0;
  // Keeps what is shown on screen for that long so the operator can read it;
  // the window's events go on meanwhile.
  virtual void Hold(std::chrono::milliseconds time) = 0;
  // The window closes (the exit button was allowed), or the program ends.
  virtual void Close() = 0;
};

}  // namespace velmar

namespace velmar {

class LaneCore;
struct TSCBaseWeight;

// The operator forms the lane opens from its button row, each modal.
class LaneFormsPort {
 public:
  enum class Form {
    kNfc,             // TFrmNFC
    kNfcMaterialCar,  // TFrmNFCMaterialCar
    kNfcShip,         // TFrmNFCShip
    kNfcCheck,        // TFrmNFCCheck
    kShipOutside,     // TFrmHarlo2_ShipOutside
    kBaseClassWeigh,  // TFrmBaseClassWeigh
    kBaseWeightList,  // TFrmBaseWeightList
  };
  // What the lane reads back from a closed form.
  struct Outcome {
    bool weighed = false;         // the form wrote a weighing
    bool leaveRequested = false;  // the driver asked to leave
    bool tareWritten = false;     // the shift tare was written
  };
  // The device-settings form's values, given in and taken back.
  struct DeviceSettings {
    std::string leftIp, rightIp;
    bool leftEnabled = true, rightEnabled = true;
    std::string videoIp, videoIp2;
    bool pictureUpload = true;
    std::string weightUrl, weightRate, curtainRate, curtainSource;
    bool curtainEnabled = true;
    std::string curtain1Input, curtain2Input;
    std::string logoUrl;
  };

  // The form's class name, as dialogs and logs name it.
  static std::string_view ClassName(Form form) {
    switch (form) {
      case Form::kNfc:
        return "TFrmNFC";
      case Form::kNfcMaterialCar:
        return "TFrmNFCMaterialCar";
      case Form::kNfcShip:
        return "TFrmNFCShip";
      case Form::kNfcCheck:
        return "TFrmNFCCheck";
      case Form::kShipOutside:
        return "TFrmHarlo2_ShipOutside";
      case Form::kBaseClassWeigh:
        return "TFrmBaseClassWeigh";
      case Form::kBaseWeightList:
        return "TFrmBaseWeightList";
    }
    return "TForm";
  }

  virtual ~LaneFormsPort() = default;
  virtual Outcome Open(Form form, const std::string& plate, const std::string& caption,
                       const std::string& tareWeight) = 0;
  // True when confirmed; values then hold what the operator set.
  virtual bool DeviceSettingsForm(DeviceSettings& values) = 0;
  // The back-office form puts the address and login it accepted into the
  // back-office client itself; true when confirmed.
  virtual bool BackofficeSettingsForm() = 0;
  virtual bool ServerAddressForm(const std::string& currentUrl) = 0;
  // True when the operator asked the program to end.
  virtual bool VersionForm(const std::string& versionTag) = 0;
};

// The weighing itself: the weigh buttons and the reprint button hand over here.
class LaneWeighingPort {
 public:
  virtual ~LaneWeighingPort() = default;
  // normal: the plain weigh button (not the password weighing).
  virtual void DoWeigh(LaneCore& lane, bool normal) = 0;
  // True when the ticket of that weighing went to the printer again.
  virtual bool ReprintTicket(LaneCore& lane, const TSCBaseWeight& weight) = 0;
  // The checks before a card form may weigh (curtains, stability, network).
  virtual bool CheckReadyToWeigh(LaneCore& lane) = 0;
  // The repeat weighing of a loaded truck weighed at another weighbridge.
  virtual void DoRepeatWeighing(LaneCore& lane, std::string_view flow, bool normal) = 0;
  // Looks an open step of the truck's journal up at its peer (see
  // LaneJournal.h); a weighing that knows no such step leaves it open.
  virtual Settled SettleStep(LaneCore& lane, JournalStep& step) {
    (void)lane;
    (void)step;
    return Settled::kUnanswered;
  }
};

}  // namespace velmar
