#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/velmarLogUnit.h"
#include "kiosk/net/HttpClient.h"

namespace velmar {

// One answer of the local weight service, as the lane's weight and curtain
// timers read it.
struct ScaleReading {
  // 0: a fresh reading; the service's own code (1 port not configured, 2 port
  // failed); -1 when the request failed or the reply's "code" is no number.
  std::int64_t code = -1;
  std::string value = "0";  // the weight or curtain code as the service wrote it
  bool stable = false;
  std::string unit;
  std::string message;  // the service's text, or why the request failed
  // The HTTP status of a failed request as text; "-1" when the service did
  // not answer at all (the lane restarts it after enough of those).
  std::string httpStatus = "200";
  // The reply written out again as JSON, or the error object
  // {"code":-1,"_COMMON_CODE_","message"}: what the log and the devtool show.
  std::string text;

  bool Fresh() const { return code == 0; }
  bool Unanswered() const { return httpStatus == "-1"; }
  // value as a number; 0 when it is not one.
  double Number() const;
};

// A reply body of the service read as Query reads it: a JSON object gives
// its code, value and stability; anything else is a failed reading.
ScaleReading ReadingFromReply(std::string_view body);
// A request that brought no usable reply: httpStatus -1 when nothing
// answered at all, else the status that came.
ScaleReading ReadingFromFailure(long httpStatus, std::string_view why);

// The client of the local weight service: one POST with an empty form body,
// no token, "Connection: close", and a short time-out bounding the whole call
// so that a hung service cannot freeze the lane for long.
class ScaleServiceClient {
 public:
  explicit ScaleServiceClient(LogUnit& log, PumpHook pump = {},
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

  // Never fails: a failure is a reading with code -1 and its reason. Failed
  // readings are written to the "velmarComm" debug log whatever its switch.
  ScaleReading Query(std::string_view url) const;

 private:
  LogUnit& log_;
  PumpHook pump_;
  std::chrono::milliseconds timeout_;
};

}  // namespace velmar
