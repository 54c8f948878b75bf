#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmar {

// What went wrong with the last call of a TModbusTcpClient.
enum class TcpFault {
  kNone,
  kRefused,  // nothing listens at the address
  kTimeout,  // connect, send or read did not finish in time
  kClosed,   // the peer closed the connection
  kOther,    // any other socket or name error
};

// A blocking TCP client with bounded waits, the transport under the PLC's
// Modbus exchanges. Every wait is bounded: a PLC that is off, unplugged or
// silent costs at most the connect or read time-out, never a hung lane.
// Errors come back as false with the reason in LastError().
class TModbusTcpClient {
 public:
  TModbusTcpClient() = default;
  ~TModbusTcpClient();
  TModbusTcpClient(const TModbusTcpClient&) = delete;
  TModbusTcpClient& operator=(const TModbusTcpClient&) = delete;

  std::string Host;
  uint16_t Port = 502;
  int ConnectTimeoutMs = 1000;  // above 0
  int ReadTimeoutMs = 1000;     // whole wait for one read; above 0

  bool Connect();
  bool Connected() const { return fd_ >= 0; }
  void Disconnect();

  bool Write(const uint8_t* data, size_t size);
  // Exactly size bytes within ReadTimeoutMs; the bytes of a read that failed
  // are dropped.
  bool ReadExact(uint8_t* data, size_t size);
  // The same within timeoutMs, for a caller that bounds one reply as a whole
  // without changing the client's own setting.
  bool ReadExactWithin(uint8_t* data, size_t size, int timeoutMs);
  // True when bytes are waiting that nobody has read yet.
  bool HasPending();
  // Drops whatever has already arrived unasked, so the late tail of an
  // earlier reply is never taken for the start of the next one.
  void Purge();

  const std::string& LastError() const { return lastError_; }
  TcpFault LastFault() const { return lastFault_; }

 private:
  bool Fail(TcpFault fault, std::string text);
  // A recv that answered n <= 0: the connection is gone either way.
  bool FailRead(ssize_t n);
  // Waits for the socket to become readable before deadlineMs (monotonic).
  bool WaitReadable(long long deadlineMs);

  int fd_ = -1;
  std::string lastError_;
  TcpFault lastFault_ = TcpFault::kNone;
};

}  // namespace velmar
