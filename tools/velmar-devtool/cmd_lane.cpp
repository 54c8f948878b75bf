// velmar-devtool lane [--app DIR]: the kiosk's lane without its window. The
// script on standard input drives it; what the lane does is printed as
// JSON lines.
#include <charconv>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "common/velmarLogUnit.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/LaneFormPorts.h"
#include "kiosk/forms/ScriptedOperator.h"
#include "kiosk/forms/UFrmNFC_LaneHost.h"
#include "kiosk/main/LaneAdapters.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/main/UFrmMain_scalora_Weigh.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "tools/lane-standins/LaneStandins.h"
#include "tools/velmar-devtool/Devtool.h"

namespace {

using velmar::lane::Event;
using velmar::lane::ordered_json;

// Cuts a line at blanks and tabs, treating a run of them as one gap, so " tick  weight" gives
// "tick" and "weight". Quotes have no meaning here. A blank line gives an empty list, and no word
// in the list is ever empty.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

// What follows the first word, without the blanks around it.
std::string Rest(std::string_view line) {
  // Inner blanks survive, unlike with Words: "scale  a  b " gives "a  b". Commands that take free
  // text use this for that reason.
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  std::string_view rest = line.substr(i);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return std::string(rest);
}

// Accepts a text only if it is a whole number from low to high, both included. from_chars skips no
// leading blanks and takes no plus sign, and it reports overflow through ec. Comparing end with
// the end of the text refuses leftovers, so "1e3" is no number although it begins with 1.
std::optional<int> Number(std::string_view text, int low, int high) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < low || v > high)
    return std::nullopt;
  return v;
}

// "ctrl+Q", "ctrl+F5": the key code the window's handler sees.
std::optional<int> CtrlKey(std::string_view key) {
  constexpr std::string_view kCtrl = "ctrl+";
  // The length test demands at least one character after the prefix, so key[0] exists in the steps
  // below.
  if (key.size() <= kCtrl.size() || !velmar::EqualsNoCase(key.substr(0, kCtrl.size()), kCtrl))
    return std::nullopt;
  key.remove_prefix(kCtrl.size());
  if (key.size() == 1) {
    const char c = key[0];
    // Letters become their upper-case code, whichever way they are typed: for 'q' that is 113 - 97
    // + 65 = 81, the code of 'Q'.
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= 'A' && c <= 'Z') return c;
    return std::nullopt;
  }
  // F1 to F12 map to 112 to 123, the Windows virtual key codes, so F5 gives 111 + 5 = 116. F0 and
  // F13 fall outside the bounds and give nothing. A lone "F" never gets here; it was taken as a
  // letter above.
  if (key[0] == 'F' || key[0] == 'f')
    if (auto n = Number(key.substr(1), 1, 12)) return 111 + *n;
  return std::nullopt;
}

class LaneScript {
 public:
  LaneScript(const std::filesystem::path& app, velmar::lane::ScriptClock& clock)
      : events_(std::cout),
        clock_(clock),
        scale_(curtains_, [this] { return Settings(); }),
        plc_(curtains_, [this] { return Settings(); }),
        sdk_(events_),
        cameraPorts_(
            sdk_,
            [this](int id) {
              // May be called while a command is still inside the camera code, so it only queues
              // the id under the lock. Calling lane_ from here would run its handler in the middle
              // of the command that reported the plate.
              std::lock_guard lock(m_);
              recognised_.push_back(id);
            },
            app, velmar::WallClockOf(clock_)),
        cameras_(cameraPorts_, events_),
        video_(events_, app),
        speech_(events_),
        programs_(events_),
        view_(events_),
        dialogs_(true),
        forms_(events_),
        backoffice_(clock, velmar::velmarLog(), velmar::PumpHook{}, app),
        internalTransfer_(clock, velmar::velmarLog(), velmar::PumpHook{}, app),
        harlo2_(clock, velmar::velmarLog(), velmar::PumpHook{}, app),
        tickets_(events_, app),
        printers_(backoffice_, internalTransfer_.ExcelDir(), harlo2_.ExcelDir(), tickets_),
        flows_(printers_),
        weighing_(printers_, flows_),
        lane_(velmar::LaneDeps{app, clock_, velmar::velmarLog(), backoffice_, internalTransfer_,
                               harlo2_, scale_, cameras_, plc_, video_, speech_, programs_,
                               downloads_, dialogs_, forms_, weighing_, view_}) {
    sdk_.SetCameraOf([this](velmar::IceHandle h) { return cameraPorts_.CameraOfHandle(h); });
    velmar::lane::PrintDialogs(dialogs_, events_);
    // The forms are built before the lane, which takes them as a dependency, so whatever they need
    // from the lane is connected here, once it exists.
    forms_.SetCardForms(velmar::LaneCardClients(lane_), &cardHost_, &dialogs_);
    // These are factories: the ports are made when a form asks for them, not now.
    forms_.SetLaneForms([this] { return velmar::LaneShiftTarePorts(lane_, printers_); },
                        [this] { return velmar::LaneOutsideShipPorts(lane_, flows_, weighing_); });
    // The last callback leads to Refuse, so an answer the list form turns down is printed as an
    // error of its script line and makes the run fail.
    forms_.SetRecordList(
        [this] {
          return velmar::BaseWeightListPorts{
              backoffice_,
              dialogs_,
              [this](const velmar::TSCBaseWeight& w, std::string_view mode) {
                return weighing_.ReprintTicket(lane_, w, mode, "", true);
              },
              {},  // no grid: no column layout
              nullptr};
        },
        [this] { return lane_.Now("%Y-%m-%d %H:%M:%S"); },
        [this](int line, const std::string& why) { Refuse(line, why); });
    forms_.SetAddressSwitch(&backoffice_, app / "bin" / "FormLayout.ini");
    forms_.SetSettingsForms(
        app, [this](std::string_view text) { return speech_.Speak(text); }, &plc_);
    // From here on Settings() gives the lane's own settings instead of default ones.
    laneMade_ = true;
  }

  // Runs the script; the exit status.
  int Run(std::istream& in) {
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      // Comments and blank lines are counted too, so the number in an error is the line's place in
      // the script.
      ++number;
      // getline removes the newline but leaves the carriage return of a script with Windows line
      // ends, which would stick to the last word.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto words = Words(line);
      // words[0][0] can be read because Words stores no empty word.
      if (words.empty() || words[0][0] == '#') continue;
      line_ = number;
      const std::string why = Command(words, line);
      if (!why.empty()) Refuse(number, why);
      // Done after a refused line as well, so no recognition waits for a later command.
      DeliverRecognitions();
    }
    // A refused line does not stop the script; the remaining lines still run, and the failure
    // shows in the exit status at the end.
    return failed_ ? devtool::kUsage : devtool::kOk;
  }

 private:
  // A line that could not be carried out, or a form's answer it refused.
  void Refuse(int line, const std::string& why) {
    ordered_json e = Event("error");
    e["line"] = line;
    e["text"] = why;
    events_.Print(e);
    // Never set back, so one refusal is enough for the whole run to end with kUsage.
    failed_ = true;
  }

  velmar::LaneSettings Settings() const {
    return laneMade_ ? lane_.Settings() : velmar::LaneSettings{};
  }

  // Recognitions queued by the cameras reach the lane once the command that
  // caused them has returned, as queued window messages would.
  void DeliverRecognitions() {
    for (;;) {
      int id = 0;
      {
        // The lock covers taking one id and is released before the lane is called. The handler may
        // cause another recognition, which locks m_ again, and a std::mutex held by the same
        // thread must not be locked twice. Ids added meanwhile are picked up by the same loop,
        // oldest first.
        std::lock_guard lock(m_);
        if (recognised_.empty()) return;
        id = recognised_.front();
        recognised_.pop_front();
      }
      lane_.WMPlateRecognised(id);
    }
  }

  // Carries out one command; why it could not, or "".
  std::string Command(const std::vector<std::string>& w, const std::string& line) {
    // Run has skipped empty lines, so there is a first word.
    const std::string& verb = w[0];
    if (verb == "now") {
      if (w.size() != 3) return "now wants YYYY-MM-DD HH:MM:SS";
      auto t = velmar::lane::ParseLocalTime(w[1] + " " + w[2]);
      if (!t) return "not a time: " + w[1] + " " + w[2];
      clock_.Set(*t);
      return {};
    }
    if (verb == "start") {
      if (w.size() != 1) return "start takes no words";
      // Creation comes before showing, the order in which a window gets these two events.
      lane_.FormCreate();
      lane_.FormShow();
      return {};
    }
    if (verb == "scale") {
      // The body is taken from the line and not from the words, so blanks inside it are kept. Only
      // a body that is exactly "down" stops the scale; "down 1" would be sent as a reply.
      const std::string body = Rest(line);
      if (body.empty()) return "scale wants a reply body or down";
      if (body == "down") {
        // Nothing listens: the service's program is gone too.
        scale_.Down();
        programs_.Stopped(velmar::LaneCore::kScaleServiceName);
      } else {
        scale_.Answer(body);
      }
      return {};
    }
    if (verb == "printer") {
      if (w.size() != 2 || (w[1] != "ok" && w[1] != "fail")) return "printer wants ok or fail";
      tickets_.SetWorks(w[1] == "ok");
      return {};
    }
    if (verb == "tick") return Tick(w);
    if (verb == "curtain") {
      if (w.size() != 3 || (w[1] != "0" && w[1] != "1") || (w[2] != "0" && w[2] != "1"))
        return "curtain wants two states, 0 or 1";
      // Changes the stored states and runs no timer; a tick command is needed for a timer to act.
      curtains_.curtain1 = w[1] == "1";
      curtains_.curtain2 = w[2] == "1";
      return {};
    }
    if (verb == "plate") return Plate(w);
    if (verb == "press" || verb == "dblclick") {
      if (w.size() != 2) return verb + " wants one object name";
      // The lane answers whether it knows the control, and an unknown name becomes the error text
      // of this line.
      const bool known = verb == "press" ? lane_.Click(w[1]) : lane_.DoubleClick(w[1]);
      return known ? std::string() : "no control " + w[1];
    }
    if (verb == "key") {
      // A wrong number of words and an unknown key both leave code empty and share one message.
      auto code = w.size() == 2 ? CtrlKey(w[1]) : std::nullopt;
      if (!code) return "key wants ctrl+LETTER or ctrl+F1..F12";
      lane_.FormKeyDown(*code, true);
      return {};
    }
    if (verb == "answer") {
      const std::string words = Rest(line);
      if (auto answer = velmar::OperatorAnswer::Parse(words)) {
        // The answer waits in a queue until a dialog asks for it, which may be many lines later.
        // It carries its own line number so that a refusal can point to the line where it was
        // written.
        answer->line = line_;
        dialogs_.Queue(*answer);
        return {};
      }
      return "not an answer: " + words;
    }
    if (verb == "state") {
      if (w.size() != 1) return "state takes no words";
      PrintState();
      return {};
    }
    return "unknown command " + verb;
  }

  // Runs one of the lane's timers by hand, once or as often as the count says; real time plays no
  // part. The count must lie between 1 and 1000000.
  std::string Tick(const std::vector<std::string>& w) {
    if (w.size() < 2 || w.size() > 3) return "tick wants weight, curtain or camera and a count";
    int count = 1;
    if (w.size() == 3) {
      auto n = Number(w[2], 1, 1000000);
      if (!n) return "not a count: " + w[2];
      count = *n;
    }
    // The timer is chosen once, as a pointer to a member function, so that one loop serves all
    // three. An unknown name returns before the loop, with no tick run.
    void (velmar::LaneCore::*tick)() = nullptr;
    if (w[1] == "weight")
      tick = &velmar::LaneCore::weightTimerTimer;
    else if (w[1] == "curtain")
      tick = &velmar::LaneCore::rasterTimerTimer;
    else if (w[1] == "camera")
      tick = &velmar::LaneCore::cameraTimerTimer;
    else
      return "no timer " + w[1];
    for (int i = 0; i < count; ++i) {
      (lane_.*tick)();
      // Delivered after each tick and not after the whole count, so a plate seen in tick 3 reaches
      // the lane before tick 4.
      DeliverRecognitions();
    }
    return {};
  }

  // Plays a camera recognising a plate. Words are split at blanks, so the plate text cannot
  // contain any.
  std::string Plate(const std::vector<std::string>& w) {
    if (w.size() < 3 || w.size() > 4) return "plate wants CAM TEXT [COLOUR]";
    // The bounds are those of int itself: any id may be tried, negative ones too, and only text
    // that is no int is refused.
    auto cam = Number(w[1], std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!cam) return "not a camera id: " + w[1];
    velmar::TCarnoCamera* camera = cameraPorts_.Camera(*cam);
    if (!camera) {
      // No camera of the lane has this id: only its message can arrive.
      lane_.WMPlateRecognised(*cam);
      return {};
    }
    // Without a fourth word the plate counts as blue.
    const std::string colour = w.size() == 4 ? w[3] : "蓝色";
    // Counted up here and reused for the scene below, so both pictures of one recognition carry
    // the same number: 1 and 1 for the first plate, 2 and 2 for the next. A report that fails has
    // used up its number.
    const std::string closeUp = velmar::lane::CloseUpPicture(++pictures_);
    const std::string scene = velmar::lane::ScenePicture(pictures_);
    velmar::IcePlateResult result;
    result.ip = camera->IP;
    result.plate = w[2];
    result.color = colour;
    result.closeUpPicture = closeUp;
    result.fullPicture = scene;
    if (!sdk_.Report(camera->Handle.load(), result)) return "camera " + w[1] + " is not connected";
    return {};
  }

  // Prints the lane's fields and counters as one event without changing them. ordered_json keeps
  // the order in which the keys are added here, so the output of two runs can be compared line by
  // line.
  void PrintState() {
    const velmar::LaneFields& f = lane_.Fields();
    ordered_json e = Event("state");
    e["carNo"] = f.edt_carNo;
    e["inputPlate"] = f.edt_inputPlate;
    e["caption"] = f.lbl_inputPlate;
    e["weighed"] = lane_.Weighed();
    e["leaving"] = lane_.Leaving();
    e["weighBusy"] = lane_.WeighBusy();
    e["msg"] = f.edt_msg;
    e["weights"] = {f.Edt_weightValue, f.Edt_weightValue2, f.Edt_weightValue3};
    e["display"] = f.StaticText_AutoGetWeight;
    e["arriveWeigh"] = f.Edt_arriveWeigh;
    e["entryCam"] = lane_.EntryCamera();
    e["tick"] = lane_.Tick();
    e["curtainsNow"] = lane_.CurtainsNow();
    e["curtainsLatched"] = lane_.CurtainsLatched();
    e["machineCode"] = f.edt_MachineCode;
    e["threshold"] = lane_.EmptyThreshold();
    e["testWeight"] = lane_.TestWeight();
    e["weightTimer"] = lane_.WeightInterval();
    e["curtainTimer"] = lane_.CurtainInterval();
    e["weightFailures"] = lane_.WeightFailures();
    ordered_json visible = ordered_json::array();
    // Lists the names of the visible buttons in the order of kButtonNames; hidden ones are left
    // out.
    for (std::string_view b : velmar::LaneCore::kButtonNames)
      if (lane_.Visible(b)) visible.push_back(std::string(b));
    e["visible"] = visible;
    events_.Print(e);
  }

  // Members are built in the order of these declarations, whatever the initializer list says, and
  // destroyed in reverse. Each one therefore stands below those it is built from: cameraPorts_
  // after sdk_, printers_ after the clients and tickets_, lane_ after nearly all. Moving a line up
  // can hand out a reference to an object that does not exist yet.
  velmar::lane::EventPrinter events_;
  // Borrowed, not owned: the clock has to outlive this object.
  velmar::lane::ScriptClock& clock_;
  velmar::lane::CurtainState curtains_;
  velmar::lane::ScriptedScale scale_;
  velmar::lane::ScriptedPlc plc_;
  velmar::lane::RecordingIceSdk sdk_;
  // Guards recognised_.
  std::mutex m_;
  std::deque<int> recognised_;
  velmar::CarnoCameraPorts cameraPorts_;
  velmar::lane::SayPrintingCameras cameras_;
  velmar::lane::ScriptedVideo video_;
  velmar::lane::RecordingSpeech speech_;
  velmar::lane::ScriptedPrograms programs_;
  velmar::HttpDownloads downloads_;
  velmar::lane::RecordingView view_;
  velmar::ScriptedOperator dialogs_;
  velmar::lane::StandinForms forms_;
  velmar::UnitScalora backoffice_;
  velmar::UnitInternalTransfer internalTransfer_;
  velmar::UnitHarlo2 harlo2_;
  // The real weighing, business flows and ticket sequence; only the printer
  // stands in.
  velmar::lane::KeptTickets tickets_;
  velmar::LanePrinters printers_;
  velmar::LaneFlows flows_;
  velmar::LaneWeighing weighing_;
  velmar::LaneCore lane_;
  // Built from lane_ and weighing_, so it must stay below both.
  velmar::LaneCardHost cardHost_{lane_, weighing_};
  bool laneMade_ = false;
  bool failed_ = false;
  int line_ = 0;  // the script line being carried out
  unsigned pictures_ = 0;
};

// Sets up the folder, the environment, the clock and the log, in that order, and then runs the
// script from standard input. Without --app the program's own folder is used.
int RunLane(const devtool::Args& args) {
  if (!args.positional.empty()) return devtool::kUsage;
  std::filesystem::path app;
  if (auto dir = args.Get("app"))
    app = *dir;
  else
    app = velmar::AppDir();
  // A folder that is already there is no error; ec is set only if the path cannot be made or used
  // as a folder.
  std::error_code ec;
  std::filesystem::create_directories(app, ec);
  if (ec) {
    std::cerr << "cannot use " << app << ": " << ec.message() << "\n";
    return devtool::kFalse;
  }
  // Made absolute so that the environment variable, the log and the lane name the same folder even
  // if the working directory changes.
  app = std::filesystem::absolute(app, ec);
  // Units that find the program folder themselves find this one too.
  // No thread runs yet.
  setenv("VELMAR_APP_DIR", app.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  // The program-wide log keeps the clock to the end of the program.
  static velmar::lane::ScriptClock clock;
  // Opened before the script object is made, because its constructor hands the log to the clients
  // and the lane.
  velmar::InitLog(app / "Log", velmar::DebugLayout::Kiosk, clock);
  // Destroyed when this function returns, while the static clock it refers to still exists.
  auto script = std::make_unique<LaneScript>(app, clock);
  return script->Run(std::cin);
}

// Registers the command during static initialization; the attribute keeps compilers quiet about a
// constant that nothing reads.
[[maybe_unused]] const bool laneRegistered = devtool::Register(
    {"lane",
     "lane [--app DIR]  runs the kiosk's lane on stand-ins: a script on stdin, events out",
     {"app"},
     RunLane});

}  // namespace
