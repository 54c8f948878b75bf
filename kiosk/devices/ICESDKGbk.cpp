#include "kiosk/devices/ICESDKGbk.h"

#include <iconv.h>

#include <cerrno>

namespace velmar {
namespace {

// Converts with iconv, putting "?" for every input sequence the target
// cannot hold (or that is malformed) and going on after it.
std::string Convert(const char* to, const char* from, std::string_view in, std::size_t badStep) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open's failure value, as iconv defines it.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 2 + 4);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buf[256];
  while (srcLeft > 0) {
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: skip one character of the input.
    std::size_t skip = 1;
    if (badStep == 0) {  // UTF-8 input: skip the whole sequence
      const unsigned char c = static_cast<unsigned char>(*src);
      skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      std::size_t k = 1;
      while (k < skip && k < srcLeft && (static_cast<unsigned char>(src[k]) & 0xC0) == 0x80) ++k;
      skip = k;
    } else {
      skip = (static_cast<unsigned char>(*src) >= 0x81 && srcLeft >= 2) ? 2 : 1;
    }
    if (skip > srcLeft) skip = srcLeft;
    src += skip;
    srcLeft -= skip;
    out += '?';
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, 0); }

std::string GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk, 1); }

std::size_t GbkLength(std::string_view utf8) { return Utf8ToGbk(utf8).size(); }

std::string CutToGbkBytes(std::string_view utf8, std::size_t maxBytes) {
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + n > utf8.size()) n = utf8.size() - i;
    const std::size_t w = GbkLength(utf8.substr(i, n));
    if (used + w > maxBytes) break;
    used += w;
    i += n;
  }
  return std::string(utf8.substr(0, i));
}

}  // namespace velmar
