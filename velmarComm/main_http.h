#pragma once
// The HTTP weight service: "/getcomm", "/getcomm2", "/getcomm3", "/getdemo",
// every method alike; any other path is not found.
#include "velmarComm/http_server.h"

namespace velmar {

class CommService;

inline constexpr int kWeightServicePort = 44444;

// The replies of the four routes, answered on the calling thread from the
// port records (the records' locks are held only while they are read).
HttpHandler WeightRoutes(CommService& service);

}  // namespace velmar
