/*
 * Turns the parsed config.ini into three port records, stored at port number less one. Port 1
 * reads COM with fallbacks for its optional keys, port 2 its own section or else suffixed keys in
 * COM, and port 3 its own section alone. Nothing is rejected here: CommService::Start looks at
 * ini.Problem() after LoadPorts returns.
 */
#include "velmarComm/main_config.h"

namespace velmar {

namespace {

// Only the first byte counts, in lower case: "odd" gives 1, "e" gives 2, "Odd" or empty text gives
// 0.
int ParityCode(const std::string& v) {
  if (!v.empty() && v[0] == 'o') return 1;
  if (!v.empty() && v[0] == 'e') return 2;
  return 0;
}

// ScaledValue divides by this number, so 0 or -5 becomes 1, which leaves the reading's text
// unchanged.
int AtLeastOne(int v) { return v < 1 ? 1 : v; }

// A whole section for ports 2 and 3: no defaults but parity and divisor.
CommData SectionPort(const ConfigFile& ini, const std::string& sec) {
  CommData d;
  d.CommPort = ini.Text(sec, "CommPort");
  d.CommRate = ini.Int(sec, "CommRate");
  d.CommParity = ParityCode(ini.Text(sec, "CommParity"));
  d.CommByteSize = ini.Int(sec, "CommByteSize");
  d.CommStopBits = ini.Int(sec, "commStopBits");
  d.CommReadByte = ini.Int(sec, "CommReadByte");
  d.CommUnit = ini.Text(sec, "CommUnit");
  d.UnitRate = AtLeastOne(ini.Int(sec, "UnitRate"));
  d.CommFlag = ini.Int(sec, "CommFlag");
  d.LogDebug = ini.Bool(sec, "LogDebug");
  return d;
}

}  // namespace

std::array<CommData, 3> LoadPorts(const ConfigFile& ini) {
  std::array<CommData, 3> ports;

  CommData& p1 = ports[0];
  const bool com = ini.HasSection("COM");
  auto has = [&](const char* key) { return com && ini.HasKey("COM", key); };
  p1.CommPort = ini.Text("COM", "CommPort");
  p1.CommRate = ini.Int("COM", "CommRate");
  p1.CommUnit = ini.Text("COM", "CommUnit");
  p1.CommFlag = ini.Int("COM", "CommFlag");
  p1.CommParity = has("CommParity") ? ParityCode(ini.Text("COM", "CommParity")) : 0;
  p1.CommByteSize = has("CommByteSize") ? ini.Int("COM", "CommByteSize") : 8;
  p1.CommStopBits = has("commStopBits") ? ini.Int("COM", "commStopBits") : 1;
  // ReadLoop parses a read only when it has at least this many bytes: at 128, a read of 127 counts
  // as unreadable.
  p1.CommReadByte = has("CommReadByte") ? ini.Int("COM", "CommReadByte") : 128;
  p1.UnitRate = AtLeastOne(has("UnitRate") ? ini.Int("COM", "UnitRate") : 1);
  p1.LogDebug = has("LogDebug") ? ini.Bool("COM", "LogDebug") : false;

  if (ini.HasSection("COM2")) {
    ports[1] = SectionPort(ini, "COM2");
  } else {
    // Used only without a COM2 section; parity, byte size and divisor given for port 1 in COM do
    // not carry over.
    CommData& p2 = ports[1];
    p2.CommPort = ini.Text("COM", "CommPort2");
    p2.CommRate = ini.Int("COM", "CommRate2");
    p2.CommUnit = ini.Text("COM", "CommUnit2");
    p2.CommFlag = ini.Int("COM", "CommFlag2");
    p2.CommParity = 0;
    p2.CommByteSize = 8;
    p2.CommStopBits = 1;
    p2.CommReadByte = 128;
    p2.UnitRate = 1;
  }

  if (ini.HasSection("COM3")) ports[2] = SectionPort(ini, "COM3");
  // Without its own section port 3 stays unconfigured, whatever DEFAULT holds.
  return ports;
}

}  // namespace velmar
