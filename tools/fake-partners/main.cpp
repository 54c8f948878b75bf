// velmar-fake-partners: the partner systems on loopback for tests, the
// devtool and demos. Each system listens on its own port and keeps its own
// journal lines; the internal-transfer system takes --port.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "tools/fake-partners/FakeHarlo2Launch.h"
#include "tools/fake-partners/FakeInternalTransfer.h"

namespace {

using velmar::fake::ordered_json;

int Usage() {
  std::cerr << "usage: velmar-fake-partners [--port N] [--seed FILE] [--journal FILE] [--fault JSON ...]\n"
               "  --port     internal-transfer system port (default 22520; 0 = any free port)\n"
               "  --seed     JSON object: users, tokenSeconds, tokenRefusal, the stored rows, faults\n"
               "  --fault '{\"path\":\"api/weigh/list\",\"status\":500}'  "
               "keys: path, status, code, msg, html, body, delayMs, times\n"
            << velmar::fake::Harlo2Launch::kUsage;
  return 2;
}

bool ParsePort(const char* v, int& port) {
  char* end = nullptr;
  long p = std::strtol(v, &end, 10);
  if (*end || p < 0 || p > 65535) return false;
  port = static_cast<int>(p);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 22520;
  std::string seedFile, journal;
  std::vector<std::string> faults;
  velmar::fake::Harlo2Launch phase2;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(), 0;
    if (velmar::fake::Harlo2Launch::Owns(a)) {
      std::string why;
      if (i + 1 >= argc) return Usage();
      if (!phase2.Set(a, argv[++i], why)) {
        std::cerr << why << "\n";
        return Usage();
      }
      continue;
    }
    if (a != "--port" && a != "--seed" && a != "--journal" && a != "--fault") {
      std::cerr << "unknown option " << a << "\n";
      return Usage();
    }
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (a == "--port") {
      if (!ParsePort(v, port)) return Usage();
    } else if (a == "--seed") {
      seedFile = v;
    } else if (a == "--journal") {
      journal = v;
    } else {
      faults.push_back(v);
    }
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

  velmar::fake::FakeInternalTransfer internal(seed, journal);
  for (const auto& f : faults) {
    std::string why;
    auto rule = velmar::fake::PeerFault::FromJson(ordered_json::parse(f, nullptr, false), &why);
    if (!rule) {
      std::cerr << "bad --fault " << f << ": " << why << "\n";
      return 2;
    }
    internal.AddFault(*rule);
  }
  if (!internal.Start(port)) {
    std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "internal-transfer system listening on " << internal.BaseUrl() << std::endl;
  std::string why;
  auto harlo2 = phase2.Start(why);
  if (!harlo2 && !why.empty()) {
    std::cerr << why << "\n";
    internal.Stop();
    return 1;
  }
  if (harlo2) std::cout << "phase-two system listening on " << harlo2->BaseUrl() << std::endl;
  int sig = 0;
  sigwait(&stopSignals, &sig);
  if (harlo2) harlo2->Stop();
  internal.Stop();
  std::cout << "stopped" << std::endl;
  return 0;
}
