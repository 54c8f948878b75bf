#pragma once
#include <string>
#include <string_view>

namespace velmar {

// GUIDs and MD5 digests, from libcrypto: linked through velmar_common_crypto.

// GUID texts of a random (version 4) GUID, upper-case hex; "" when the
// system's random source fails.
std::string NewGuidText();      // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 chars
std::string NewGuidNoBraces();  // 36 chars
std::string NewGuidHex();       // 32 hex digits

// MD5 of the bytes of the text (UTF-8), as hex.
std::string Md5Hex(std::string_view text);    // upper case
std::string Md5Lower(std::string_view text);  // lower case

}  // namespace velmar
