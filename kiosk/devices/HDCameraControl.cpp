/*
 * Runs up to two cameras: logs them in, passes their live streams to the player, and saves
 * snapshots and log lines. InitHDCameraChannels only starts the logins; the logged-in event then
 * starts the live view, whose header opens the player and whose frames follow. The play handle
 * doubles as the player's port number. m_ guards the camera records shared by the GUI and library
 * threads, and log text is gathered under it but written after its release.
 */
#include "kiosk/devices/HDCameraControl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit.h"
#include "common/velmarToolUnit_crypto.h"

namespace velmar {
namespace {

// Indexed from 0, while the public methods number the cameras 1 and 2.
const char* const kCameraNames[2] = {"车头", "车身"};

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  // A text of blanks only must leave here, since the subtraction below needs a found position.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::tm LocalTm(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // localtime_r fills the caller's struct; localtime shares one buffer between threads.
  localtime_r(&tt, &tm);
  return tm;
}

// Entries from the GUI thread and both library threads go one at a time.
std::mutex& ErrorLogMutex() {
  // One lock for all instances, created on first use, which the language makes thread-safe.
  static std::mutex m;
  return m;
}

// NotTaken still lets the other camera be tried; Abort ends the whole snapshot call with false.
enum class Snap { Taken, NotTaken, Abort };

}  // namespace

// Turns any text into a single folder name. Separators and control characters become "_", then
// leading dots do, so "../x" becomes first ".._x" and then "___x". An empty name gives "_", so the
// path never loses a level.
std::string SafeFolderName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  for (char& c : out) {
    if (c != '.') break;
    c = '_';
  }
  return out.empty() ? "_" : out;
}

THDCameraControl::THDCameraControl(INetSdk& sdk, IDllPlayer& player, const THDCamerasData* data,
                                   std::filesystem::path appDir, Clock clock, GuidSource guid)
    : sdk_(sdk),
      player_(player),
      data_(data),
      appDir_(std::move(appDir)),
      clock_(std::move(clock)),
      guid_(guid ? std::move(guid) : GuidSource(NewGuidHex)) {
  sdk_.IP_NET_DVR_Init();
}

THDCameraControl::~THDCameraControl() {
  // Callbacks first: once these return no status callback runs, and once the
  // streams are stopped no data callback can reach this object.
  sdk_.IP_NET_DVR_SetStatusEventCallBack(nullptr, nullptr);
  sdk_.IP_NET_DVR_SetRealDataCallBack(nullptr, nullptr);
  int plays[2];
  {
    // Only the handles are copied under the lock; the stop calls below may wait for a callback
    // that wants it.
    std::lock_guard l(m_);
    plays[0] = cams_[0].PlayHandle;
    plays[1] = cams_[1].PlayHandle;
  }
  for (int ph : plays)
    if (ph > 0) sdk_.IP_NET_DVR_StopRealPlay(ph);
  sdk_.IP_NET_DVR_LogoutAll();
  // Comes last, when no stream feeds the player any more. After it the panel windows are not
  // called again.
  player_.IP_TPS_ReleaseAll();
}

std::chrono::system_clock::time_point THDCameraControl::Now() const {
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

void THDCameraControl::SetPanel(int which, VideoWindow window, TRect bounds) {
  if (which != 1 && which != 2) return;
  std::lock_guard l(m_);
  // Takes effect with the next stream header, because OnStreamHeader is where the window reaches
  // the player.
  cams_[which - 1].window = std::move(window);
  cams_[which - 1].bounds = bounds;
}

void THDCameraControl::InitHDCameraChannels() {
  // Old sessions end first, so this can be called again after the settings change. Without
  // settings it only closes.
  CloseChannels();
  if (!data_) return;
  // The status callback must be in place before the first login, or its event could be missed. The
  // general data callback stays empty because each live view brings its own.
  if (sdk_.IP_NET_DVR_SetStatusEventCallBack(&THDCameraControl::StatusCallBack, this) != 0 ||
      sdk_.IP_NET_DVR_SetRealDataCallBack(nullptr, nullptr) != 0)
    return;
  std::vector<std::string> errors;
  {
    // Held across the logins so that the first event of a login finds its
    // handle stored.
    std::lock_guard l(m_);
    // Kept as copies because the live view is started later, from the logged-in event.
    userName_ = data_->UserName;
    password_ = data_->Password;
    const std::string ips[2] = {data_->IP, data_->IP2};
    const int loginPorts[2] = {data_->TheadPort, data_->TheadPort2};
    const int streamPorts[2] = {data_->CameraPort, data_->CameraPort2};
    for (int i = 0; i < 2; ++i) {
      Camera& cam = cams_[i];
      cam.ip = ips[i];
      cam.settings = {streamPorts[i], data_->bIsTcp, data_->IfShowMainCode ? 0 : 1, 0};
      cam.statusText.clear();
      if (i == 1) {
        std::string_view ip2 = Trim(ips[1]);
        // A second camera that is blank or the same as the first, ignoring blanks around the text,
        // gets no login. Its old status text has already been cleared by then.
        if (ip2.empty() || ip2 == Trim(ips[0])) break;
      }
      // A positive handle means only that the login was started; success or failure arrives later
      // in OnStatus.
      int h = sdk_.IP_NET_DVR_Login(ips[i], loginPorts[i], userName_, password_, 0);
      if (h > 0)
        cam.UserHandle = h;
      else
        errors.push_back(std::string(kCameraNames[i]) + " " + ips[i] + ":" +
                         std::to_string(loginPorts[i]) + " login could not be started");
    }
  }
  // Written after the lock is released, so a slow disk does not hold up the callbacks.
  for (auto& e : errors) ErrorLog("[E]InitHDCameraChannels：" + e);
}

void THDCameraControl::CloseChannels() {
  // The stop and logout calls may wait for callbacks, which take the lock: the
  // handles are read and cleared under it, the calls made outside it.
  for (Camera& cam : cams_) {
    int ph, uh;
    {
      std::lock_guard l(m_);
      ph = cam.PlayHandle;
    }
    if (ph != 0 && player_.IP_TPS_Stop(ph) == 0) {
      std::lock_guard l(m_);
      // An event may have stored a new handle while the lock was free; only the one just stopped
      // is cleared. A handle whose stop failed stays, so a later call tries again.
      if (cam.PlayHandle == ph) cam.PlayHandle = 0;
    }
    {
      std::lock_guard l(m_);
      uh = cam.UserHandle;
    }
    if (uh != 0 && sdk_.IP_NET_DVR_Logout(uh) == 0) {
      std::lock_guard l(m_);
      if (cam.UserHandle == uh) cam.UserHandle = 0;
    }
  }
}

// The caller must hold m_, also while it uses the returned pointer. Handles of 0 or less are
// refused because 0 marks a camera without a login and would otherwise match it.
THDCameraControl::Camera* THDCameraControl::CameraOfLogin(int loginHandle) {
  if (loginHandle <= 0) return nullptr;
  for (Camera& cam : cams_)
    if (cam.UserHandle == loginHandle) return &cam;
  return nullptr;
}

void THDCameraControl::StatusCallBack(int loginHandle, int eventType, int param1, int, void* user) {
  // The library takes a plain function, so the object travels as the user pointer given at
  // registration.
  if (user) static_cast<THDCameraControl*>(user)->OnStatus(loginHandle, eventType, param1);
}

void THDCameraControl::OnStatus(int loginHandle, int eventType, int param1) {
  std::string log;
  if (eventType == kVideoEventStreamLost) {
    // The player still holds the last picture of the lost stream; a snapshot
    // of it would pass an old scene off as the truck on the scale. The handle
    // goes, so snapshots fail until the camera's next login starts a stream.
    int lost = 0;
    {
      std::lock_guard l(m_);
      Camera* cam = CameraOfLogin(loginHandle);
      // For this event param1 is the play handle. If the camera has already moved on to handle 7,
      // a late event for 5 is ignored and the new view keeps running.
      if (!cam || param1 <= 0 || cam->PlayHandle != param1) return;
      lost = cam->PlayHandle;
      cam->PlayHandle = 0;
      log = "[E]RealDataCallBack[lRealHandle：" + std::to_string(lost) + "]" +
            (cam == &cams_[0] ? "车头" : "车身") + " " + cam->ip + " live view lost";
    }
    // Called without the lock, since it may wait for a picture being drawn.
    player_.IP_TPS_Stop(lost);
  } else if (eventType == kVideoEventLoggedIn) {
    int old;
    {
      std::lock_guard l(m_);
      Camera* cam = CameraOfLogin(loginHandle);
      if (!cam) return;
      old = cam->PlayHandle;
      cam->PlayHandle = 0;
    }
    // A camera that logged in again (restarted) gets a fresh live view.
    if (old > 0) sdk_.IP_NET_DVR_StopRealPlay(old);
    {
      std::lock_guard l(m_);
      // Looked up again because CloseChannels may have ended this login while the lock was free.
      Camera* cam = CameraOfLogin(loginHandle);
      if (!cam) return;
      // The lock stays held until the handle is stored. A header arriving on the stream thread
      // waits in OnStreamHeader meanwhile; without that it would find no camera and be dropped,
      // and the picture would never open.
      cam->PlayHandle =
          sdk_.IP_NET_DVR_RealPlayEx(loginHandle, cam->ip, userName_, password_,
                                     &THDCameraControl::RealDataCallBack, &cam->settings, this);
      if (cam->PlayHandle <= 0) {
        // Error codes are folded into 0, the one value that means no live view.
        cam->PlayHandle = 0;
        log = "[E]InitHDCameraChannels：" + std::string(cam == &cams_[0] ? "车头" : "车身") + " " +
              cam->ip + " live view could not be started";
      }
    }
  } else if (eventType == kVideoEventConnectFailed || eventType == kVideoEventSocketFailed ||
             eventType == kVideoEventLoginFailed) {
    std::lock_guard l(m_);
    Camera* cam = CameraOfLogin(loginHandle);
    if (!cam) return;
    const std::string name = cam == &cams_[0] ? "车头" : "车身";
    if (eventType == kVideoEventConnectFailed)
      log = "连接 " + name + "IP：" + cam->ip + " 失败";
    else if (eventType == kVideoEventSocketFailed)
      log = "连接 " + name + "IP：" + cam->ip + " sock失败";
    else
      log = "登陆 " + name + "IP：" + cam->ip + " 失败";
    // The same wording goes to the log and to StatusText, where it stays until the next failure or
    // InitHDCameraChannels.
    cam->statusText = log;
  }
  if (!log.empty()) ErrorLog(log);
}

void THDCameraControl::RealDataCallBack(int playHandle, int dataType, const uint8_t* buffer,
                                        uint32_t size, const TFrameInfo* frameInfo, void* user) {
  auto* self = static_cast<THDCameraControl*>(user);
  if (!self || !buffer) return;
  if (dataType == kVideoDataFrame) {
    // Frames bypass m_, so drawing one camera does not block the other or the GUI thread.
    self->player_.IP_TPS_InputVideoData(playHandle, buffer, size, frameInfo ? frameInfo->value1 : 0,
                                        frameInfo ? frameInfo->value2 : 0);
  } else if (dataType == kVideoDataHeader) {
    self->OnStreamHeader(playHandle, buffer, size);
  }
}

void THDCameraControl::OnStreamHeader(int playHandle, const uint8_t* buffer, uint32_t size) {
  std::string error;
  {
    std::lock_guard l(m_);
    Camera* cam = nullptr;
    // Cleared handles are 0, so the test for a positive handle keeps a stray call from matching an
    // idle camera. Headers of a replaced stream find no match and are ignored.
    for (Camera& c : cams_)
      if (playHandle > 0 && c.PlayHandle == playHandle) cam = &c;
    if (!cam) return;
    // Read only what arrived: a short block is refused, not read beyond.
    if (size < kStreamHeader1At + kStreamHeaderSize) {
      error = "stream header of " + std::to_string(size) + " bytes is too short";
    } else {
      uint16_t flag1, flag2;
      // memcpy because the buffer need not be aligned for 16-bit reads.
      std::memcpy(&flag1, buffer + kStreamHeaderFlag1At, 2);
      std::memcpy(&flag2, buffer + kStreamHeaderFlag2At, 2);
      std::array<uint8_t, 536> header;
      std::memcpy(header.data(), buffer + kStreamHeader1At, kStreamHeaderSize);
      if (flag1 > 0 &&
          player_.IP_TPS_OpenStream(playHandle, header.data(), kStreamHeaderSize, 0, 40) != 0)
        error = "the player refused the stream header";
      // The second header needs the full block. When it is missing this is logged, but the main
      // stream still plays.
      if (flag2 > 0) {
        if (size < kStreamHeaderBlockSize)
          error = "second stream header missing in " + std::to_string(size) + " bytes";
        else
          player_.IP_TPS_OpenStream(playHandle, buffer + kStreamHeader2At, kStreamHeaderSize, 1,
                                    40);
      }
      cam->StreamHeader = header;
      // Must follow IP_TPS_OpenStream, which creates the port. The window is passed as a copy, so
      // the camera keeps it for the next live view.
      player_.IP_TPS_PlayByArea(playHandle, cam->window, cam->bounds.left, cam->bounds.top,
                                cam->bounds.right, cam->bounds.bottom);
    }
  }
  if (!error.empty())
    ErrorLog("[E]RealDataCallBack[lRealHandle：" + std::to_string(playHandle) + "]" + error);
}

// which 1 or 2 takes one camera, 0 both. With 0 one picture is enough: first not taken and second
// taken gives true.
bool THDCameraControl::Snapshot(int which) {
  if (which < 0 || which > 2 || !data_) return false;
  // Worked out once, so both pictures land in the same month folder even when the month changes
  // between them.
  const std::string month = [&] {
    char buf[16];
    std::tm tm = LocalTm(Now());
    std::strftime(buf, sizeof buf, "%Y-%m", &tm);
    return std::string(buf);
  }();
  auto snap = [&](int index, const std::string& ip) {
    {
      std::lock_guard l(m_);
      // Cleared before any check, so a failed attempt cannot leave the previous picture's name
      // behind.
      cams_[index].SnapshotFile.clear();
    }
    if (Trim(ip).empty()) return Snap::Abort;
    const std::string folder = "Log/" + SafeFolderName(ip) + "/" + month;
    std::error_code ec;
    std::filesystem::create_directories(appDir_ / folder, ec);
    if (ec) return Snap::Abort;
    // Held until the file is written, so a lost-stream event cannot clear the handle between the
    // check and the capture.
    std::lock_guard l(m_);
    Camera& cam = cams_[index];
    if (cam.UserHandle < 1 || cam.PlayHandle < 1) return Snap::NotTaken;
    const std::string guid = guid_();
    // Without a name every picture would be ".jpg" and replace the one before.
    if (guid.empty()) return Snap::NotTaken;
    const std::string file = folder + "/" + guid + ".jpg";
    if (player_.IP_TPS_CatchPicByFileName(cam.PlayHandle, (appDir_ / file).string(), 1) != 0)
      return Snap::NotTaken;
    // Stored relative to appDir_, and only once the file exists.
    cam.SnapshotFile = file;
    return Snap::Taken;
  };
  bool result = false;
  if (which == 0 || which == 1) {
    Snap s = snap(0, data_->IP);
    if (s == Snap::Abort) return false;
    result = s == Snap::Taken;
    if (which == 1) return result;
  }
  Snap s = snap(1, data_->IP2);
  if (s == Snap::Abort) return false;
  return result || s == Snap::Taken;
}

// This and the getters below return copies taken under the lock; a camera number other than 1 or 2
// gives 0 or an empty value.
int THDCameraControl::UserHandle(int which) const {
  std::lock_guard l(m_);
  return which == 1 || which == 2 ? cams_[which - 1].UserHandle : 0;
}

int THDCameraControl::PlayHandle(int which) const {
  std::lock_guard l(m_);
  return which == 1 || which == 2 ? cams_[which - 1].PlayHandle : 0;
}

std::string THDCameraControl::SnapshotFile(int which) const {
  std::lock_guard l(m_);
  return which == 1 || which == 2 ? cams_[which - 1].SnapshotFile : std::string();
}

std::array<uint8_t, 536> THDCameraControl::StreamHeader(int which) const {
  std::lock_guard l(m_);
  return which == 1 || which == 2 ? cams_[which - 1].StreamHeader : std::array<uint8_t, 536>{};
}

std::string THDCameraControl::StatusText(int which) const {
  std::lock_guard l(m_);
  return which == 1 || which == 2 ? cams_[which - 1].statusText : std::string();
}

bool THDCameraControl::ErrorLog(std::string_view text) {
  // One reading serves both the file name and the stamp, so a line written at midnight still lands
  // in the file of its own day.
  const auto now = Now();
  const std::tm tm = LocalTm(now);
  const std::filesystem::path folder = appDir_ / "Log";
  // tm_year counts from 1900 and tm_mon from 0, and nothing is padded: tm_mon 2 with tm_mday 7
  // ends the name in "-3-7.log".
  const std::string name = std::to_string(tm.tm_year + 1900) + "-" + std::to_string(tm.tm_mon + 1) +
                           "-" + std::to_string(tm.tm_mday) + ".log";
  std::string line = FormatLogStamp(now) + "  ";
  line.append(text);
  line += "\r\n";
  std::lock_guard l(ErrorLogMutex());
  std::error_code ec;
  // The error is not examined, because a missing folder makes the open below fail.
  std::filesystem::create_directories(folder, ec);
  int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The line goes out in one write to a file opened for appending, so it lands at the end in one
  // piece. A short write counts as failure.
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace velmar
