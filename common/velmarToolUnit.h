#pragma once
#include <string>
#include <string_view>

namespace velmar {

// 10^(n-1) + a random number in [0, 10^n), n clamped to 6 (n <= 1) and 9.
std::string RandomDigits(int n);

// Milliseconds since 1970 on the local clock, minus eight hours.
std::string UnixMillis();

// True when the host (scheme stripped) starts with "10.", "127.", "172." or
// "192.168.". Every 172. address counts, as the site's address plan does.
bool IsPrivateAddress(std::string_view urlOrHost);

}  // namespace velmar
