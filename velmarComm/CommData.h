#pragma once
#include <string>

namespace velmar {

// One serial port of the scale service: settings (written once at start) and
// the live reading shared by the port's reader task and the HTTP handlers.
struct CommData {
  std::string CommPort;  // empty = port not configured
  int CommRate = 0;      // below 1 = port not configured
  int CommParity = 0;    // 0 none, 1 odd, 2 even
  int CommByteSize = 0;
  int CommStopBits = 0;  // 2 = two stop bits, anything else one
  int CommReadByte = 0;  // a read with fewer bytes is dropped unparsed
  std::string CommUnit;
  int UnitRate = 1;        // divisor applied by the HTTP replies, at least 1
  int CommFlag = 0;        // frame layout, see getValue
  int CommOpenStatus = 0;  // 1 reader runs (or is starting), 0 not configured, -1 reader failed
  std::string CommValue;   // latest reading; empty before the first one
  bool CommStable = false;
  std::string LastValue;  // reading most recently published, for change logging
  bool LogDebug = false;
};

}  // namespace velmar
