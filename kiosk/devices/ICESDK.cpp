/*
 * Translates between texts and the numbers of the camera's built-in voice clips, using one fixed
 * table whose position is the clip number. VoiceIndexOf searches the table for a whole text, and
 * TextToVoiceIndexes cuts a text into UTF-8 characters and looks up each of them that way. No
 * state is kept between calls.
 */
#include "kiosk/devices/ICESDK.h"

#include <array>

namespace velmar {
namespace {

// The clip numbers are the places in this table; the camera firmware fixes
// them, so the order must never change.
constexpr std::array<std::string_view, kVoiceClipCount> kClips = {
    // 0-9
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    // 10-19
    "十", "百", "千", "年", "月", "日", "小时", "分钟", "秒", "元",
    // 20-29
    "有卡请刷卡, 无卡请取卡", "请刷卡", "请刷卡，临时卡请交卡", "有效期到",
    "您的卡快到期，请及时充值", "您的卡已过期，请充值", "您的卡被当作临时卡使用", "卡未开通",
    "重新读卡", "无效卡",
    // 30-39
    "挂失卡", "此卡已过期", "已进场", "已出场", "停车", "消费", "call in", "call out", "对方忙",
    "对方无应答",
    // 40-49
    "系统时间错误", "未出子区", "未进主区", "未出主区", "网络通讯失败", "欢迎光临", "一路顺风",
    "余额不足，卡上余额只有", "本机禁止读卡", "本机处于禁止状态",
    // 50-59
    "请插卡", "补交收费", "带卡进场", "带卡出场", "卡上余额", "收费", "读卡成功", "摩托车",
    "小型车", "中型车",
    // 60-69
    "大型车", "超大车", "预留车", "无授权", "值班员请确认放行", "操作卡", "值班员请选择车型", "天",
    "临时卡请交卡", "请刷卡入场",
    // 70-75
    "未注册用户卡", "当前时间段未授权", "请取票入场", "车位已满", "非工作时间段", "小型车，请交费",
    // 76-100: A to Z without I
    "A", "B", "C", "D", "E", "F", "G", "H", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T",
    "U", "V", "W", "X", "Y", "Z",
    // 101-137
    "澳", "川", "鄂", "甘", "赣", "港", "挂", "贵", "黑", "沪", "吉", "冀", "津", "晋", "京", "警",
    "辽", "领", "鲁", "蒙", "闽", "宁", "青", "琼", "陕", "使", "苏", "皖", "湘", "新", "学", "渝",
    "豫", "粤", "云", "藏", "浙",
    // 138-145
    "月租车", "免费车", "临时车", "储值车", "角", "请缴费", "请尽快延期", "此卡可用日期"};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Chinese texts compare byte for byte, because the bytes of multi-byte characters lie outside a to
// z.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Length of the UTF-8 sequence that starts with lead byte c; a stray byte
// counts as a character by itself.
std::size_t Utf8SequenceLength(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  // Bytes from 0xF8 up, which start no valid sequence, also arrive here and count as 1.
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string_view VoiceClipText(int index) {
  if (index < 0 || index >= kVoiceClipCount) return {};
  return kClips[static_cast<std::size_t>(index)];
}

std::string VoiceIndexOf(std::string_view text) {
  for (std::size_t i = 0; i < kClips.size(); ++i)
    if (EqualsIgnoringAsciiCase(kClips[i], text)) return std::to_string(i);
  return " ";
}

std::string TextToVoiceIndexes(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    std::size_t n = Utf8SequenceLength(static_cast<unsigned char>(text[i]));
    // A sequence cut off by the end of the text is shortened to the bytes that are there.
    if (i + n > text.size()) n = text.size() - i;
    // A broken sequence ends before the first byte that does not continue it, so the next
    // character is not swallowed: the bytes E4 41 give " ,76", with the A still found.
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        n = k;
        break;
      }
    }
    if (!first) out += ',';
    first = false;
    out += VoiceIndexOf(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace velmar
