/*
 * Moves raw bytes over one TCP connection with a time limit on every wait; it builds and checks no
 * Modbus messages. Connect opens a non-blocking socket, and Write and the ReadExact calls use poll
 * against a deadline until all bytes are through. Failures pass through Fail, which keeps the
 * fault and its text for the caller. A timeout leaves the socket open, while an error from send or
 * recv, or a close by the peer, disconnects, so Connect is needed before the next transfer.
 */
#include "kiosk/devices/UnitModbusTcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace velmar {
namespace {

// The steady clock is used so that a change of the system time neither shortens nor stretches a
// deadline.
long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int Remaining(long long deadlineMs) {
  long long left = deadlineMs - NowMs();
  // Never negative, because poll takes a negative timeout as "wait forever". With a deadline of
  // 5000 and a clock at 5200 the result is 0, which makes poll return at once.
  return left > 0 ? static_cast<int>(left) : 0;
}

TcpFault FaultOf(int err) {
  switch (err) {
    case ECONNREFUSED:
      return TcpFault::kRefused;
    case ETIMEDOUT:
      return TcpFault::kTimeout;
    case ECONNRESET:
    case EPIPE:
      return TcpFault::kClosed;
    default:
      return TcpFault::kOther;
  }
}

// Connects one address with a deadline; the socket is left non-blocking.
int ConnectOne(const addrinfo* ai, long long deadlineMs, TcpFault& fault, std::string& error) {
  // Common way out: records the cause, closes the socket if there is one and returns -1 in place
  // of a descriptor.
  auto fail = [&](int fd, TcpFault f, std::string text) {
    fault = f;
    error = std::move(text);
    if (fd >= 0) ::close(fd);
    return -1;
  };
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return fail(-1, TcpFault::kOther, std::generic_category().message(errno));
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  // EINPROGRESS is the normal answer of a non-blocking connect; other errors end this address.
  if (errno != EINPROGRESS) return fail(fd, FaultOf(errno), std::generic_category().message(errno));
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    // The time left is worked out anew on each round, so interrupting signals do not extend the
    // wait.
    int n = ::poll(&p, 1, Remaining(deadlineMs));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return fail(fd, TcpFault::kTimeout, "Connect timed out");
    if (n < 0) return fail(fd, TcpFault::kOther, std::generic_category().message(errno));
    break;
  }
  int soErr = 0;
  socklen_t len = sizeof soErr;
  // poll reports the socket as ready after a failed connect too; only SO_ERROR tells whether the
  // connection stands.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0 || soErr != 0) {
    const int err = soErr ? soErr : errno;
    return fail(fd, FaultOf(err), std::generic_category().message(err));
  }
  return fd;
}

}  // namespace

TModbusTcpClient::~TModbusTcpClient() { Disconnect(); }

// Returns false so that callers can record the fault and leave in one statement.
bool TModbusTcpClient::Fail(TcpFault fault, std::string text) {
  lastFault_ = fault;
  lastError_ = std::move(text);
  return false;
}

bool TModbusTcpClient::Connect() {
  Disconnect();
  lastError_.clear();
  lastFault_ = TcpFault::kNone;
  if (Host.empty()) return Fail(TcpFault::kOther, "No host");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string port = std::to_string(Port);
  int rc = ::getaddrinfo(Host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) return Fail(TcpFault::kOther, std::string("Host ") + Host + ": " + gai_strerror(rc));
  // The clock starts after the name lookup and is shared by all addresses: of 3000 ms, a first
  // address refused after 2000 leaves 1000 for the next. Zero or a negative setting counts as 1
  // ms.
  long long deadline = NowMs() + (ConnectTimeoutMs > 0 ? ConnectTimeoutMs : 1);
  std::string error = "No address";
  TcpFault fault = TcpFault::kOther;
  for (addrinfo* ai = list; ai && fd_ < 0; ai = ai->ai_next) {
    fd_ = ConnectOne(ai, deadline, fault, error);
    // With no time left, further addresses are not tried; the error reported is that of the last
    // one tried.
    if (Remaining(deadline) == 0 && fd_ < 0) break;
  }
  ::freeaddrinfo(list);
  if (fd_ < 0) return Fail(fault, error);
  return true;
}

void TModbusTcpClient::Disconnect() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool TModbusTcpClient::Write(const uint8_t* data, size_t size) {
  if (fd_ < 0) return Fail(TcpFault::kClosed, "Not connected");
  long long deadline = NowMs() + (ReadTimeoutMs > 0 ? ReadTimeoutMs : 1);
  size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE could end
    // the process.
    ssize_t n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, Remaining(deadline)) > 0) continue;
      // Part of the data may already have gone out by now, and the count is not reported.
      return Fail(TcpFault::kTimeout, "Write timed out");
    }
    // Saved first, because the close in Disconnect may change errno.
    const int err = errno;
    Disconnect();
    return Fail(FaultOf(err), std::generic_category().message(err));
  }
  return true;
}

bool TModbusTcpClient::WaitReadable(long long deadlineMs) {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, Remaining(deadlineMs));
    // Ready also covers a closed or broken connection; the recv that follows finds out which.
    if (n > 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Fail(TcpFault::kTimeout, "Read timed out");
    return Fail(TcpFault::kOther, std::generic_category().message(errno));
  }
}

bool TModbusTcpClient::ReadExact(uint8_t* data, size_t size) {
  return ReadExactWithin(data, size, ReadTimeoutMs);
}

bool TModbusTcpClient::ReadExactWithin(uint8_t* data, size_t size, int timeoutMs) {
  if (fd_ < 0) return Fail(TcpFault::kClosed, "Not connected");
  // One deadline for the whole block, so a peer that sends byte by byte cannot stretch the wait
  // beyond timeoutMs.
  long long deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 1);
  size_t done = 0;
  while (done < size) {
    if (!WaitReadable(deadline)) return false;
    ssize_t n = ::recv(fd_, data + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // Nothing to read after all: back to waiting, still under the same deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return FailRead(n);
  }
  return true;
}

bool TModbusTcpClient::FailRead(ssize_t n) {
  const int err = errno;
  Disconnect();
  // recv returning 0 means that the peer closed in an orderly way; errno says nothing in that
  // case.
  if (n == 0) return Fail(TcpFault::kClosed, "Connection closed by peer");
  return Fail(FaultOf(err), std::generic_category().message(err));
}

bool TModbusTcpClient::HasPending() {
  if (fd_ < 0) return false;
  uint8_t probe;
  // MSG_PEEK leaves the byte in place for the next read. A closed connection gives false here,
  // like one with no data.
  return ::recv(fd_, &probe, 1, MSG_DONTWAIT | MSG_PEEK) > 0;
}

// Throws away bytes that have already arrived, without waiting for more, so that the next read
// does not begin with old data.
void TModbusTcpClient::Purge() {
  if (fd_ < 0) return;
  uint8_t junk[512];
  for (;;) {
    ssize_t n = ::recv(fd_, junk, sizeof junk, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    // The peer has closed: the socket is dropped and the fault recorded, although this method
    // returns nothing.
    if (n == 0) {
      Disconnect();
      Fail(TcpFault::kClosed, "Connection closed by peer");
    }
    return;
  }
}

}  // namespace velmar
