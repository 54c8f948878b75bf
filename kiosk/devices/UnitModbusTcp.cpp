#include "kiosk/devices/UnitModbusTcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace velmar {
namespace {

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int Remaining(long long deadlineMs) {
  long long left = deadlineMs - NowMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Connects one address with a deadline; the socket is left non-blocking.
int ConnectOne(const addrinfo* ai, long long deadlineMs, std::string& error) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, Remaining(deadlineMs));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n == 0 ? "Connect timed out" : std::strerror(errno);
      ::close(fd);
      return -1;
    }
    break;
  }
  int soErr = 0;
  socklen_t len = sizeof soErr;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0 || soErr != 0) {
    error = std::strerror(soErr ? soErr : errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TModbusTcpClient::~TModbusTcpClient() { Disconnect(); }

bool TModbusTcpClient::Fail(std::string text) {
  lastError_ = std::move(text);
  return false;
}

bool TModbusTcpClient::Connect() {
  Disconnect();
  lastError_.clear();
  if (Host.empty()) return Fail("No host");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string port = std::to_string(Port);
  int rc = ::getaddrinfo(Host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) return Fail(std::string("Host ") + Host + ": " + gai_strerror(rc));
  long long deadline = NowMs() + (ConnectTimeoutMs > 0 ? ConnectTimeoutMs : 1);
  std::string error = "No address";
  for (addrinfo* ai = list; ai && fd_ < 0; ai = ai->ai_next) {
    fd_ = ConnectOne(ai, deadline, error);
    if (Remaining(deadline) == 0 && fd_ < 0) break;
  }
  ::freeaddrinfo(list);
  if (fd_ < 0) return Fail(error);
  return true;
}

void TModbusTcpClient::Disconnect() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool TModbusTcpClient::Write(const uint8_t* data, size_t size) {
  if (fd_ < 0) return Fail("Not connected");
  long long deadline = NowMs() + (ReadTimeoutMs > 0 ? ReadTimeoutMs : 1);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, Remaining(deadline)) > 0) continue;
      return Fail("Write timed out");
    }
    std::string err = std::strerror(errno);
    Disconnect();
    return Fail(err);
  }
  return true;
}

bool TModbusTcpClient::WaitReadable(long long deadlineMs) {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, Remaining(deadlineMs));
    if (n > 0) return true;
    if (n < 0 && errno == EINTR) continue;
    return Fail(n == 0 ? "Read timed out" : std::strerror(errno));
  }
}

bool TModbusTcpClient::ReadExact(uint8_t* data, size_t size) {
  if (fd_ < 0) return Fail("Not connected");
  long long deadline = NowMs() + (ReadTimeoutMs > 0 ? ReadTimeoutMs : 1);
  size_t done = 0;
  while (done < size) {
    if (!WaitReadable(deadline)) return false;
    ssize_t n = ::recv(fd_, data + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    std::string err = n == 0 ? "Connection closed by peer" : std::strerror(errno);
    Disconnect();
    return Fail(err);
  }
  return true;
}

void TModbusTcpClient::Purge() {
  if (fd_ < 0) return;
  uint8_t junk[512];
  for (;;) {
    ssize_t n = ::recv(fd_, junk, sizeof junk, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) Disconnect();  // the peer has gone; the next write tells why
    return;
  }
}

bool TModbusTcpClient::ReadAvailable(std::vector<uint8_t>& out, size_t max) {
  out.clear();
  if (fd_ < 0) return Fail("Not connected");
  long long deadline = NowMs() + (ReadTimeoutMs > 0 ? ReadTimeoutMs : 1);
  out.resize(max);
  for (;;) {
    if (!WaitReadable(deadline)) {
      out.clear();
      return false;
    }
    ssize_t n = ::recv(fd_, out.data(), max, 0);
    if (n > 0) {
      out.resize(static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    std::string err = n == 0 ? "Connection closed by peer" : std::strerror(errno);
    out.clear();
    Disconnect();
    return Fail(err);
  }
}

}  // namespace velmar
