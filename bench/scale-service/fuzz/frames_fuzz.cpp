// libFuzzer target for the indicator frame parsers: any read, any layout,
// never a crash, and every reading is a plain number.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "velmarComm/main_frames.h"

namespace {

struct NullSink : velmar::FrameSink {
  size_t traces = 0;
  void Console(const std::string&) override {}
  void Trace(const std::string&, const std::string&, const std::string&,
             const std::string&) override {
    ++traces;
  }
};

bool PlainNumber(const std::string& s) {
  if (s.empty()) return false;
  size_t i = s[0] == '-' ? 1 : 0, digits = 0, points = 0;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9')
      ++digits;
    else if (s[i] == '.')
      ++points;
    else
      return false;
  }
  return digits > 0 && points <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;  // one read is at most 1024 bytes
  const std::string read(reinterpret_cast<const char*>(data), size);
  for (int flag = -1; flag <= 5; ++flag) {
    NullSink sink;
    const velmar::CommData d = velmar::getValue(read, flag, sink);
    if (d.CommValue.empty()) continue;
    if (!PlainNumber(d.CommValue)) std::abort();
    if (flag == 3 && std::atoi(d.CommValue.c_str()) > 255) std::abort();
    if ((flag == 0 || flag == 1 || flag == 3) && sink.traces != 0) std::abort();
  }
  return 0;
}
