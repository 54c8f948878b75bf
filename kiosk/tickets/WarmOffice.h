#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/Process.h"

namespace velmar {

struct WarmOfficeOptions {
  // The instance's folder below the program folder: its profile, its process
  // id and the bridge script. One folder, one instance: two kiosks or two
  // test runs never share one.
  std::filesystem::path dir;
  std::string soffice = "soffice";  // name looked up on PATH, or a path
  // Debian's interpreter: the UNO module comes with it, not with others on PATH.
  std::string python = "/usr/bin/python3";
  // A cold start builds the profile first; under load that takes long.
  std::chrono::milliseconds startTimeout{60000};
  // One conversion in a running instance; beyond it the instance counts as
  // hung. The first conversion over a new connection also loads Calc and its
  // PDF export, the tail of a start: it gets startTimeout when that is
  // longer, so a short setting finds a hang sooner without taking a slow
  // first load for one.
  std::chrono::milliseconds convertTimeout{30000};
  // LibreOffice keeps part of every document it has loaded, so an instance
  // kept for a day grows without end. It is replaced between tickets once it
  // has converted this many workbooks over this program's bridge, or once
  // its resident memory (launcher and office together) passes the ceiling;
  // 0 turns a bound off. The next instance starts beside the old one, which
  // converts on until the next accepts conversions.
  int maxConversions = 300;
  std::uint64_t memoryCeiling = std::uint64_t{400} << 20;
  // Tests: runs once a conversion request has been handed to the instance.
  std::function<void()> afterRequest;
  // Tests: runs on the replacement's own thread once the next instance
  // accepts conversions, before it takes over from the old one.
  std::function<void()> beforeTakeover;
};

// One headless LibreOffice kept running with a private profile, so a ticket
// costs a document load and an export instead of an office start.
//
// Conversions go through LibreOffice's own remote interface (UNO over a
// named pipe) with a small Python bridge on Debian's python3-uno: a second
// `soffice --convert-to` handed to a running instance makes that instance
// quit afterwards, so only the remote interface keeps it warm. The bridge
// stays connected across tickets; a dead or hung instance is killed with its
// process group and started again. An instance grown past its bounds is
// replaced: the folder has two places for an instance (its profile, process
// id and pipe), the one in service and the one its successor starts in.
//
// The instance outlives this object (velmar-devtool leaves it for the next
// call, and lets a replacement under way finish first); Stop ends it. Calls
// are serialised.
class WarmOffice {
 public:
  explicit WarmOffice(WarmOfficeOptions options);
  ~WarmOffice();
  WarmOffice(const WarmOffice&) = delete;
  WarmOffice& operator=(const WarmOffice&) = delete;

  // Starts the instance of the folder unless one runs, and connects to it.
  bool Start(std::string& error);
  // Start on a thread of its own, so the caller's window does not wait.
  void StartInBackground();
  // Ends the folder's instance (its process group), whoever started it.
  void Stop();
  // The process id of the folder's instance in service while it runs.
  std::optional<pid_t> Running() const;
  // Resident memory of the instance in service (launcher and office), 0
  // when none runs.
  std::uint64_t ResidentBytes() const;
  // Waits until a replacement under way has taken over or given up.
  void AwaitReplacement();

  // Converts the workbook into the PDF file within the time given; false
  // with the reason when the instance could not do it even after a restart.
  bool Convert(const std::filesystem::path& workbook, const std::filesystem::path& pdf,
               std::chrono::milliseconds budget, std::string& error);

  const WarmOfficeOptions& Options() const { return options_; }

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  // The bridge to one instance and what it has read past the last line.
  struct Link {
    int slot = 0;  // the instance's place in the folder
    Process bridge;
    std::string pending;
    bool fresh = false;  // no conversion has gone over the bridge yet
  };
  // The instance in service (slot set to its place), started when none
  // runs; or, replacing, a new one in the given place.
  bool EnsureInstance(int& slot, bool replace, std::string& error);
  bool Connect(Link& link, Deadline deadline, std::string& error);
  bool EnsureBridge(Deadline deadline, std::string& error);
  bool TryConvert(Link& link, const std::string& request, Deadline deadline, std::string& reply);
  static void CloseBridge(Link& link, bool letGo);
  void KillSlot(int slot);
  void KillInstance();
  bool Due() const;
  void Replace();
  std::optional<std::string> ReadLine(Link& link, Deadline deadline);
  std::optional<pid_t> RunningIn(int slot) const;
  int CurrentSlot() const;
  std::filesystem::path SlotDir(int slot) const;
  std::string PipeName(int slot) const;
  std::string ProfileUrl(int slot) const;

  WarmOfficeOptions options_;
  std::mutex mutex_;
  std::thread starter_;
  std::mutex replacerMutex_;  // over replacer_: starting, waiting for it
  std::thread replacer_;
  std::atomic<bool> replacing_{false};  // replacer_ has not finished
  std::atomic<bool> stopping_{false};   // waits give up
  Link link_;
  int conversions_ = 0;  // over link_
};

// The Python bridge between the ticket output and the instance.
extern const char* const kOfficeBridgeScript;

}  // namespace velmar
