#include "kiosk/main/UFrmMain_scalora_Lane.h"

#include <charconv>
#include <ctime>
#include <exception>

#include "common/DecimalText.h"
#include "common/IniFile.h"
#include "common/UMyUtils.h"
#include "common/velmarToolUnit_crypto.h"
#include "common/velmarToolUnit_reg.h"
#include "kiosk/main/BackgroundPlc.h"
#include "kiosk/main/BackgroundPrint.h"
#include "kiosk/main/LaneText.h"

namespace velmar {

LaneCore::LaneCore(LaneDeps deps)
    : d_(std::move(deps)),
      formLayout_(d_.appDir / UserPath::kSettingsDir / UserPath::kFormLayout),
      logoPath_(d_.appDir / "Excel" / std::string(kLogoName)) {
  // Nothing may reach the scale before the back office has said how; the
  // password weighing and the test buttons appear only when it allows them.
  f_.hidden = {"BtnWeightPassword", "BtnTest", "BtnG", "BtnG1", "BtnG2"};
}

// --- start-up --------------------------------------------------------------

void LaneCore::FormCreate() {
  d_.log.SetDebugLogEnabled(true);
  closeAllowed_ = false;

  deviceId_.clear();
  LoadLocalSettings(kSettingRead);
  if (TrimText(deviceId_).empty()) {
    std::string stored;
    ReadRegString("scalora", "deviceId", stored);
    deviceId_ = TrimText(stored);
    if (deviceId_.empty()) {
      deviceId_ = NewGuidNoBraces();
      WriteRegString("scalora", "deviceId", deviceId_);
    }
  }
  LoadLocalSettings(kSettingWrite);

  d_.backoffice.Device.deviceId = deviceId_;
  d_.backoffice.Connection().SetTokenExpiry({});
  f_.edt_MachineCode = "设备编号:";

  minWeight_ = 0.8;
  testWeight_ = "0.00";
  emptyThreshold_ = "0";
  weightTimerBusy_ = curtainTimerBusy_ = cameraTimerBusy_ = false;
  f_.Edt_weightValue.clear();
  f_.Edt_weightValue2.clear();
  f_.Edt_weightValue3.clear();
  weightInterval_ = IntOr(s_.weightRate, 700);
  curtainInterval_ = IntOr(s_.curtainRate, 800);

  d_.log.DebugLogDefault("velmarScalora 开始启动");
  speechReady_ = d_.speech.SpeakNow("正在启动过磅服务请稍等");
  logoUrl_.clear();
  Changed();
}

void LaneCore::FormShow() {
  try {
    // A truck that was on the scale when the kiosk ended is still there.
    const std::string kept = KeptTruck();
    ReloadConfig();
    // The truck's writes whose outcome is not known are looked up before
    // anything else; while one stays in doubt the truck keeps its caption.
    if (TakeUpTruck(kept) && SettleSteps() && !weighed_) LookUpOpenWeighing(f_.edt_carNo);
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_formShow");
  }
}

void LaneCore::FormClose() { d_.video.CloseChannels(); }

bool LaneCore::SettingValueOf(std::string_view key, std::string& value, int mode) {
  return SettingValue(formLayout_, kFormSection, key, value, mode);
}

void LaneCore::LoadLocalSettings(int mode) {
  if (mode >= 3 && mode <= 5) mode -= 3;
  if (mode < kSettingRead || mode > kSettingDelete) return;
  const bool reading = mode == kSettingRead;

  // A text setting: read trimmed, taken only when not empty.
  auto text = [&](std::string_view key, std::string& field) {
    std::string v = field;
    if (SettingValueOf(key, v, mode) && reading) {
      v = TrimText(v);
      if (!v.empty()) field = v;
    }
  };
  // A switch: on unless it reads "0"; written "1"/"0".
  auto onUnlessZero = [&](std::string_view key, bool& field) {
    std::string v = field ? "1" : "0";
    if (SettingValueOf(key, v, mode) && reading) field = TrimText(v) != "0";
  };
  // A timer rate: a whole number of ms, never below the floor when read.
  auto rate = [&](std::string_view key, std::string& field, int floor) {
    std::string v = field;
    if (SettingValueOf(key, v, mode) && reading) {
      v = TrimText(v);
      if (!v.empty()) field = std::to_string(std::max(IntOr(v, floor), floor));
    }
  };

  text("MachineCode", deviceId_);
  text("leftIP", s_.leftCameraIp);
  text("rightIP", s_.rightCameraIp);
  onUnlessZero("leftIPEnable", s_.leftCameraEnabled);
  onUnlessZero("rightIPEnable", s_.rightCameraEnabled);
  onUnlessZero("midIPEnable", s_.pictureUploadEnabled);
  text("midIP", s_.videoCameraIp);
  text("midIP2", s_.videoCameraIp2);
  text("weightIP", s_.weightUrl);
  rate("weightIPRate", s_.weightRate, 700);
  text("rasterIP", s_.curtainSource);
  rate("rasterIPRate", s_.curtainRate, 800);
  onUnlessZero("rasterIPEnable", s_.curtainEnabled);
  text("raster1_caption", s_.curtain1Input);
  text("raster2_caption", s_.curtain2Input);
  // Read only: a site sets it by hand when its weighbridge weighs more.
  std::string capacity;
  if (reading && SettingValueOf("weightCapacityKg", capacity, mode)) {
    const std::optional<double> kg = ParseDecimal(TrimText(capacity));
    const bool usable = kg && *kg > 0;
    s_.weightCapacityKg = usable ? *kg : LaneSettings::kDefaultWeightCapacityKg;
    // A site that set a smaller weighbridge must learn that its setting is
    // not in force; said once, not at every reload of the settings.
    if (!usable && !capacityLogged_) {
      capacityLogged_ = true;
      d_.log.ErrorLog("weightCapacityKg 设置无效,已忽略: \"" + capacity + "\", 使用默认值 " +
                      FormatDecimal(LaneSettings::kDefaultWeightCapacityKg, 0) + " kg");
    }
  }

  JsonPostConnection& conn = d_.backoffice.Connection();
  std::string url = conn.ServerUrl(), user = conn.LoginUser(), password = conn.LoginPassword();
  text("SC_PlatformUrl", url);
  text("SC_LoginUser", user);
  text("SC_LoginPwd", password);
  if (reading) d_.backoffice.SetServer(url, user, password, false);

  std::string debug = d_.log.DebugLogEnabled() ? "1" : "0";
  if (SettingValueOf("logDebug", debug, mode) && reading)
    d_.log.SetDebugLogEnabled(TrimText(debug) == "1");
}

// --- what the window shows ---------------------------------------------------

void LaneCore::SetMessage(std::string text) {
  if (text == f_.edt_msg) return;
  f_.edt_msg = std::move(text);
  d_.view.MessageChanged(f_.edt_msg);
  Changed();
}

void LaneCore::SetProgress(std::string text, bool shown) {
  if (shown) f_.msgPanel = std::move(text);
  f_.msgPanelShown = shown;
  d_.view.Progress(f_.msgPanel, shown);
}

void LaneCore::ShowWeight(const std::string& tonnes) {
  f_.Edt_weightValue = tonnes;
  f_.StaticText_AutoGetWeight = tonnes + " " + std::string(kWeightUnit);
}

bool LaneCore::Visible(std::string_view button) const {
  return f_.hidden.find(std::string(button)) == f_.hidden.end();
}

void LaneCore::SetHidden(std::string_view button, bool hidden) {
  if (hidden)
    f_.hidden.insert(std::string(button));
  else
    f_.hidden.erase(std::string(button));
}

std::string LaneCore::Setting(std::string_view code) const {
  const TSCBaseConfig* c = d_.backoffice.FindBaseConfig(code);
  return c ? c->configName : std::string();
}

std::string LaneCore::Now(const char* format) const {
  const std::time_t t = std::chrono::system_clock::to_time_t(d_.time.Now());
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

bool LaneCore::ScaleEmpty() const {
  // While the scale service fails, the "0.001" on show is no reading: the
  // truck that was weighed may still stand on the scale.
  if (weightFailures_ > 0) return false;
  const double threshold = ParseDecimal(TrimText(emptyThreshold_)).value_or(0.2);
  return DecimalOr(TrimText(f_.Edt_weightValue), 0) <= threshold;
}

// --- plain rules --------------------------------------------------------------

std::string LaneCore::NormalisePlate(const std::string& plate, const std::string& colour) {
  const std::string upper = AsciiUpper(TrimText(plate));
  if (upper.find("闽KT") == std::string::npos) return plate;
  std::string result = upper;
  for (char& c : result)
    if (c == 'D') c = '0';
  if (AsciiUpper(TrimText(colour)) == "黄色" && GbkBytes(result) == 9 && !result.empty() &&
      result.back() == '1')
    result.pop_back();
  return result;
}

bool LaneCore::IsInternalPlate(std::string_view plate) {
  return AsciiUpper(TrimText(plate)).find("闽KT") != std::string::npos;
}

bool LaneCore::CurtainCodeBreaks(long code, std::string_view input) {
  // Which of X1..X4 each code names as broken, as bit 0..3.
  static constexpr unsigned char kBroken[16] = {
      0x0,                 // 0: none
      0x1, 0x2, 0x4, 0x8,  // 1-4: one input
      0x3, 0x5, 0x9,       // 5-7: X1 with X2, X3, X4
      0x6, 0xA, 0xC,       // 8-10: X2+X3, X2+X4, X3+X4
      0x7, 0xB, 0xD, 0xE,  // 11-14: three inputs
      0xF,                 // 15: all four
  };
  if (code < 0 || code > 15) return false;
  const std::string name = AsciiUpper(TrimText(input));
  if (name.size() != 2 || name[0] != 'X' || name[1] < '1' || name[1] > '4') return false;
  return (kBroken[code] >> (name[1] - '1')) & 1;
}

std::string LaneCore::PlcInputState(std::string_view bits, std::string_view input) {
  const std::string name = AsciiUpper(TrimText(input));
  int index = -1;
  if (name.size() == 2 && name[0] == 'X' && name[1] >= '0' && name[1] <= '7')
    index = name[1] - '0';
  else if (name.size() == 3 && name[0] == 'X' && name[1] == '1' && name[2] >= '0' && name[2] <= '3')
    index = 8 + (name[2] - '0');
  if (index < 0 || static_cast<size_t>(index) >= bits.size()) return "0";
  return bits[index] == '1' ? "1" : "0";
}

}  // namespace velmar
