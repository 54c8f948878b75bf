#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the simulated plate-camera library and the plate-camera simulator say
// to each other over loopback TCP. A message is
//   u32 big-endian length of the rest | u8 type | u32 big-endian id | fields
// and each field is u32 big-endian length | bytes. Requests carry an id that
// their reply repeats; a recognition carries id 0.

namespace velmar::icewire {

enum class Type : std::uint8_t {
  Hello = 'H',    // -> reply "1"
  Status = 'S',   // -> reply "1" online / "0"
  Gate = 'G',     // -> reply result
  Trigger = 'T',  // -> reply result, plate, colour, picture
  Serial = 'P',   // field: bytes -> reply result
  Voice = 'B',    // field: clip list -> reply result
  EndTalk = 'E',  // -> reply "1"
  Reply = 'R',    // fields: result as decimal text, then per request
  Plate = 'L',    // camera -> library: ip, plate, colour (GBK), scene jpg, close-up jpg
};

// Plate camera port of the simulator (VELMAR_PLATE_CAMERA_PORT overrides it).
constexpr std::uint16_t kDefaultPort = 20117;
std::uint16_t DefaultPort();

// Upper bound of one picture and of one message: a peer that sends more is
// not a camera we talk to.
constexpr std::size_t kMaxPicture = 16u << 20;
constexpr std::size_t kMaxMessage = 2 * kMaxPicture + (1u << 16);

struct Message {
  Type type = Type::Reply;
  std::uint32_t id = 0;
  std::vector<std::string> fields;
};

std::string Encode(const Message& m);

// Collects bytes from a stream and cuts them into messages.
class Decoder {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // Next whole message; nullopt when more bytes are needed or the stream is
  // broken (Broken() then tells which).
  std::optional<Message> Next();
  bool Broken() const { return broken_; }

 private:
  std::string buffer_;
  bool broken_ = false;
};

// Writes every byte (blocking socket); false on error.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace velmar::icewire
