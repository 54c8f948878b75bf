#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

// Decimal numbers as the weighbridge exchanges, stores and prints them: '.' as
// the separator whatever the process locale (the Qt shell takes its locale from
// the environment, and a comma there must not change a weight on a ticket or in
// a request).

// The value of a plain decimal text: one optional sign, digits with at most one
// '.', at least one digit ("12", "-0.5", ".5", "5."). No blanks, exponent,
// hexadecimal, infinity or NaN; a second sign or a value beyond double range is
// no number.
std::optional<double> ParseDecimal(std::string_view text);

// ParseDecimal, or `fallback` when the text is not a number.
double DecimalOr(std::string_view text, double fallback = 0);

// At most `maxDecimals` decimals and no trailing zeros, as "0.####" does for 4.
// Rounds half away from zero on the shortest decimal text that reads back as
// the value, so 2.675 gives "2.68" as a person reading the weight expects,
// not "2.67" from the binary value just below it. "-0" prints as "0"; a value
// that is not finite prints as "0".
std::string FormatDecimal(double value, int maxDecimals);

}  // namespace velmar
