#pragma once
// Line speeds outside the termios table, through the kernel's termios2/BOTHER
// interface. Plain types only: the kernel's termios2 header cannot share a
// translation unit with <termios.h>.

namespace velmar::goserial::detail {

// 0, or the errno of the driver's refusal.
int SetSpeedTermios2(int fd, int baud);
// The line's output speed in bits per second; -1 when fd is no terminal.
int ReadSpeedTermios2(int fd);

}  // namespace velmar::goserial::detail
