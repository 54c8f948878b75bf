// velmar-fake-partners: the partner systems on loopback for tests, the
// devtool and demos. Each system listens on its own port and keeps its own
// journal lines; the internal-transfer system takes --port.
#include <iostream>
#include <memory>
#include <vector>

#include "tools/fake-partners/FakeHarlo2Launch.h"
#include "tools/fake-partners/FakeInternalTransfer.h"
#include "tools/fake-peer/FakePeerMain.h"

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
      if (!velmar::fake::ParsePort(v, 0, port)) return Usage();
    } else if (a == "--seed") {
      seedFile = v;
    } else if (a == "--journal") {
      journal = v;
    } else {
      faults.push_back(v);
    }
  }

  std::string why;
  auto seed = velmar::fake::LoadSeed(seedFile, why);
  if (!seed) {
    std::cerr << why << "\n";
    return 1;
  }

  velmar::fake::StopSignals stopSignals;
  velmar::fake::FakeInternalTransfer internal(*seed, journal);
  if (!velmar::fake::AddFaults(internal, faults, "--fault", why)) {
    std::cerr << why << "\n";
    return 2;
  }
  if (!internal.Start(port)) {
    std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "internal-transfer system listening on " << internal.BaseUrl() << std::endl;
  auto harlo2 = phase2.Start(why);
  if (!harlo2 && !why.empty()) {
    std::cerr << why << "\n";
    internal.Stop();
    return 1;
  }
  if (harlo2) std::cout << "phase-two system listening on " << harlo2->BaseUrl() << std::endl;
  stopSignals.Wait();
  if (harlo2) harlo2->Stop();
  internal.Stop();
  std::cout << "stopped" << std::endl;
  return 0;
}
