/*
 * Reads, writes and masks the JSON exchanged with the back office. The readers tolerate missing
 * members by giving null, "" or 0, so callers can chain lookups without testing each step.
 * ParseJsonObject admits only objects of limited depth, and MaskSecrets relies on it before
 * walking the tree and writing it out again.
 */
#include "kiosk/backoffice/UnitScalora_Json.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace velmar {
namespace {

// Replies nested deeper than this are refused: nobody sends them, and
// writing them back out would recurse without bound.
constexpr int kMaxDepth = 256;

bool IsSecretKey(std::string_view key) {
  // The whole key must match after lowering: "Token" is masked, "tokenId" is not.
  std::string k(key);
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
  return k == "password" || k == "reprintpassword" || k == "loginpassword" || k == "token";
}

// Recurses once per nesting level, which the depth limit in ParseJsonObject keeps bounded.
void MaskInPlace(ordered_json& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (IsSecretKey(it.key())) {
        // A null stays null, so the log still shows that no value was sent.
        if (!it.value().is_null()) it.value() = "***";
      } else if (it.key() == "codes" && it.value().is_array()) {
        // A picture text of 40000 characters is logged as the number 40000.
        for (auto& item : it.value())
          if (item.is_string()) item = item.get_ref<const std::string&>().size();
      } else {
        MaskInPlace(it.value());
      }
    }
  } else if (v.is_array()) {
    for (auto& item : v) MaskInPlace(item);
  }
}

}  // namespace

std::string TrimText(std::string_view s) {
  // Bytes are compared as unsigned, otherwise UTF-8 bytes above 0x7F would count as negative and
  // be trimmed.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

const ordered_json* JsonMember(const ordered_json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const ordered_json* JsonPath(const ordered_json& obj, std::string_view dottedPath) {
  const ordered_json* cur = &obj;
  // For "data.list" the first round moves to data, the second to list. A missing step makes cur
  // null and ends the loop.
  while (cur) {
    size_t dot = dottedPath.find('.');
    cur = JsonMember(*cur, dottedPath.substr(0, dot));
    if (dot == std::string_view::npos) break;
    dottedPath.remove_prefix(dot + 1);
  }
  return cur;
}

std::string JsonAsText(const ordered_json* v) {
  if (!v || v->is_null()) return {};
  if (v->is_string()) return v->get_ref<const std::string&>();
  if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
  return JsonText(*v);
}

std::string JsonAsText(const ordered_json& obj, std::string_view key) {
  return JsonAsText(JsonMember(obj, key));
}

std::int64_t JsonAsNumber(const ordered_json* v) {
  if (!v) return 0;
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) return static_cast<std::int64_t>(v->get<std::uint64_t>());
  if (v->is_number_float()) {
    double d = v->get<double>();
    // Casting a double outside the int64 range is undefined, so 1e19 gives 0. Written this way
    // round, the test also catches NaN.
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return static_cast<std::int64_t>(d);
  }
  if (v->is_string()) {
    std::string t = TrimText(v->get_ref<const std::string&>());
    std::int64_t n = 0;
    const char* b = t.data();
    if (!t.empty() && t[0] == '+') ++b;
    // from_chars does not accept a leading plus, hence the skip above. The whole text must be used
    // up: "+12" gives 12, "12kg" gives 0.
    auto [p, ec] = std::from_chars(b, t.data() + t.size(), n);
    if (ec == std::errc() && p == t.data() + t.size() && !t.empty()) return n;
  }
  return 0;
}

std::int64_t JsonAsNumber(const ordered_json& obj, std::string_view key) {
  return JsonAsNumber(JsonMember(obj, key));
}

std::optional<ordered_json> ParseJsonObject(std::string_view text, std::string* error) {
  bool tooDeep = false;
  ordered_json::parser_callback_t depthGuard = [&tooDeep](int depth, nlohmann::json::parse_event_t,
                                                          ordered_json&) {
    // Once set, the flag makes the callback drop every later value too, so a deep reply does not
    // build a deep tree.
    if (depth > kMaxDepth) tooDeep = true;
    return !tooDeep;
  };
  ordered_json v = ordered_json::parse(text.begin(), text.end(), depthGuard, false);
  std::string why;
  // Tested first, because the dropped values can themselves leave a discarded result.
  if (tooDeep)
    why = "reply nested too deeply";
  else if (v.is_discarded())
    why = "reply is not JSON";
  else if (!v.is_object())
    why = "reply is not a JSON object";
  if (why.empty()) return v;
  if (error) *error = why;
  return std::nullopt;
}

std::string JsonText(const ordered_json& v) {
  // The default error handler would throw on invalid UTF-8; replace writes a substitute character
  // instead.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string MaskSecrets(std::string_view text) {
  auto v = ParseJsonObject(text);
  if (!v) return std::string(text);
  MaskInPlace(*v);
  return JsonText(*v);
}

}  // namespace velmar
