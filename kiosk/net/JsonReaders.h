#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar {

using ordered_json = nlohmann::ordered_json;

// Reading replies the way every client of the kiosk does.
// A text value as it stands; a number as its decimal text; true/false; an
// object or array as its JSON text; missing or null as "".
std::string JsonAsText(const ordered_json* v);
std::string JsonAsText(const ordered_json& obj, std::string_view key);
// A number as its integer part; a numeric text as its number; anything else
// (missing, null, other text) as 0.
std::int64_t JsonAsNumber(const ordered_json* v);
std::int64_t JsonAsNumber(const ordered_json& obj, std::string_view key);
// The member key of an object, or null.
const ordered_json* JsonMember(const ordered_json& obj, std::string_view key);
// "a.b.c" below obj, or null.
const ordered_json* JsonPath(const ordered_json& obj, std::string_view dottedPath);

// How a reply without "code" reads: the logins, the own back office's calls
// and the weight service take it as 0; the partner calls as a refusal.
enum class MissingCode { Zero, Refusal };
// A reply's "code" by the one rule every client shares: a number or a text
// whose value is a whole number (0, "0", " 7 ", 0.0, "403") counts as that
// number. Anything else ("abc", "X1", 0.5, null, true, an object) is no
// number, and so never a success; missing follows `missing`.
std::optional<std::int64_t> ReplyCodeNumber(const ordered_json& reply, MissingCode missing);
// The reply's "code" reads as 0 by that rule.
bool ReplyAccepted(const ordered_json& reply, MissingCode missing);

// The reply text as a JSON object; nullopt (and why in error) otherwise.
std::optional<ordered_json> ParseJsonObject(std::string_view text, std::string* error = nullptr);

// Compact JSON text as the kiosk writes it (UTF-8 kept, never throws).
std::string JsonText(const ordered_json& v);

// Text for a log: values of password, reprintPassword, loginPassword and
// token keys and of extraKeys (any case) become "***", base64 pictures below
// "codes" become their length. A text that is not a JSON object (a cut-off
// reply, an error page) gets the same keys masked where they stand, quoted or
// not, followed by ':' or '='.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& extraKeys = {});

// At most maxBytes of text for a log line, as its bytes stand where they
// are printable UTF-8; control bytes and bytes that are no UTF-8 (a GBK
// page, a cut character) become \xNN, and "..." marks a cut.
std::string TextForLog(std::string_view text, std::size_t maxBytes);

// A header value or token that cannot go on one header line: it holds CR, LF
// or another control byte.
bool BreaksHeaderLine(std::string_view value);

// Trimmed of blanks and control characters at both ends.
std::string TrimText(std::string_view s);

// Puts key into a body being built only when the trimmed value is not empty
// (a query's unset filters, a record's unset optional fields).
void AddIfSet(ordered_json& body, const char* key, const std::string& value);

}  // namespace velmar
