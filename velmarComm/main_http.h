#pragma once
// The HTTP weight service: "/getcomm", "/getcomm2", "/getcomm3", "/getdemo",
// every method alike; any other path is not found.
#include <string>
#include <string_view>

#include "velmarComm/http_server.h"

namespace velmar {

class CommService;

inline constexpr int kWeightServicePort = 44444;

// The replies of the four routes, answered on the calling thread from the
// port records (the records' locks are held only while they are read).
HttpHandler WeightRoutes(CommService& service);

// Tests shorten the server's time-outs and caps with "name=value" pairs
// separated by commas: idle-ms, request-ms, write-ms, connections, buffered-kb, loops.
// False with the reason for an unknown name or a value that is no number.
bool ParseServerLimits(std::string_view text, HttpLimits& limits, std::string& error);

}  // namespace velmar
