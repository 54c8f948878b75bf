// How long a truck waits at the lane, measured on the lane core with
// stand-in devices and the fake back office on loopback:
//   plate report -> barrier opened, and -> greeting on the display;
//   weigh press -> ticket handed to the printer, first and second weighing.
//
//   bench_lane [TRUCKS]   (default 1000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/UMyUtils.h"
#include "kiosk/forms/ScriptedOperator.h"
#include "kiosk/main/UFrmMain_scalora_Weigh.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "tools/fake-backoffice/FakeBackoffice.h"
#include "tools/lane-standins/RecordingPorts.h"

namespace {

using namespace velmar;
using namespace velmar::recording;
using Steady = std::chrono::steady_clock;

// The barrier and the greeting, time-stamped.
struct TimedCameras : RecordingCameras {
  using RecordingCameras::RecordingCameras;
  // The stamp is taken before the call is passed on, so the recorder's own work stays out of the
  // barrier figure.
  bool OpenGate(int id) override {
    gate = Steady::now();
    return RecordingCameras::OpenGate(id);
  }
  bool SayText(int id, std::string_view text) override {
    // Other texts pass through without touching the stamp; only one ending in these words counts
    // as the greeting, and a later one would overwrite an earlier one.
    if (text.ends_with("请上磅")) greeting = Steady::now();
    return RecordingCameras::SayText(id, text);
  }
  Steady::time_point gate, greeting;
};

// Stands where the printer would: it accepts every mode, notes the time on entry and reports
// success without opening the workbook, so the ticket figures stop at the hand-over and hold no
// printing time.
struct TimedTickets : TicketOutput {
  bool Available(TicketMode) override { return true; }
  bool Deliver(TicketMode, const std::filesystem::path&, std::string_view, std::string_view,
               std::string&) override {
    handed = Steady::now();
    return true;
  }
  Steady::time_point handed;
};

// Collects one sample per Add in milliseconds and sorts them in place when printed.
struct Figures {
  const char* name;
  std::vector<double> ms;
  void Add(Steady::time_point from, Steady::time_point to) {
    ms.push_back(std::chrono::duration<double, std::milli>(to - from).count());
  }
  void Print() {
    // With no samples, ms.size() - 1 below would wrap around, so nothing is printed, as when
    // TRUCKS is 0 or not a number.
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    // Picks a measured sample by rank, without interpolation: of 1000 sorted samples the median is
    // index 500 and the p99 index 990. The cap keeps the index inside the vector even for q = 1.
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    std::printf("%-34s median %8.2f ms   p99 %8.2f ms   (%zu trucks)\n", name, at(0.5), at(0.99),
                ms.size());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int trucks = argc > 1 ? std::atoi(argv[1]) : 1000;
  // mkdtemp writes the final name into this buffer, so it has to be a writable array.
  char tmpl[] = "/tmp/velmar-bench-lane-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::filesystem::path app = tmpl;
  setenv("VELMAR_APP_DIR", app.c_str(), 1);
  setenv("VELMAR_MACHINE_DIR", (app / "machine").c_str(), 1);

  // The user and the device code here are the ones the settings below name (Admin with its
  // password, DEV-1); change them together.
  fake::ordered_json seed = {
      {"users", {{{"username", "Admin"}, {"password", "bench"}, {"nickName", "过磅员"}}}},
      {"devices",
       {{{"code", "DEV-1"},
         {"id", "7"},
         {"loadometerNo", "A01"},
         {"loadometerName", "一号磅"},
         {"loginUser", "lane1"},
         {"loginPassword", "pw"},
         {"tMark", "0"},
         {"commPort", "1"},
         {"commRate", "1"},
         {"commParity", "0.002"},
         {"commStopBits", "1"}}}},
      {"configs", {{{"id", 1}, {"configNo", "arriveType"}, {"configName", "0"}}}},
  };
  fake::FakeBackoffice backoffice(seed);
  // Started before the settings are written, since BaseUrl() goes into them.
  if (!backoffice.Start(0)) return 1;

  const auto ini = app / "bin" / "FormLayout.ini";
  auto set = [&](const char* key, std::string value) {
    SettingValue(ini, "FrmMain_scalora", key, value, kSettingWrite);
  };
  set("MachineCode", "DEV-1");
  set("SC_PlatformUrl", backoffice.BaseUrl());
  set("SC_LoginUser", "Admin");
  set("SC_LoginPwd", "bench");
  set("leftIP", "127.0.0.3");
  set("weightIP", "http://127.0.0.1:44444/getweight");
  set("rasterIPEnable", "0");
  set("logDebug", "0");

  const TimeSource& time = SystemTime();
  LogUnit log(app / "Log", DebugLayout::Kiosk, time);
  UnitScalora bo(time, log, PumpHook{}, app);
  UnitInternalTransfer it(time, log, PumpHook{}, app);
  UnitHarlo2 h2(time, log, PumpHook{}, app);
  std::string error;
  if (!WriteTicketTemplates(bo.ExcelDir(), error)) {
    std::cerr << error << "\n";
    return 1;
  }
  Trail trail;
  RecordingScale scale(trail);
  TimedCameras cameras(trail);
  RecordingPlc plc(trail);
  RecordingVideo video(trail);
  video.appDir = app;
  RecordingSpeech speech(trail);
  RecordingPrograms programs(trail);
  CannedDownloads downloads;
  ScriptedOperator dialogs(true);
  RecordingForms forms(trail);
  RecordingView view;
  TimedTickets tickets;
  LanePrinters printers(bo, it.ExcelDir(), h2.ExcelDir(), tickets);
  NoWeighFlows flows;
  LaneWeighing weighing(printers, flows);
  // Declared after everything it is given, so it is destroyed before any of it.
  LaneCore lane(LaneDeps{app, time, log, bo, it, h2, scale, cameras, plc, video, speech, programs,
                         downloads, dialogs, forms, weighing, view});
  lane.FormCreate();
  lane.FormShow();

  // Puts a weight on the scale under the same address as the weightIP setting, then ticks the
  // weight timer three times by hand, so no real timer interval enters the figures.
  auto weigh = [&](const char* kg) {
    scale.replies["http://127.0.0.1:44444/getweight"] = RecordingScale::Weight(kg);
    for (int i = 0; i < 3; ++i) lane.weightTimerTimer();
  };
  Figures barrier{"plate -> barrier open", {}}, greeting{"plate -> greeting on display", {}};
  Figures first{"weigh press -> ticket (first)", {}}, second{"weigh press -> ticket (second)", {}};
  for (int n = 0; n < trucks; ++n) {
    const std::string plate = "皖A" + std::to_string(10000 + n);
    // Each plate comes twice, first at 30000 and then at 12000, so barrier and greeting gather two
    // samples per truck while first and second gather one each.
    for (Figures* visit : {&first, &second}) {
      weigh("0");
      // The result is stored under the id passed to WMPlateRecognised, with the address set as
      // leftIP, and must be in place before that call.
      cameras.results[3] = CarnoPlateResult{"127.0.0.3", plate, "蓝色", {}, {}};
      const auto read = Steady::now();
      lane.WMPlateRecognised(3);
      // Both stamps are read as soon as the call returns, so the gate and the greeting must happen
      // inside it; otherwise they would still hold the previous visit's times.
      barrier.Add(read, cameras.gate);
      greeting.Add(read, cameras.greeting);
      weigh(visit == &first ? "30000" : "12000");
      const auto press = Steady::now();
      lane.Click("BtnWeight");
      // Checked before the ticket stamp is used: a single failed weighing ends the run with no
      // figures printed.
      if (!lane.Weighed()) {
        std::cerr << "truck " << plate << " was not weighed: " << lane.Fields().edt_msg << "\n";
        return 1;
      }
      visit->Add(press, tickets.handed);
      // Empties the scale before the raster tick, so the next visit starts from a clear lane.
      weigh("0");
      lane.rasterTimerTimer();  // the truck has left
      // Drops the calls recorded in this visit, so the trail doesn't grow with the number of
      // trucks.
      trail.clear();
    }
  }
  barrier.Print();
  greeting.Print();
  first.Print();
  second.Print();
  std::error_code ec;
  // With the error_code overload, a failed clean-up neither throws nor changes the exit status.
  std::filesystem::remove_all(app, ec);
  return 0;
}
