/*
 * Makes the web test's one GET and turns its reply into a single line of text, both without a
 * widget.
 */
#include "kiosk/forms/UFrmUrlTest_Rules.h"

namespace velmar {

HttpReply FetchForUrlTest(const std::string& url, const PumpHook& pump) {
  HttpRequest request;
  request.url = url;
  request.headerLines = {"Accept: */*", "User-Agent: " + std::string(kBrowserUserAgent)};
  request.connectTimeout = std::chrono::seconds(5);
  request.readTimeout = std::chrono::seconds(15);
  // 8 << 20 is 8,388,608 bytes.
  request.maxReplyBytes = 8u << 20;
  return HttpGet(request, pump);
}

std::string UrlTestSummary(const HttpReply& reply) {
  // A negative status means that no HTTP answer came, so there is no type or size to show, just
  // the error.
  if (reply.status < 0) return "打开失败: " + reply.error;
  std::string line = "HTTP " + std::to_string(reply.status);
  line += "  " + (reply.contentType.empty() ? std::string("(无类型)") : reply.contentType);
  line += "  " + std::to_string(reply.body.size()) + " 字节";
  if (!reply.ok && !reply.error.empty()) line += "  " + reply.error;
  return line;
}

}  // namespace velmar
