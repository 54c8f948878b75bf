#pragma once
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "tools/fake-peer/FakePeer.h"

namespace velmar::fake {

// A port number as a fake's command line gives it: lowest..65535.
bool ParsePort(const std::string& text, int lowest, int& port);

// The seed file's JSON object; an empty name gives an empty object. Null
// with why when the file is missing or holds no JSON object.
std::optional<ordered_json> LoadSeed(const std::string& file, std::string& error);

// Adds each fault text (as --fault gives it); false with why at the first
// bad one, whose option names it in the message.
bool AddFaults(FakePeer& peer, const std::vector<std::string>& faults, const std::string& option,
               std::string& error);

// SIGTERM and SIGINT blocked from construction on, so no server thread
// started later takes them; Wait() returns when one arrives.
class StopSignals {
 public:
  StopSignals();
  void Wait();

 private:
  sigset_t signals_;
};

}  // namespace velmar::fake
