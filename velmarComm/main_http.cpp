#include <sys/socket.h>

#include <httplib.h>

#include "velmarComm/main_http.h"
#include "velmarComm/main_service.h"

namespace velmar {
namespace {

// Enough workers for every keep-alive client of a busy benchmark; a worker
// serves one connection at a time.
constexpr size_t kWorkers = 96;
// The kiosk posts an empty form; anything bigger than this is no request of ours.
constexpr size_t kMaxBody = 64 * 1024;

void SetHeaders(httplib::Response& res) {
  res.set_header("Access-Control-Allow-Origin", "*");
  res.set_header("Access-Control-Allow-Headers", "Content-Type");
}

void Answer(const httplib::Request& req, httplib::Response& res,
            const std::function<ResponseJSON()>& reply) {
  SetHeaders(res);
  res.status = 200;
  if (req.method == "OPTIONS") {
    res.set_header("Content-Type", "application/json");
    return;
  }
  res.set_content(reply().Dump(), "application/json");
}

}  // namespace

void RegisterRoutes(httplib::Server& server, CommService& service) {
  struct Route {
    const char* path;
    std::function<ResponseJSON()> reply;
  };
  const std::vector<Route> routes = {
      {"/getcomm", [&service] { return service.ReadPort(1); }},
      {"/getcomm2", [&service] { return service.ReadPort(2); }},
      {"/getcomm3", [&service] { return service.ReadPort(3); }},
      {"/getdemo", [&service] { return service.Demo(); }},
  };
  for (const auto& r : routes) {
    auto h = [reply = r.reply](const httplib::Request& req, httplib::Response& res) {
      Answer(req, res, reply);
    };
    server.Get(r.path, h);  // HEAD too
    server.Post(r.path, h);
    server.Put(r.path, h);
    server.Patch(r.path, h);
    server.Delete(r.path, h);
    server.Options(r.path, h);
  }
  // A request without a body (the kiosk's empty form, a bare POST, TRACE, ...)
  // is answered before the server's own routing, which would refuse a POST
  // that carries no Content-Length and knows no route table for some methods.
  server.set_pre_routing_handler([routes](const httplib::Request& req, httplib::Response& res) {
    const bool body =
        req.has_header("Transfer-Encoding") ||
        (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
    if (body) return httplib::Server::HandlerResponse::Unhandled;
    for (const auto& r : routes)
      if (req.path == r.path) {
        Answer(req, res, r.reply);
        return httplib::Server::HandlerResponse::Handled;
      }
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

void TuneServer(httplib::Server& server) {
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_keep_alive_max_count(100000);
  server.set_keep_alive_timeout(5);
  server.set_payload_max_length(kMaxBody);
  // A reply is one small write; waiting to coalesce it only adds latency.
  server.set_tcp_nodelay(true);
  // Address reuse only after the old socket is gone: a second service on the
  // same port must fail to bind rather than share it.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

}  // namespace velmar
