// velmar-fake-backoffice: the own back office on loopback for tests, the
// devtool and demos.
#include <iostream>
#include <string>

#include "tools/fake-backoffice/FakeBackoffice.h"
#include "tools/fake-peer/FakePeerMain.h"

namespace {

int Usage() {
  std::cerr << "usage: velmar-fake-backoffice [--port N] [--seed FILE] [--journal FILE] "
               "[--fault JSON ...] [--code-seed N]\n"
               "  --fault '{\"path\":\"api/sys/printTime\",\"status\":500}'  "
               "keys: path, status, code, msg, html, body, delayMs, drop, times\n"
               "  --code-seed N  seeds the choice of \"code\" as number or text\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  velmar::fake::PeerOptions options;
  // Set before the loop, so a --port on the command line replaces it.
  options.port = 22560;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The comma drops the 2 that Usage returns: help that was asked for exits with 0, a bad option
    // with 2.
    if (a == "--help" || a == "-h") return Usage(), 0;
    if (!velmar::fake::PeerOptions::Owns(a)) {
      std::cerr << "unknown option " << a << "\n";
      return Usage();
    }
    // The bound is tested before ++i moves on, so an option at the end without its value gives the
    // usage text instead of reading the null argv[argc].
    if (i + 1 >= argc || !options.Set(a, argv[++i])) return Usage();
  }

  velmar::fake::StopSignals stopSignals;
  int exitCode = 0;
  auto fake = velmar::fake::StartPeer<velmar::fake::FakeBackoffice>(options, exitCode);
  if (!fake) return exitCode;
  // std::endl flushes, so a program reading this through a pipe gets the address before Wait
  // blocks.
  std::cout << "listening on " << fake->BaseUrl() << std::endl;
  stopSignals.Wait();
  fake->Stop();
  std::cout << "stopped" << std::endl;
  return 0;
}
