#pragma once
// The scale service's state: three port records, each with its own lock, the
// reader task of each port and the logs.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "velmarComm/CommData.h"
#include "velmarComm/goserial/serial.h"
#include "velmarComm/main_config.h"
#include "velmarComm/main_logs.h"

namespace velmar {

inline constexpr const char* commVersion = "210517.15";
inline constexpr const char* conFile = "/config.ini";

// One reply of the weight service, keys in this order.
struct ResponseJSON {
  int code = 0;
  std::string message;
  std::string value;
  bool stable = false;
  std::string unit;
  std::string Dump() const;
};

// Reading divided by the port's divisor, as the replies show it.
std::string ScaledValue(const std::string& value, int unitRate);

class CommService {
 public:
  explicit CommService(const std::filesystem::path& root = ".");
  ~CommService();
  CommService(const CommService&) = delete;
  CommService& operator=(const CommService&) = delete;

  // Logs, config.ini, the port records and their reader tasks. An exit
  // code when the service cannot run.
  std::optional<int> Start();

  // The reply of "/getcomm" (port 1), "/getcomm2", "/getcomm3"; restarts a
  // failed port's reader task (at most one however many ask at once).
  ResponseJSON ReadPort(int port);
  ResponseJSON Demo();

  CommLogs& Logs() { return logs_; }
  // Copy of a port record's settings and live fields (for tests and tools).
  CommData Snapshot(int port);

  // Ends the reader tasks (they notice within one read time-out).
  void Stop();

 private:
  struct PortRecord {
    std::mutex lock;
    CommData data;
    // Guarded by `lock` with `data`: a restarted reader that has not opened
    // its port yet, and when the last reader was started.
    bool awaitingOpen = false;
    std::chrono::steady_clock::time_point lastStart;
    std::mutex taskLock;  // guards `task` (replacing an ended reader)
    std::thread task;
    // The port's last failure, its headline, and how often it came again
    // since it was written; only its reader tasks touch these, one after
    // the other.
    std::string failure;
    std::string failureLine;
    uint64_t repeats = 0;
  };

  void StartTask(int port);
  void getData(int port);
  void ReadLoop(int port, goserial::Port& serial);
  // Whether a failure is to be written: the same failure again before the
  // port has read a frame is only counted.
  bool NewFailure(PortRecord& rec, const std::string& failure, const std::string& line);
  // Says how often the last failure came again, if it did.
  void FailureRepeats(PortRecord& rec);

  std::filesystem::path root_;
  CommLogs logs_;
  std::array<PortRecord, 3> ports_;
  std::atomic<bool> stopping_{false};
  std::mutex demoLock_;
  std::mt19937 demo_{20210517u};
};

}  // namespace velmar
