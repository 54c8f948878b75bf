/*
 * Turns messages into length-prefixed byte strings and cuts them back out of a byte stream. Encode
 * builds a whole frame, which WriteAll can push through a socket. On the receiving side Feed
 * appends whatever arrived, and each Next call removes at most one message. Once a malformed frame
 * sets broken_, Next yields nothing more, since the next frame's start can no longer be trusted.
 */
#include "kiosk/devices/ICESDKWire.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velmar::icewire {
namespace {

void PutU32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

std::uint32_t GetU32(std::string_view s, std::size_t at) {
  auto b = [&](std::size_t i) {
    // Going through unsigned char stops a byte such as 0xFF from sign-extending over the higher
    // bytes.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i]));
  };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

bool KnownType(std::uint8_t t) {
  switch (static_cast<Type>(t)) {
    case Type::Hello:
    case Type::Status:
    case Type::Gate:
    case Type::Trigger:
    case Type::Serial:
    case Type::Voice:
    case Type::EndTalk:
    case Type::Reply:
    case Type::Plate:
      return true;
  }
  return false;
}

}  // namespace

std::uint16_t DefaultPort() {
  if (const char* p = std::getenv("VELMAR_PLATE_CAMERA_PORT")) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // Trailing text or a number outside 1 to 65535 falls back to the default port.
    if (end && *end == '\0' && v > 0 && v < 65536) return static_cast<std::uint16_t>(v);
  }
  return kDefaultPort;
}

std::string Encode(const Message& m) {
  std::string body;
  body += static_cast<char>(m.type);
  PutU32(body, m.id);
  for (const auto& f : m.fields) {
    PutU32(body, static_cast<std::uint32_t>(f.size()));
    body += f;
  }
  std::string out;
  // The length leaves out its own four bytes: one 3-byte field gives 1+4+4+3 = 12, so 16 bytes go
  // out.
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  return out;
}

std::optional<Message> Decoder::Next() {
  if (broken_ || buffer_.size() < 4) return std::nullopt;
  const std::uint32_t len = GetU32(buffer_, 0);
  // Five bytes are the type and id alone. Checking before the body arrives avoids buffering an
  // oversized message.
  if (len < 5 || len > kMaxMessage) {
    broken_ = true;
    return std::nullopt;
  }
  if (buffer_.size() < 4u + len) return std::nullopt;
  std::string_view body(buffer_.data() + 4, len);
  Message m;
  if (!KnownType(static_cast<std::uint8_t>(body[0]))) {
    broken_ = true;
    return std::nullopt;
  }
  m.type = static_cast<Type>(body[0]);
  m.id = GetU32(body, 1);
  std::size_t at = 5;
  while (at < body.size()) {
    if (body.size() - at < 4) {
      broken_ = true;
      return std::nullopt;
    }
    const std::uint32_t flen = GetU32(body, at);
    at += 4;
    if (flen > body.size() - at) {
      broken_ = true;
      return std::nullopt;
    }
    m.fields.emplace_back(body.substr(at, flen));
    at += flen;
  }
  // body points into buffer_, so erase only after the fields are copied.
  buffer_.erase(0, 4u + len);
  return m;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace velmar::icewire
