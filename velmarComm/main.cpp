// velmarComm: reads up to three serial indicators and answers their latest
// readings over HTTP. Takes no arguments; config.ini lies in the working folder.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <httplib.h>

#include "velmarComm/main_http.h"
#include "velmarComm/main_service.h"

int main() {
  // A client that hangs up mid-reply must not end the service.
  signal(SIGPIPE, SIG_IGN);

  velmar::CommService service(".");
  if (auto code = service.Start()) return *code;

  // Tests run several services side by side: VELMAR_COMM_PORT moves the
  // service to 127.0.0.1 and the given port.
  std::string host = "0.0.0.0";
  int port = velmar::kWeightServicePort;
  if (const char* p = std::getenv("VELMAR_COMM_PORT"); p && *p) {
    host = "127.0.0.1";
    port = std::atoi(p);
  }

  httplib::Server server;
  velmar::TuneServer(server);
  velmar::RegisterRoutes(server, service);
  errno = 0;
  if (!server.listen(host, port)) {
    const int e = errno;
    service.Logs().ConsoleLog("ListenAndServe: listen tcp " + host + ":" + std::to_string(port) +
                              ": " + (e ? std::strerror(e) : "cannot listen"));
    std::_Exit(1);
  }
  return 0;
}
