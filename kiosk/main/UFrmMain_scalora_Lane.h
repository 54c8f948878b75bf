#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/Clock.h"
#include "common/Executor.h"
#include "common/velmarLogUnit.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/main/LaneJournal.h"
#include "kiosk/main/LanePorts.h"
#include "kiosk/main/OperatorPort.h"

namespace velmar {

class UnitInternalTransfer;
class UnitHarlo2;
class BackgroundPrint;
class BackgroundPlc;

// What the main window shows, by the names of its controls.
struct LaneFields {
  std::string edt_carNo;       // the plate on the scale; empty: the lane is free
  std::string Edt_carNoImage;  // its picture
  std::string edt_inputPlate;  // the parked plate (last plate read)
  std::string Edt_inputPlateImage;
  std::string Edt_inputPlateLast;  // a plate held back by the double read
  std::string lbl_inputPlate;      // "进场过磅", "出场过磅", "已完成" or empty
  std::string Edt_weightValue, Edt_weightValue2, Edt_weightValue3;  // tonnes, newest first
  std::string Edt_arriveWeigh;
  std::string Edt_imageLeft, Edt_imageRight, Edt_imageLeftUrl, Edt_imageRightUrl;
  std::string StaticText_AutoGetWeight;  // the big weight display
  std::string edt_msg;                   // the driver's message line
  std::string edt_MachineCode;           // device caption
  std::string edt_time;                  // clock, "yy-MM-dd HH:mm"
  std::string msgPanel;                  // progress box text
  bool msgPanelShown = false;
  enum class Colour { kBlack, kRed, kBlue };
  Colour BtnG1Colour = Colour::kBlack, BtnG2Colour = Colour::kBlack;
  Colour BtnLeaveColour = Colour::kBlue;
  std::set<std::string> hidden;  // object names of the buttons not shown
};

// The settings the lane keeps in its section of FormLayout.ini.
struct LaneSettings {
  std::string leftCameraIp, rightCameraIp;
  bool leftCameraEnabled = true, rightCameraEnabled = true;
  std::string videoCameraIp, videoCameraIp2;
  bool pictureUploadEnabled = true;
  std::string weightUrl;
  std::string weightRate = "700";
  std::string curtainRate = "800";
  std::string curtainSource;  // a scale-service URL ("http") or the PLC's address
  bool curtainEnabled = true;
  std::string curtain1Input, curtain2Input;  // "X0".."X7", "X10".."X13"
  // The most the weighbridge can weigh, in kg (weightCapacityKg): a reading
  // beyond it, either way, is a faulty reading, not a weight.
  double weightCapacityKg = kDefaultWeightCapacityKg;
  static constexpr double kDefaultWeightCapacityKg = 300000;
};

// Everything the lane core is built from; all of it outlives the core.
struct LaneDeps {
  std::filesystem::path appDir;
  const TimeSource& time;
  LogUnit& log;
  UnitScalora& backoffice;
  UnitInternalTransfer& internalTransfer;
  UnitHarlo2& harlo2;
  ScalePort& scale;
  PlateCameraPort& cameras;
  CurtainPlcPort& plc;
  VideoCameraPort& video;
  SpeechPort& speech;
  ProgramPort& programs;
  DownloadPort& downloads;
  OperatorPort& operatorDialogs;
  LaneFormsPort& forms;
  LaneWeighingPort& weighing;
  LaneViewPort& view;
  // Where work done on another thread reports back (the window's thread);
  // without one, tickets print in line.
  Executor* executor = nullptr;
  // How long the lane waits for a ticket printing in the background before
  // it tells the driver that it did not print.
  std::chrono::milliseconds printTimeout = std::chrono::seconds(60);
};

// The lane of the kiosk's main window: its state, its three timer ticks,
// plate intake and acceptance, lane reset, the button row and the
// configuration reload. The window renders LaneFields and forwards clicks,
// keys, camera messages and timer ticks; everything else happens here, on
// the window's thread. Calls to the back office pump the window's events, so
// a handler can run while another waits: each entry point guards itself.
class LaneCore {
 public:
  static constexpr int kLeftCamera = 3;
  static constexpr int kRightCamera = 13;
  static constexpr std::string_view kFormSection = "FrmMain_scalora";
  static constexpr std::string_view kArriveCaption = "进场过磅";
  static constexpr std::string_view kLeaveCaption = "出场过磅";
  static constexpr std::string_view kDoneCaption = "已完成";
  // Said when the back office does not answer a look the lane cannot go on
  // without.
  static constexpr std::string_view kNetworkDownText =
      "网络连接失败！请等1分钟再试下（联系现场管理人员）";
  static constexpr std::string_view kWeightUnit = "吨";
  static constexpr double kWeightDivisor = 1000;
  static constexpr std::string_view kVersionTag = "21.07.07.83";
  static constexpr std::string_view kLogoName = "dravikLogo.png";
  static constexpr std::string_view kScaleServiceName = "velmarComm";
  // The buttons of the window's button rows, by object name.
  static constexpr std::string_view kButtonNames[] = {"BtnWeight",
                                                      "BtnWeightPassword",
                                                      "BtnPrintBD",
                                                      "BtnCarInput",
                                                      "BtnClear",
                                                      "BtnTest",
                                                      "BtnG",
                                                      "BtnG1",
                                                      "BtnG2",
                                                      "BtnImage",
                                                      "SpeedButton2",
                                                      "BtnRefresh",
                                                      "BtnLeave",
                                                      "BtnLeaveRight",
                                                      "BtnNFC",
                                                      "BtnBaseClassWeigh",
                                                      "BtnNFCShip",
                                                      "BtnNFCCheck",
                                                      "BtnShipOutside2",
                                                      "BtnRepeat",
                                                      "BtnList",
                                                      "BtnClose"};

  explicit LaneCore(LaneDeps deps);
  // Waits for a ticket still printing in the background.
  ~LaneCore();
  LaneCore(const LaneCore&) = delete;
  LaneCore& operator=(const LaneCore&) = delete;

  // Program start and the window's first showing.
  void FormCreate();
  void FormShow();
  // True when the window may close now.
  bool FormCloseQuery() const { return closeAllowed_; }
  void FormClose();
  void LoadLocalSettings(int mode);

  // Timers.
  void weightTimerTimer();
  void rasterTimerTimer();
  void cameraTimerTimer();
  void ReconnectDevices(bool forced);
  // Timer intervals in ms; 0 or less: the timer does not run (as a desktop
  // timer with interval 0 does not), which a settings form may ask for.
  int WeightInterval() const { return weightInterval_; }
  int CurtainInterval() const { return curtainInterval_; }
  static constexpr int kCameraInterval = 300000;

  // Plates.
  void WMPlateRecognised(int cameraId);
  void AcceptPlate(const std::string& plate, const std::string& picture, int cameraId, bool forced);
  // unanswered, when given, tells whether the transfer system failed to answer.
  std::string CheckDeliveryNote(const std::string& plate, const std::string& mode, bool speak,
                                bool* unanswered = nullptr);
  bool Announce(std::string_view text);
  bool Speak(std::string_view text);

  // Reset and commands.
  void FinishWeight();
  bool LeaveScale(std::string_view side);
  bool CheckOperatorPassword(std::string_view expectedDigest);
  bool ShowChoiseMessage(std::string_view text);
  bool ShowChoiseMessage3(std::string_view text);
  void ShowOKMessage(std::string_view text);
  // A click on the button (or control) with that object name; false when the
  // lane has no such button.
  bool Click(std::string_view name);
  bool DoubleClick(std::string_view name);
  // A key pressed with Ctrl held: its key code (F1 = 112 ... F12 = 123, letters
  // by their upper-case code).
  void FormKeyDown(int keyCode, bool ctrl);

  // Configuration.
  void ReloadConfig();
  void RefreshUserInfo();
  void OpenSettingsDialog(int which);

  // State read by the window, the weighing and the lane script.
  const LaneFields& Fields() const { return f_; }
  LaneFields& MutableFields() { return f_; }
  const LaneSettings& Settings() const { return s_; }
  const std::string& DeviceId() const { return deviceId_; }
  bool Weighed() const { return weighed_; }
  bool Leaving() const { return leaving_; }
  bool WeighBusy() const { return weighBusy_; }
  int EntryCamera() const { return entryCamera_; }
  int ParkedCamera() const { return parkedCamera_; }
  int Tick() const { return curtainTick_; }
  int WeightFailures() const { return weightFailures_; }
  // Each curtain "1" broken, "0" clear, or kCurtainUnknown.
  std::string CurtainsNow() const { return curtain1Now_ + curtain2Now_; }
  // The curtain PLC did not answer this tick's read: where the truck stands
  // is not known, so the lane neither weighs nor counts it as gone.
  static constexpr std::string_view kCurtainUnknown = "?";
  bool CurtainsUnknown() const {
    return curtain1Now_ == kCurtainUnknown || curtain2Now_ == kCurtainUnknown;
  }
  // The status line while the curtain PLC does not answer.
  static constexpr std::string_view kPlcSilentText = "光栅PLC无应答,光栅状态未知";
  // What a weigh press hears while the curtains are unknown.
  static constexpr std::string_view kCurtainsUnknownText =
      "光栅状态未知,暂不能称重,请稍等或联系现场管理人员";
  // Waits until no curtain PLC exchange runs in the background and its
  // outcome was posted (tests).
  void WaitForPlc();
  std::string CurtainsLatched() const { return curtain1Latched_ + curtain2Latched_; }
  const std::string& EmptyThreshold() const { return emptyThreshold_; }
  const std::string& TestWeight() const { return testWeight_; }
  double MinWeight() const { return minWeight_; }
  bool SpeechReady() const { return speechReady_; }
  bool Visible(std::string_view button) const;
  // Which truck is on the scale: changes at every lane take and reset, so a
  // step that pumped events can tell that the lane moved on meanwhile.
  std::uint64_t Occupancy() const { return occupancy_; }
  TSCBaseWeight& LastWeight() { return lastWeight_; }
  UnitScalora& Backoffice() { return d_.backoffice; }
  UnitInternalTransfer& InternalTransfer() { return d_.internalTransfer; }
  UnitHarlo2& Harlo2() { return d_.harlo2; }
  PlateCameraPort& Cameras() { return d_.cameras; }
  VideoCameraPort& Video() { return d_.video; }
  OperatorPort& Operator() { return d_.operatorDialogs; }
  LogUnit& Log() { return d_.log; }
  const std::filesystem::path& AppDir() const { return d_.appDir; }
  const std::string& Curtain1Now() const { return curtain1Now_; }
  const std::string& Curtain2Now() const { return curtain2Now_; }

  // Kept for reprint with the truck on the scale (one journal write).
  void SetLastWeight(const TSCBaseWeight& w);
  // The truck's weighing is written: the lane shows it done and keeps its
  // record for reprint, and the step that wrote it (when named) is done
  // with that record, all in one journal write, so a kill never parts the
  // weighing from its record. False when the journal could not be written
  // (the lane goes on; the cause is logged). The writes that follow the
  // weighing (planned: link, trip, unbind, document) enter the journal in
  // that same write, open and not yet sent, so a kill after it leaves them
  // to the settle step rather than unknown.
  bool CompleteWeighing(const TSCBaseWeight& w, std::string_view stepId = {},
                        std::vector<JournalStep> planned = {});
  // The truck's shift tare is written: the lane shows it done with no
  // weighing record, and the step that wrote it (when named) is done with
  // what the system stored, in one journal write.
  bool CompleteShiftTare(std::string_view stepId = {},
                         std::map<std::string, std::string> stored = {});

  // What became of the ticket of the truck's weighing.
  enum class TicketState { kNone, kPrinting, kPrinted, kFailed };
  TicketState Ticket() const { return ticket_; }
  void SetTicket(TicketState state);
  // Prints on a thread of its own when the lane has an executor: deliver
  // runs there (it must not touch the lane), done later on the executor's
  // thread with the outcome (timedOut: the lane stopped waiting; a late
  // outcome follows with late set). False when the lane has no executor or
  // a ticket still prints: nothing was started then.
  using PrintDeliver = std::function<bool(std::string& error)>;
  using PrintDone =
      std::function<void(bool printed, bool timedOut, bool late, const std::string& error)>;
  bool PrintInBackground(PrintDeliver deliver, PrintDone done);
  bool PrintsInBackground() const { return d_.executor != nullptr; }
  // A ticket a flow or a reprint prints in line: delivered on a thread of
  // its own while the window's events are pumped, for at most the print
  // time-out, the driver told meanwhile that it is being printed and the
  // lane's commands refused as during a weighing. In line without an
  // executor.
  bool PrintWhileWaiting(PrintDeliver deliver, std::string& error);
  // Lives as long as the lane: whoever keeps the lane's address checks it.
  std::weak_ptr<const bool> Alive() const { return alive_; }
  // Waits until a ticket printing in the background has ended and its
  // outcome was posted (tests; the lane's end).
  void WaitForPrint();

  // The truck on the scale, its last weighing and the journal of its
  // writes (LaneJournal.h), kept in the program folder so that a restart
  // takes them up: replaced whole whenever they change, removed when the
  // lane is free. False when it could not be written (logged).
  bool KeepTruck();
  // The kept text ("" when none), read before the start's reload empties
  // the lane; TakeUpTruck then takes the truck, its weighing and its steps
  // up; true when there was one.
  std::string KeptTruck() const;
  bool TakeUpTruck(const std::string& kept);
  static constexpr std::string_view kTruckFile = "LaneTruck.json";
  // What the driver hears when a write cannot be journaled (and so is not
  // sent).
  static constexpr std::string_view kJournalFailedText = "过磅失败！请联系现场管理人员";
  // What the driver hears when a press broke off without a word of its own.
  static constexpr std::string_view kPressFailedText =
      "过磅未完成,请重新点击称重或联系现场管理人员";

  // The program folder takes a write now (the truck's journal and the video
  // pictures go there). False when it does not (a full or read-only disk):
  // the driver then hears kJournalFailedText, the status line shows the
  // fault, and its cause goes to standard error as well as the error log,
  // since the logs may be on the disk that is full.
  bool ProgramFolderWritable();
  // How the folder is tried (TryFolderWrite unless set; tests set a failing
  // one): no error when it takes a write.
  using FolderCheck = std::function<std::error_code(const std::filesystem::path& folder)>;
  void CheckFolderWith(FolderCheck check) { folderCheck_ = std::move(check); }
  // What the driver hears while a step of a damaged journal holds the lane.
  static constexpr std::string_view kJournalDamagedText =
      "称重记录异常,无法过磅,请联系现场管理人员";

  // --- the journal of the truck on the scale (see LaneJournal.h) ---
  const std::vector<JournalStep>& Steps() const { return steps_; }
  const JournalStep* StepById(std::string_view id) const;
  // The newest step of that kind, in any state; nullptr when none.
  const JournalStep* LastStep(std::string_view kind) const;
  // A step of the truck whose outcome is not known and that no look found
  // absent.
  bool StepsInDoubt() const;
  // Why SettleSteps left the lane waiting, in the driver's words: the
  // network, or a damaged journal that only the staff can mend.
  std::string_view UnsettledText() const;
  // Journals the step before its request goes out: a new one (empty id)
  // gets an id; one entered again (a resend under its key) counts the send.
  // False when the journal cannot be written: the request must not go out.
  bool EnterStep(JournalStep& step);
  // The step's outcome: done with what the peer stored; refused (false when
  // the refusal says nothing, as for a resend: the step stays in doubt).
  bool StepDone(std::string_view id, std::map<std::string, std::string> stored = {});
  bool StepRefused(std::string_view id);
  // The writer took a step done by a look up.
  bool StepTaken(std::string_view id);
  // The lane gives an open step up (its record went another way); logged.
  bool DropStep(std::string_view id, std::string_view why);
  // Looks each open step up through its kind's settle function and records
  // what the peers hold; true when no step of the truck is left in doubt
  // (the lane may write), false when one is, or when the lane moved on
  // meanwhile.
  bool SettleSteps();
  // Each successful journal write's text, as it was written (tests stop the
  // kiosk between two writes with it).
  void WatchJournal(std::function<void(const std::string&)> watch) {
    journalWatch_ = std::move(watch);
  }
  // The day the truck on the scale was taken ("yyyy-MM-dd").
  const std::string& TruckDay() const { return truckDay_; }

  // The driver's message line.
  void ShowMessage(std::string text) { SetMessage(std::move(text)); }
  // The progress box; shown false hides it.
  void ShowProgress(std::string text, bool shown) { SetProgress(std::move(text), shown); }
  void HoldScreen(std::chrono::milliseconds time) { d_.view.Hold(time); }
  // Tells the window that fields changed (after MutableFields()).
  void Render() { Changed(); }
  // The camera on the side the truck leaves by.
  int ExitSideCamera() const;
  // Raises the barrier of that camera. A camera that refuses is logged
  // with its answer and named on the status line; false then, and the
  // caller tells the driver BarrierClosedText in place of any drive-on words.
  bool OpenBarrier(int cameraId);
  // The driver's and operator's words at a barrier that stayed down.
  static std::string BarrierClosedText(int cameraId);

  // The scale counts as empty: the newest reading at most the threshold, and
  // the scale service answering.
  bool ScaleEmpty() const;
  // The setting's value (configName), "" when the back office has none.
  std::string Setting(std::string_view code) const;
  std::string Now(const char* format) const;

  // Plain rules the weighing shares.
  static std::string NormalisePlate(const std::string& plate, const std::string& colour);
  static bool IsInternalPlate(std::string_view plate);
  // "1".."15" of the scale service's curtain reply: is input X1..X4 broken?
  static bool CurtainCodeBreaks(long code, std::string_view input);
  // The '0'/'1' of input "X0".."X7", "X10".."X13" in a PLC read of 12 inputs.
  static std::string PlcInputState(std::string_view bits, std::string_view input);

 private:
  void SetMessage(std::string text);
  void Changed() { d_.view.Changed(); }
  void SetProgress(std::string text, bool shown);
  void ShowWeight(const std::string& tonnes);
  void ResetLane(bool clearButton);
  // The steps of a truck that leaves the lane are logged where any still in
  // doubt can be checked by hand; they are the lane's no more.
  void ReleaseSteps(const char* why);
  // The truck taken up at start is gone when the scale reads empty: its
  // open steps are looked up and logged, and the lane is free.
  void FreeLaneOfGoneTruck();
  void Press(std::string_view name);
  void ClearButton();
  bool RefusedWhileWeighing(std::string_view command);
  // A press of a weighing button other than the weigh button for a truck
  // weighed already is answered as the weigh button answers it; false when
  // the truck is not weighed.
  bool WeighedTruckAnswered(std::string_view button);
  // The settle step before an operator command: false (the driver told)
  // when a write of the truck stays in doubt or the lane moved on.
  bool SettledForCommand();
  void Reprint();
  void LookUpOpenWeighing(const std::string& plate);
  void SetHidden(std::string_view button, bool hidden);
  void StartScaleService(bool afterFailure);
  std::filesystem::path ScaleServiceProgram() const;
  void FetchLogo();
  void ReadCurtains();
  // The curtains from a PLC read: its inputs, or unknown when it failed.
  void TakePlcRead(const CoilBits& read);
  // Logs and shows when the PLC stops or starts answering again.
  void NotePlcAnswer(const CoilBits& read);
  void ConnectPlc(const std::string& address);
  bool PlcConnected() const;
  bool FinishIfLeft();
  void WeighButton(std::string_view button, bool normal);
  void RepeatButton();
  void OutsideShipButton();
  // True when the truck was weighed; outcome: the outside-ship form's, when shown.
  bool WeighOutsideShip(LaneFormsPort::Outcome& outcome);
  void OpenForm(std::string_view button);
  void CarInput();
  void Refresh(std::string_view button);
  void TestWeightPad();
  void CurtainBox();
  void ClearTestWeight();
  bool SettingValueOf(std::string_view key, std::string& value, int mode);

  LaneDeps d_;
  LaneFields f_;
  LaneSettings s_;
  std::filesystem::path formLayout_;

  bool weighed_ = false;
  bool weighBusy_ = false;
  bool leaving_ = false;
  bool closeAllowed_ = false;
  bool weightTimerBusy_ = false, curtainTimerBusy_ = false, cameraTimerBusy_ = false;
  bool commandBusy_ = false;
  int entryCamera_ = 0;   // 0: none
  int parkedCamera_ = 0;  // 0: none
  std::string curtain1Now_ = "0", curtain2Now_ = "0";
  std::string curtain1Latched_ = "0", curtain2Latched_ = "0";
  TSCBaseWeight lastWeight_;
  std::string testWeight_ = "0.00";
  std::string emptyThreshold_ = "0";
  double minWeight_ = 0.8;
  std::string deviceId_;
  bool speechReady_ = false;
  std::string logoUrl_;
  std::filesystem::path logoPath_;
  int weightInterval_ = 700;
  int curtainInterval_ = 800;
  int weightFailures_ = 0;  // the weight timer's Tag
  int curtainTick_ = 0;     // the curtain timer's Tag
  std::uint64_t occupancy_ = 0;
  TicketState ticket_ = TicketState::kNone;
  std::vector<JournalStep> steps_;  // the journal of the truck on the scale
  int nextStep_ = 1;
  std::string truckDay_;
  bool settling_ = false;

  // Set when a truck was taken up at start: the first reading tells whether
  // it is still on the scale.
  bool checkTakenUpTruck_ = false;
  bool capacityLogged_ = false;
  std::function<void(const std::string&)> journalWatch_;
  FolderCheck folderCheck_;
  std::unique_ptr<BackgroundPrint> print_;
  // The curtain PLC's exchanges, off the window's thread when the lane has
  // an executor; the outcome of the last read, until a tick takes it.
  std::unique_ptr<BackgroundPlc> plcWorker_;
  std::optional<CoilBits> plcRead_;
  bool plcAnswering_ = true;
  bool plcConnected_ = false;  // the last background connect succeeded
  // Tasks posted to the executor reach the lane only while it lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool scaleServiceStarted_ = false;
  std::chrono::steady_clock::time_point lastScaleServiceStart_{};
};

// Writes a block to a probe file in folder (made when missing), syncs and
// removes it: the system's error when any of that fails, none otherwise.
std::error_code TryFolderWrite(const std::filesystem::path& folder);

}  // namespace velmar
