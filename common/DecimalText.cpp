/*
 * Converts between text and double with from_chars and to_chars, which ignore the locale. Parsing
 * checks the shape of the text first and leaves only the value to from_chars. Formatting takes the
 * shortest round-trip digits and rounds them as text.
 */
#include "common/DecimalText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace velmar {

std::optional<double> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars alone would take "inf", "nan" and, after our sign, a second one.
  bool digit = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  double v = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return negative ? -v : v;
}

double DecimalOr(std::string_view text, double fallback) {
  return ParseDecimal(text).value_or(fallback);
}

std::string FormatDecimal(double value, int maxDecimals) {
  if (!std::isfinite(value)) return "0";
  if (maxDecimals < 0) maxDecimals = 0;
  // Fixed notation of DBL_MAX needs 309 digits.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  std::string digits(buf, end);
  size_t point = digits.find('.');
  if (point == std::string::npos) {
    point = digits.size();
    digits += '.';
  }
  // Length up to the last kept decimal: "2.675" with 2 decimals gives 4, and digits[4], a '5',
  // rounds "2.67" up to "2.68".
  const size_t keep = point + 1 + static_cast<size_t>(maxDecimals);
  if (digits.size() > keep) {
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      size_t i = digits.size();
      // The carry runs left across the point: 9.996 with 2 decimals turns "9.99" into "0.00", then
      // gains a leading '1' for "10.00".
      while (i > 0) {
        --i;
        if (digits[i] == '.') continue;
        if (digits[i] == '9') {
          digits[i] = '0';
        } else {
          ++digits[i];
          break;
        }
        if (i == 0) digits.insert(digits.begin(), '1');
      }
    }
  }
  while (digits.back() == '0' && digits.find('.') != std::string::npos) digits.pop_back();
  // Zero stripping stops at the point, so "100." keeps its zeros and loses only the point.
  if (digits.back() == '.') digits.pop_back();
  // Checked before the sign is added, so -0.001 with 2 decimals gives "0", not "-0".
  if (digits == "0") return digits;
  return value < 0 ? "-" + digits : digits;
}

}  // namespace velmar
