/*
 * Writes a weight text as the bytes an indicator would send in a given layout. BuildFrame first
 * has SplitWeight break the text into sign, digits and decimal count, then each layout checks that
 * these fit its fixed width before padding them. Nothing is rounded or cut: a weight that does not
 * fit gives nullopt.
 */
#include "tools/indicator-sim/IndicatorFrames.h"

#include <algorithm>
#include <cctype>

namespace velmar::sim {
namespace {

// "-12.34" gives neg, digits "1234" and decimals 2. A second point, any other character or a text
// without digits is refused; the outputs are then not to be used.
bool SplitWeight(const std::string& w, bool& neg, std::string& digits, int& decimals) {
  std::string s = w;
  neg = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.erase(0, 1);
  if (s.empty()) return false;
  digits.clear();
  decimals = 0;
  bool point = false;
  for (char c : s) {
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
      if (point) ++decimals;
    } else {
      return false;
    }
  }
  return !digits.empty();
}

std::string PadLeft(const std::string& s, size_t n, char with) {
  return s.size() >= n ? s : std::string(n - s.size(), with) + s;
}

}  // namespace

uint16_t Crc16Modbus(const std::string& bytes) {
  uint16_t crc = 0xFFFF;
  for (unsigned char b : bytes) {
    crc ^= b;
    // Works from the lowest bit up, which is why the register shifts right and the polynomial is
    // in its reflected form.
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

std::optional<std::string> BuildFrame(int layout, const std::string& weight, uint8_t statusB) {
  bool neg;
  std::string digits;
  int decimals;
  if (!SplitWeight(weight, neg, digits, decimals)) return std::nullopt;
  switch (layout) {
    case 0: {
      if (digits.size() > 6 || decimals > 9) return std::nullopt;
      return std::string(neg ? "-" : "+") + PadLeft(digits, 6, '0') + std::to_string(decimals) +
             "\r\n";
    }
    case 1: {
      // Indexing weight[0] is fine here, as SplitWeight has already refused an empty text.
      std::string plain = weight[0] == '-' || weight[0] == '+' ? weight.substr(1) : weight;
      if (plain.size() > 7) return std::nullopt;
      plain = PadLeft(plain, 7, '0');
      // The point counts as one of the seven characters: "12.34" becomes "0012.34", is reversed to
      // "43.2100" and sent as "=43.21000".
      std::reverse(plain.begin(), plain.end());
      return "=" + plain + (neg ? "-" : "0");
    }
    case 2:
    case 4: {
      if (decimals > 0) return std::nullopt;
      // The minus sign takes one of the six places, so "-250" becomes "-00250" and a negative
      // weight has at most five digits.
      std::string field = neg ? "-" + PadLeft(digits, 5, '0') : PadLeft(digits, 6, '0');
      if (field.size() > 6) return std::nullopt;
      std::string f;
      f += '\x02';
      f += ' ';
      f += static_cast<char>(statusB);
      f += ' ';
      f += field + "000000\r";
      // The sum starts after the STX. For "12340" with status 0x20 it is 0x2B7, whose low six bits
      // 0x37 give the check character 0x77.
      unsigned sum = 0;
      for (size_t i = 1; i < f.size(); ++i) sum += static_cast<unsigned char>(f[i]);
      // Kept out of the control range so it is never taken for an STX.
      f += static_cast<char>(0x40 | (sum & 0x3F));
      return f;
    }
    case 3: {
      // The length test comes before stoi, so a long digit string cannot make it throw.
      if (neg || decimals > 0 || digits.size() > 3 || std::stoi(digits) > 255) return std::nullopt;
      // Built from a character list because a string literal would end at the zero byte.
      std::string f = {'\x01', '\x06', '\x01',
                       '\xF4', '\x00', static_cast<char>(std::stoi(digits))};
      const uint16_t crc = Crc16Modbus(f);
      // Modbus sends the CRC low byte first.
      f += static_cast<char>(crc & 0xFF);
      f += static_cast<char>(crc >> 8);
      return f;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace velmar::sim
