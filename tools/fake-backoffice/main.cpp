// velmar-fake-backoffice: the own back office on loopback for tests, the
// devtool and demos.
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/fake-backoffice/FakeBackoffice.h"

namespace {

int Usage() {
  std::cerr << "usage: velmar-fake-backoffice [--port N] [--seed FILE] [--journal FILE] "
               "[--fault JSON ...]\n"
               "  --fault '{\"path\":\"api/sys/printTime\",\"status\":500}'  "
               "keys: path, status, code, msg, html, body, delayMs, drop, times\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using velmar::fake::ordered_json;
  int port = 22560;
  std::string seedFile, journal;
  std::vector<std::string> faults;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") return Usage(), 0;
    if (a == "--port" || a == "--seed" || a == "--journal" || a == "--fault") {
      if (!(v = value())) return Usage();
    } else {
      std::cerr << "unknown option " << a << "\n";
      return Usage();
    }
    if (a == "--port") {
      char* end = nullptr;
      long p = std::strtol(v, &end, 10);
      if (*end || p < 0 || p > 65535) return Usage();
      port = static_cast<int>(p);
    } else if (a == "--seed") seedFile = v;
    else if (a == "--journal") journal = v;
    else faults.push_back(v);
  }

  ordered_json seed = ordered_json::object();
  if (!seedFile.empty()) {
    std::ifstream in(seedFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    seed = ordered_json::parse(ss.str(), nullptr, false);
    if (!in || seed.is_discarded() || !seed.is_object()) {
      std::cerr << "seed file " << seedFile << " is missing or not a JSON object\n";
      return 1;
    }
  }

  // SIGTERM and SIGINT are taken by sigwait below, never by a server thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  velmar::fake::FakeBackoffice fake(seed, journal);
  for (const auto& f : faults) {
    std::string why;
    auto rule = velmar::fake::FaultRule::FromJson(ordered_json::parse(f, nullptr, false), &why);
    if (!rule) {
      std::cerr << "bad --fault " << f << ": " << why << "\n";
      return 2;
    }
    fake.AddFault(*rule);
  }
  if (!fake.Start(port)) {
    std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "listening on " << fake.BaseUrl() << std::endl;
  int sig = 0;
  sigwait(&stopSignals, &sig);
  fake.Stop();
  std::cout << "stopped" << std::endl;
  return 0;
}
