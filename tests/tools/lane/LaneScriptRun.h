#pragma once
// Runs `velmar-devtool lane` as the checks run it: a child process reading
// its script on standard input, against the fake back office on loopback,
// on a program folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/IniFile.h"
#include "common/Process.h"
#include "kiosk/devices/ICESDK.h"
#include "kiosk/devices/ICESDKGbk.h"
#include "kiosk/devices/UnitCarnoCameraFrames.h"
#include "tests/support/PartnerSeeds.h"
#include "tests/support/TempDir.h"
#include "tools/fake-backoffice/FakeBackoffice.h"

namespace velmar::test {

using ordered_json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;

inline constexpr const char* kDevice = "LANE-TEST-01";
inline constexpr const char* kPassword = "2468";  // the operator's
inline constexpr const char* kToday = "2026-12-16";

inline std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// An event as one line: its name, its fields in order.
inline std::string Compact(const ordered_json& e) {
  const std::string ev = e.value("ev", "");
  std::string line = ev;
  if (ev == "dialog")
    return ev + " " + e.value("form", "") + " " + e.value("text", "") + " -> " +
           e.value("answer", "");
  for (auto& [key, value] : e.items()) {
    if (key == "ev") continue;
    line += " " + (value.is_string() ? value.get<std::string>() : value.dump());
  }
  return line;
}

// What the lane's cameras and speech are expected to do, as event lines.
inline Lines Say(int cam, const std::string& text) {
  return {"say " + std::to_string(cam) + " " + text,
          "serial " + std::to_string(cam) + " " + Hex(*BuildSpeakFrame(text, 1))};
}
inline std::string Show(int cam, const std::string& text, int line) {
  return "serial " + std::to_string(cam) + " " + Hex(*BuildShowFrame(text, line));
}
// The camera's own voice and display after a recognition.
inline Lines Read(int cam, const std::string& plate) {
  return {"voice " + std::to_string(cam) + " " + TextToVoiceIndexes(plate),
          "serial " + std::to_string(cam) + " " + Hex(Utf8ToGbk(plate))};
}
// The lane taken through the camera: barrier, display, call onto the scale.
inline Lines Taken(int cam, const std::string& plate) {
  Lines l = {"gate " + std::to_string(cam), Show(cam, kToday, 0), Show(cam, plate, 1),
             Show(cam, "", 2)};
  for (auto& s : Say(cam, plate + "请上磅")) l.push_back(s);
  return l;
}
inline Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One run of the script: the events between the `state` commands (parts[i]
// came before states[i]; the last part after the last state), and the exit.
struct LaneRun {
  int exit = -1;
  std::vector<Lines> parts{1};
  std::vector<ordered_json> states;
  std::vector<ordered_json> tickets;  // every ticket event, whole
  std::string errors;                 // standard error
};

// Starts the day, reads a weight of 0 and takes a truck through camera 3.
inline const std::string kStart = std::string(R"(now 2026-12-16 08:00:00
scale {"code":0,"value":"0","stable":true}
start
tick weight
state
)");
inline const std::string kTakeTruck = kStart + "plate 3 " + kPlate + "\nstate\n";

class LaneScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Seed(ordered_json::array());
    Setting("MachineCode", kDevice);
    Setting("SC_LoginUser", "Admin");
    Setting("SC_LoginPwd", "pw");
    Setting("leftIP", "127.0.0.3");
    Setting("rightIP", "127.0.0.13");
    Setting("weightIP", "http://127.0.0.1:44444/getcomm");
    Setting("rasterIP", "http://127.0.0.1:44444/getcomm3");
    Setting("raster1_caption", "X1");
    Setting("raster2_caption", "X2");
    Setting("logDebug", "0");
    IniFile(app() / "bin" / "FormLayout.ini")
        .WriteString("UNITSCALORA", "DEFAULTOPERATORPASSWORD", kPassword);
  }

  // A back office knowing this lane, its operator and these open weighings,
  // with these settings beside the lane's own (configNo -> configName); edit
  // changes the seed last (goods lines, settings with further values).
  void Seed(ordered_json weights, const std::vector<std::pair<std::string, std::string>>& more = {},
            const std::function<void(ordered_json&)>& edit = {}) {
    ordered_json seed = {
        {"users", {{{"username", "Admin"}, {"password", "pw"}, {"nickName", "过磅员"}}}},
        {"devices",
         {{{"code", kDevice},
           {"id", "1"},
           {"loadometerNo", "A01"},
           {"loadometerName", "一号磅"},
           {"loadometerPhone", ""},
           {"loginUser", ""},
           {"loginPassword", ""},
           {"reprintPassword", ""},
           {"tFlag", "0"},
           {"tMark", "0"},
           {"commPort", "1"},
           {"commRate", "0"},
           {"commParity", "0.002"},
           {"commStopBits", "1"},
           {"commByteSize", "8"},
           {"commFlag", "0"},
           {"commReadByte", ""}}}},
        {"configs",
         {{{"id", 1}, {"configNo", "enableSpeech"}, {"configName", "1"}},
          {{"id", 2}, {"configNo", "operatePWD"}, {"configName", "1"}},
          {{"id", 3}, {"configNo", "updateWeight"}, {"configName", "0"}}}},
        {"weights", std::move(weights)}};
    for (const auto& [no, name] : more)
      seed["configs"].push_back(
          {{"id", seed["configs"].size() + 1}, {"configNo", no}, {"configName", name}});
    if (edit) edit(seed);
    // A new back office is a new site.
    ForgetTruck();
    backoffice_ = std::make_unique<fake::FakeBackoffice>(seed);
    ASSERT_TRUE(backoffice_->Start(0));
    Setting("SC_PlatformUrl", backoffice_->BaseUrl());
  }

  std::filesystem::path app() const { return dir_.path() / "app"; }

  // The truck a run left on the scale (bin/LaneTruck.json) is gone.
  void ForgetTruck() const {
    std::error_code ec;
    std::filesystem::remove(app() / "bin" / "LaneTruck.json", ec);
  }

  void Setting(const std::string& key, const std::string& value) {
    IniFile(app() / "bin" / "FormLayout.ini").WriteString("FRMMAIN_SCALORA", key, value);
  }

  // Each run is a fresh lane unless it takes up the truck the run before
  // left on the scale, as a restarted kiosk does.
  LaneRun Run(const std::string& script, bool takeUpTruck = false) {
    if (!takeUpTruck) ForgetTruck();
    const auto scriptFile = dir_.path() / "script.txt";
    WriteFile(scriptFile, script);
    SpawnOptions o;
    const char* bin = std::getenv("VELMAR_BIN_DIR");
    o.argv = {std::string(bin ? bin : ".") + "/velmar-devtool", "lane", "--app", app().string()};
    o.env = {{"VELMAR_MACHINE_DIR", (dir_.path() / "machine").string()}};
    o.unsetEnv = {"VELMAR_APP_DIR"};
    o.in = StreamTarget::File(scriptFile);
    o.out = StreamTarget::Pipe();
    o.err = StreamTarget::File(dir_.path() / "stderr.txt");
    Process p = Process::Spawn(o);
    LaneRun run;
    if (!p.Started()) {
      run.errors = p.Error();
      return run;
    }
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(p.StdoutFd(), buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    const ExitStatus status = p.Wait();
    run.exit = status.signal ? -status.signal : status.code;
    run.errors = ReadFile(dir_.path() / "stderr.txt");
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      const std::string line = out.substr(at, end - at);
      at = end + 1;
      if (line.empty()) continue;
      const ordered_json e = ordered_json::parse(line, nullptr, false);
      if (e.is_discarded() || !e.is_object() || e.begin().key() != "ev") {
        ADD_FAILURE() << "not an event line: " << line;
        continue;
      }
      if (e["ev"] == "state") {
        run.states.push_back(e);
        run.parts.emplace_back();
      } else {
        if (e["ev"] == "ticket") run.tickets.push_back(e);
        run.parts.back().push_back(Compact(e));
      }
    }
    return run;
  }

  TempDir dir_;
  std::unique_ptr<fake::FakeBackoffice> backoffice_;
};

}  // namespace velmar::test
