#pragma once
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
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

// The options every fake peer takes, each with a value: --port N, --seed
// FILE, --journal FILE, --fault JSON (repeatable) and --code-seed N.
struct PeerOptions {
  int port = 0;
  std::string seedFile;
  std::string journal;
  std::vector<std::string> faults;
  std::optional<std::uint64_t> codeSeed;  // wins over the seed file's "codeSeed"

  static bool Owns(const std::string& option);
  // False when the value is bad (a port outside 0..65535, a code seed that
  // is not a decimal number).
  bool Set(const std::string& option, const std::string& value);
};

// The seed file's object with the --code-seed option put in; null with why
// as LoadSeed gives it.
std::optional<ordered_json> LoadSeed(const std::string& file,
                                     const std::optional<std::uint64_t>& codeSeed,
                                     std::string& error);

// A peer made from the options' seed and journal, with their faults, started
// on their port. Null when it cannot be, after telling why on stderr; exitCode
// is then 2 for a bad fault and 1 otherwise.
template <class Peer>
std::unique_ptr<Peer> StartPeer(const PeerOptions& options, int& exitCode) {
  std::string why;
  exitCode = 1;
  auto seed = LoadSeed(options.seedFile, options.codeSeed, why);
  if (!seed) {
    std::cerr << why << "\n";
    return nullptr;
  }
  auto peer = std::make_unique<Peer>(*seed, options.journal);
  if (!AddFaults(*peer, options.faults, "--fault", why)) {
    std::cerr << why << "\n";
    exitCode = 2;
    return nullptr;
  }
  if (!peer->Start(options.port)) {
    std::cerr << "cannot listen on 127.0.0.1:" << options.port << "\n";
    return nullptr;
  }
  return peer;
}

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
