#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "kiosk/devices/ICESDK.h"

namespace velmar {

// The plate-camera library for machines without cameras: each connection is a
// TCP link to the plate-camera simulator (tools/plate-camera-sim) at the
// camera's loopback address. Addresses outside 127.0.0.0/8 are refused.
// A dropped link is retried every second until the handle is closed.
class IceSdkSim : public IceSdk {
 public:
  explicit IceSdkSim(std::uint16_t port = 0,  // 0: the simulator's default port
                     std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(3000));
  ~IceSdkSim() override;

  void ICE_IPCSDK_Init() override;
  void ICE_IPCSDK_Fini() override;
  IceHandle ICE_IPCSDK_OpenPreview(const std::string& ip, int streamType, int preview,
                                   std::uintptr_t window, IcePlateCallback callback,
                                   void* context) override;
  void ICE_IPCSDK_Close(IceHandle handle) override;
  int ICE_IPCSDK_GetStatus(IceHandle handle) override;
  int ICE_IPCSDK_OpenGate(IceHandle handle) override;
  int ICE_IPCSDK_Trigger(IceHandle handle, std::string& plate, std::string& color,
                         std::string& picture, std::size_t pictureCapacity) override;
  int ICE_IPCSDK_TransSerialPort(IceHandle handle, std::string_view bytes) override;
  int ICE_IPCSDK_BroadcastGroup(IceHandle handle, const std::string& clipList) override;
  void ICE_IPCSDK_EndTalk(IceHandle handle) override;

  class Connection;

 private:
  std::shared_ptr<Connection> Find(IceHandle handle);

  std::uint16_t port_;
  std::chrono::milliseconds replyTimeout_;
  std::mutex mutex_;
  std::map<IceHandle, std::shared_ptr<Connection>> connections_;
  IceHandle nextHandle_ = 1;
};

}  // namespace velmar
