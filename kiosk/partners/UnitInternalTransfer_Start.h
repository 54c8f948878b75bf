#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "kiosk/net/JsonPostConnection.h"

namespace velmar {

// What both partner systems' connections share: the user, the password key,
// both spellings of the token header, half-hour tokens, the answers to HTTP
// failures and how reply codes are read.
JsonPostProfile PartnerProfileBase();

// The start password from bin/FormLayout.ini under appDir ([section]
// DEFAULTLOGINPASSWORD); fallback when that is missing or blank.
std::string ReadStartPassword(const std::filesystem::path& appDir, const char* section,
                              std::string_view fallback);

// appDir's "Excel" folder, where ticket workbooks go; created when missing.
std::filesystem::path MakeExcelDir(const std::filesystem::path& appDir);

}  // namespace velmar
