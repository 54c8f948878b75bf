/*
 * Brings the lane to a configured state, at reload and after an operator edits the settings. A
 * reload clears the truck and its plate fields, reconnects the cameras and the curtain PLC,
 * authorises the device with the back office, and then sees that the scale service runs.
 * Authorisation fills the shared back office object, from which the partner servers, the button
 * visibility, the empty threshold and the logo address are derived. The settings dialogs save
 * their values and then run the part of this work that their change affects. Device, authorisation
 * and logo failures end in the log or in a message, so the lane carries on with what did load.
 */
#include <array>
#include <exception>
#include <fstream>
#include <system_error>

#include "common/DecimalText.h"
#include "common/UMyUtils.h"
#include "common/velmarToolUnit.h"
#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitInternalTransfer.h"

namespace velmar {
namespace {

// The settings fetched one by one when the page of all settings fails.
constexpr std::array<std::string_view, 16> kSingleSettings = {
    "internalTransfer", "internalTransferExternal",
    "Harlo2",           "Harlo2External",
    "arriveType",       "enableSpeech",
    "enablePopup",      "operatePWD",
    "updateWeight",     "printCompany",
    "printSubTitle",    "printTimeLen",
    "printMode",        "netWeightRate",
    "netWeightRateMin", "qrcodeInternalTransfer"};

// Judges by the leading bytes, not by a file name or content type: eight bytes for PNG, three for
// JPEG. substr() cuts a shorter body to what it has, so an empty or truncated reply compares
// unequal and gives false.
bool IsPicture(std::string_view body) {
  constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
  constexpr std::string_view kJpeg = "\xFF\xD8\xFF";
  return body.substr(0, kPng.size()) == kPng || body.substr(0, kJpeg.size()) == kJpeg;
}

}  // namespace

// Order matters here: the truck's state is dropped before any device is touched, and the devices
// are reconnected before the back office is asked. Devices and authorisation have separate try
// blocks, so a camera that throws does not keep the settings from loading.
void LaneCore::ReloadConfig() {
  ReleaseSteps("重新加载配置");
  f_.edt_carNo.clear();
  f_.Edt_carNoImage.clear();
  f_.lbl_inputPlate.clear();
  f_.Edt_imageLeft.clear();
  f_.Edt_imageLeftUrl.clear();
  f_.Edt_imageRight.clear();
  f_.Edt_imageRightUrl.clear();
  SetMessage("重新加载配置");
  d_.log.DebugLogDefault("重新加载配置 --- 动态数据");
  if (d_.log.DebugLogEnabled()) {
    // A configured address is kept; the demo source fills in just for a lane in debug mode that
    // has none.
    if (s_.weightUrl.empty()) s_.weightUrl = "http://127.0.0.1:44444/getdemo";
    // The curtain test buttons, for whoever debugs the lane; they can only
    // make the curtains read broken. The back office's "updateWeight"
    // decides again once the lane is authorised.
    for (const char* b : {"BtnG", "BtnG1", "BtnG2"}) SetHidden(b, false);
  }

  weighed_ = leaving_ = false;
  entryCamera_ = 0;
  ClearBaseWeight(lastWeight_);
  ticket_ = TicketState::kNone;
  f_.edt_inputPlate.clear();
  f_.Edt_inputPlateImage.clear();
  // A weighing flow remembers the occupancy it started with. Raising it here makes the flow's
  // MovedOn() true, so it does not complete a weighing on the lane just cleared.
  ++occupancy_;
  KeepTruck();
  Changed();

  // Both cameras are closed even when their address is now blank, so one removed from the settings
  // does not stay connected.
  d_.cameras.Close(kLeftCamera);
  d_.cameras.Close(kRightCamera);
  try {
    const std::string left = TrimText(s_.leftCameraIp);
    // A dot is the whole test for a usable address: blank text or a word without one means no
    // camera, and nothing is logged for it.
    if (Contains(left, "."))
      d_.log.DebugLogDefault(d_.cameras.Connect(kLeftCamera, left) ? "连接左边摄像头成功"
                                                                   : "连接左边摄像头失败！");
    const std::string right = TrimText(s_.rightCameraIp);
    if (Contains(right, "."))
      d_.log.DebugLogDefault(d_.cameras.Connect(kRightCamera, right) ? "连接右边摄像头成功"
                                                                     : "连接右边摄像头失败！");
    if (Contains(s_.videoCameraIp, ".") || Contains(s_.videoCameraIp2, "."))
      d_.video.InitChannels();
    const std::string source = TrimText(s_.curtainSource);
    // The curtain source has two forms: one containing "http" is left alone here, while a bare
    // dotted host is taken as a PLC and connected.
    if (!Contains(source, "http") && Contains(source, ".")) ConnectPlc(source);
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_devices");
  }

  try {
    RefreshUserInfo();
    // RefreshUserInfo() catches authorisation errors itself, so an empty device number, not an
    // exception, is what tells failure here.
    SetMessage(TrimText(d_.backoffice.Device.loadometerNo).empty()
                   ? "未配置注册或加载失败(服务断开)"
                   : "加载配置完成");
  } catch (const std::exception& e) {
    SetMessage(std::string("加载配置失败!") + e.what());
  }
  StartScaleService(false);
  Changed();
}

// Returns the first name that is a regular file in the application directory, or an empty path
// when neither is. The error_code overload makes a missing or unreadable entry count as absent
// instead of throwing.
std::filesystem::path LaneCore::ScaleServiceProgram() const {
  // Sites that copied the old layout keep the ".exe" name.
  for (const char* name : {"velmarComm", "velmarComm.exe"}) {
    std::error_code ec;
    std::filesystem::path p = d_.appDir / name;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return {};
}

// Does nothing when the program is not installed or is already running. The afterFailure flag
// changes the log texts and category, not the decision to start.
void LaneCore::StartScaleService(bool afterFailure) {
  const std::filesystem::path program = ScaleServiceProgram();
  if (program.empty()) return;
  const char* category = afterFailure ? "velmarComm" : "velmarScalora";
  if (d_.programs.Running(kScaleServiceName)) {
    d_.log.DebugLog("velmarComm服务 正常运行中", category);
    return;
  }
  // A service that dies at once must not be started at every failed tick.
  const auto now = d_.time.SteadyNow();
  // With a start at second 0, a call at second 4 returns here and one at second 10 starts the
  // service again. The flag lets the first start through, when there is no earlier time to compare
  // with.
  if (scaleServiceStarted_ && now - lastScaleServiceStart_ < std::chrono::seconds(10)) return;
  scaleServiceStarted_ = true;
  lastScaleServiceStart_ = now;
  d_.programs.Start(program);
  d_.log.DebugLog(
      afterFailure ? "velmarComm服务 意外关闭，重新启动" : "velmarComm服务 未开启，关联启动",
      category);
}

// Without a login password it returns at once, leaving device, buttons and logo as they were.
// Otherwise an error in the authorisation part is logged, and the logo step and the clearing of
// the progress text still run.
void LaneCore::RefreshUserInfo() {
  UnitScalora& bo = d_.backoffice;
  if (TrimText(bo.Connection().LoginPassword()).empty()) return;
  try {
    SetProgress("获取用户授权,请稍等...", true);
    // Cleared first so that a failed load cannot leave the previous device's number behind, which
    // would pass for an authorisation below. The clearing is why deviceId is set again before the
    // load.
    ClearDevice(bo.Device);
    bo.Device.deviceId = deviceId_;
    LoadDevice(bo, bo.Device);
    const TSCBaseLoadometer& device = bo.Device;
    f_.edt_MachineCode = "设备编号: " + device.loadometerNo;
    if (!TrimText(device.loadometerPhone).empty())
      f_.edt_MachineCode += " (" + device.loadometerPhone + ")";
    Changed();

    if (!TrimText(device.loadometerNo).empty()) {
      SetProgress("用户授权成功,加载通用配置,请稍等...", true);
      if (!LoadConfigPage(bo)) {
        for (std::string_view code : kSingleSettings)
          if (TSCBaseConfig* c = bo.FindBaseConfig(code)) GetBaseConfigByCode(bo, *c);
      }
      // Seen from a public server address, the external variant of a partner setting wins if it
      // has a configName. With "Harlo2External" blank, "Harlo2" is used even there. The result may
      // be null, so the callers test it.
      const bool external = !IsPrivateAddress(bo.Connection().ServerUrl());
      auto pick = [&](std::string_view code, std::string_view externalCode) {
        const TSCBaseConfig* c = bo.FindBaseConfig(code);
        const TSCBaseConfig* e = bo.FindBaseConfig(externalCode);
        if (external && e && !e->configName.empty()) return e;
        return c;
      };
      // The device's own login replaces the one in the setting only when both user and password
      // are present; the two sources are not mixed.
      const bool ownLogin = !device.loginUser.empty() && !device.loginPassword.empty();
      if (const TSCBaseConfig* it = pick("internalTransfer", "internalTransferExternal");
          it && !it->configName.empty())
        d_.internalTransfer.SetServer(
            it->configName, ownLogin ? device.loginUser : it->configValue2,
            ownLogin ? device.loginPassword : it->configValue3, it->note, false);
      if (const TSCBaseConfig* kt2 = pick("Harlo2", "Harlo2External");
          kt2 && !kt2->configName.empty())
        d_.harlo2.SetServer(kt2->configName, ownLogin ? device.loginUser : kt2->configValue2,
                            ownLogin ? device.loginPassword : kt2->configValue3, kt2->note, false);
      SetProgress("加载通用配置完成", true);
    } else {
      SetProgress("未配置 或 服务中断（网络是否正常）", true);
    }

    const bool testButtons = Setting("updateWeight") == "1";
    for (const char* b : {"BtnTest", "BtnG", "BtnG1", "BtnG2"}) SetHidden(b, !testButtons);
    // With the test buttons hidden, a test weight left set could no longer be cleared from the
    // screen.
    if (!testButtons) ClearTestWeight();
    SetHidden("BtnRepeat", device.commRate != "1");
    SetHidden("BtnWeightPassword", false);
    // A commParity that is blank or not a number gives a threshold of 0.002.
    emptyThreshold_ = FormatDecimal(ParseDecimal(TrimText(device.commParity)).value_or(0.002), 4);
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_refreshUserInfo");
  }

  logoUrl_ = Setting("Download") + std::string(kLogoName);
  if (!IsPrivateAddress(bo.Connection().ServerUrl()) && !Setting("DownloadExternal").empty())
    logoUrl_ = Setting("DownloadExternal") + std::string(kLogoName);
  std::error_code ec;
  // An existing logo file is kept even if the address has changed; it must be deleted for a new
  // one to be fetched.
  if (!std::filesystem::exists(logoPath_, ec)) FetchLogo();
  SetProgress("", false);
  Changed();
}

void LaneCore::FetchLogo() {
  const std::string url = TrimText(logoUrl_);
  const std::string scheme = AsciiUpper(url.substr(0, 8));
  if (scheme.rfind("HTTP://", 0) != 0 && scheme.rfind("HTTPS://", 0) != 0) {
    d_.log.DebugLog("logo: not an http address: " + url, "scalora_version");
    return;
  }
  const DownloadReply reply = d_.downloads.Get(url);
  // Only a picture is kept, and only whole: a failed or wrong download leaves
  // no file, so the next authorisation fetches it again.
  if (reply.status != 200 || !IsPicture(reply.body)) {
    d_.log.DebugLog("logo: " + url + " " + std::to_string(reply.status) + " " + reply.error,
                    "scalora_version");
    return;
  }
  std::error_code ec;
  // The error is not checked here because a directory that could not be made shows up as a failed
  // open and write below.
  std::filesystem::create_directories(logoPath_.parent_path(), ec);
  // Written beside its target, so the rename stays in one directory and an interrupted write does
  // not leave a partial file under the logo's name. The inner scope closes the stream before the
  // rename.
  const std::filesystem::path part = logoPath_.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
    if (!out) {
      d_.log.DebugLog("logo: cannot write " + part.string(), "scalora_version");
      std::filesystem::remove(part, ec);
      return;
    }
  }
  std::filesystem::rename(part, logoPath_, ec);
  if (ec) {
    d_.log.DebugLog("logo: " + ec.message(), "scalora_version");
    std::filesystem::remove(part, ec);
  }
}

// Refuses in turn during a weighing, with a plate on the scale, and on a wrong password. Then 1
// edits the devices, 2 the back office, 3 shows the test buttons and 4 edits the server address.
void LaneCore::OpenSettingsDialog(int which) {
  if (RefusedWhileWeighing("settings")) return;
  if (!TrimText(f_.edt_carNo).empty()) {
    Announce("地磅上有车牌号,不能改配置");
    return;
  }
  UnitScalora& bo = d_.backoffice;
  // Asked whatever "operatePWD" says: settings are never open to drivers.
  if (!d_.operatorDialogs.Password(bo.OperatorPassword())) return;

  if (which == 1) {
    // The form works on this copy, so cancelling leaves s_ untouched. The values are positional
    // and must follow the member order of DeviceSettings; the logo address at the end is not read
    // back.
    LaneFormsPort::DeviceSettings v{
        s_.leftCameraIp,  s_.rightCameraIp,  s_.leftCameraEnabled,     s_.rightCameraEnabled,
        s_.videoCameraIp, s_.videoCameraIp2, s_.pictureUploadEnabled,  s_.weightUrl,
        s_.weightRate,    s_.curtainRate,    s_.curtainSource,         s_.curtainEnabled,
        s_.curtain1Input, s_.curtain2Input,  bo.ResolveUrl("logo.jpg")};
    if (!d_.forms.DeviceSettingsForm(v)) return;
    s_.leftCameraIp = TrimText(v.leftIp);
    s_.rightCameraIp = TrimText(v.rightIp);
    s_.leftCameraEnabled = v.leftEnabled;
    s_.rightCameraEnabled = v.rightEnabled;
    s_.videoCameraIp = TrimText(v.videoIp);
    s_.videoCameraIp2 = TrimText(v.videoIp2);
    s_.pictureUploadEnabled = v.pictureUpload;
    s_.weightUrl = TrimText(v.weightUrl);
    s_.weightRate = std::to_string(IntOr(v.weightRate, 0));
    s_.curtainRate = std::to_string(IntOr(v.curtainRate, 0));
    s_.curtainSource = TrimText(v.curtainSource);
    s_.curtainEnabled = v.curtainEnabled;
    s_.curtain1Input = TrimText(v.curtain1Input);
    s_.curtain2Input = TrimText(v.curtain2Input);
    LoadLocalSettings(kSettingWrite);
    d_.video.SetCameras(s_.videoCameraIp, s_.videoCameraIp2);
    ReconnectDevices(true);
    // No floor here: the operator's rate takes effect at once.
    weightInterval_ = IntOr(s_.weightRate, 700);
    curtainInterval_ = IntOr(s_.curtainRate, 800);
  } else if (which == 2) {
    if (!d_.forms.BackofficeSettingsForm()) return;
    LoadLocalSettings(kSettingWrite);
    // The device must be authorised again, since its number, partner servers and logo address came
    // from the previous back office settings.
    RefreshUserInfo();
  } else if (which == 3) {
    // Lasts until the next RefreshUserInfo(), which hides them again unless "updateWeight" is "1".
    for (const char* b : {"BtnTest", "BtnG", "BtnG1", "BtnG2"}) SetHidden(b, false);
  } else if (which == 4) {
    if (!d_.forms.ServerAddressForm(bo.Connection().ServerUrl())) return;
    LoadLocalSettings(kSettingWrite);
    RefreshUserInfo();
  }
  Changed();
}

}  // namespace velmar
