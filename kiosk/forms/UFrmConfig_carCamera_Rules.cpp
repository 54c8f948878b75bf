/*
 * Decides, without any widget, whether device settings may be confirmed and what a light-curtain
 * test shows. CheckDeviceSettings also changes its argument, so the caller takes the rates back
 * even when the curtains are refused. The curtain source is sorted by its text alone: "http"
 * anywhere in it means the scale service, otherwise a dot means a PLC address. A test goes from
 * RunCurtainTest through the connection and one read to CurtainTestOfRead, which looks up both
 * states. The order of CurtainInputItems matters beyond the lists, since an item's index also
 * gives the place of its coil in the read.
 */
#include "kiosk/forms/UFrmConfig_carCamera_Rules.h"

#include "common/UMyUtils_keyfilter.h"
#include "kiosk/main/LaneText.h"

namespace velmar {

const std::vector<std::string_view>& CurtainInputItems() {
  static const std::vector<std::string_view> items = {"",   "X0", "X1",  "X2",  "X3",  "X4", "X5",
                                                      "X6", "X7", "X10", "X11", "X12", "X13"};
  return items;
}

int CurtainInputIndex(std::string_view input) {
  const std::string name = AsciiUpper(TrimText(input));
  const auto& items = CurtainInputItems();
  // X7 is item 8 and X10 item 9, as the names skip 8 and 9. A blank name matches the empty item 0,
  // so 0 means no input chosen, not an error.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] == name) return static_cast<int>(i);
  return -1;
}

void ApplyDeviceDefaults(DeviceSettings& v) {
  v.leftIp = "192.168.1.201";
  v.rightIp = "192.168.1.202";
  v.videoIp = "192.168.1.203";
  v.videoIp2 = "192.168.1.204";
  v.weightUrl = "http://127.0.0.1:44444/getcomm";
  v.curtainSource = "http://127.0.0.1:44444/getcomm3";
}

DeviceCheck CheckDeviceSettings(DeviceSettings& v) {
  // This refusal comes before the rates are raised, so it leaves v as it was.
  if (!v.leftEnabled && !v.rightEnabled) return {false, "至少启用一个车牌识别！【双向或单向】", ""};
  // The raised rate is what the operator then sees in the box, accepted or not.
  if (IntOr(v.weightRate, 0) < kWeightRateFloor) v.weightRate = std::to_string(kWeightRateFloor);
  // A rate of "500" becomes "800" here, while "1000" stays as typed.
  if (IntOr(v.curtainRate, 0) < kCurtainRateFloor)
    v.curtainRate = std::to_string(kCurtainRateFloor);

  const std::string source = TrimText(v.curtainSource);
  // Without a source there is no curtain to read, so the two inputs are not looked at.
  if (source.empty()) return {true, "", ""};
  const std::string in1 = TrimText(v.curtain1Input);
  const std::string in2 = TrimText(v.curtain2Input);
  if (in1.empty()) return {false, "光栅1不能为空！", "edt_raster1"};
  if (in2.empty()) return {false, "光栅2不能为空！", "edt_raster2"};
  if (Contains(source, "http")) {
    // The scale service reads four curtain inputs only.
    auto serviceInput = [](const std::string& in) {
      const std::string u = AsciiUpper(in);
      return u == "X1" || u == "X2" || u == "X3" || u == "X4";
    };
    if (!serviceInput(in1)) return {false, "光栅1只能选择X1..X4", "edt_raster1"};
    if (!serviceInput(in2)) return {false, "光栅2只能选择X1..X4", "edt_raster2"};
    return {true, "", ""};
  }
  // A PLC takes any of its twelve inputs; a name from outside the lists is
  // no input of it.
  if (Contains(source, ".")) {
    // Both names are filled here, so the lookup gives 1 to 12, or -1 for a name such as X8.
    if (CurtainInputIndex(in1) < 0) return {false, "光栅1不能为空！", "edt_raster1"};
    if (CurtainInputIndex(in2) < 0) return {false, "光栅2不能为空！", "edt_raster2"};
    return {true, "", ""};
  }
  return {false, "网口pLc 或 串口plc 配置错误！", ""};
}

bool RateKeyAllowed(std::string_view text, int selStart, int selEnd, char32_t ch) {
  if (ch == U'-') return false;
  return FilterEditKey(text, selStart, selEnd, ch, kInputInteger);
}

bool RateTextAllowed(std::string_view text) {
  return text.find('-') == std::string_view::npos && FilterEditText(text, kInputInteger);
}

bool CurtainTestApplies(std::string_view source) {
  const std::string s = TrimText(source);
  return !s.empty() && !Contains(s, "http") && Contains(s, ".");
}

std::string CurtainState(std::string_view coils, std::string_view input) {
  const int index = CurtainInputIndex(input);
  // Item 1 is X0, the first coil read.
  if (index <= 0 || static_cast<std::size_t>(index) > coils.size()) return {};
  // X10 has index 9 and takes the character at position 8; a read of only eight characters has
  // already given an empty state above.
  return std::string(1, coils[static_cast<std::size_t>(index) - 1]);
}

CurtainColour CurtainStateColour(std::string_view state) {
  if (state == "1") return CurtainColour::kRed;
  if (state == "0") return CurtainColour::kBlue;
  return CurtainColour::kBlack;
}

CurtainTest RunCurtainTest(TPLC_XinJe& plc, TModbusTcpClient& client, std::string_view source,
                           std::string_view input1, std::string_view input2) {
  CurtainTest t;
  if (!CurtainTestApplies(source)) return t;
  t.ran = true;
  const std::string address = TrimText(source);
  const std::optional<PlcAddress> where = SplitPlcAddress(address, 502);
  // The port must be set before Connect, which is handed only the host.
  if (where) plc.Port = where->port;
  if (!where || !plc.Connect(&client, where->host, 0)) {
    t.result = "连上不网口PLC地址: " + address;
    return t;
  }
  CurtainTestOfRead(t, plc.ReadArea("X", 12), input1, input2);
  return t;
}

void CurtainTestOfRead(CurtainTest& t, const CoilBits& read, std::string_view input1,
                       std::string_view input2) {
  // On a failed read t.read stays false and both states stay empty, which CurtainStateColour shows
  // as black.
  if (!read.ok()) {
    t.result = "读取失败: " + read.status.Text();
    return;
  }
  t.read = true;
  t.result = read.bits;
  t.state1 = CurtainState(read.bits, input1);
  t.state2 = CurtainState(read.bits, input2);
}

}  // namespace velmar
