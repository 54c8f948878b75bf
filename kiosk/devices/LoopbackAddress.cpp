/*
 * Parses dotted IPv4 text and tests its top byte, so host names fail.
 */
#include "kiosk/devices/LoopbackAddress.h"

#include <arpa/inet.h>

namespace velmar {

bool IsLoopbackAddress(const std::string& ip) {
  in_addr a{};
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace velmar
