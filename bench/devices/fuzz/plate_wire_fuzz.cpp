// libFuzzer target for the plate-camera wire. Two directions:
//  - messages built from the input come back whole and in order through the
//    decoder, however the stream is cut into reads;
//  - whatever bytes the decoder takes for a message encode back to exactly
//    those bytes, so it never accepts a frame it reads differently from how
//    the other side wrote it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kiosk/devices/ICESDKWire.h"

namespace {

using velmar::icewire::Decoder;
using velmar::icewire::Encode;
using velmar::icewire::Message;
using velmar::icewire::Type;

constexpr Type kTypes[] = {Type::Hello, Type::Status,  Type::Gate,  Type::Trigger, Type::Serial,
                           Type::Voice, Type::EndTalk, Type::Reply, Type::Plate};

// Reads the fuzzer's bytes front to back; zeros once they run out.
class Input {
 public:
  explicit Input(std::string_view bytes) : bytes_(bytes) {}
  bool Empty() const { return bytes_.empty(); }
  uint8_t Byte() {
    if (bytes_.empty()) return 0;
    const auto b = static_cast<uint8_t>(bytes_[0]);
    bytes_.remove_prefix(1);
    return b;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  std::string Take(size_t n) {
    n = n < bytes_.size() ? n : bytes_.size();
    std::string s(bytes_.substr(0, n));
    bytes_.remove_prefix(n);
    return s;
  }

 private:
  std::string_view bytes_;
};

bool Same(const Message& a, const Message& b) {
  return a.type == b.type && a.id == b.id && a.fields == b.fields;
}

void DecodedBytesEncodeBack(std::string_view raw) {
  Decoder d;
  d.Feed(raw);
  size_t at = 0;
  while (auto m = d.Next()) {
    const std::string again = Encode(*m);
    if (raw.substr(at, again.size()) != again) std::abort();
    at += again.size();
  }
  // A stream the decoder gave up on stays given up.
  if (d.Broken() && d.Next()) std::abort();
}

void MessagesSurviveAnyCut(std::string_view raw) {
  Input in(raw);
  std::vector<Message> sent;
  std::string stream;
  const int count = in.Byte() % 6;
  for (int i = 0; i < count; ++i) {
    Message m;
    m.type = kTypes[in.Byte() % std::size(kTypes)];
    m.id = in.U32();
    const int fields = in.Byte() % 6;
    for (int f = 0; f < fields; ++f) m.fields.push_back(in.Take(in.Byte()));
    stream += Encode(m);
    sent.push_back(std::move(m));
  }
  Decoder d;
  std::vector<Message> got;
  std::string_view rest = stream;
  while (!rest.empty()) {
    size_t cut = in.Empty() ? rest.size() : 1 + in.Byte() % 64;
    if (cut > rest.size()) cut = rest.size();
    d.Feed(rest.substr(0, cut));
    rest.remove_prefix(cut);
    while (auto m = d.Next()) got.push_back(std::move(*m));
  }
  if (d.Broken() || got.size() != sent.size()) std::abort();
  for (size_t i = 0; i < sent.size(); ++i)
    if (!Same(sent[i], got[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  DecodedBytesEncodeBack(raw);
  MessagesSurviveAnyCut(raw);
  return 0;
}
