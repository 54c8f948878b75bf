#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace velmar {

// The camera login every site starts with; a setting ("Password" in
// HDCamera.ini, and the kiosk's camera-login setting) overrides it.
inline constexpr const char* kDefaultVideoCameraUser = "admin";
inline constexpr const char* kDefaultVideoCameraPassword = "907318";

// Settings of the two video cameras (head and body), section "CAMERA" of
// HDCamera.ini beside the program. The file holds the camera password: a file
// this creates is readable by its owner only, and the password is never
// logged.
class THDCamerasData {
 public:
  explicit THDCamerasData(std::filesystem::path iniPath);

  std::string UserName = kDefaultVideoCameraUser;
  std::string Password = kDefaultVideoCameraPassword;
  bool IfShowMainCode = true;   // main stream; false = sub stream
  int bIsTcp = 0;               // transport code handed to the live view
  std::string IP = "0.0.0.0";   // head camera, at most 25 characters
  int CameraPort = 554;         // stream port
  int TheadPort = 8091;         // login port
  int CameraLength = 240;       // read, never written
  std::string IP2 = "0.0.0.0";  // body camera
  int CameraPort2 = 554;
  int TheadPort2 = 8091;
  int CameraLength2 = 240;

  // Every key with its default; false when the file exists but cannot be read.
  bool Load();
  // Every key but CameraLength and CameraLength2.
  bool Save();
  // Stores the login and both addresses (cut to 25 characters) and saves.
  bool SetCameras(const std::string& userName, const std::string& password, const std::string& ip,
                  const std::string& ip2);

  const std::filesystem::path& IniPath() const { return iniPath_; }

 private:
  std::filesystem::path iniPath_;
};

// AppDir()/HDCamera.ini, loaded.
std::unique_ptr<THDCamerasData> CreateHDCamerasData();
std::unique_ptr<THDCamerasData> CreateHDCamerasData(std::filesystem::path iniPath);

// The first maxChars characters (not bytes) of a UTF-8 text.
std::string CutChars(const std::string& text, size_t maxChars);

}  // namespace velmar
