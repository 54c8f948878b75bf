#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Executor.h"

namespace velmar {

// The browser identity every request of the kiosk carries.
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/68.0.3440.106 Safari/537.36";
inline constexpr std::string_view kAcceptAll = "application/json, text/html, */*";

struct HttpRequest {
  std::string url;  // absolute; sent as EncodeUrl(url)
  std::string body;
  std::vector<std::string> headerLines;  // "Name: value", sent in this order, duplicates kept
  // Longest wait for the connection.
  std::chrono::milliseconds connectTimeout{5000};
  // Longest time from the connection to the last byte of the reply: sending,
  // headers and body together, however slowly the peer trickles them.
  std::chrono::milliseconds readTimeout{5000};
  std::size_t maxReplyBytes = 32u << 20;
  // When set, the body goes here piece by piece as it arrives instead of
  // into HttpReply::body, so a large download never sits in memory; false
  // ends the transfer as failed.
  std::function<bool(std::string_view)> bodySink;
  // Asked each time the wait wakes up (after the pump); true ends the
  // request at once as failed.
  std::function<bool()> cancelled;
};

struct HttpReply {
  bool ok = false;          // a whole reply with a status from 200 to 299 arrived
  long status = -1;         // -1 when no reply arrived
  std::string statusLine;   // "HTTP/1.1 404 Not Found"
  std::string contentType;  // the reply's Content-Type, as sent; empty without one
  std::string body;
  std::string error;  // why it failed, when !ok
};

// One POST on a fresh connection; no redirect is followed. pump runs before
// the request, while it waits and after it. A header line holding CR, LF or
// another control byte refuses the whole request before anything is sent.
// The call ends within connectTimeout + readTimeout (plus one pump).
HttpReply HttpPost(const HttpRequest& request, const PumpHook& pump = {});
// One GET under the same rules; the request's body is not sent.
HttpReply HttpGet(const HttpRequest& request, const PumpHook& pump = {});

// Blanks, control bytes and bytes outside ASCII become %XX; the rest stays.
std::string EncodeUrl(std::string_view url);

}  // namespace velmar
