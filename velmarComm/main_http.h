#pragma once
// The HTTP weight service: "/getcomm", "/getcomm2", "/getcomm3", "/getdemo".
#include <string>

namespace httplib {
class Server;
}

namespace velmar {

class CommService;

inline constexpr int kWeightServicePort = 44444;

// Routes every method of the four paths; other paths get the server's 404.
void RegisterRoutes(httplib::Server& server, CommService& service);

// Thread pool, keep-alive and socket options of the service's server.
void TuneServer(httplib::Server& server);

}  // namespace velmar
