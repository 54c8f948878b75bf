#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "kiosk/net/JsonPostClient.h"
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

// The partner systems also take the token lifetime with their address.
class PartnerClient : public JsonPostClient {
 public:
  using JsonPostClient::JsonPostClient;

  // Stores the trimmed values and forgets client and token; tokenMinutes is
  // the token lifetime (30 when it is not a whole number). False when URL or
  // user is empty; with loginNow the result of a kept login.
  bool SetServer(std::string_view url, std::string_view user, std::string_view password,
                 std::string_view tokenMinutes, bool loginNow) {
    return conn_.SetServer(url, user, password, tokenMinutes, loginNow);
  }
};

}  // namespace velmar
