#include "kiosk/devices/UnitCRC16.h"

#include <array>

namespace velmar {
namespace {

// The classic pair of tables: one for the high byte of the register, one for
// the low byte, both derived from the reflected polynomial 0xA001.
struct CrcTables {
  std::array<std::uint8_t, 256> hi{};
  std::array<std::uint8_t, 256> lo{};
};

constexpr CrcTables MakeTables() {
  CrcTables t;
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                      : static_cast<std::uint16_t>(crc >> 1);
    t.lo[i] = static_cast<std::uint8_t>(crc & 0xFF);
    t.hi[i] = static_cast<std::uint8_t>(crc >> 8);
  }
  return t;
}

constexpr CrcTables kTables = MakeTables();

}  // namespace

std::uint16_t Crc16Modbus(std::string_view bytes) {
  std::uint8_t lo = 0xFF, hi = 0xFF;
  for (unsigned char c : bytes) {
    const std::uint8_t idx = lo ^ c;
    lo = hi ^ kTables.lo[idx];
    hi = kTables.hi[idx];
  }
  return static_cast<std::uint16_t>((hi << 8) | lo);
}

std::string Crc16ModbusBytes(std::string_view bytes) {
  const std::uint16_t crc = Crc16Modbus(bytes);
  std::string out(2, '\0');
  out[0] = static_cast<char>(crc & 0xFF);
  out[1] = static_cast<char>(crc >> 8);
  return out;
}

}  // namespace velmar
