#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/devices/UnitPLC_XinJe.h"
#include "kiosk/main/LanePorts.h"

// What the device-settings form decides without a display: the curtain input
// lists, the defaults, the checks at confirmation and the PLC test read.
namespace velmar {

using DeviceSettings = LaneFormsPort::DeviceSettings;

// The items of both curtain input lists: empty first, then X0 to X7 and X10
// to X13 (the PLC numbers its inputs in octal).
const std::vector<std::string_view>& CurtainInputItems();
// The list item of an input name (letter case ignored, blanks trimmed); -1
// when the name is not in the list.
int CurtainInputIndex(std::string_view input);

// "默认": the camera and service addresses of a new installation; nothing
// else changes.
void ApplyDeviceDefaults(DeviceSettings& v);

// The lowest rates the form lets through, in ms.
inline constexpr int kWeightRateFloor = 300;
inline constexpr int kCurtainRateFloor = 800;

// The verdict of "确认": accepted, or the message and the control to focus.
struct DeviceCheck {
  bool accepted = false;
  std::string message;
  std::string focus;  // object name; empty: none
};
// Raises the rates in v to their floors (an entry that is no whole number
// counts as 0, so it becomes the floor) before it looks at the curtains.
DeviceCheck CheckDeviceSettings(DeviceSettings& v);

// A key typed into a rate box: never a minus sign, otherwise digits only.
bool RateKeyAllowed(std::string_view text, int selStart, int selEnd, char32_t ch);
// The same rule over a rate box's whole text, however it came in.
bool RateTextAllowed(std::string_view text);

// The curtain test reads a PLC only: not for an empty source, a scale
// service URL or a text without a dot.
bool CurtainTestApplies(std::string_view source);

// The state of one curtain in a read of the twelve X inputs: the character of
// its input ("0" or "1"), empty when no input is chosen or the read is short.
std::string CurtainState(std::string_view coils, std::string_view input);

enum class CurtainColour { kBlack, kBlue, kRed };
// Empty: black, "0": blue, "1": red.
CurtainColour CurtainStateColour(std::string_view state);

// The outcome of a curtain test.
struct CurtainTest {
  bool ran = false;    // the source names a PLC
  bool read = false;   // and its inputs were read
  std::string result;  // what edt_rasterTest shows
  std::string state1, state2;
};
// Completes a test whose PLC was reached: the read's failure text, or the
// twelve inputs read and each curtain's state. The form and the lane script
// share it, so both tell the same.
void CurtainTestOfRead(CurtainTest& t, const CoilBits& read, std::string_view input1,
                       std::string_view input2);
// Connects the PLC of source ("HOST" or "HOST:PORT") with client, unit 0,
// reads its twelve X inputs once and gives each curtain its state. Every
// wait is bounded by the client's time-outs.
CurtainTest RunCurtainTest(TPLC_XinJe& plc, TModbusTcpClient& client, std::string_view source,
                           std::string_view input1, std::string_view input2);

}  // namespace velmar
