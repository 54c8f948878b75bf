/*
 * Gathers the phase-two options and turns them into a running FakeHarlo2: Owns tells which options
 * belong here, Set checks and stores one value at a time, and Start, called after the last Set,
 * loads the seed, adds the faults and listens.
 */
#include "tools/fake-partners/FakeHarlo2Launch.h"

#include "tools/fake-peer/FakePeerMain.h"

namespace velmar::fake {

bool Harlo2Launch::Owns(const std::string& option) {
  return option == "--phase2-port" || option == "--phase2-seed" || option == "--phase2-journal" ||
         option == "--phase2-fault";
}

bool Harlo2Launch::Set(const std::string& option, const std::string& value, std::string& error) {
  if (option == "--phase2-port") {
    // The lower bound is -1 because Start reads that value as "off".
    if (value.empty() || !ParsePort(value, -1, port)) {
      error = "bad --phase2-port " + value;
      return false;
    }
  } else if (option == "--phase2-seed") {
    seedFile = value;
  } else if (option == "--phase2-journal") {
    journal = value;
  } else if (option == "--phase2-fault") {
    std::string why;
    // The parse does not throw; broken text yields a discarded value that goes to FromJson like
    // any other.
    if (!PeerFault::FromJson(ordered_json::parse(value, nullptr, false), &why)) {
      error = "bad --phase2-fault " + value + ": " + why;
      return false;
    }
    faults.push_back(value);
  } else {
    error = "unknown option " + option;
    return false;
  }
  return true;
}

std::unique_ptr<FakeHarlo2> Harlo2Launch::Start(std::string& error) const {
  // Leaves error untouched, which tells "off" from a failure.
  if (port < 0) return nullptr;
  auto seed = LoadSeed(seedFile, codeSeed, error);
  if (!seed) return nullptr;
  auto fake = std::make_unique<FakeHarlo2>(*seed, journal);
  // Added before listening, so the first request can already meet them.
  if (!AddFaults(*fake, faults, "--phase2-fault", error)) return nullptr;
  if (!fake->Start(port)) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port);
    return nullptr;
  }
  return fake;
}

}  // namespace velmar::fake
