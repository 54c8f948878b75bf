/*
 * Sets and reads a terminal line's speed as a plain number, leaving its other settings as they
 * are.
 */
#include "velmarComm/goserial/serial_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace velmar::goserial::detail {

int SetSpeedTermios2(int fd, int baud) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  // BOTHER in both the output and the input field makes the kernel take the rates from c_ospeed
  // and c_ispeed.
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  if (::ioctl(fd, TCSETS2, &t) != 0) return errno;
  return 0;
}

int ReadSpeedTermios2(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return -1;
  return static_cast<int>(t.c_ospeed);
}

}  // namespace velmar::goserial::detail
