#pragma once
#include <sys/types.h>

#include <chrono>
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
  // Tests: runs once a conversion request has been handed to the instance.
  std::function<void()> afterRequest;
};

// One headless LibreOffice kept running with a private profile, so a ticket
// costs a document load and an export instead of an office start.
//
// Conversions go through LibreOffice's own remote interface (UNO over a
// named pipe) with a small Python bridge on Debian's python3-uno: a second
// `soffice --convert-to` handed to a running instance makes that instance
// quit afterwards, so only the remote interface keeps it warm. The bridge
// stays connected across tickets; a dead or hung instance is killed with its
// process group and started again.
//
// The instance outlives this object (velmar-devtool leaves it for the next
// call); Stop ends it. Calls are serialised.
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
  // The instance's process id while one runs for the folder.
  std::optional<pid_t> Running() const;

  // Converts the workbook into the PDF file within the time given; false
  // with the reason when the instance could not do it even after a restart.
  bool Convert(const std::filesystem::path& workbook, const std::filesystem::path& pdf,
               std::chrono::milliseconds budget, std::string& error);

  const WarmOfficeOptions& Options() const { return options_; }

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  bool EnsureInstance(Deadline deadline, std::string& error);
  bool EnsureBridge(Deadline deadline, std::string& error);
  bool TryConvert(const std::string& request, Deadline deadline, std::string& reply);
  void CloseBridge();
  void KillInstance();
  std::optional<std::string> ReadLine(Deadline deadline);
  std::string PipeName() const;
  std::string ProfileUrl() const;

  WarmOfficeOptions options_;
  std::mutex mutex_;
  std::thread starter_;
  Process bridge_;       // the Python bridge, its pipes to and from us
  std::string pending_;  // bridge output read past the last line
  bool fresh_ = false;   // no conversion has gone over the bridge yet
};

// The Python bridge between the ticket output and the instance.
extern const char* const kOfficeBridgeScript;

}  // namespace velmar
