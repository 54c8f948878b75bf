/*
 * Builds the byte frames for the display and voice box: header, command, length byte, body, then
 * two check bytes. Texts are converted to GBK first, because limits and length bytes count GBK
 * bytes.
 */
#include "kiosk/devices/UnitCarnoCameraFrames.h"

#include "kiosk/devices/ICESDKGbk.h"
#include "kiosk/devices/UnitCRC16.h"

namespace velmar {
namespace {

// The length is given because the first byte is zero; without it the string would be empty.
const std::string kHeader("\x00\x64\xFF\xFF", 4);

// Display settings that precede the text of a show frame; the display
// firmware defines them and they are sent as they are.
const std::string kShowSettings("\x15\x01\x00\x3C\x15\x01\x03\x00\xFF\x00\x00\x00\x00\x00\x00\x00",
                                16);

std::string WithCrc(std::string frame) {
  // The check bytes are computed over the whole frame, header included, before they are appended.
  frame += Crc16ModbusBytes(frame);
  return frame;
}

}  // namespace

std::optional<std::string> BuildSpeakFrame(std::string_view text, int option) {
  const std::string gbk = Utf8ToGbk(text);
  if (gbk.size() > kMaxSpeakTextBytes) return std::nullopt;
  if (option < 0 || option > 2) option = 1;
  std::string f = kHeader;
  f += kSpeakCommand;
  // Counts the option byte and the text, so 254 text bytes give 255, the most a byte holds.
  f += static_cast<char>(gbk.size() + 1);
  f += static_cast<char>(option);
  f += gbk;
  return WithCrc(std::move(f));
}

std::optional<std::string> BuildShowFrame(std::string_view text, int line) {
  const std::string gbk = Utf8ToGbk(text);
  if (gbk.size() > kMaxShowTextBytes || line < 0 || line > 255) return std::nullopt;
  std::string f = kHeader;
  f += kShowCommand;
  // 19 is the line byte, 16 settings bytes, the text length and a zero. Six text bytes give 25;
  // the limit of 236 gives 255.
  f += static_cast<char>(gbk.size() + 19);
  f += static_cast<char>(line);
  f += kShowSettings;
  f += static_cast<char>(gbk.size());
  f += '\0';
  f += gbk;
  return WithCrc(std::move(f));
}

std::optional<std::string> BuildDisplayFrame(std::string_view text, char command,
                                             int lineOrOption) {
  if (command == kSpeakCommand) return BuildSpeakFrame(text, lineOrOption);
  if (command == kShowCommand) return BuildShowFrame(text, lineOrOption);
  return std::nullopt;
}

}  // namespace velmar
