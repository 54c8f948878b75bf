// libFuzzer target for the indicator frame parsers: any read, any layout.
// Besides never crashing, every reading must agree with a reference reading
// written here from the layouts' rules alone, so that a wrong weight marked
// stable (not only a crash) stops the run.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "velmarComm/main_frames.h"

namespace {

struct NullSink : velmar::FrameSink {
  size_t traces = 0;
  void Console(const std::string&) override {}
  void Trace(const std::string&, const std::string&, const std::string&,
             const std::string&) override {
    ++traces;
  }
};

struct Expected {
  double value;  // compared as the 32-bit float the value text stands for
  bool stable;
};

bool Digit(char c) { return c >= '0' && c <= '9'; }

std::string NoBlanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// One optional sign, then one or more decimal digits, nothing else.
std::optional<double> Integer(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  double v = 0;
  for (; i < s.size(); ++i) {
    if (!Digit(s[i])) return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

// One optional sign, digits with at most one point (at least one digit), an
// optional exponent with its own optional sign and at least one digit. A
// magnitude beyond the 32-bit range is no number; one below it reads as 0.
std::optional<double> Decimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0, points = 0;
  for (; i < s.size() && (Digit(s[i]) || s[i] == '.'); ++i) (Digit(s[i]) ? digits : points)++;
  if (digits == 0 || points > 1) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    for (; i < s.size() && Digit(s[i]); ++i) ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // The grammar is checked above; the value itself comes from a reading
  // wider than the parser's, so range is judged here and not borrowed.
  long double v = 0;
  const std::string_view body = s.substr(s[0] == '+' ? 1 : 0);
  if (std::from_chars(body.data(), body.data() + body.size(), v).ec != std::errc())
    return std::nullopt;
  if (std::fabs(v) > 3.40282356779733661637539395458142568e38L) return std::nullopt;
  return static_cast<double>(v);
}

double Scale(double n, char decimals) {
  const int d = decimals - '0';
  return n / (d == 0 ? 1 : d == 1 ? 10 : d == 2 ? 100 : d == 3 ? 1000 : 10000);
}

std::optional<Expected> Layout0(std::string_view read) {
  const std::string s = NoBlanks(read);
  size_t i = s.find('-');
  if (i == std::string::npos || i + 8 >= s.size()) {
    i = s.find('+');
    if (i == std::string::npos || i + 8 >= s.size()) return std::nullopt;
  }
  if (!Digit(s[i + 7])) return std::nullopt;
  auto n = Integer(std::string_view(s).substr(i, 7));
  if (!n) return std::nullopt;
  return Expected{Scale(*n, s[i + 7]), true};
}

std::optional<Expected> Layout1(std::string_view read) {
  const std::string s = NoBlanks(read);
  const size_t eq = s.find('=');
  const size_t k = eq == std::string::npos ? 0 : eq + 1;
  if (k + 8 >= s.size()) return std::nullopt;
  std::string text(s.rbegin() + static_cast<long>(s.size() - k - 7),
                   s.rbegin() + static_cast<long>(s.size() - k));
  if (s[k + 7] == '-') text = "-" + text;
  auto v = Decimal(text);
  if (!v) return std::nullopt;
  return Expected{*v, true};
}

std::optional<Expected> StatusFrame(std::string_view f) {
  if (f.size() < 17 || f[0] != 0x02 || f[16] != '\r') return std::nullopt;
  auto n = Integer(NoBlanks(f.substr(4, 6)));
  if (!n) return std::nullopt;
  return Expected{*n, (static_cast<unsigned char>(f[2]) & 0x08) == 0};
}

std::optional<Expected> Layout4(std::string_view read) {
  const size_t stx = read.rfind('\x02');
  if (read.size() < 17 || stx == std::string_view::npos) return std::nullopt;
  return StatusFrame(read.substr(stx));
}

std::optional<Expected> Layout3(std::string_view read) {
  if (read.size() < 6 || read.substr(0, 4) != std::string_view("\x01\x06\x01\xF4", 4))
    return std::nullopt;
  return Expected{static_cast<double>(static_cast<unsigned char>(read[5])), true};
}

std::optional<Expected> Reference(std::string_view read, int flag) {
  switch (flag) {
    case 0:
      return Layout0(read);
    case 1:
      return Layout1(read);
    case 2:
      return StatusFrame(read);
    case 3:
      return Layout3(read);
    case 4:
      return Layout4(read);
    default:
      return std::nullopt;
  }
}

bool PlainNumber(const std::string& s) {
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0, digits = 0, points = 0;
  for (; i < s.size(); ++i) {
    if (Digit(s[i]))
      ++digits;
    else if (s[i] == '.')
      ++points;
    else
      return false;
  }
  return digits > 0 && points <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;  // one read is at most 1024 bytes
  const std::string read(reinterpret_cast<const char*>(data), size);
  for (int flag = -1; flag <= 5; ++flag) {
    NullSink sink;
    const velmar::CommData d = velmar::getValue(read, flag, sink);
    const std::optional<Expected> want = Reference(read, flag);
    if (d.CommValue.empty() != !want.has_value()) std::abort();
    if ((flag == 0 || flag == 1 || flag == 3) && sink.traces != 0) std::abort();
    if (!want) continue;
    if (!PlainNumber(d.CommValue)) std::abort();
    double got = 0;
    const char* end = d.CommValue.data() + d.CommValue.size();
    if (std::from_chars(d.CommValue.data(), end, got).ptr != end) std::abort();
    if (static_cast<float>(got) != static_cast<float>(want->value)) std::abort();
    if (d.CommStable != want->stable) std::abort();
  }
  return 0;
}
