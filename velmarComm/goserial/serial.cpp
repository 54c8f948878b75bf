#include "velmarComm/goserial/serial.h"

#include <cerrno>

namespace velmar::goserial {

std::string DevicePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return "/dev/" + name;
}

bool Error::Hangup() const {
  return code == EIO || code == ENODEV || code == ENXIO || code == EPIPE || code == EBADF;
}

}  // namespace velmar::goserial
