// A video camera on a loopback address for the kiosk's live view and
// snapshots: test-pattern frames with a running clock.
//
//   velmar-video-camera-sim [--address 127.0.0.X] [--port N] [--stream-port N]
//       [--user U] [--password P] [--size WxH] [--fps N] [--journal FILE]
//
// --port is the login port (HDCamera.ini "TheadPort"), --stream-port the
// stream port ("CameraPort"); 0 picks free ports. Prints
// "listening ADDRESS LOGINPORT STREAMPORT" first. Commands on standard input,
// each answered with "ok ..." or "error ...":
//   event N   status event N to every logged-in session (4: logged in again)
//   drop      closes every connection, as a restarting camera does
//   drop-streams  closes the live streams only; the logins stay
//   stats     logins, streams and frames sent so far
//   quit
// The password may also come from VELMAR_VIDEO_SIM_PASSWORD, so that it need
// not appear in the process list.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/video-camera-sim/VideoCameraSim.h"

namespace {
volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

bool ParsePort(const std::string& s, uint16_t& out) {
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int v = std::stoi(s);
  if (v > 65535) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

int Usage() {
  std::cerr << "usage: velmar-video-camera-sim [--address 127.0.0.X] [--port N] "
               "[--stream-port N] [--user U] [--password P] [--size WxH] [--fps N] "
               "[--journal FILE]\n";
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  velmar::videosim::VideoCameraSim::Options o;
  if (const char* pw = std::getenv("VELMAR_VIDEO_SIM_PASSWORD")) o.password = pw;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string v = argv[++i];
    if (a == "--address")
      o.address = v;
    else if (a == "--port") {
      if (!ParsePort(v, o.loginPort)) return Usage();
    } else if (a == "--stream-port") {
      if (!ParsePort(v, o.streamPort)) return Usage();
    } else if (a == "--user")
      o.userName = v;
    else if (a == "--password")
      o.password = v;
    else if (a == "--journal")
      o.journal = v;
    else if (a == "--fps") {
      if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos)
        return Usage();
      o.fps = std::stoi(v);
    } else if (a == "--size") {
      if (std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2) return Usage();
    } else {
      return Usage();
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  velmar::videosim::VideoCameraSim sim(o);
  if (!sim.Start()) {
    std::cerr << sim.Error() << "\n";
    return 1;
  }
  std::cout << "listening " << o.address << " " << sim.LoginPort() << " " << sim.StreamPort()
            << std::endl;
  std::string buffer;
  bool stdinOpen = true;
  while (!gStop) {
    pollfd p{stdinOpen ? 0 : -1, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char chunk[256];
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n <= 0) {
      stdinOpen = false;  // keep serving until SIGTERM
      continue;
    }
    buffer.append(chunk, static_cast<size_t>(n));
    size_t nl;
    bool quit = false;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::istringstream in(buffer.substr(0, nl));
      buffer.erase(0, nl + 1);
      std::string cmd;
      in >> cmd;
      if (cmd.empty()) continue;
      if (cmd == "event") {
        int type = 0;
        if (in >> type)
          std::cout << "ok " << sim.SendEvent(type) << std::endl;
        else
          std::cout << "error: event N" << std::endl;
      } else if (cmd == "drop") {
        sim.DropAll();
        std::cout << "ok" << std::endl;
      } else if (cmd == "drop-streams") {
        sim.DropStreams();
        std::cout << "ok" << std::endl;
      } else if (cmd == "stats") {
        std::cout << "ok logins " << sim.Logins() << " plays " << sim.Plays() << " frames "
                  << sim.FramesSent() << std::endl;
      } else if (cmd == "quit") {
        std::cout << "ok" << std::endl;
        quit = true;
      } else {
        std::cout << "error: unknown command " << cmd << std::endl;
      }
    }
    if (quit) break;
  }
  sim.Stop();
  return 0;
}
