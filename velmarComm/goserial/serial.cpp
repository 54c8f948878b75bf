#include "velmarComm/goserial/serial.h"

#include <cerrno>

namespace velmar::goserial {

std::optional<std::string> DevicePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  // config.ini names a device, not a way out of /dev.
  if (name.find("..") != std::string::npos) return std::nullopt;
  return "/dev/" + name;
}

bool Error::Hangup() const {
  return code == EIO || code == ENODEV || code == ENXIO || code == EPIPE || code == EBADF;
}

}  // namespace velmar::goserial
