#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the simulated video library and velmar-video-camera-sim say to each
// other over loopback TCP.
//
// Login port: the library sends "LOGIN <user> <password>\n" (fields in hex),
// the camera answers "OK\n" or "DENIED\n" and keeps the connection; later it
// may send "EVENT <n>\n" lines (a camera that restarts reports a new login).
// Stream port: "PLAY <user> <password> <stream> <transport>\n"; the camera
// answers "OK\n" (or "DENIED\n" and closes), then sends messages
// [type u8][length u32 little-endian][payload]: type 2 a stream-header block,
// type 0 a frame (two u32 frame values, then the RGB picture).
namespace velmar::videowire {

constexpr uint8_t kMsgFrame = 0;
constexpr uint8_t kMsgHeader = 2;
constexpr uint32_t kMaxPayload = 32u << 20;  // against a rogue peer

// Raw RGB stream described by the header.
struct StreamFormat {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fps = 0;
};

std::string EncodeField(std::string_view text);
std::optional<std::string> DecodeField(std::string_view hex);

// The 1108-byte header block: the main header, and the second one when
// withSecond.
std::vector<uint8_t> MakeHeaderBlock(const StreamFormat& format, bool withSecond);
// One 536-byte header; nullopt when it is not ours or not sensible.
std::optional<StreamFormat> ParseStreamHeader(const uint8_t* header, uint32_t size);

std::vector<uint8_t> MakeMessage(uint8_t type, const uint8_t* payload, uint32_t size);

void PutU32(uint8_t* p, uint32_t v);
uint32_t GetU32(const uint8_t* p);

}  // namespace velmar::videowire
