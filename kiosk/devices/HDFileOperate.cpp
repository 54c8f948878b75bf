/*
 * Keeps the login, addresses and ports of two cameras in public members and moves them between
 * memory and the CAMERA section of an ini file. CreateHDCamerasData builds the object and loads it
 * once; after that, changes reach the file only through Save, which SetCameras calls itself.
 * Numbers pass through ReadInteger, so a damaged entry falls back to its default.
 */
#include "kiosk/devices/HDFileOperate.h"

#include <charconv>

#include "common/AppPaths.h"
#include "common/IniFile.h"

namespace velmar {
namespace {

constexpr const char* kSection = "CAMERA";
constexpr size_t kAddressChars = 25;

// The whole trimmed value must be a number that fits an int, otherwise def is returned: "+554"
// gives 554, while "554x", "" and "99999999999" give def. The plus sign is removed by hand because
// from_chars does not accept one.
int ReadInteger(const IniFile& ini, const char* key, int def) {
  std::string text = ini.ReadString(kSection, key, "");
  std::string_view v = TrimBlanks(text);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return def;
  return value;
}

}  // namespace

std::string CutChars(const std::string& text, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cutting only where the next character starts keeps multi-byte characters whole: with
      // maxChars 2, "aéb" stops at byte 3 and yields "aé".
      if (chars == maxChars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

THDCamerasData::THDCamerasData(std::filesystem::path iniPath) : iniPath_(std::move(iniPath)) {}

bool THDCamerasData::Load() {
  IniFile ini(iniPath_, true);
  // Leaves before the first assignment, so the members keep the values they had.
  if (ini.Unreadable()) return false;
  UserName = ini.ReadString(kSection, "UserName", kDefaultVideoCameraUser);
  Password = ini.ReadString(kSection, "Password", kDefaultVideoCameraPassword);
  IfShowMainCode = ReadInteger(ini, "IfShowMainCode", 1) != 0;
  bIsTcp = ReadInteger(ini, "bIsTcp", 0);
  IP = CutChars(ini.ReadString(kSection, "IP", "0.0.0.0"), kAddressChars);
  CameraPort = ReadInteger(ini, "CameraPort", 554);
  TheadPort = ReadInteger(ini, "TheadPort", 8091);
  CameraLength = ReadInteger(ini, "CameraLength", 240);
  IP2 = CutChars(ini.ReadString(kSection, "IP2", "0.0.0.0"), kAddressChars);
  CameraPort2 = ReadInteger(ini, "CameraPort2", 554);
  TheadPort2 = ReadInteger(ini, "TheadPort2", 8091);
  CameraLength2 = ReadInteger(ini, "CameraLength2", 240);
  return true;
}

bool THDCamerasData::Save() {
  IniFile ini(iniPath_, true);
  bool ok = true;
  auto put = [&](const char* key, const std::string& value) {
    // WriteString stands before ok, so one failed key does not keep the later ones from being
    // written.
    ok = ini.WriteString(kSection, key, value) && ok;
  };
  put("UserName", UserName);
  put("Password", Password);
  put("IfShowMainCode", IfShowMainCode ? "1" : "0");
  put("bIsTcp", std::to_string(bIsTcp));
  put("IP", IP);
  put("CameraPort", std::to_string(CameraPort));
  put("TheadPort", std::to_string(TheadPort));
  put("IP2", IP2);
  put("CameraPort2", std::to_string(CameraPort2));
  put("TheadPort2", std::to_string(TheadPort2));
  return ok;
}

bool THDCamerasData::SetCameras(const std::string& userName, const std::string& password,
                                const std::string& ip, const std::string& ip2) {
  UserName = userName;
  Password = password;
  IP = CutChars(ip, kAddressChars);
  IP2 = CutChars(ip2, kAddressChars);
  return Save();
}

std::unique_ptr<THDCamerasData> CreateHDCamerasData(std::filesystem::path iniPath) {
  auto data = std::make_unique<THDCamerasData>(std::move(iniPath));
  // The result is ignored: with an unreadable file the caller still gets an object, holding the
  // defaults.
  data->Load();
  return data;
}

std::unique_ptr<THDCamerasData> CreateHDCamerasData() {
  return CreateHDCamerasData(AppDir() / "HDCamera.ini");
}

}  // namespace velmar
