// velmar-fake-backoffice: the own back office on loopback for tests, the
// devtool and demos.
#include <iostream>
#include <string>
#include <vector>

#include "tools/fake-backoffice/FakeBackoffice.h"
#include "tools/fake-peer/FakePeerMain.h"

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
      if (!velmar::fake::ParsePort(v, 0, port)) return Usage();
    } else if (a == "--seed") seedFile = v;
    else if (a == "--journal") journal = v;
    else faults.push_back(v);
  }

  std::string why;
  auto seed = velmar::fake::LoadSeed(seedFile, why);
  if (!seed) {
    std::cerr << why << "\n";
    return 1;
  }

  velmar::fake::StopSignals stopSignals;
  velmar::fake::FakeBackoffice fake(*seed, journal);
  if (!velmar::fake::AddFaults(fake, faults, "--fault", why)) {
    std::cerr << why << "\n";
    return 2;
  }
  if (!fake.Start(port)) {
    std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "listening on " << fake.BaseUrl() << std::endl;
  stopSignals.Wait();
  fake.Stop();
  std::cout << "stopped" << std::endl;
  return 0;
}
