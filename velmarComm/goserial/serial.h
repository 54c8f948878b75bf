#pragma once
// Serial port access for the scale service: one port opened exclusively,
// blocking reads that end after a time-out, writes and close. Errors are
// returned beside the results; nothing here logs or retries.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <termios.h>

namespace velmar::goserial {

// The settings of one port.
struct Config {
  std::string Name;  // "ttyUSB0", "COM3" (udev link) or a full path
  int Baud = 9600;
  std::chrono::milliseconds ReadTimeout{500};
  uint8_t Parity = 0;    // 0 none, 1 odd, 2 even
  uint8_t ByteSize = 8;  // 5..8
  uint8_t StopBits = 1;  // 2 = two, anything else one
};

// An errno value with the text of the step that failed; code 0 = no error.
struct Error {
  int code = 0;
  std::string text;
  explicit operator bool() const { return code != 0; }
  // The device went away (adapter pulled, other end closed): reading again
  // cannot succeed until the port is opened anew.
  bool Hangup() const;
};

struct IoResult {
  size_t count = 0;
  Error err;
};

// An open port, owned by the task that opened it. Reads are serialised by the
// read lock and writes by the write lock; a read and a write may overlap.
class Port {
 public:
  Port(int fd, std::chrono::milliseconds readTimeout) : fd_(fd), timeout_(readTimeout) {}
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Returns when the buffer is full or the read time-out has run out, with
  // the bytes that came so far (possibly none). A time-out of zero or less
  // returns at once with what is waiting.
  IoResult Read(char* buf, size_t len);
  IoResult Write(std::string_view bytes);
  Error Close();

 private:
  int fd_;
  std::chrono::milliseconds timeout_;
  std::mutex rl_, wl_;
};

// "/x" is used as it is; any other name is looked up below /dev and may not
// climb out of it (nullopt for a name holding "..").
std::optional<std::string> DevicePath(const std::string& name);

// Maps the settings onto a raw termios block; an error for settings no line
// can take (unknown parity, data bits outside 5..8, a rate below 1). A rate
// outside the termios table leaves a placeholder speed here: OpenPort sets it
// through the kernel's arbitrary-rate interface.
Error ApplySettings(termios& tio, const Config& c);

// The output speed of an open terminal line in bits per second, as the
// kernel holds it (on a pseudo-terminal master: the speed its slave was set to).
std::optional<int> LineSpeed(int fd);

std::pair<std::unique_ptr<Port>, Error> OpenPort(const Config& c);

}  // namespace velmar::goserial
