/*
 * Runs one blocking HTTP request with libcurl while the caller's window keeps running. HttpPost
 * and HttpGet both go to Perform, which drives a multi handle in short slices and runs the pump
 * between them on the calling thread. Callbacks collect what arrives in a Transfer on Perform's
 * stack, together with the reason when they stop it. After the loop Perform turns that state, the
 * HTTP status and libcurl's result into one HttpReply.
 */
#include "kiosk/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a waiting request wakes up to run the pump and check its clock.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks and Perform share during one call. received counts bytes even when a sink
// takes them and body stays empty, so the size limit holds both ways. The two flags tell Perform
// which callback decision stopped the transfer, since libcurl reports the same write error for
// both.
struct Transfer {
  std::string body;
  std::string statusLine;
  std::size_t maxBytes = 0;
  std::size_t received = 0;
  const std::function<bool(std::string_view)>* sink = nullptr;
  bool tooBig = false;
  bool sinkRefused = false;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // The limit is checked before the piece is handed on: with maxBytes 100 and 90 received, a piece
  // of 10 still passes, one of 11 is dropped whole and ends the transfer.
  if (t->received + len > t->maxBytes) {
    t->tooBig = true;
    return 0;  // ends the transfer with a write error
  }
  t->received += len;
  if (t->sink && *t->sink) {
    if (!(*t->sink)(std::string_view(data, len))) {
      t->sinkRefused = true;
      return 0;
    }
    return len;
  }
  t->body.append(data, len);
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  // A reply may bring several header blocks, such as an interim 100 one first; each new status
  // line overwrites the last, so the final one stays.
  if (line.substr(0, 5) == "HTTP/") {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    t->statusLine = std::string(line);
  }
  return len;
}

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void RunPump(const PumpHook& pump) {
  if (pump) pump();
}

}  // namespace

std::string EncodeUrl(std::string_view url) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    // '%' itself passes through, so a URL that is already escaped is not escaped twice. A blank
    // (0x20) gives hex[2] and hex[0], hence "%20".
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

HttpReply Perform(const HttpRequest& request, const PumpHook& pump, bool post) {
  InitCurlOnce();
  HttpReply reply;
  RunPump(pump);

  for (const auto& line : request.headerLines) {
    if (BreaksHeaderLine(line)) {
      reply.error = "Header line holds a line break or control byte";
      RunPump(pump);
      return reply;
    }
  }

  std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    reply.error = "HTTP client could not be created";
    RunPump(pump);
    return reply;
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  {
    curl_slist* list = nullptr;
    for (const auto& line : request.headerLines) list = curl_slist_append(list, line.c_str());
    // libcurl would otherwise add "Expect: 100-continue" to larger bodies.
    list = curl_slist_append(list, "Expect:");
    headers.reset(list);
  }

  Transfer t;
  t.maxBytes = request.maxReplyBytes;
  t.sink = &request.bodySink;
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string url = EncodeUrl(request.url);
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // never an environment proxy
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying the body, so request must live until the transfer
    // ends; the explicit size lets a body hold zero bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  // A 302 thus ends up below as a failure with its status line as the error, and a POST is not
  // repeated at another address.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_multi_add_handle(multi.get(), e);

  // The read time-out runs from the connection to the end of the reply; the
  // whole call never outlasts both time-outs, even when the moment of the
  // connection cannot be told.
  const auto started = SteadyClock::now();
  const auto callDeadline = started + request.connectTimeout + request.readTimeout;
  // Until the connection is seen, only the overall limit counts. With both time-outs at 5000 ms
  // that is 10 s; a connection noticed after 200 ms moves the deadline to 5.2 s.
  auto readDeadline = callDeadline;
  bool readTimedOut = false;
  bool cancelled = false;
  bool connected = false;
  CURLcode result = CURLE_OK;
  bool finished = false;
  while (!finished) {
    int running = 0;
    curl_multi_perform(multi.get(), &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        finished = true;
      }
    }
    if (finished || running == 0) break;
    if (!connected) {
      curl_off_t connectUs = 0;
      curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectUs);
      if (connectUs > 0) {
        connected = true;
        readDeadline = std::min(callDeadline, SteadyClock::now() + request.readTimeout);
      }
    }
    const auto now = SteadyClock::now();
    if (now >= readDeadline) {
      readTimedOut = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(readDeadline - now);
    // duration_cast cuts 0.4 ms to 0, and polling for 0 ms would spin until the deadline; the
    // extra millisecond avoids that.
    const auto slice =
        std::min<std::chrono::milliseconds>(kWaitSlice, left + std::chrono::milliseconds(1));
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(slice.count()), nullptr);
    RunPump(pump);
    if (request.cancelled && request.cancelled()) {
      cancelled = true;
      break;
    }
  }

  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  const char* contentType = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
    reply.contentType = contentType;
  curl_multi_remove_handle(multi.get(), e);

  reply.status = status > 0 ? status : -1;
  reply.statusLine = t.statusLine;
  // The order matters: a refusing sink or an oversized reply also shows up as a libcurl write
  // error, so the flags are asked before result to give the exact reason.
  if (cancelled) {
    reply.error = "Cancelled";
  } else if (readTimedOut) {
    reply.error = "Read timed out.";
  } else if (t.sinkRefused) {
    reply.error = "The body could not be kept";
  } else if (t.tooBig) {
    reply.error = "Reply larger than " + std::to_string(request.maxReplyBytes) + " bytes";
  } else if (!finished) {
    reply.error = "Connection closed";
  } else if (result != CURLE_OK) {
    reply.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result));
  } else if (status < 200 || status > 299) {
    reply.error = t.statusLine.empty() ? "HTTP status " + std::to_string(status) : t.statusLine;
  } else {
    reply.ok = true;
  }
  // Moved out on failure too, so the caller can read an error page or the part that arrived before
  // the stop.
  reply.body = std::move(t.body);
  RunPump(pump);
  return reply;
}

}  // namespace

HttpReply HttpPost(const HttpRequest& request, const PumpHook& pump) {
  return Perform(request, pump, true);
}

HttpReply HttpGet(const HttpRequest& request, const PumpHook& pump) {
  return Perform(request, pump, false);
}

}  // namespace velmar
