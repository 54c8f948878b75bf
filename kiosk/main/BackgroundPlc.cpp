/*
 * Runs PLC exchanges on one worker thread that callers feed through two single-entry slots, read_
 * and connect_. Read and Connect fill a slot under m_ and wake Run, which empties one slot, talks
 * to the PLC with m_ released and posts the outcome to the executor. The slots and running_
 * together make up "busy", so all of them change only under m_.
 */
#include "kiosk/main/BackgroundPlc.h"

#include <exception>
#include <utility>

namespace velmar {

BackgroundPlc::~BackgroundPlc() {
  {
    // Emptying the slots drops jobs not yet begun, and their callbacks are never called. The join
    // then lasts as long as the exchange in progress.
    std::lock_guard lock(m_);
    stop_ = true;
    read_.reset();
    connect_.reset();
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// Called with m_ held. A freshly started worker blocks on m_ until the caller has filled its slot,
// so it cannot miss that first job.
bool BackgroundPlc::StartWorker() {
  if (worker_.joinable()) return true;
  try {
    worker_ = std::thread([this] { Run(); });
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool BackgroundPlc::Read(std::string area, int count, ReadDone done) {
  {
    std::lock_guard lock(m_);
    // StartWorker stands last in the condition, so a refused read never starts the thread.
    if (running_ || read_ || connect_ || !StartWorker()) return false;
    read_ = ReadJob{std::move(area), count, std::move(done)};
  }
  cv_.notify_all();
  return true;
}

bool BackgroundPlc::Connect(std::string host, int unitId, ConnectDone done) {
  {
    std::lock_guard lock(m_);
    if (!StartWorker()) return false;
    // Overwrites a test still waiting, whose callback is then never called. A waiting read stays
    // in its own slot and runs after this test.
    connect_ = ConnectJob{std::move(host), unitId, std::move(done)};
  }
  cv_.notify_all();
  return true;
}

bool BackgroundPlc::Busy() const {
  std::lock_guard lock(m_);
  return running_ || read_ || connect_;
}

void BackgroundPlc::Wait() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [this] { return stop_ || (!running_ && !read_ && !connect_); });
}

void BackgroundPlc::Run() {
  for (;;) {
    std::optional<ReadJob> read;
    std::optional<ConnectJob> connect;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [this] { return stop_ || read_ || connect_; });
      if (stop_) return;
      // A new address goes first: the read that waits is for the PLC the
      // lane reads from now.
      if (connect_)
        connect = std::exchange(connect_, std::nullopt);
      else
        read = std::exchange(read_, std::nullopt);
      // Set under the same lock that emptied the slot, so Busy and Wait never see a taken job as
      // idle.
      running_ = true;
    }
    // The port's calls report their faults as values; anything thrown
    // beyond them counts as a failed exchange.
    if (connect) {
      bool connected = false;
      try {
        connected = plc_.Connect(connect->host, connect->unitId);
      } catch (const std::exception&) {
        connected = false;
      }
      if (connect->done)
        executor_.Post([done = std::move(connect->done), connected] { done(connected); });
    } else if (read) {
      CoilBits bits;
      try {
        bits = plc_.ReadArea(read->area, read->count);
      } catch (const std::exception& e) {
        // A thrown error becomes an ordinary reply with a network fault, the exception's text and
        // no bits, so the callback still runs.
        bits = CoilBits{{PlcFault::kNetwork, 0, e.what()}, {}};
      }
      if (read->done)
        executor_.Post([done = std::move(read->done), bits = std::move(bits)] { done(bits); });
    }
    {
      // Cleared after the post, which is what lets Wait promise that the outcome is already with
      // the executor.
      std::lock_guard lock(m_);
      running_ = false;
    }
    cv_.notify_all();
  }
}

}  // namespace velmar
