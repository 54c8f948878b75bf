#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar {

// CRC-16/MODBUS (reflected 0x8005, start 0xFFFF, no final xor): the check
// code of the display and voice frames.
std::uint16_t Crc16Modbus(std::string_view bytes);

// The two check bytes as they travel on the line: low byte first.
std::string Crc16ModbusBytes(std::string_view bytes);

}  // namespace velmar
