/*
 * Turns reply text into JSON, reads values out of it tolerantly and prepares text for logs.
 * ParseJsonObject drives the parser through ReplySax and accepts nothing but an object at the top;
 * JsonMember and JsonPath then find a value, which JsonAsText and JsonAsNumber convert with a
 * default instead of an error. ReplyCodeNumber is stricter, since its result decides whether a
 * reply counts as a success. MaskSecrets reuses the same parser and falls back to scanning raw
 * text when that fails. The functions keep no state between calls.
 */
#include "kiosk/net/JsonReaders.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace velmar {
namespace {

// Replies nested deeper than this are refused: nobody sends them, and
// writing them back out would recurse without bound.
constexpr int kMaxDepth = 256;

// The sizes are compared first because std::equal with three iterators would read past the end of
// a shorter b. The casts matter too: std::tolower is undefined for a negative char.
bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

constexpr std::string_view kSecretKeys[] = {"password", "reprintPassword", "loginPassword",
                                            "token"};

bool IsSecretKey(std::string_view key, const std::vector<std::string>& extraKeys) {
  for (auto k : kSecretKeys)
    if (SameNoCase(key, k)) return true;
  for (const auto& k : extraKeys)
    if (SameNoCase(key, k)) return true;
  return false;
}

// A secret's whole value is replaced, even an object or array, so nothing below it is visited.
// Null stays null, which lets the log show that no value was there. The recursion is bounded
// because MaskSecrets passes in a value that ParseJsonObject has already limited in depth.
void MaskInPlace(ordered_json& v, const std::vector<std::string>& extraKeys) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (IsSecretKey(it.key(), extraKeys)) {
        if (!it.value().is_null()) it.value() = "***";
      } else if (it.key() == "codes" && it.value().is_array()) {
        // A picture string of 40000 bytes becomes the number 40000.
        for (auto& item : it.value())
          if (item.is_string()) item = item.get_ref<const std::string&>().size();
      } else {
        MaskInPlace(it.value(), extraKeys);
      }
    }
  } else if (v.is_array()) {
    for (auto& item : v) MaskInPlace(item, extraKeys);
  }
}

bool IsWordByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_';
}

// Masks `key` wherever it stands as a whole word followed (after an optional
// closing quote and blanks) by ':' or '='; the value runs to its closing
// quote when quoted, else to the next separator.
std::string MaskKeyInText(std::string text, std::string_view key) {
  // The search runs on a lower-case copy while the output keeps its own case. Lowering byte by
  // byte keeps the length, so an index found in one string fits the other as long as both get the
  // same replacements.
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string k(key);
  std::transform(k.begin(), k.end(), k.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t from = 0;
  while (true) {
    size_t at = lower.find(k, from);
    if (at == std::string::npos) break;
    from = at + k.size();
    // With key "token", both "tokenPath" and "my_token" are passed over. from already stands
    // behind the match, so continuing cannot find the same place again.
    if ((at > 0 && IsWordByte(lower[at - 1])) || (from < lower.size() && IsWordByte(lower[from])))
      continue;
    size_t p = from;
    // Skipping backslashes along with quotes also covers a key inside JSON that is itself held in
    // a string, as in \"token\":\"abc\".
    if (p < text.size() && (text[p] == '"' || text[p] == '\\')) {
      while (p < text.size() && (text[p] == '"' || text[p] == '\\')) ++p;
    }
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p >= text.size() || (text[p] != ':' && text[p] != '=')) continue;
    ++p;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    size_t begin = p, end = p;
    // p may equal text.size() here, which compare accepts. Without a closing \" the value runs to
    // the end of the text, so a cut-off reply is masked as well.
    if (text.compare(p, 2, "\\\"") == 0) {  // a quoted value inside a JSON string
      begin = p += 2;
      while (p < text.size() && text.compare(p, 2, "\\\"") != 0) ++p;
      end = p;
    } else if (p < text.size() && text[p] == '"') {
      begin = ++p;
      while (p < text.size() && text[p] != '"') p += text[p] == '\\' ? 2 : 1;
      // An escape advances p by two, so a text cut right after a backslash leaves p one past the
      // end; min brings it back before the length is computed.
      end = std::min(p, text.size());
    } else {
      // In "token=abc&x=1" the value stops at '&', giving "token=***&x=1".
      while (p < text.size() &&
             std::string_view(",}]&; \t\r\n\"'<").find(text[p]) == std::string_view::npos)
        ++p;
      end = p;
    }
    if (end == begin) continue;
    text.replace(begin, end - begin, "***");
    lower.replace(begin, end - begin, "***");
    // The search resumes behind the three asterisks just written, so the replacement is not
    // scanned again.
    from = begin + 3;
  }
  return text;
}

}  // namespace

// The casts keep UTF-8 text whole: where char is signed, bytes from 0x80 up are negative and would
// be trimmed as if they were blanks. A text of blanks alone gives "".
std::string TrimText(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The pointer leads into obj, so it must not be used after obj is changed or destroyed. A member
// that is present but null gives a pointer to a JSON null, not nullptr; callers can tell the two
// apart.
const ordered_json* JsonMember(const ordered_json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// For "data.token" the first pass looks up "data" and cuts the path to "token", and the second
// finds no dot and stops. A missing step, or one that is not an object, makes cur null and ends
// the loop.
const ordered_json* JsonPath(const ordered_json& obj, std::string_view dottedPath) {
  const ordered_json* cur = &obj;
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
  // Unsigned first: an unsigned number counts as an integer too, and one
  // beyond the signed range would come out negative.
  if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
  if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
  // Fractions, booleans, objects and arrays end up here. Strings had to leave earlier, because
  // dump would put quotes around them.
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
    // Converting a double outside the 64-bit range is undefined, so the bounds stay just inside
    // it. Written as a negated test, it also catches NaN, which fails both comparisons. Within the
    // bounds the fraction is dropped: 12.9 gives 12.
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return static_cast<std::int64_t>(d);
  }
  if (v->is_string()) {
    std::string t = TrimText(v->get_ref<const std::string&>());
    std::int64_t n = 0;
    const char* b = t.data();
    // std::from_chars takes a minus sign but no plus, so the plus is stepped over.
    if (!t.empty() && t[0] == '+') ++b;
    auto [p, ec] = std::from_chars(b, t.data() + t.size(), n);
    // The whole text must be used up: "12kg" stops at 'k' and gives 0, as does a number too large
    // for 64 bits.
    if (ec == std::errc() && p == t.data() + t.size() && !t.empty()) return n;
  }
  return 0;
}

std::int64_t JsonAsNumber(const ordered_json& obj, std::string_view key) {
  return JsonAsNumber(JsonMember(obj, key));
}

namespace {

// Builds the value as the library does, with two rules of the kiosk's own:
// nesting beyond kMaxDepth ends the parse, and a whole number too long for
// 64 bits keeps its digits as text. The library would make it a double, and
// an id written back as "1.2345678901234569e+23" names another record.
class ReplySax {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<ordered_json>;
  // The false turns the library's exceptions off, so malformed text makes the parse return false
  // instead of throwing. root is filled in place and must outlive this object.
  explicit ReplySax(ordered_json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(ordered_json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(ordered_json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  // The parser also calls this for integers that do not fit 64 bits, with the digits as they stood
  // in the text. "1.5" and "1e5" contain other characters and stay doubles. The copy is needed
  // because the string handler takes a non-const reference.
  bool number_float(ordered_json::number_float_t v, const std::string& lexeme) {
    if (!WholeNumber(lexeme)) return dom_.number_float(v, lexeme);
    std::string digits = lexeme;
    return dom_.string(digits);
  }
  bool string(std::string& v) { return dom_.string(v); }
  bool binary(ordered_json::binary_t& v) { return dom_.binary(v); }
  // Deeper runs first, so a level beyond the limit is never built; returning false stops the
  // parser.
  bool start_object(std::size_t n) { return Deeper() && dom_.start_object(n); }
  bool key(std::string& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return Deeper() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t at, const std::string& token, const Exception& e) {
    return dom_.parse_error(at, token, e);
  }

  bool TooDeep() const { return tooDeep_; }

 private:
  static bool WholeNumber(std::string_view lexeme) {
    if (!lexeme.empty() && lexeme.front() == '-') lexeme.remove_prefix(1);
    return !lexeme.empty() &&
           std::all_of(lexeme.begin(), lexeme.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  // Depth counts the containers open at the moment, since the end handlers count back down;
  // siblings do not add up. The 256th level is accepted, the 257th refused.
  bool Deeper() {
    if (++depth_ > kMaxDepth) tooDeep_ = true;
    return !tooDeep_;
  }

  Dom dom_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

std::optional<ordered_json> ParseJsonObject(std::string_view text, std::string* error) {
  ordered_json v;
  ReplySax sax(v);
  const bool parsed = ordered_json::sax_parse(text.begin(), text.end(), &sax);
  std::string why;
  // Excess depth also makes the parse return false, so it has to be asked about first to get its
  // own reason. error is left untouched on success.
  if (sax.TooDeep())
    why = "reply nested too deeply";
  else if (!parsed)
    why = "reply is not JSON";
  else if (!v.is_object())
    why = "reply is not a JSON object";
  if (why.empty()) return v;
  if (error) *error = why;
  return std::nullopt;
}

std::string JsonText(const ordered_json& v) {
  // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default handler
  // would throw.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& extraKeys) {
  if (auto v = ParseJsonObject(text)) {
    MaskInPlace(*v, extraKeys);
    return JsonText(*v);
  }
  // A top-level array comes this way too, because ParseJsonObject refuses it. Each key makes its
  // own pass over the result of the one before.
  std::string out(text);
  for (auto k : kSecretKeys) out = MaskKeyInText(std::move(out), k);
  for (const auto& k : extraKeys) out = MaskKeyInText(std::move(out), k);
  return out;
}

namespace {

// Length of the UTF-8 sequence that starts text[at], 0 when none starts
// there whole.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  // The caller must pass an at below text.size(), since the first byte is read unchecked.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = byte(at);
  std::size_t n = 0;
  if (b >= 0xC2 && b <= 0xDF)
    n = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    n = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    n = 4;
  if (n == 0 || at + n > text.size()) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and values beyond U+10FFFF are no UTF-8.
  if ((b == 0xE0 && byte(at + 1) < 0xA0) || (b == 0xED && byte(at + 1) > 0x9F) ||
      (b == 0xF0 && byte(at + 1) < 0x90) || (b == 0xF4 && byte(at + 1) > 0x8F))
    return 0;
  return n;
}

}  // namespace

// maxBytes counts bytes of the input, not of the result: an escaped byte takes four characters,
// and the closing dots come on top.
std::string TextForLog(std::string_view text, std::size_t maxBytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t at = 0;
  while (at < text.size() && at < maxBytes) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    const std::size_t n = c >= 0x80 ? Utf8SequenceAt(text, at) : 0;
    // With maxBytes 300, a three-byte character starting at 299 would end at 302, so the text is
    // cut before it rather than escaped in part.
    if (n > 0 && at + n <= maxBytes) {
      out.append(text.substr(at, n));
      at += n;
      continue;
    }
    if (n > 0) break;  // a character that does not fit whole
    // A line feed comes out as \x0A, so a reply with line breaks cannot split the log line.
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
    ++at;
  }
  if (at < text.size()) out += "...";
  return out;
}

bool BreaksHeaderLine(std::string_view value) {
  for (unsigned char c : value)
    if (c < 0x20 && c != '\t') return true;
  return value.find('\x7f') != std::string_view::npos;
}

std::optional<std::int64_t> ReplyCodeNumber(const ordered_json& reply, MissingCode missing) {
  const ordered_json* v = JsonMember(reply, "code");
  // This covers an absent member alone. A "code" that is present but null goes on to the last
  // branch below and is no number, whatever missing says.
  if (!v) {
    if (missing == MissingCode::Zero) return 0;
    return std::nullopt;
  }
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    // A larger value would turn negative in the cast.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  double d = 0;
  if (v->is_number_float()) {
    d = v->get<double>();
  } else if (v->is_string()) {
    const std::string t = TrimText(v->get_ref<const std::string&>());
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (b != e && *b == '+') ++b;
    // One sign at most is allowed: "++0" and "+-0" are refused, as is a text that is empty after
    // trimming or holds just a plus.
    if (b == e || *b == '+' || (*b == '-' && b != t.data())) return std::nullopt;
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(b, e, n);
    if (ec == std::errc() && p == e) return n;
    // "403" has already returned as an exact integer; "0.0" stops that parse at the dot and is
    // read again as a double.
    auto [q, ec2] = std::from_chars(b, e, d);
    if (ec2 != std::errc() || q != e) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // This refuses 0.5 as well as the "inf" and "nan" that from_chars accepts as doubles. The size
  // limit keeps the cast below within range.
  if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

bool ReplyAccepted(const ordered_json& reply, MissingCode missing) {
  auto code = ReplyCodeNumber(reply, missing);
  return code && *code == 0;
}

// The trimmed text is what gets stored, replacing a value already under key; a blank value leaves
// body as it was.
void AddIfSet(ordered_json& body, const char* key, const std::string& value) {
  std::string t = TrimText(value);
  if (!t.empty()) body[key] = t;
}

}  // namespace velmar
