#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/devices/UnitModbusTcp.h"

namespace velmar {

// Why a PLC exchange failed.
enum class PlcFault {
  kNone,
  kNotConnected,  // no successful Connect yet
  kBadRequest,    // a count or address one read cannot ask for
  kRefused,       // nothing listens at the PLC's address
  kTimeout,       // the connection or the reply did not come in time
  kClosed,        // the PLC closed the connection
  kException,     // the PLC answered with a Modbus exception
  kMismatch,      // a reply that is not the answer to the request
  kNetwork,       // any other socket or name error
};

// The outcome of one exchange: kNone, or the fault of its last try.
struct PlcStatus {
  PlcFault fault = PlcFault::kNone;
  uint8_t exceptionCode = 0;  // the PLC's code with kException
  std::string detail;         // what the transport or the check saw

  bool ok() const { return fault == PlcFault::kNone; }
  // "time-out: Read timed out", "exception 02", ... for logs and the devtool.
  std::string Text() const;
};

// Coil states of a read, or why there are none.
struct CoilBits {
  PlcStatus status;
  std::string bits;  // '0'/'1' per coil asked for, coil 0 first; empty on failure

  bool ok() const { return status.ok(); }
};

// One PLC whose input coils carry the light curtains, read with Modbus TCP
// function 01. The TCP client is borrowed from the caller (never owned); each
// exchange connects afresh and disconnects again.
class TPLC_XinJe {
 public:
  TPLC_XinJe() = default;
  ~TPLC_XinJe();
  TPLC_XinJe(const TPLC_XinJe&) = delete;
  TPLC_XinJe& operator=(const TPLC_XinJe&) = delete;

  TModbusTcpClient* Client = nullptr;  // borrowed; null when not connected
  uint8_t AppMsg = 0;                  // unit identifier put into requests
  std::string AppCaption;              // "在线", "脱机" + reason, or the last error
  int UnitId = 0;
  bool Status = false;  // a connect has succeeded
  std::string Host;
  uint16_t Port = 502;
  std::string CoilValue;   // '0'/'1' per coil of the last read
  int RetryPauseMs = 600;  // pause after a failed try

  // Forgets the connection, but only for a unit identifier above 0.
  void Disconnect();
  // Test connection to the PLC; on success the client is kept (and
  // disconnected again) for later exchanges. A failure leaves the object
  // disconnected.
  bool Connect(TModbusTcpClient* client, const std::string& host, int unitId);
  // Opens the connection for one exchange.
  bool Reconnect();
  static void PutWord(uint8_t* buffer, size_t position, uint16_t value);
  // One request and its reply, up to three tries. Each try goes out under a
  // transaction identifier of its own (bytes 0-1 of the request are
  // replaced), and a reply under any other identifier, such as the late
  // answer to a try that timed out, is dropped while the try waits on. The
  // reply is read as its header announces it; expectedLength > 0 also
  // requires that many bytes (an exception reply is recognised whatever its
  // length).
  PlcStatus Exchange(const uint8_t* request, size_t requestLength, int expectedLength,
                     std::vector<uint8_t>& reply);
  // The transaction identifier of the next request (then counted up).
  uint16_t NextTransaction() const { return nextTransaction_; }
  // Modbus function 01; CoilValue follows the result.
  CoilBits ReadCoils(int startAddress, int count);
  // "X" inputs, "Y" outputs, anything else from address 0.
  CoilBits ReadArea(std::string_view area, int count);

 private:
  uint8_t header_[4] = {0, 0, 0, 0};  // transaction and protocol identifiers
  uint16_t nextTransaction_ = 0;
};

// Where a PLC listens: "HOST" (defaultPort) or "HOST:PORT" with a single
// colon, since simulators on loopback do not sit on the PLC's own port.
struct PlcAddress {
  std::string host;
  uint16_t port = 502;
};
// Nullopt when the port is not a whole number from 1 to 65535.
std::optional<PlcAddress> SplitPlcAddress(std::string_view address, uint16_t defaultPort);

// Start address of a PLC area name, compared without regard to case.
uint16_t AreaStartAddress(std::string_view area);

// '0'/'1' for each bit of value from firstBit upward (least significant
// first), up to bit 7 or maxLength characters.
std::string BitsText(uint8_t value, int firstBit, int maxLength);

}  // namespace velmar
