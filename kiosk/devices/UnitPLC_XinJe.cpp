#include "kiosk/devices/UnitPLC_XinJe.h"

#include <chrono>
#include <thread>

namespace velmar {
namespace {

// Modbus allows at most 2000 coils in one read.
constexpr int kMaxCoils = 2000;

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

bool TPLC_XinJe::Exchange(const uint8_t* request, size_t requestLength, int expectedLength,
                          std::vector<uint8_t>& reply) {
  if (!Status) return false;
  if (!Reconnect()) return false;
  bool accepted = false;
  auto pause = [this] {
    if (RetryPauseMs > 0 && Client->Connected())
      std::this_thread::sleep_for(std::chrono::milliseconds(RetryPauseMs));
  };
  for (int tries = 0; tries < 3 && Client->Connected(); ++tries) {
    Client->Purge();
    if (!Client->Write(request, requestLength)) {
      pause();
      continue;
    }
    bool read;
    if (expectedLength > 0) {
      reply.assign(static_cast<size_t>(expectedLength), 0);
      read = Client->ReadExact(reply.data(), reply.size());
    } else {
      Client->ReadTimeoutMs = 600;
      read = Client->ReadAvailable(reply);
    }
    if (!read) {
      pause();
      continue;
    }
    if (reply.size() >= 8 && requestLength >= 8 && reply[0] == request[0] &&
        reply[1] == request[1] && reply[2] == request[2] && reply[3] == request[3] &&
        reply[6] == request[6] && reply[7] == request[7]) {
      accepted = true;
      break;
    }
  }
  Client->Disconnect();
  return accepted;
}

bool TPLC_XinJe::ReadCoils(int startAddress, int count) {
  if (count < 1 || count > kMaxCoils || startAddress < 0 || startAddress > 0xFFFF) {
    CoilValue.clear();
    return false;
  }
  uint8_t request[12];
  for (int i = 0; i < 4; ++i) request[i] = header_[i];
  PutWord(request, 4, 6);
  request[6] = AppMsg;
  request[7] = 0x01;
  PutWord(request, 8, static_cast<uint16_t>(startAddress));
  PutWord(request, 10, static_cast<uint16_t>(count));
  const int expected = (count + 7) / 8 + 9;
  std::vector<uint8_t> reply(static_cast<size_t>(expected), 0);
  bool ok = Exchange(request, sizeof request, expected, reply);
  CoilValue.clear();
  if (!ok) return false;
  if (reply.size() < 9 || reply[7] != 0x01) return false;
  // The byte count is the PLC's word; it must agree with what arrived, or the
  // states would be read from beyond the reply.
  const size_t dataBytes = reply[8];
  if (9 + dataBytes != reply.size()) return false;
  for (size_t i = 0; i < dataBytes; ++i) CoilValue += BitsText(reply[9 + i], 0, 8);
  if (CoilValue.size() > static_cast<size_t>(count)) CoilValue.resize(static_cast<size_t>(count));
  return true;
}

bool TPLC_XinJe::ReadArea(std::string_view area, int count) {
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
