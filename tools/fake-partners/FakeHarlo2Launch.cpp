#include "tools/fake-partners/FakeHarlo2Launch.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmar::fake {

bool Harlo2Launch::Owns(const std::string& option) {
  return option == "--phase2-port" || option == "--phase2-seed" || option == "--phase2-journal" ||
         option == "--phase2-fault";
}

bool Harlo2Launch::Set(const std::string& option, const std::string& value, std::string& error) {
  if (option == "--phase2-port") {
    char* end = nullptr;
    long p = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end || p < -1 || p > 65535) {
      error = "bad --phase2-port " + value;
      return false;
    }
    port = static_cast<int>(p);
  } else if (option == "--phase2-seed") {
    seedFile = value;
  } else if (option == "--phase2-journal") {
    journal = value;
  } else if (option == "--phase2-fault") {
    std::string why;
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
  if (port < 0) return nullptr;
  ordered_json seed = ordered_json::object();
  if (!seedFile.empty()) {
    std::ifstream in(seedFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    seed = ordered_json::parse(ss.str(), nullptr, false);
    if (!in || seed.is_discarded() || !seed.is_object()) {
      error = "seed file " + seedFile + " is missing or not a JSON object";
      return nullptr;
    }
  }
  auto fake = std::make_unique<FakeHarlo2>(seed, journal);
  for (const auto& f : faults) fake->AddFault(*PeerFault::FromJson(ordered_json::parse(f, nullptr, false)));
  if (!fake->Start(port)) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port);
    return nullptr;
  }
  return fake;
}

}  // namespace velmar::fake
