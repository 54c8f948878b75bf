// Stands in for the site's plate-recognition cameras (see PlateCameraSim.h).
//
//   velmar-plate-camera-sim [--camera IP]... [--port N] [--control-port N] [--journal FILE]
//
// Prints "listening PORT CONTROLPORT" once it serves (CONTROLPORT 0 without a
// control port); --port 0 and --control-port 0 pick free ports.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "kiosk/devices/ICESDKWire.h"
#include "kiosk/devices/LoopbackAddress.h"
#include "tools/plate-camera-sim/PlateCameraSim.h"

namespace {

int Usage() {
  std::cerr
      << "velmar-plate-camera-sim [--camera IP]... [--port N] [--control-port N] [--journal FILE]\n"
         "  cameras default to 127.0.0.3 and 127.0.0.13 (loopback addresses only); port 0\n"
         "  picks a free one; commands on standard input or the control port (127.0.0.1):\n"
         "  help lists them\n";
  return 2;
}

// Reads the whole of s as a decimal port and leaves out untouched on failure. end must have moved
// and must stand at the final zero, so "" and "80x" are refused; "-1" fails the range test, so a
// given port can't be confused with the -1 that means no control port.
bool ParsePort(const char* s, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!end || *end || end == s || v < 0 || v > 65535) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> ips;
  int port = velmar::icewire::DefaultPort();
  // Stays -1 unless --control-port is given, and Open then sets up no control port.
  int controlPort = -1;
  std::string journal;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every option takes a value, so the loop consumes arguments in pairs and a last word without
    // a partner ends in the usage text.
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (a == "--camera") {
      if (!velmar::IsLoopbackAddress(v)) {
        std::cerr << "--camera wants a loopback address (127.x.x.x), not " << v << "\n";
        return 2;
      }
      ips.push_back(v);
    } else if (a == "--port") {
      if (!ParsePort(v, port)) return Usage();
    } else if (a == "--control-port") {
      if (!ParsePort(v, controlPort)) return Usage();
    } else if (a == "--journal") {
      journal = v;
    } else {
      return Usage();
    }
  }
  // The two defaults apply only when no --camera was given; a single --camera replaces both.
  if (ips.empty()) ips = {"127.0.0.3", "127.0.0.13"};
  platesim::Simulator sim(ips, static_cast<std::uint16_t>(port), journal);
  if (!sim.Open(controlPort)) return 1;
  return sim.Run();
}
