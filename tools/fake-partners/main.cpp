// velmar-fake-partners: the partner systems on loopback for tests, the
// devtool and demos. Each system listens on its own port and keeps its own
// journal lines; the internal-transfer system takes --port.
#include <iostream>
#include <string>

#include "tools/fake-partners/FakeHarlo2Launch.h"
#include "tools/fake-partners/FakeInternalTransfer.h"
#include "tools/fake-peer/FakePeerMain.h"

namespace {

int Usage() {
  std::cerr
      << "usage: velmar-fake-partners [--port N] [--seed FILE] [--journal FILE] [--fault JSON "
         "...]\n"
         "  --port     internal-transfer system port (default 22520; 0 = any free port)\n"
         "  --seed     JSON object: users, tokenSeconds, tokenRefusal, codeSeed, the stored rows,\n"
         "             faults\n"
         "  --code-seed N  seeds the choice of \"code\" as number or text (both systems)\n"
         "  --fault '{\"path\":\"api/weigh/list\",\"status\":500}'  "
         "keys: path, status, code, msg, html, body, delayMs, times\n"
      << velmar::fake::Harlo2Launch::kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  velmar::fake::PeerOptions options;
  options.port = 22520;
  velmar::fake::Harlo2Launch phase2;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The comma operator drops Usage's 2, so asking for help exits with 0 while a bad option exits
    // with 2.
    if (a == "--help" || a == "-h") return Usage(), 0;
    if (velmar::fake::Harlo2Launch::Owns(a)) {
      std::string why;
      // An option at the end of the line has no value to take, so this keeps argv from being read
      // past its last argument.
      if (i + 1 >= argc) return Usage();
      if (!phase2.Set(a, argv[++i], why)) {
        std::cerr << why << "\n";
        return Usage();
      }
      continue;
    }
    if (!velmar::fake::PeerOptions::Owns(a)) {
      std::cerr << "unknown option " << a << "\n";
      return Usage();
    }
    if (i + 1 >= argc || !options.Set(a, argv[++i])) return Usage();
  }
  // Copied after the loop, so --code-seed reaches both systems wherever it stands among the
  // options.
  phase2.codeSeed = options.codeSeed;

  velmar::fake::StopSignals stopSignals;
  int exitCode = 0;
  auto internal = velmar::fake::StartPeer<velmar::fake::FakeInternalTransfer>(options, exitCode);
  if (!internal) return exitCode;
  // std::endl flushes, so a script reading through a pipe gets the address at once, which it needs
  // when --port 0 picked the port.
  std::cout << "internal-transfer system listening on " << internal->BaseUrl() << std::endl;
  std::string why;
  auto harlo2 = phase2.Start(why);
  // Start has three outcomes: a peer, null with a reason, and null with an empty why. The last is
  // no error, and the program goes on with the internal-transfer system alone. A reason stops the
  // system already running and exits with 1.
  if (!harlo2 && !why.empty()) {
    std::cerr << why << "\n";
    internal->Stop();
    return 1;
  }
  if (harlo2) std::cout << "phase-two system listening on " << harlo2->BaseUrl() << std::endl;
  stopSignals.Wait();
  if (harlo2) harlo2->Stop();
  internal->Stop();
  std::cout << "stopped" << std::endl;
  return 0;
}
