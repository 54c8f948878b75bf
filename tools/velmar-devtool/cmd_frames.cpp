/*
 * Prints what the kiosk's device code makes of a text or of raw bytes: a checksum, display and
 * voice-box frames, and the camera's clip list. Each handler checks its words first, then calls
 * the builder from kiosk/devices and prints the answer. Wrong arguments end with kUsage, while a
 * well-formed request that has no frame ends with kFalse.
 */
#include <cstdio>
#include <iostream>

#include "kiosk/devices/ICESDK.h"
#include "kiosk/devices/UnitCRC16.h"
#include "kiosk/devices/UnitCarnoCameraFrames.h"
#include "tools/velmar-devtool/Devtool.h"

namespace {

std::optional<int> ParseInt(const std::string& s) {
  try {
    std::size_t used = 0;
    const int v = std::stoi(s, &used);
    // stoi stops at the first character that does not fit, so "12x" gives 12 with 2 of 3
    // characters used and is refused here.
    if (used != s.size()) return std::nullopt;
    return v;
  } catch (...) {
    // stoi throws both for a text without digits and for a number beyond int; either way the
    // caller sees an empty optional.
    return std::nullopt;
  }
}

int RunCrc16(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  const auto bytes = devtool::ParseHexBytes(a.positional[0]);
  if (!bytes) {
    std::cerr << "HEX wants pairs of hex digits, e.g. \"31 32 33\"\n";
    return devtool::kUsage;
  }
  char out[8];
  // Padding keeps leading zeros, so a checksum of 0xA1 prints as "00A1".
  std::snprintf(out, sizeof out, "%04X", velmar::Crc16Modbus(*bytes));
  std::cout << out << "\n";
  return devtool::kOk;
}

// Shared by speak-frame and show-frame, which differ only in the command byte they pass in.
int RunFrame(const devtool::Args& a, char command) {
  if (a.positional.size() != 2) return devtool::kUsage;
  const auto n = ParseInt(a.positional[1]);
  if (!n) {
    std::cerr << "the last argument must be a whole number\n";
    return devtool::kUsage;
  }
  // ParseInt lets any int through; limits on the number and on the text length are left to
  // BuildDisplayFrame, which answers with an empty optional.
  const auto frame = velmar::BuildDisplayFrame(a.positional[0], command, *n);
  if (!frame) {
    std::cerr << "no frame: text too long for the length byte or line outside 0..255\n";
    return devtool::kFalse;
  }
  std::cout << devtool::HexBytes(*frame) << "\n";
  return devtool::kOk;
}

int RunVoiceIndexes(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  std::cout << velmar::TextToVoiceIndexes(a.positional[0]) << "\n";
  return devtool::kOk;
}

// These constants register one command each as a side effect of their initialization, from top to
// bottom within this file.
const bool r1 = devtool::Register(
    {"crc16", "crc16 HEX  (CRC-16/MODBUS of the bytes, four hex digits)", {}, RunCrc16});
const bool r2 =
    devtool::Register({"speak-frame",
                       "speak-frame TEXT OPTION  (voice-box frame bytes; text in GBK)",
                       {},
                       [](const devtool::Args& a) { return RunFrame(a, velmar::kSpeakCommand); }});
const bool r3 =
    devtool::Register({"show-frame",
                       "show-frame TEXT LINE  (LED display frame bytes; text in GBK)",
                       {},
                       [](const devtool::Args& a) { return RunFrame(a, velmar::kShowCommand); }});
const bool r4 = devtool::Register({"voice-indexes",
                                   "voice-indexes TEXT  (camera voice-clip list of the text)",
                                   {},
                                   RunVoiceIndexes});

}  // namespace
