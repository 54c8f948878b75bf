// velmarComm: reads up to three serial indicators and answers their latest
// readings over HTTP. Takes no arguments; config.ini lies in the working folder.
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velmarComm/main_http.h"
#include "velmarComm/main_service.h"

int main() {
  // A console whose reader has gone (the watchdog's window closed, the end
  // of a pipeline) must cost the lines written to it, never the process: the
  // write then fails with EPIPE and the line is counted as lost.
  std::signal(SIGPIPE, SIG_IGN);
  velmar::CommService service(".");
  if (auto code = service.Start()) return *code;

  // Tests run several services side by side: VELMAR_COMM_PORT moves the
  // service to 127.0.0.1 and the given port (0: a free one), and the service
  // then says on standard output which port it got.
  std::string host = "0.0.0.0";
  int port = velmar::kWeightServicePort;
  const char* forTests = std::getenv("VELMAR_COMM_PORT");
  if (forTests && *forTests) {
    host = "127.0.0.1";
    const char* end = forTests + std::strlen(forTests);
    auto [p, ec] = std::from_chars(forTests, end, port);
    if (ec != std::errc() || p != end || port < 0 || port > 65535) {
      service.Logs().ConsoleLog(std::string("ListenAndServe: VELMAR_COMM_PORT=") + forTests +
                                ": not a port number");
      std::_Exit(1);
    }
  }

  // Tests that play hostile clients shorten the time-outs and the cap.
  velmar::HttpLimits limits;
  const char* limitsForTests = std::getenv("VELMAR_COMM_LIMITS");
  if (forTests && *forTests && limitsForTests && *limitsForTests) {
    std::string error;
    if (!velmar::ParseServerLimits(limitsForTests, limits, error)) {
      service.Logs().ConsoleLog("ListenAndServe: VELMAR_COMM_LIMITS: " + error);
      std::_Exit(1);
    }
  }
  velmar::HttpServer server(velmar::WeightRoutes(service), limits);
  std::string error;
  if (!server.Listen(host, port, error)) {
    service.Logs().ConsoleLog("ListenAndServe: " + error);
    std::_Exit(1);
  }
  if (forTests && *forTests)
    service.Logs().Console("listening on 127.0.0.1:" + std::to_string(server.Port()));
  server.Run();
  return 0;
}
