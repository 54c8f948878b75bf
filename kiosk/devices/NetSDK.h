#pragma once
#include <cstdint>
#include <string>

namespace velmar {

// The network video library the video cameras are reached through: logins,
// status events and live streams. The kiosk programs against this interface;
// NetSDKSim is the implementation that talks to velmar-video-camera-sim.
//
// Threads: status events arrive on the library's login threads and stream
// data on its stream threads. The library guarantees:
//  - once IP_NET_DVR_SetStatusEventCallBack (or ...SetRealDataCallBack)
//    returns, the callback it replaced is not running and is never called
//    again;
//  - once IP_NET_DVR_StopRealPlay, IP_NET_DVR_Logout or ..._LogoutAll
//    returns, no data callback of the stopped streams is running or will run;
//  - Login and RealPlayEx never wait for a callback, so a caller may hold the
//    lock its callbacks take while it calls them (and must, to store the new
//    handle before the first event for it arrives). The other calls may wait
//    for callbacks; call them without that lock, and never from inside a
//    callback of the same login or stream.

// Live-view settings block handed to RealPlayEx; stays allocated while the
// stream runs.
struct TLiveViewSettings {
  int32_t port = 554;     // stream port
  int32_t transport = 0;  // transport code
  int32_t stream = 0;     // 0 main stream, 1 sub stream
  int32_t reserved = 0;
};

// The first two 32-bit values of a video frame's information.
struct TFrameInfo {
  uint32_t value1 = 0;
  uint32_t value2 = 0;
};

// Status event types.
enum : int {
  kVideoEventConnectFailed = 2,
  kVideoEventSocketFailed = 3,
  kVideoEventLoggedIn = 4,
  kVideoEventLoginFailed = 5,
  // A live stream ended without being stopped (param1: its play handle); its
  // handle delivers nothing more and only needs stopping.
  kVideoEventStreamLost = 0x100,
};

// Stream data types.
enum : int {
  kVideoDataFrame = 0,
  kVideoDataHeader = 2,
};

// Layout of a stream-header block (data type 2): flags at 32 and 34 say
// whether the header at 36 and the second header at 572 are present.
constexpr uint32_t kStreamHeaderSize = 536;
constexpr uint32_t kStreamHeaderFlag1At = 32;
constexpr uint32_t kStreamHeaderFlag2At = 34;
constexpr uint32_t kStreamHeader1At = 36;
constexpr uint32_t kStreamHeader2At = 572;
constexpr uint32_t kStreamHeaderBlockSize = kStreamHeader2At + kStreamHeaderSize;  // 1108

using StatusEventCallBack = void (*)(int loginHandle, int eventType, int param1, int param2,
                                     void* user);
using RealDataCallBack = void (*)(int playHandle, int dataType, const uint8_t* buffer,
                                  uint32_t size, const TFrameInfo* frameInfo, void* user);

class INetSdk {
 public:
  virtual ~INetSdk() = default;
  virtual int IP_NET_DVR_Init() = 0;  // 0 = ready
  // A login handle above 0; the login completes later with status event 4
  // (or 2, 3, 5). 0 when the login could not be started.
  virtual int IP_NET_DVR_Login(const std::string& ip, int port, const std::string& userName,
                               const std::string& password, int reserved) = 0;
  virtual int IP_NET_DVR_Logout(int loginHandle) = 0;  // 0 = done
  virtual int IP_NET_DVR_LogoutAll() = 0;
  virtual int IP_NET_DVR_SetStatusEventCallBack(StatusEventCallBack callBack, void* user) = 0;
  // Data callback for streams started without one of their own.
  virtual int IP_NET_DVR_SetRealDataCallBack(RealDataCallBack callBack, void* user) = 0;
  // A play handle above 0, or 0 when the stream could not be started.
  virtual int IP_NET_DVR_RealPlayEx(int loginHandle, const std::string& ip,
                                    const std::string& userName, const std::string& password,
                                    RealDataCallBack callBack, const TLiveViewSettings* settings,
                                    void* user) = 0;
  virtual int IP_NET_DVR_StopRealPlay(int playHandle) = 0;  // 0 = stopped
};

}  // namespace velmar
