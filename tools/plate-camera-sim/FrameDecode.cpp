/*
 * Turns the bytes sent to a camera's serial line into a readable record. Anything without the
 * frame header is raw GBK text; a framed message is checked for lengths and settings before its
 * text is converted.
 */
#include "tools/plate-camera-sim/FrameDecode.h"

#include "kiosk/devices/ICESDKGbk.h"
#include "kiosk/devices/UnitCRC16.h"

namespace platesim {
namespace {

const std::string_view kHeader("\x00\x64\xFF\xFF", 4);
const std::string_view kShowSettings(
    "\x15\x01\x00\x3C\x15\x01\x03\x00\xFF\x00\x00\x00\x00\x00\x00\x00", 16);

unsigned Byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

DecodedSerial Broken(DecodedSerial d, std::string why) {
  d.kind = "broken";
  d.problem = std::move(why);
  return d;
}

}  // namespace

DecodedSerial DecodeSerial(std::string_view bytes) {
  DecodedSerial d;
  if (bytes.substr(0, 4) != kHeader) {
    d.kind = "text";
    d.crcOk = true;
    d.text = velmar::GbkToUtf8(bytes);
    return d;
  }
  // Header, command, length, option and two check bytes make nine, so indexes up to 6 exist.
  if (bytes.size() < 9) return Broken(d, "frame too short");
  const std::string_view body = bytes.substr(0, bytes.size() - 2);
  d.crcOk = velmar::Crc16ModbusBytes(body) == bytes.substr(bytes.size() - 2);
  const char command = bytes[4];
  const unsigned len = Byte(bytes, 5);
  if (command == '0') {
    d.kind = "speak";
    d.option = static_cast<int>(Byte(bytes, 6));
    // The length counts the option byte too: 3 text bytes give len 4 and a body of 10.
    if (len < 1 || body.size() != 7 + (len - 1))
      return Broken(d, "speak length byte does not match");
    d.text = velmar::GbkToUtf8(body.substr(7));
  } else if (command == 'b') {
    d.kind = "show";
    if (body.size() < 25) return Broken(d, "show frame too short");
    d.line = static_cast<int>(Byte(bytes, 6));
    const unsigned textLen = Byte(bytes, 23);
    // With 5 text bytes, len is 24 and the body 30.
    if (len != textLen + 19 || body.size() != 25 + textLen)
      return Broken(d, "show length bytes do not match");
    if (body.substr(7, 16) != kShowSettings || Byte(bytes, 24) != 0)
      return Broken(d, "unexpected display settings");
    d.text = velmar::GbkToUtf8(body.substr(25));
  } else {
    return Broken(d, "unknown command");
  }
  // A wrong check code keeps the kind and text, unlike the failures above.
  if (!d.crcOk) d.problem = "check code wrong";
  return d;
}

}  // namespace platesim
