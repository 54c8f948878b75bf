#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmar {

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
  // Drops whatever has already arrived unasked, so the late tail of an
  // earlier reply is never taken for the start of the next one.
  void Purge();
  // Whatever arrives within ReadTimeoutMs (at least one byte), up to max.
  bool ReadAvailable(std::vector<uint8_t>& out, size_t max = 4096);

  const std::string& LastError() const { return lastError_; }

 private:
  bool Fail(std::string text);
  // Waits for the socket to become readable before deadlineMs (monotonic).
  bool WaitReadable(long long deadlineMs);

  int fd_ = -1;
  std::string lastError_;
};

}  // namespace velmar
