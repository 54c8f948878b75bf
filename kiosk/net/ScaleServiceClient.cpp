/*
 * Asks a weight service for its state with one HTTP POST and turns the outcome into a
 * ScaleReading. Query answers a blank URL itself and otherwise sends the request; a JSON object in
 * the reply is read field by field, while a failure becomes a reading whose text is a JSON
 * envelope built here. ReadingFromReply does the same for a body already at hand. Callers get a
 * reading either way and tell success from failure by its fields.
 */
#include "kiosk/net/ScaleServiceClient.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "kiosk/net/JsonReaders.h"

namespace velmar {
namespace {

// Text must match in case after trimming, so "TRUE" is not stable. A number goes through its
// integer part: 2 is stable, 0.5 is not.
bool StableOf(const ordered_json* v) {
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_string()) {
    const std::string t = TrimText(v->get_ref<const std::string&>());
    return t == "true" || t == "True" || t == "1";
  }
  return JsonAsNumber(v) != 0;
}

}  // namespace

// " +1.250 " gives 1.25, while "1.2kg" gives 0 because the whole text must be a number. A result
// of 0 can therefore mean an unreadable value as well as an empty scale.
double ScaleReading::Number() const {
  const std::string t = TrimText(value);
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (b != e && *b == '+') ++b;
  if (b == e || *b == '+' || (*b == '-' && b != t.data())) return 0;
  double v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || !std::isfinite(v)) return 0;
  return v;
}

ScaleServiceClient::ScaleServiceClient(LogUnit& log, PumpHook pump,
                                       std::chrono::milliseconds timeout)
    : log_(log), pump_(std::move(pump)), timeout_(timeout) {}

namespace {

// The reply body when it is a JSON object; else nothing, with the reason.
std::optional<ScaleReading> ParsedReading(std::string_view body, std::string* why) {
  auto parsed = ParseJsonObject(body, why);
  if (!parsed) return std::nullopt;
  ScaleReading reading;
  reading.text = JsonText(*parsed);
  // A missing code reads as 0, but one that is present and no whole number, such as "abc", becomes
  // -1 and so cannot pass for success.
  reading.code = ReplyCodeNumber(*parsed, MissingCode::Zero).value_or(-1);
  if (const ordered_json* v = JsonMember(*parsed, "value")) reading.value = JsonAsText(v);
  reading.stable = StableOf(JsonMember(*parsed, "stable"));
  reading.unit = JsonAsText(*parsed, "unit");
  reading.message = JsonAsText(*parsed, "message");
  return reading;
}

}  // namespace

// The fixed texts for 500 and 404 replace why; with another status why stays as the message.
ScaleReading ReadingFromFailure(long httpStatus, std::string_view why) {
  ScaleReading reading;
  reading.httpStatus = std::to_string(httpStatus);
  reading.message = std::string(why);
  if (httpStatus == 500)
    reading.message = "打印服务错误！请稍等后，再测试！";
  else if (httpStatus == 404)
    reading.message = "未能连接打印服务,查看网络连接！或轮询com口 ";
  ordered_json error = {
      {"code", -1}, {"_COMMON_CODE_", reading.httpStatus}, {"message", reading.message}};
  reading.text = JsonText(error);
  return reading;
}

ScaleReading ReadingFromReply(std::string_view body) {
  std::string why;
  if (auto reading = ParsedReading(body, &why)) return *reading;
  // The body did arrive, hence status 200; why holds the parser's reason.
  return ReadingFromFailure(200, why);
}

ScaleReading ScaleServiceClient::Query(std::string_view url) const {
  if (TrimText(url).empty()) {
    ScaleReading reading;
    reading.message = "post请求地址 url不能为空";
    ordered_json error = {{"code", -1}, {"_COMMON_CODE_", "200"}, {"message", reading.message}};
    reading.text = JsonText(error);
    return reading;
  }
  HttpRequest request;
  request.url = std::string(url);
  request.connectTimeout = timeout_;
  request.readTimeout = timeout_;
  request.headerLines = {"Content-Type: application/x-www-form-urlencoded; charset=UTF-8",
                         "Accept: " + std::string(kAcceptAll),
                         "User-Agent: " + std::string(kBrowserUserAgent), "Connection: close"};
  HttpReply http = HttpPost(request, pump_);
  // This starts as the transport's error; when a reply came but is no JSON object, ParsedReading
  // overwrites it with its own reason.
  std::string failure = http.error;
  if (http.ok) {
    if (auto reading = ParsedReading(http.body, &failure)) {
      if (!reading->Fresh()) log_.DebugLogIf(reading->text, "velmarComm", true);
      return *reading;
    }
  }
  ScaleReading reading = ReadingFromFailure(http.status, failure);
  log_.DebugLogIf(reading.text, "velmarComm", true);
  if (pump_) pump_();
  return reading;
}

}  // namespace velmar
