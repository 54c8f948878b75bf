#pragma once
// Frames a simulated weighing indicator sends, one per layout.
#include <cstdint>
#include <optional>
#include <string>

namespace velmar::sim {

// Layout 0: sign, six digits, decimal count, CR LF ("12.34" -> "+0012342\r\n").
// Layout 1: "=", seven reversed characters, sign.
// Layouts 2 and 4: STX, status A/B/C, six weight digits, six tare digits, CR, check.
// Layout 3: the light-curtain reply 01 06 01 F4 00 code CRC.
// nullopt when the weight cannot be written in the layout.
std::optional<std::string> BuildFrame(int layout, const std::string& weight, uint8_t statusB);

uint16_t Crc16Modbus(const std::string& bytes);

}  // namespace velmar::sim
