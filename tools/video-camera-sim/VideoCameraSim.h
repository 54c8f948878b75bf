#pragma once
#include <atomic>
#include <cstdint>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace velmar::videosim {

// One simulated video camera on a loopback address: a login port that checks
// the user and password and later reports status events, and a stream port
// that sends a stream header and then test-pattern frames (protocol in
// kiosk/devices/NetSDKWire.h).
class VideoCameraSim {
 public:
  struct Options {
    std::string address = "127.0.0.1";  // loopback only
    uint16_t loginPort = 8091;          // 0: any free port
    uint16_t streamPort = 8554;
    std::string userName = "admin";
    std::string password = "907318";
    int width = 352;
    int height = 288;
    int fps = 10;
    std::string journal;  // JSON lines; empty: none
  };

  explicit VideoCameraSim(Options options);
  ~VideoCameraSim();
  VideoCameraSim(const VideoCameraSim&) = delete;
  VideoCameraSim& operator=(const VideoCameraSim&) = delete;

  // False with the reason in Error() when a port cannot be opened.
  bool Start();
  void Stop();
  const std::string& Error() const { return error_; }
  uint16_t LoginPort() const { return loginPort_; }
  uint16_t StreamPort() const { return streamPort_; }

  // Sends a status event to every logged-in session (4: logged in again).
  int SendEvent(int eventType);
  // Closes every connection, as a camera that restarts does.
  void DropAll();
  // Closes the live streams only, as a camera whose encoder fails does; the
  // logins stay.
  void DropStreams();
  int Logins() const { return logins_; }
  int Plays() const { return plays_; }
  uint32_t FramesSent() const { return frames_; }

 private:
  void AcceptLoop(int listenFd, bool stream);
  void ServeLogin(int fd);
  void ServeStream(int fd);
  void Journal(nlohmann::ordered_json j);
  int Listen(uint16_t port, uint16_t& bound);

  Options options_;
  std::string error_;
  std::atomic<bool> stop_{false};
  int loginFd_ = -1, streamFd_ = -1;
  uint16_t loginPort_ = 0, streamPort_ = 0;
  std::mutex m_;  // the lists below
  std::list<std::thread> threads_;
  std::list<int> openFds_;
  std::list<int> streamFds_;
  std::list<int> loggedIn_;
  std::mutex journalMutex_;
  std::ofstream journal_;
  std::atomic<int> logins_{0}, plays_{0};
  std::atomic<uint32_t> frames_{0};
};

}  // namespace velmar::videosim
