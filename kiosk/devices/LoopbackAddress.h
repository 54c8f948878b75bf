#pragma once
#include <string>

namespace velmar {

// True for an IPv4 address in 127.0.0.0/8. The simulated device libraries
// reach no other address: a default or mistyped camera address must never
// send a login to whatever happens to listen on this machine or the network.
bool IsLoopbackAddress(const std::string& ip);

}  // namespace velmar
