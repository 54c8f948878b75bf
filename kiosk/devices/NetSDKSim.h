#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "kiosk/devices/NetSDK.h"

namespace velmar {

// The video library over loopback TCP to velmar-video-camera-sim (protocol in
// NetSDKWire.h); addresses outside 127.0.0.0/8 are refused. One thread per login (connect, login,
// then events) and one per stream.
class NetSDKSim : public INetSdk {
 public:
  NetSDKSim();
  ~NetSDKSim() override;
  NetSDKSim(const NetSDKSim&) = delete;
  NetSDKSim& operator=(const NetSDKSim&) = delete;

  int ConnectTimeoutMs = 2000;
  // A stream waits for as many bytes as its message before brought, so that
  // each picture wakes it once; a shorter message is read after this long.
  int GatherWaitMs = 1000;

  int IP_NET_DVR_Init() override;
  int IP_NET_DVR_Login(const std::string& ip, int port, const std::string& userName,
                       const std::string& password, int reserved) override;
  int IP_NET_DVR_Logout(int loginHandle) override;
  int IP_NET_DVR_LogoutAll() override;
  int IP_NET_DVR_SetStatusEventCallBack(StatusEventCallBack callBack, void* user) override;
  int IP_NET_DVR_SetRealDataCallBack(RealDataCallBack callBack, void* user) override;
  int IP_NET_DVR_RealPlayEx(int loginHandle, const std::string& ip, const std::string& userName,
                            const std::string& password, RealDataCallBack callBack,
                            const TLiveViewSettings* settings, void* user) override;
  int IP_NET_DVR_StopRealPlay(int playHandle) override;

 private:
  // The socket is closed only when the worker is gone, so a stop request can
  // never shut down a socket number that has since been reused.
  struct Worker {
    ~Worker();
    std::atomic<bool> stop{false};
    std::atomic<int> fd{-1};
    std::thread thread;
  };
  struct Login : Worker {
    int handle = 0;
    std::string ip, userName, password;
    int port = 0;
    std::vector<int> plays;
  };
  struct Play : Worker {
    int handle = 0;
    int login = 0;
    std::string ip, userName, password;
    TLiveViewSettings settings;
    RealDataCallBack callBack = nullptr;
    void* user = nullptr;
  };

  void RunLogin(const std::shared_ptr<Login>& login);
  void RunPlay(const std::shared_ptr<Play>& play);
  // Connects, asks for the stream and delivers it until it ends.
  void Stream(Play& play);
  void FireStatus(int loginHandle, int eventType, int param1 = 0);
  static void Finish(Worker& w);

  std::mutex m_;  // the maps and handle numbers
  std::map<int, std::shared_ptr<Login>> logins_;
  std::map<int, std::shared_ptr<Play>> plays_;
  int nextHandle_ = 1;

  // Held shared while a callback runs, exclusively while one is replaced.
  std::shared_mutex statusGate_;
  StatusEventCallBack statusCallBack_ = nullptr;
  void* statusUser_ = nullptr;
  std::shared_mutex dataGate_;
  RealDataCallBack dataCallBack_ = nullptr;
  void* dataUser_ = nullptr;
};

}  // namespace velmar
