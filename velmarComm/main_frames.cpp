#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "velmarComm/main_frames.h"

namespace velmar {
namespace {

constexpr char kSTX = 0x02;
constexpr char kCR = 0x0D;

std::string WithoutBlanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// Integer text: an optional sign, then decimal digits and nothing else.
std::optional<long long> ParseInt(std::string_view s, std::string& err) {
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // from_chars takes a minus of its own; after our sign only digits may follow.
  long long v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || digits[0] < '0' || digits[0] > '9' || ec != std::errc() ||
      p != digits.data() + digits.size()) {
    err = "invalid integer \"" + std::string(s) + "\"";
    return std::nullopt;
  }
  return neg ? -v : v;
}

std::optional<float> ParseFloat32(std::string_view s, std::string& err) {
  std::string_view t = s;
  if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  float v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range && p == t.data() + t.size()) {
    // Too small for a float is still a number (it reads as 0); too big is not.
    // Beyond even a long double the wide reading fails too and must not
    // pass for a small number.
    long double wide = 0;
    const auto wideRead = std::from_chars(t.data(), t.data() + t.size(), wide);
    if (wideRead.ec == std::errc() && std::fabs(wide) < 1) {
      v = static_cast<float>(wide);
      ec = std::errc();
    }
  }
  if (t.empty() || ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) {
    err = "invalid number \"" + std::string(s) + "\"";
    return std::nullopt;
  }
  return v;
}

CommData Reading(std::string value, bool stable) {
  CommData d;
  d.CommValue = std::move(value);
  d.CommStable = stable;
  return d;
}

// Sign, six digits and a decimal count, from the first "-" (else "+").
CommData Flag0(std::string_view raw, FrameSink& sink) {
  const std::string s = WithoutBlanks(raw);
  size_t i = s.find('-');
  if (i == std::string::npos || !(i + 8 < s.size())) {
    i = s.find('+');
    if (i == std::string::npos || !(i + 8 < s.size())) return {};
  }
  const std::string field = s.substr(i, 8);
  std::string err;
  auto decimals = ParseInt(field.substr(7, 1), err);
  if (!decimals) {
    sink.Console("小数点位数 转换错误: " + field.substr(7, 1) + " " + err);
    return {};
  }
  auto number = ParseInt(field.substr(0, 7), err);
  if (!number) {
    sink.Console("数量 转换错误: " + field.substr(0, 7) + " " + err);
    return {};
  }
  static constexpr double scale[] = {1, 0.1, 0.01, 0.001};
  const double factor = *decimals < 4 ? scale[*decimals] : 0.0001;
  return Reading(FloatText(static_cast<double>(*number) * factor), true);
}

// Seven reversed characters after "=", then the sign.
CommData Flag1(std::string_view raw, FrameSink& sink) {
  const std::string s = WithoutBlanks(raw);
  const size_t eq = s.find('=');
  const size_t k = eq == std::string::npos ? 0 : eq + 1;
  if (!(k + 8 < s.size())) return {};
  std::string text = reverseString(std::string_view(s).substr(k, 7));
  if (s[k + 7] == '-') text = "-" + text;
  std::string err;
  auto v = ParseFloat32(text, err);
  if (!v) {
    sink.Console("数量 转换错误: " + text + " " + err);
    return {};
  }
  return Reading(FloatText(*v), true);
}

// The 18-byte status frame: STX, status A/B/C, six weight digits, six more
// digits, CR, check byte. Fills `out` when the weight digits read; false
// when they are there but are no integer.
bool StatusFrame(std::string_view f, FrameSink& sink, CommData& out) {
  if (f.size() < 17 || f[0] != kSTX || f[16] != kCR) return true;
  const std::string digits = WithoutBlanks(f.substr(4, 6));
  if (digits.empty()) return true;
  std::string err;
  auto n = ParseInt(digits, err);
  if (!n) {
    sink.Console("数量 转换错误: " + digits + " " + err);
    return false;
  }
  const bool motion = (static_cast<unsigned char>(f[2]) & 0x08) != 0;
  out = Reading(FloatText(static_cast<double>(*n)), !motion);
  return true;
}

void TraceRead(const char* name, std::string_view raw, const std::string& value, FrameSink& sink) {
  sink.Trace(name, "输入参数:" + std::string(raw) + " 数值:" + value,
             "传入数据:" + show16String(raw), "");
}

CommData Flag2(std::string_view raw, FrameSink& sink) {
  CommData out;
  if (!StatusFrame(raw, sink, out)) return {};
  TraceRead("ComFlag2", raw, out.CommValue, sink);
  return out;
}

CommData Flag4(std::string_view raw, FrameSink& sink) {
  const std::string f = get18String(raw);
  if (f.size() < 17) {
    sink.Console("输入参数: " + show16String(raw));
    return {};
  }
  sink.Console("传入数据: " + f);
  CommData out;
  if (f[16] == kCR && !WithoutBlanks(std::string_view(f).substr(4, 6)).empty()) {
    const unsigned b = static_cast<unsigned char>(f[2]);
    char hex[8];
    auto end = std::to_chars(hex, hex + sizeof hex, b, 16).ptr;
    sink.Console("状态字B3: #" + std::string(hex, end) + " " + std::to_string(b));
  }
  if (!StatusFrame(f, sink, out)) return {};
  TraceRead("ComFlag4", raw, out.CommValue, sink);
  return out;
}

// Light-curtain input: a function-06 reply of unit 1 for register 0x01F4.
CommData Flag3(std::string_view raw) {
  static constexpr unsigned char head[] = {0x01, 0x06, 0x01, 0xF4};
  if (raw.size() < 6) return {};
  for (size_t i = 0; i < 4; ++i)
    if (static_cast<unsigned char>(raw[i]) != head[i]) return {};
  return Reading(std::to_string(static_cast<unsigned char>(raw[5])), true);
}

}  // namespace

std::string FloatText(double v) {
  // Shortest digits first, then written out without exponent, so that large
  // values keep their few significant digits (99999900, not 99999904).
  const float f = static_cast<float>(v);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  const size_t e = sci.find('e');
  if (e == std::string::npos) return sci;  // inf, nan
  std::string mant = sci.substr(0, e);
  const int exp = std::stoi(sci.substr(e + 1));
  const bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  const int point = 1 + exp;  // digits before the decimal point
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." +
          digits.substr(static_cast<size_t>(point));
  }
  return neg ? "-" + out : out;
}

std::string reverseString(std::string_view text) {
  // By characters: a UTF-8 sequence keeps its byte order; a stray byte that
  // starts no valid sequence counts as one character.
  std::string out(text.size(), '\0');
  size_t i = 0, w = text.size();
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 1;
    if (i + len > text.size()) len = 1;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 1;
    w -= len;
    text.copy(out.data() + w, len, i);
    i += len;
  }
  return out;
}

std::string show16String(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

std::string get18String(std::string_view bytes) {
  if (bytes.size() < 17) return {};
  const size_t i = bytes.rfind(kSTX);
  if (i == std::string_view::npos) return {};
  return std::string(bytes.substr(i));
}

CommData getValue(std::string_view bytes, int flag, FrameSink& sink) {
  switch (flag) {
    case 0:
      return Flag0(bytes, sink);
    case 1:
      return Flag1(bytes, sink);
    case 2:
      return Flag2(bytes, sink);
    case 3:
      return Flag3(bytes);
    case 4:
      return Flag4(bytes, sink);
    default:
      return {};
  }
}

}  // namespace velmar
