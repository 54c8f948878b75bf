// Everything that touches the platform: open, termios, poll-driven reads.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "velmarComm/goserial/serial.h"
#include "velmarComm/goserial/serial_speed.h"

namespace velmar::goserial {
namespace {

Error Errno(const std::string& step, int code) {
  return Error{code, step + ": " + std::generic_category().message(code)};
}

// Leaves out untouched when the rate is not in the table; OpenPort asks again to learn whether the
// arbitrary-rate path is needed.
bool BaudConstant(int baud, speed_t& out) {
  struct Pair {
    int baud;
    speed_t c;
  };
  static constexpr Pair table[] = {
      {50, B50},         {75, B75},         {110, B110},        {134, B134},
      {150, B150},       {200, B200},       {300, B300},        {600, B600},
      {1200, B1200},     {1800, B1800},     {2400, B2400},      {4800, B4800},
      {9600, B9600},     {19200, B19200},   {38400, B38400},    {57600, B57600},
      {115200, B115200}, {230400, B230400}, {460800, B460800},  {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
  for (const auto& p : table)
    if (p.baud == baud) {
      out = p.c;
      return true;
    }
  return false;
}

// A driver may settle on the nearest rate its clock divides to; beyond 2 %
// off a UART no longer reads the indicator's frames.
Error SetArbitrarySpeed(int fd, int baud) {
  const std::string what = "baud rate " + std::to_string(baud) + " not supported by the device";
  if (int e = detail::SetSpeedTermios2(fd, baud))
    return Error{e, what + ": " + std::generic_category().message(e)};
  const int got = detail::ReadSpeedTermios2(fd);
  // Times 50 is the 2 % test in whole numbers: for 250000, a rate of 245000 is off by 5000 and
  // just passes, 244999 is refused. A failed read-back gives -1 and is refused too. The wide type
  // keeps the product from overflowing.
  if (std::abs(static_cast<long long>(got) - baud) * 50 > baud)
    return Error{EINVAL, what + " (it offers " + std::to_string(got) + ")"};
  return {};
}

}  // namespace

std::optional<int> LineSpeed(int fd) {
  const int s = detail::ReadSpeedTermios2(fd);
  if (s < 0) return std::nullopt;
  return s;
}

// Changes only the block in memory; nothing reaches the line until OpenPort passes it to
// tcsetattr.
Error ApplySettings(termios& tio, const Config& c) {
  if (c.Baud < 1) return Error{EINVAL, "baud rate " + std::to_string(c.Baud) + " not supported"};
  speed_t speed;
  if (!BaudConstant(c.Baud, speed)) speed = B38400;
  tcflag_t size;
  switch (c.ByteSize) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return Error{EINVAL, "data bits " + std::to_string(c.ByteSize) + " not supported"};
  }
  if (c.Parity > 2) return Error{EINVAL, "parity " + std::to_string(c.Parity) + " not supported"};

  // Must come before the settings below: cfmakeraw itself selects 8 data bits without parity and
  // would undo them.
  cfmakeraw(&tio);
  // No hardware or software flow control; the receiver on; modem lines ignored.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= size | CREAD | CLOCAL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  if (c.Parity != 0) {
    tio.c_cflag |= PARENB;
    if (c.Parity == 1) tio.c_cflag |= PARODD;
    tio.c_iflag |= INPCK;
  }
  if (c.StopBits == 2) tio.c_cflag |= CSTOPB;
  // Reads are driven by poll; the driver must never block on its own.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  return {};
}

// Once the descriptor is open, every failure leaves through fail, which closes it and so drops the
// lock as well.
std::pair<std::unique_ptr<Port>, Error> OpenPort(const Config& c) {
  const std::optional<std::string> device = DevicePath(c.Name);
  if (!device) return {nullptr, Error{EINVAL, "open " + c.Name + ": not a name below /dev"}};
  const std::string& path = *device;
  // O_NONBLOCK keeps open from waiting for a carrier and lets Read and Write do their waiting in
  // poll. O_NOCTTY keeps the line from becoming the process's controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {nullptr, Errno("open " + path, errno)};
  auto fail = [&](Error e) {
    ::close(fd);
    return std::pair<std::unique_ptr<Port>, Error>{nullptr, std::move(e)};
  };
  // Exclusive like a COM port: a second opener (another service, a terminal
  // program that also locks) is refused.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, because building the message may change errno.
    int e = errno;
    if (e == EWOULDBLOCK)
      return fail(Error{EBUSY, "open " + path + ": port in use by another program"});
    return fail(Errno("lock " + path, e));
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail(Errno("tcgetattr " + path, errno));
  if (Error e = ApplySettings(tio, c)) {
    e.text = path + ": " + e.text;
    return fail(std::move(e));
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(Errno("tcsetattr " + path, errno));
  // Has to follow tcsetattr, which would put the placeholder speed back. For 250000, which is not
  // in the table, the line is first set to 38400 and then to the real rate.
  if (speed_t table; !BaudConstant(c.Baud, table))
    if (Error e = SetArbitrarySpeed(fd, c.Baud)) {
      e.text = path + ": " + e.text;
      return fail(std::move(e));
    }
  // Raise DTR where the line has one; pseudo-terminals have none.
  int dtr = TIOCM_DTR;
  (void)::ioctl(fd, TIOCMBIS, &dtr);
  return {std::make_unique<Port>(fd, c.ReadTimeout), Error{}};
}

Port::~Port() { Close(); }

// The time-out covers the whole call, not each byte: with 500 ms and first bytes after 120 ms,
// about 380 ms remain for the rest. Bytes that came before an error are still counted in the
// result.
IoResult Port::Read(char* buf, size_t len) {
  std::lock_guard<std::mutex> lock(rl_);
  IoResult r;
  if (fd_ < 0) {
    r.err = Error{EBADF, "Invalid port on read"};
    return r;
  }
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout_;
  // A raw terminal line answers "nothing yet" with 0 bytes, so 0 only means
  // end of line when poll has just reported the line ready.
  bool ready = false;
  while (r.count < len) {
    // Reading comes before any waiting, so a time-out of zero still collects what has already
    // arrived.
    ssize_t n = ::read(fd_, buf + r.count, len - r.count);
    if (n > 0) {
      r.count += static_cast<size_t>(n);
      // The bytes account for poll's report, so an empty read after them means only that the line
      // is drained for now.
      ready = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      r.err = Errno("read", errno);
      return r;
    }
    if (ready) {
      r.err = Error{EIO, "read: device hung up"};
      return r;
    }
    // The cast drops fractions, so less than a millisecond left counts as run out.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    int pr = ::poll(&p, 1, static_cast<int>(left));
    if (pr < 0) {
      if (errno == EINTR) continue;
      r.err = Errno("poll", errno);
      return r;
    }
    if (pr == 0) break;
    if (p.revents & POLLNVAL) {
      r.err = Error{EBADF, "read: port closed"};
      return r;
    }
    // A hang-up with input still waiting is not reported yet: the loop reads those bytes first and
    // meets the hang-up afterwards.
    if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN)) {
      r.err = Error{EIO, "read: device hung up"};
      return r;
    }
    ready = true;
  }
  return r;
}

// Goes on after partial writes until the driver has taken everything; on an error, count tells how
// many bytes it took.
IoResult Port::Write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(wl_);
  IoResult r;
  if (fd_ < 0) {
    r.err = Error{EBADF, "Invalid port on write"};
    return r;
  }
  while (r.count < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + r.count, bytes.size() - r.count);
    if (n > 0) {
      r.count += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      // An interrupted poll leaves revents at 0, so the check below passes and the write is tried
      // again.
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
        r.err = Errno("poll", errno);
        return r;
      }
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLOUT)) {
        r.err = Error{EIO, "write: device hung up"};
        return r;
      }
      continue;
    }
    // A write that returns 0 sets no errno, so EIO stands in for it.
    r.err = Errno("write", n < 0 ? errno : EIO);
    return r;
  }
  return r;
}

Error Port::Close() {
  // Taking both locks waits for a read or write under way; otherwise its descriptor number could
  // be closed and reused beneath it.
  std::scoped_lock lock(rl_, wl_);
  if (fd_ < 0) return Error{EINVAL, "close: port not open"};
  int fd = fd_;
  // Cleared before the result of close is known: Linux frees the descriptor even when close
  // reports an error, and a second close could hit another file.
  fd_ = -1;
  if (::close(fd) != 0) return Errno("close", errno);
  return {};
}

}  // namespace velmar::goserial
