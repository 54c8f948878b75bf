#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmar {

using ordered_json = nlohmann::ordered_json;

// Reading replies the way every back-office caller does.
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

// The reply text as a JSON object; nullopt (and why in error) otherwise.
std::optional<ordered_json> ParseJsonObject(std::string_view text, std::string* error = nullptr);

// Compact JSON text as the kiosk writes it (UTF-8 kept, never throws).
std::string JsonText(const ordered_json& v);

// Text for a log: values of password, reprintPassword, loginPassword and
// token keys (any case) become "***", base64 pictures below "codes" become
// their length. A text that is not JSON is returned as it is.
std::string MaskSecrets(std::string_view text);

// Trimmed of blanks and control characters at both ends.
std::string TrimText(std::string_view s);

}  // namespace velmar
