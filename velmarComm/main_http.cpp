#include "velmarComm/main_http.h"

#include "velmarComm/main_service.h"

namespace velmar {

HttpHandler WeightRoutes(CommService& service) {
  return [&service](const ServerRequest& req, ServerReply& res) {
    int port;
    if (req.path == "/getcomm")
      port = 1;
    else if (req.path == "/getcomm2")
      port = 2;
    else if (req.path == "/getcomm3")
      port = 3;
    else if (req.path == "/getdemo")
      port = 0;
    else {
      res.status = 404;
      res.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
      res.body = "404 page not found\n";
      return;
    }
    res.status = 200;
    res.headers = {{"Access-Control-Allow-Origin", "*"},
                   {"Access-Control-Allow-Headers", "Content-Type"},
                   {"Content-Type", "application/json"}};
    if (req.method == "OPTIONS") return;
    res.body = (port == 0 ? service.Demo() : service.ReadPort(port)).Dump();
  };
}

}  // namespace velmar
