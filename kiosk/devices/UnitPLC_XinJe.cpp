#include "kiosk/devices/UnitPLC_XinJe.h"

#include <charconv>
#include <chrono>
#include <thread>

namespace velmar {
namespace {

// Modbus allows at most 2000 coils in one read.
constexpr int kMaxCoils = 2000;
// Transaction, protocol, length and unit identifier.
constexpr size_t kMbapSize = 7;
// Unit identifier and a PDU of at most 253 bytes.
constexpr size_t kMaxMbapLength = 254;

PlcStatus FromTransport(const TModbusTcpClient& client) {
  PlcFault fault = PlcFault::kNetwork;
  switch (client.LastFault()) {
    case TcpFault::kRefused:
      fault = PlcFault::kRefused;
      break;
    case TcpFault::kTimeout:
      fault = PlcFault::kTimeout;
      break;
    case TcpFault::kClosed:
      fault = PlcFault::kClosed;
      break;
    case TcpFault::kNone:
    case TcpFault::kOther:
      break;
  }
  return {fault, 0, client.LastError()};
}

std::string HexByte(uint8_t b) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

// A whole frame as its header announced it: is it the answer to request?
PlcStatus CheckReply(const uint8_t* request, const std::vector<uint8_t>& reply,
                     int expectedLength) {
  auto mismatch = [](std::string what) {
    return PlcStatus{PlcFault::kMismatch, 0, std::move(what)};
  };
  if (reply[0] != request[0] || reply[1] != request[1])
    return mismatch("transaction " + HexByte(reply[0]) + " " + HexByte(reply[1]));
  if (reply[2] != request[2] || reply[3] != request[3])
    return mismatch("protocol " + HexByte(reply[2]) + " " + HexByte(reply[3]));
  if (reply[6] != request[6]) return mismatch("unit " + HexByte(reply[6]));
  if (reply[7] == (request[7] | 0x80) && reply.size() == kMbapSize + 2)
    return {PlcFault::kException, reply[8], "exception " + HexByte(reply[8])};
  if (reply[7] != request[7]) return mismatch("function " + HexByte(reply[7]));
  if (expectedLength > 0 && reply.size() != static_cast<size_t>(expectedLength))
    return mismatch(std::to_string(reply.size()) + " bytes, " + std::to_string(expectedLength) +
                    " expected");
  return {};
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

TPLC_XinJe::~TPLC_XinJe() { Disconnect(); }

void TPLC_XinJe::Disconnect() {
  // The lane connects with unit identifier 0, so this keeps its connection;
  // callers rely on that.
  if (UnitId <= 0) return;
  if (Client && Client->Connected()) Client->Disconnect();
  Client = nullptr;
  Host.clear();
  AppMsg = 0;
  UnitId = 0;
  Status = false;
}

bool TPLC_XinJe::Connect(TModbusTcpClient* client, const std::string& host, int unitId) {
  Disconnect();
  if (!client) {
    AppCaption = "脱机No client";
    return false;
  }
  if (client->Connected()) client->Disconnect();
  client->Host = host;
  client->Port = Port;
  if (!client->Connect()) {
    AppCaption = "脱机" + client->LastError();
    // Not still pointing at the PLC of an earlier connect: reads fail until a
    // connect succeeds again.
    Client = nullptr;
    Host.clear();
    AppMsg = 0;
    UnitId = 0;
    Status = false;
    return false;
  }
  Client = client;
  Host = host;
  AppCaption = "在线";
  AppMsg = static_cast<uint8_t>(unitId);
  UnitId = unitId & 0xFF;
  Status = true;
  client->Disconnect();
  return true;
}

std::optional<PlcAddress> SplitPlcAddress(std::string_view address, uint16_t defaultPort) {
  PlcAddress out{std::string(address), defaultPort};
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || address.find(':', colon + 1) != std::string_view::npos)
    return out;
  const std::string_view digits = address.substr(colon + 1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value == 0 ||
      value > 65535)
    return std::nullopt;
  out.host.resize(colon);
  out.port = static_cast<uint16_t>(value);
  return out;
}

std::string PlcStatus::Text() const {
  static const char* const names[] = {"ok",        "not connected", "bad request",
                                      "refused",   "time-out",      "closed",
                                      "exception", "mismatch",      "network error"};
  std::string text = names[static_cast<int>(fault)];
  if (fault == PlcFault::kException) return text + " " + HexByte(exceptionCode);
  if (!detail.empty()) text += ": " + detail;
  return text;
}

bool TPLC_XinJe::Reconnect() {
  if (!Status || !Client) return false;
  AppCaption.clear();
  Client->Disconnect();
  Client->Host = Host;
  Client->Port = Port;
  if (!Client->Connect()) {
    AppCaption = Client->LastError();
    return false;
  }
  return true;
}

void TPLC_XinJe::PutWord(uint8_t* buffer, size_t position, uint16_t value) {
  buffer[position] = static_cast<uint8_t>(value >> 8);
  buffer[position + 1] = static_cast<uint8_t>(value & 0xFF);
}

PlcStatus TPLC_XinJe::Exchange(const uint8_t* request, size_t requestLength, int expectedLength,
                               std::vector<uint8_t>& reply) {
  reply.clear();
  if (!Status || !Client) return {PlcFault::kNotConnected, 0, "not connected"};
  if (requestLength < kMbapSize + 1) return {PlcFault::kBadRequest, 0, "request too short"};
  if (!Reconnect()) return FromTransport(*Client);
  // With no length to wait for, a silent PLC costs this much per try; the
  // client's own setting is left alone.
  const int replyTimeoutMs = expectedLength > 0 ? Client->ReadTimeoutMs : 600;
  std::vector<uint8_t> sent(request, request + requestLength);
  PlcStatus last{PlcFault::kClosed, 0, "Connection closed by peer"};
  auto pause = [this] {
    if (RetryPauseMs > 0 && Client->Connected())
      std::this_thread::sleep_for(std::chrono::milliseconds(RetryPauseMs));
  };
  for (int tries = 0; tries < 3 && Client->Connected(); ++tries) {
    Client->Purge();
    if (!Client->Connected()) {
      last = FromTransport(*Client);
      break;
    }
    // A try of its own identifier: the answer to an earlier try that comes
    // in late is told apart from this one's.
    PutWord(sent.data(), 0, nextTransaction_++);
    if (!Client->Write(sent.data(), sent.size())) {
      last = FromTransport(*Client);
      pause();
      continue;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(replyTimeoutMs);
    auto msLeft = [&deadline] {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      return left > 0 ? static_cast<int>(left) : 1;
    };
    enum class TryEnd { kFrame, kBadLength, kFailed };
    TryEnd end = TryEnd::kFailed;
    std::string dropped;
    for (;;) {
      // The header says how much follows, so an exception reply, shorter
      // than the answer asked for, ends the try as soon as it is in.
      uint8_t header[kMbapSize];
      if (!Client->ReadExactWithin(header, sizeof header, msLeft())) {
        last = FromTransport(*Client);
        break;
      }
      const size_t length = static_cast<size_t>(header[4] << 8 | header[5]);
      if (length < 2 || length > kMaxMbapLength) {
        last = {PlcFault::kMismatch, 0, "length field " + std::to_string(length)};
        end = TryEnd::kBadLength;
        break;
      }
      reply.assign(header, header + kMbapSize);
      reply.resize(kMbapSize - 1 + length);
      if (!Client->ReadExactWithin(reply.data() + kMbapSize, length - 1, msLeft())) {
        last = FromTransport(*Client);
        if (last.fault == PlcFault::kTimeout)
          last = {PlcFault::kMismatch, 0,
                  "length field " + std::to_string(length) + " but fewer bytes followed"};
        reply.clear();
        break;
      }
      if (reply[0] == sent[0] && reply[1] == sent[1]) {
        end = TryEnd::kFrame;
        break;
      }
      // Not this try's answer: dropped, and the try waits on for its own.
      dropped = "transaction " + HexByte(reply[0]) + " " + HexByte(reply[1]);
      reply.clear();
    }
    if (end == TryEnd::kBadLength) continue;
    if (end == TryEnd::kFailed) {
      if (!dropped.empty() && last.fault == PlcFault::kTimeout)
        last = {PlcFault::kMismatch, 0, dropped};
      pause();
      continue;
    }
    last = CheckReply(sent.data(), reply, expectedLength);
    if (last.ok() && Client->HasPending())
      last = {PlcFault::kMismatch, 0,
              "more bytes followed than the length field " + std::to_string(reply.size() - 6)};
    if (last.ok()) break;
  }
  Client->Disconnect();
  if (!last.ok()) reply.clear();
  return last;
}

CoilBits TPLC_XinJe::ReadCoils(int startAddress, int count) {
  CoilValue.clear();
  if (count < 1 || count > kMaxCoils || startAddress < 0 || startAddress > 0xFFFF ||
      startAddress + count > 0x10000)
    return {{PlcFault::kBadRequest, 0,
             "coils " + std::to_string(startAddress) + "+" + std::to_string(count)},
            {}};
  uint8_t request[12];
  for (int i = 0; i < 4; ++i) request[i] = header_[i];
  PutWord(request, 4, 6);
  request[6] = AppMsg;
  request[7] = 0x01;
  PutWord(request, 8, static_cast<uint16_t>(startAddress));
  PutWord(request, 10, static_cast<uint16_t>(count));
  const size_t dataBytes = static_cast<size_t>((count + 7) / 8);
  std::vector<uint8_t> reply;
  CoilBits out;
  out.status = Exchange(request, sizeof request, static_cast<int>(dataBytes + 9), reply);
  if (!out.ok()) return out;
  // The byte count is the PLC's word; it must agree with what arrived and
  // with what was asked, or the states would be read from beyond the reply
  // or come short of the inputs the lane reads.
  if (reply[8] != dataBytes) {
    out.status = {PlcFault::kMismatch, 0, "byte count " + std::to_string(reply[8])};
    return out;
  }
  for (size_t i = 0; i < dataBytes; ++i) out.bits += BitsText(reply[9 + i], 0, 8);
  out.bits.resize(static_cast<size_t>(count));
  CoilValue = out.bits;
  return out;
}

CoilBits TPLC_XinJe::ReadArea(std::string_view area, int count) {
  return ReadCoils(AreaStartAddress(area), count);
}

uint16_t AreaStartAddress(std::string_view area) {
  if (area.size() == 1 && UpperAscii(area[0]) == 'X') return 0x5000;
  if (area.size() == 1 && UpperAscii(area[0]) == 'Y') return 0x6000;
  return 0;
}

std::string BitsText(uint8_t value, int firstBit, int maxLength) {
  std::string out;
  for (int bit = firstBit < 0 ? 0 : firstBit; bit <= 7; ++bit) {
    if (static_cast<int>(out.size()) >= maxLength) break;
    out += ((value >> bit) & 1) ? '1' : '0';
  }
  return out;
}

}  // namespace velmar
