/*
 * Maps request paths to CommService calls and turns a settings text into server limits. The
 * program's main parses the limits first, then hands the routing function to HttpServer, which
 * runs it on its loop threads. That function keeps only a reference to the service, whose own
 * locks guard the port records.
 */
#include "velmarComm/main_http.h"

#include <charconv>

#include "velmarComm/main_service.h"

namespace velmar {

// The service must outlive the returned handler, which holds it by reference.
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
    // A preflight gets the headers alone; returning before ReadPort also keeps it from restarting
    // a failed port.
    if (req.method == "OPTIONS") return;
    res.body = (port == 0 ? service.Demo() : service.ReadPort(port)).Dump();
  };
}

// Pairs apply from left to right and stay applied on failure: "idle-ms=50,x=1" sets 50 ms, then
// returns false.
bool ParseServerLimits(std::string_view text, HttpLimits& limits, std::string& error) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t eq = item.find('=');
    const std::string_view name = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : item.substr(eq + 1);
    unsigned long long n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // An item without "=" has an empty value and fails here, as do "0", "-1" and "10x", before its
    // name is looked at.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n == 0) {
      error = std::string(item) + ": not a positive number";
      return false;
    }
    const std::chrono::milliseconds ms(static_cast<std::chrono::milliseconds::rep>(n));
    if (name == "idle-ms")
      limits.idleTimeout = ms;
    else if (name == "request-ms")
      limits.requestTimeout = ms;
    else if (name == "write-ms")
      limits.writeTimeout = ms;
    else if (name == "connections")
      limits.maxConnections = static_cast<size_t>(n);
    else if (name == "buffered-kb")
      limits.maxBufferedBytes = static_cast<size_t>(n) * 1024;
    else if (name == "loops")
      limits.loops = static_cast<unsigned>(n);
    else {
      error = std::string(name) + ": no such limit";
      return false;
    }
  }
  return true;
}

}  // namespace velmar
