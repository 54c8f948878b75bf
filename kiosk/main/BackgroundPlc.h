#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/Executor.h"
#include "kiosk/main/LanePorts.h"

namespace velmar {

// The curtain PLC's exchanges on a thread of their own, one at a time, so a
// PLC that takes the connection and never answers costs its tries there
// while the window goes on reading weights and plates. Each outcome is
// posted to the executor. The port is used only from that thread while this
// lives.
class BackgroundPlc {
 public:
  using ReadDone = std::function<void(const CoilBits& read)>;
  using ConnectDone = std::function<void(bool connected)>;

  BackgroundPlc(CurtainPlcPort& plc, Executor& executor) : plc_(plc), executor_(executor) {}
  // Lets the exchange that runs end (the PLC layer's time-outs bound it);
  // one still waiting is dropped.
  ~BackgroundPlc();
  BackgroundPlc(const BackgroundPlc&) = delete;
  BackgroundPlc& operator=(const BackgroundPlc&) = delete;

  // Starts a read of count coils of area; false, with nothing started, while
  // another exchange runs or waits (or no thread could be started).
  bool Read(std::string area, int count, ReadDone done);
  // A test connection, run after the exchange that runs now; a newer one
  // replaces one that still waits. False when no thread could be started.
  bool Connect(std::string host, int unitId, ConnectDone done);
  // An exchange runs or waits (its outcome may not be posted yet).
  bool Busy() const;
  // Waits until no exchange runs or waits and every outcome was posted.
  void Wait();

 private:
  struct ReadJob {
    std::string area;
    int count = 0;
    ReadDone done;
  };
  struct ConnectJob {
    std::string host;
    int unitId = 0;
    ConnectDone done;
  };
  bool StartWorker();
  void Run();

  CurtainPlcPort& plc_;
  Executor& executor_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::optional<ReadJob> read_;
  std::optional<ConnectJob> connect_;
  bool running_ = false;  // the worker is in an exchange
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace velmar
