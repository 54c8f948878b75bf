#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/Clock.h"
#include "kiosk/devices/ICESDK.h"
#include "kiosk/forms/ScriptedOperator.h"
#include "kiosk/forms/UFrmBaseClassWeigh_Rules.h"
#include "kiosk/forms/UFrmBaseWeightList_Steps.h"
#include "kiosk/forms/UFrmHarlo2_ShipOutside_Rules.h"
#include "kiosk/forms/UFrmNFC_Card.h"
#include "kiosk/forms/UFrmWeightUrl_Rules.h"
#include "kiosk/main/LanePorts.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"

// Stand-ins for everything around the lane that would touch hardware, the
// desktop or other programs: each tells what the lane did as an event (one
// JSON object, "ev" first) instead. The lane script and the tests build the
// lane over them.
namespace velmar::lane {

using ordered_json = nlohmann::ordered_json;

// An event object with its "ev" member first.
ordered_json Event(std::string_view name);

// Writes events as JSON lines, flushed at once; any thread may print.
class EventPrinter {
 public:
  explicit EventPrinter(std::ostream& out) : out_(out) {}
  void Print(const ordered_json& event);

 private:
  std::mutex m_;
  std::ostream& out_;
};

// Bytes as upper-case hex pairs separated by blanks ("00 64 FF FF").
std::string HexPairs(std::string_view bytes);

// The clock of a script: the machine's until the first Set, then standing at
// the time set. A later time moves the steady clock on with it (so waits
// measured on it pass); an earlier one leaves it, as a clock change would.
class ScriptClock final : public TimeSource {
 public:
  void Set(std::chrono::system_clock::time_point now);
  bool Standing() const { return standing_; }

  std::chrono::system_clock::time_point Now() const override;
  std::chrono::steady_clock::time_point SteadyNow() const override;

 private:
  mutable std::mutex m_;
  std::atomic<bool> standing_{false};
  ManualTimeSource manual_;
  // The steady time at the first Set and the manual clock's then.
  std::chrono::steady_clock::time_point steadyBase_, manualBase_;
};

// "YYYY-MM-DD HH:MM:SS" as local time; nothing when it is not one.
std::optional<std::chrono::system_clock::time_point> ParseLocalTime(std::string_view text);

// What the two light curtains read: true = broken.
struct CurtainState {
  bool curtain1 = false;
  bool curtain2 = false;
};

// The lane's current settings (curtain source and input names).
using SettingsSource = std::function<LaneSettings()>;

// The scale service's curtain code (0..15) for the broken inputs among
// X1..X4; -1 for a set the service cannot report.
int CurtainCodeOf(const std::set<int>& brokenInputs);
// The curtain code of the state, for the lane's input names; a curtain on an
// input other than X1..X4 does not show in it.
int CurtainCodeOf(const CurtainState& curtains, const LaneSettings& settings);

// The scale service: every request but the curtain source's gets the weight
// body set last, read as the real client reads it; the curtain source
// answers the curtains' code. Down (also before the first body): nothing
// answers, as with a connection refused.
class ScriptedScale : public ScalePort {
 public:
  ScriptedScale(const CurtainState& curtains, SettingsSource settings)
      : curtains_(curtains), settings_(std::move(settings)) {}

  void Answer(std::string body) { body_ = std::move(body); }
  void Down() { body_.reset(); }
  ScaleReading Query(std::string_view url) override;

 private:
  const CurtainState& curtains_;
  SettingsSource settings_;
  std::optional<std::string> body_;
};

// The index of a PLC input ("X0".."X7", "X10".."X13") in a read of twelve;
// nothing for another name.
std::optional<int> PlcInputIndex(std::string_view input);

// The PLC: connects to any address; its "X" inputs carry the curtains on
// the lane's input names, every other coil reads 0.
class ScriptedPlc : public CurtainPlcPort {
 public:
  ScriptedPlc(const CurtainState& curtains, SettingsSource settings)
      : curtains_(curtains), settings_(std::move(settings)) {}

  bool Connect(const std::string& host, int unitId) override;
  bool Connected() const override { return connected_; }
  CoilBits ReadArea(std::string_view area, int count) override;

 private:
  const CurtainState& curtains_;
  SettingsSource settings_;
  bool connected_ = false;
};

// The camera library: connects to any address, is always online, prints the
// barrier, serial and voice calls of a connection as the events of its
// camera, and reports recognitions on request.
class RecordingIceSdk : public IceSdk {
 public:
  // cameraOf tells the camera id of a connection handle (0: unknown).
  RecordingIceSdk(EventPrinter& events, std::function<int(IceHandle)> cameraOf = {})
      : events_(events), cameraOf_(std::move(cameraOf)) {}
  void SetCameraOf(std::function<int(IceHandle)> cameraOf) { cameraOf_ = std::move(cameraOf); }

  // Runs the recognition callback of that connection with the result, as
  // the library's thread would; false when no such connection is open.
  bool Report(IceHandle handle, const IcePlateResult& result);

  void ICE_IPCSDK_Init() override {}
  void ICE_IPCSDK_Fini() override;
  IceHandle ICE_IPCSDK_OpenPreview(const std::string& ip, int streamType, int preview,
                                   std::uintptr_t window, IcePlateCallback callback,
                                   void* context) override;
  void ICE_IPCSDK_Close(IceHandle handle) override;
  int ICE_IPCSDK_GetStatus(IceHandle handle) override;
  int ICE_IPCSDK_OpenGate(IceHandle handle) override;
  // No manual capture reads a plate here.
  int ICE_IPCSDK_Trigger(IceHandle handle, std::string& plate, std::string& color,
                         std::string& picture, std::size_t pictureCapacity) override;
  int ICE_IPCSDK_TransSerialPort(IceHandle handle, std::string_view bytes) override;
  int ICE_IPCSDK_BroadcastGroup(IceHandle handle, const std::string& clipList) override;
  void ICE_IPCSDK_EndTalk(IceHandle) override {}

 private:
  struct Connection {
    IcePlateCallback callback = nullptr;
    void* context = nullptr;
  };
  bool Open(IceHandle handle) const;
  int CameraOf(IceHandle handle) const { return cameraOf_ ? cameraOf_(handle) : 0; }

  EventPrinter& events_;
  std::function<int(IceHandle)> cameraOf_;
  mutable std::mutex m_;
  std::map<IceHandle, Connection> open_;
  IceHandle next_ = 0;
};

// A small close-up and scene picture (jpg) for a reported plate.
std::string CloseUpPicture(unsigned seed);
std::string ScenePicture(unsigned seed);

// Prints "say" with the camera and text before the cameras say it.
class SayPrintingCameras : public PlateCameraPort {
 public:
  SayPrintingCameras(PlateCameraPort& inner, EventPrinter& events)
      : inner_(inner), events_(events) {}

  bool SayText(int id, std::string_view text) override;

  bool Exists(int id) const override { return inner_.Exists(id); }
  void Close(int id) override { inner_.Close(id); }
  bool Connect(int id, const std::string& address) override { return inner_.Connect(id, address); }
  bool HasHandle(int id) override { return inner_.HasHandle(id); }
  bool GetStatus(int id) override { return inner_.GetStatus(id); }
  bool OpenGate(int id) override { return inner_.OpenGate(id); }
  std::string GateAnswer(int id) override { return inner_.GateAnswer(id); }
  bool SendDisplayFrame(int id, std::string_view text, char command, int lineOrOption) override {
    return inner_.SendDisplayFrame(id, text, command, lineOrOption);
  }
  bool TriggerPlate(int id) override { return inner_.TriggerPlate(id); }
  std::string TriggeredPlate(int id) override { return inner_.TriggeredPlate(id); }
  bool SaveLastPlate(int id) override { return inner_.SaveLastPlate(id); }
  bool LoadLastPlate(int id) override { return inner_.LoadLastPlate(id); }
  int LastPlateCameraId(int id) override { return inner_.LastPlateCameraId(id); }
  CarnoPlateResult CopyResults(int id) override { return inner_.CopyResults(id); }
  std::string UniqueText(int id) override { return inner_.UniqueText(id); }

 private:
  PlateCameraPort& inner_;
  EventPrinter& events_;
};

// The video cameras: logging in always succeeds; a snapshot writes a small
// picture below the program folder and prints "snapshot".
class ScriptedVideo : public VideoCameraPort {
 public:
  ScriptedVideo(EventPrinter& events, std::filesystem::path appDir)
      : events_(events), appDir_(std::move(appDir)) {}
  void InitChannels() override { open_ = true; }
  bool ChannelsOpen() const override { return open_; }
  void CloseChannels() override { open_ = false; }
  void SetCameras(const std::string& address1, const std::string& address2) override {
    address1_ = address1;
    address2_ = address2;
  }
  bool Snapshot(int which, std::string& file) override;

 private:
  EventPrinter& events_;
  std::filesystem::path appDir_;
  unsigned taken_ = 0;
  bool open_ = false;
  std::string address1_, address2_;
};

// The kiosk's speech: prints "speak" and always succeeds.
class RecordingSpeech : public SpeechPort {
 public:
  explicit RecordingSpeech(EventPrinter& events) : events_(events) {}
  bool SpeakNow(std::string_view text) override;
  bool Speak(std::string_view text) override;

 private:
  EventPrinter& events_;
};

// Other programs: none runs until the lane starts it; a start prints
// "start" with the program's name.
class ScriptedPrograms : public ProgramPort {
 public:
  explicit ScriptedPrograms(EventPrinter& events) : events_(events) {}
  bool Running(std::string_view name) override;
  bool Start(const std::filesystem::path& program) override;
  // The program has ended (the scale service went down).
  void Stopped(std::string_view name);

 private:
  EventPrinter& events_;
  std::set<std::string> started_;  // lower case, without ".exe"
};

// The window: prints "msg" when the driver's line changes to another text.
class RecordingView : public LaneViewPort {
 public:
  explicit RecordingView(EventPrinter& events) : events_(events) {}
  void Changed() override {}
  void MessageChanged(const std::string& text) override;
  void Progress(const std::string&, bool) override {}
  void Close() override {}
  // The script's clock moves only when told.
  void Hold(std::chrono::milliseconds) override {}

 private:
  EventPrinter& events_;
  std::optional<std::string> shown_;
};

// Prints a "dialog" event for each operator dialog as it closes.
void PrintDialogs(ScriptedOperator& dialogs, EventPrinter& events);

// The operator forms: each prints a "dialog" event with its class name and
// is cancelled. Once given the lane's card clients and host, the card forms
// run their own steps instead, worked by the script's "card", "button" and
// "type" answers: each change of a form's message line prints "formmsg",
// and its closing prints "dialog" with the message it showed last and how
// it ended ("weighed", "button NAME", or "cancel" when no answer for it was
// left).
class StandinForms : public LaneFormsPort {
 public:
  explicit StandinForms(EventPrinter& events) : events_(events) {}
  // The shift-tare and outside-ship forms run their steps too once given
  // what they work with (the card forms' answers must be set as well); the
  // goods-binding card form runs with the card forms.
  void SetLaneForms(std::function<ShiftTarePorts()> shiftTare,
                    std::function<OutsideShipPorts()> outsideShip) {
    shiftTare_ = std::move(shiftTare);
    outsideShip_ = std::move(outsideShip);
  }
  void SetCardForms(CardClients clients, CardFormHost* host, ScriptedOperator* answers) {
    cardClients_ = clients;
    cardHost_ = host;
    answers_ = answers;
  }
  // The record list runs its steps once given what it works with and the
  // lane's local time ("yyyy-MM-dd HH:mm:ss"; the card forms' answers must
  // be set as well): the "button", "type", "key", "row" and "cell" answers
  // work it, and an answer it cannot carry out goes to refused with its
  // script line and why.
  void SetRecordList(std::function<BaseWeightListPorts()> ports,
                     std::function<std::string()> localNow,
                     std::function<void(int line, const std::string& why)> refused) {
    recordList_ = std::move(ports);
    localNow_ = std::move(localNow);
    refused_ = std::move(refused);
  }
  // The server-address switch runs too once given the back-office client
  // it logs in with and the form store holding the outside address (the
  // record list's refusals must be set as well): "button RadioItemN" picks
  // a preset, "button BtnThree" saves, "button Btn7" cancels.
  void SetAddressSwitch(UnitScalora* backoffice, std::filesystem::path formLayoutFile) {
    addressBackoffice_ = backoffice;
    formLayoutFile_ = std::move(formLayoutFile);
  }
  // The device settings (with their web tests), the back-office settings
  // and the version form run too once given the program's folder (where an
  // update package goes), the lane's speech for the voice test and the PLC
  // the curtain test reads (the address switch must be set as well). An
  // address, file or folder the kiosk would open prints "open".
  void SetSettingsForms(std::filesystem::path appDir, std::function<bool(std::string_view)> speak,
                        CurtainPlcPort* plc) {
    appDir_ = std::move(appDir);
    speak_ = std::move(speak);
    plc_ = plc;
  }
  Outcome Open(Form form, const std::string& plate, const std::string& caption,
               const std::string& tareWeight) override;
  bool DeviceSettingsForm(DeviceSettings& values) override;
  bool BackofficeSettingsForm() override;
  bool ServerAddressForm(const std::string& currentUrl) override;
  bool VersionForm(const std::string& versionTag) override;

 private:
  void Cancelled(std::string_view form, const std::string& text);
  Outcome CardForm(Form form, const std::string& plate, const std::string& caption);
  Outcome ShiftTareForm(const std::string& plate, const std::string& caption,
                        const std::string& tareWeight);
  Outcome OutsideShipForm(const std::string& plate, const std::string& caption);
  Outcome GoodsBindingForm(const std::string& plate, const std::string& caption);
  void CheckForm();
  void RecordListForm();
  bool SettingsFormsSet() const { return answers_ && addressBackoffice_ && !appDir_.empty(); }
  // The address switch's items and buttons; true with the chosen address
  // in chosen when it was saved.
  bool AddressSwitch(WeightUrlMode mode, std::string& chosen);
  // The web test window on url; its status line is its message.
  void UrlTestForm(const std::string& title, const std::string& url);
  void Opened(const std::string& target);
  void Refused(int line, const std::string& why) {
    if (refused_) refused_(line, why);
  }

  EventPrinter& events_;
  CardClients cardClients_;
  CardFormHost* cardHost_ = nullptr;
  ScriptedOperator* answers_ = nullptr;
  std::function<ShiftTarePorts()> shiftTare_;
  std::function<OutsideShipPorts()> outsideShip_;
  std::function<BaseWeightListPorts()> recordList_;
  std::function<std::string()> localNow_;
  std::function<void(int, const std::string&)> refused_;
  UnitScalora* addressBackoffice_ = nullptr;
  std::filesystem::path formLayoutFile_;
  std::filesystem::path appDir_;
  std::function<bool(std::string_view)> speak_;
  CurtainPlcPort* plc_ = nullptr;
};

// The printer: each filled workbook is kept below the program folder
// (Tickets/NNNN-CAPTION.xlsx, numbered on from the highest kept there) and
// named in a "ticket" event instead of going to the spreadsheet program.
class KeptTickets : public TicketOutput {
 public:
  KeptTickets(EventPrinter& events, std::filesystem::path appDir)
      : events_(events), appDir_(std::move(appDir)) {}

  bool Available(TicketMode) override { return true; }
  void FilledFrom(const std::filesystem::path& templ) override;
  bool Deliver(TicketMode mode, const std::filesystem::path& workbook, std::string_view printer,
               std::string_view caption, std::string& error) override;

  // The folder below the program folder that keeps the tickets.
  static constexpr const char* kFolder = "Tickets";

  // From now on each ticket is taken (true, the default) or refused as a
  // failing lp refuses it. Any thread may print meanwhile.
  void SetWorks(bool works) { works_ = works; }

 private:
  EventPrinter& events_;
  std::filesystem::path appDir_;
  std::string template_;
  unsigned kept_ = 0;
  std::atomic<bool> works_{true};
};

}  // namespace velmar::lane
