/*
 * Turns a fake peer's command line into settings, faults and a seed, and gives its main function a
 * way to wait for a stop signal. PeerOptions::Set parses only the numbers and stores file names
 * and fault texts as they are; LoadSeed and AddFaults read those later, so their errors surface
 * there.
 */
#include "tools/fake-peer/FakePeerMain.h"

#include <pthread.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace velmar::fake {

bool ParsePort(const std::string& text, int lowest, int& port) {
  int p = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), p);
  // from_chars stops at the first character that does not fit, so the end test is what refuses
  // "80x". The caller's port is written only after all tests pass.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || p < lowest ||
      p > 65535)
    return false;
  port = static_cast<int>(p);
  return true;
}

std::optional<ordered_json> LoadSeed(const std::string& file, std::string& error) {
  if (file.empty()) return ordered_json::object();
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions off, bad JSON comes back as a discarded value, which the next test turns into
  // the error text.
  ordered_json seed = ordered_json::parse(ss.str(), nullptr, false);
  if (!in || seed.is_discarded() || !seed.is_object()) {
    error = "seed file " + file + " is missing or not a JSON object";
    return std::nullopt;
  }
  return seed;
}

bool AddFaults(FakePeer& peer, const std::vector<std::string>& faults, const std::string& option,
               std::string& error) {
  for (const auto& f : faults) {
    std::string why;
    auto fault = PeerFault::FromJson(ordered_json::parse(f, nullptr, false), &why);
    if (!fault) {
      error = "bad " + option + " " + f + ": " + why;
      return false;
    }
    // Each fault is added as it is read, so those before a bad one stay on the peer.
    peer.AddFault(*fault);
  }
  return true;
}

std::optional<ordered_json> LoadSeed(const std::string& file,
                                     const std::optional<std::uint64_t>& codeSeed,
                                     std::string& error) {
  auto seed = LoadSeed(file, error);
  if (seed && codeSeed) (*seed)["codeSeed"] = *codeSeed;
  return seed;
}

bool PeerOptions::Owns(const std::string& option) {
  return option == "--port" || option == "--seed" || option == "--journal" || option == "--fault" ||
         option == "--code-seed";
}

// Expects an option that Owns accepts: whatever is not matched by name ends up in faults.
bool PeerOptions::Set(const std::string& option, const std::string& value) {
  if (option == "--port") return ParsePort(value, 0, port);
  if (option == "--code-seed") {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return false;
    codeSeed = v;
    return true;
  }
  if (option == "--seed")
    seedFile = value;
  else if (option == "--journal")
    journal = value;
  else
    faults.push_back(value);
  return true;
}

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGTERM);
  sigaddset(&signals_, SIGINT);
  // Threads inherit this mask, so it has to be set before they start. A blocked signal stays
  // pending, so one that comes before Wait is still picked up there.
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

void StopSignals::Wait() {
  int sig = 0;
  sigwait(&signals_, &sig);
}

}  // namespace velmar::fake
