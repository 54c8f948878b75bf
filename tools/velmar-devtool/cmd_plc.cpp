/*
 * Reads a run of coils from a PLC over Modbus TCP and prints their states. RunPlc checks the host
 * argument, count and unit before it connects, so a mistake in those never reaches the device. Bad
 * arguments give kUsage, while a failed connect or read gives kFalse with the reason on stderr.
 */
#include <iostream>
#include <optional>
#include <string>

#include "kiosk/devices/UnitPLC_XinJe.h"
#include "tools/velmar-devtool/Devtool.h"

namespace {

std::optional<int> ParseInt(const std::string& s, int min, int max) {
  // Digits only, so signs and blanks are refused, and the six-character cap keeps stoi from
  // overflowing. "65536" passes this test and then fails a max of 65535.
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int v = std::stoi(s);
  if (v < min || v > max) return std::nullopt;
  return v;
}

int RunPlc(const devtool::Args& a) {
  if (a.positional.size() != 4 || a.positional[0] != "read") return devtool::kUsage;
  std::string host = a.positional[1];
  int port = 502;
  // HOST:PORT, or [v6]:PORT; a bare IPv6 address has more than one colon.
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string::npos) return devtool::kUsage;
    // For "[v6]:1502" close is 3, so rest is ":1502" and host becomes "v6"; an empty rest keeps
    // port 502.
    std::string rest = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!rest.empty()) {
      auto p =
          rest.size() > 1 && rest[0] == ':' ? ParseInt(rest.substr(1), 1, 65535) : std::nullopt;
      if (!p) return devtool::kUsage;
      port = *p;
    }
  } else if (auto colon = host.find(':');
             colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
    auto p = ParseInt(host.substr(colon + 1), 1, 65535);
    if (!p) {
      std::cerr << "bad port in " << host << "\n";
      return devtool::kUsage;
    }
    port = *p;
    // Cut only after the port has parsed, so the message above can still show the full argument.
    host = host.substr(0, colon);
  }
  auto count = ParseInt(a.positional[3], 1, 2000);
  if (!count) {
    std::cerr << "COUNT wants 1-2000\n";
    return devtool::kUsage;
  }
  int unit = 0;
  if (auto u = a.Get("unit")) {
    auto v = ParseInt(*u, 0, 255);
    if (!v) {
      std::cerr << "--unit wants 0-255\n";
      return devtool::kUsage;
    }
    unit = *v;
  }
  // Declared before plc, which is given its address and is therefore destroyed first.
  velmar::TModbusTcpClient client;
  velmar::TPLC_XinJe plc;
  plc.Port = static_cast<uint16_t>(port);
  if (!plc.Connect(&client, host, unit)) {
    std::cerr << plc.AppCaption << "\n";
    return devtool::kFalse;
  }
  const velmar::CoilBits read = plc.ReadArea(a.positional[2], *count);
  if (!read.ok()) {
    std::cerr << "read failed: " << read.status.Text() << "\n";
    return devtool::kFalse;
  }
  std::cout << read.bits << "\n";
  return devtool::kOk;
}

const bool plcRegistered = devtool::Register(
    {"plc",
     "plc read HOST[:PORT] AREA COUNT [--unit N]  (AREA X from 0x5000, Y from 0x6000, "
     "else 0; prints the coil states as 0/1)",
     {"unit"},
     RunPlc});

}  // namespace
