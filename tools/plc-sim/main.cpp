// A PLC on loopback that answers Modbus TCP read-coil requests. Its inputs
// X0-X7 and X10-X13 (coils 0x5000 upward, numbered in octal as on the PLC's
// terminals) are set by commands on standard input, and it can be told to
// misbehave the way a real PLC or a bad cable does.
//
//   velmar-plc-sim [--port N] [--journal FILE]
//
// Prints "listening 127.0.0.1 PORT" first. Commands, one a line, each
// answered with "ok ..." or "error ...":
//   set NAME 0|1      NAME: X0..X7, X10..X13 (octal), Y<octal>, M<decimal>
//   inputs BITS       X0.. in order, e.g. 101000000001
//   show              prints the twelve X inputs
//   mode normal|exception|short|silent|bad-count
//   quit
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Set by the signal handler and read at the top of the main loop, so a stop takes effect between
// rounds and the sockets are still closed and the journal still gets its "stop" entry.
volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

enum class Mode { Normal, Exception, Short, Silent, BadCount };

struct Plc {
  // One entry for each 16-bit Modbus address. CoilAddress gives nothing above 65535 and Answer
  // checks its range first, so neither can index past the end.
  std::vector<uint8_t> coils = std::vector<uint8_t>(65536, 0);
  Mode mode = Mode::Normal;
  std::ofstream journal;

  // Takes its own copy and adds the time last, in milliseconds since the epoch. Without --journal
  // the stream was never opened and the call does nothing. The flush lets a reader follow the file
  // while the simulator runs.
  void Journal(nlohmann::ordered_json j) {
    if (!journal.is_open()) return;
    using namespace std::chrono;
    j["time"] = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    journal << j.dump() << "\n";
    journal.flush();
  }

  // Position i is coil 0x5000 + i, so the last four characters are X10 to X13: octal 10 is 8.
  std::string InputsText() const {
    std::string s;
    for (int i = 0; i < 12; ++i) s += coils[0x5000 + i] ? '1' : '0';
    return s;
  }
};

// Digits only, in a base up to 10; a sign, a space or an empty string gives nullopt. The limit is
// tested after each digit, so v can't overflow however long the text is.
std::optional<int> ParseNumber(const std::string& s, int base) {
  if (s.empty()) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c >= '0' + base) return std::nullopt;
    v = v * base + (c - '0');
    if (v > 0xFFFF) return std::nullopt;
  }
  return v;
}

// Turns a terminal name into an index into coils. X and Y numbers are octal: X13 is 0x5000 + 11 =
// 0x500B, and X8 is refused because 8 is no octal digit. M numbers are decimal and used as the
// address itself.
std::optional<int> CoilAddress(const std::string& name) {
  if (name.size() < 2) return std::nullopt;
  char area = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
  std::string rest = name.substr(1);
  if (area == 'X' || area == 'Y') {
    auto n = ParseNumber(rest, 8);
    if (!n || *n > 0x0FFF) return std::nullopt;
    return (area == 'X' ? 0x5000 : 0x6000) + *n;
  }
  if (area == 'M') return ParseNumber(rest, 10);
  return std::nullopt;
}

std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// The reply to one complete request frame; empty when nothing is to be sent.
std::vector<uint8_t> Answer(Plc& plc, const std::vector<uint8_t>& req) {
  // These two reads need at least 8 bytes; the main loop drops any connection whose frame is
  // shorter before it gets here.
  const uint8_t unit = req[6], function = req[7];
  // An exception reply repeats the transaction and protocol bytes, has length 3 (unit, function,
  // code) and sets the top bit of the function: 0x01 comes back as 0x81.
  auto exception = [&](uint8_t code) {
    return std::vector<uint8_t>{
        req[0], req[1], req[2], req[3], 0, 3, unit, static_cast<uint8_t>(function | 0x80), code};
  };
  nlohmann::ordered_json j{{"event", "request"}, {"unit", unit}, {"function", function}};
  std::vector<uint8_t> reply;
  // Functions 1 and 2 are answered from the same coils. Their request is exactly 12 bytes long,
  // and any other length is refused with the same code as an unknown function.
  if ((function != 0x01 && function != 0x02) || req.size() != 12) {
    reply = exception(0x01);
  } else {
    // Both numbers are sent high byte first: 50 00 is address 0x5000 and 00 0C is a count of 12.
    int start = req[8] << 8 | req[9], count = req[10] << 8 | req[11];
    j["address"] = start;
    j["count"] = count;
    // The limit of 2000 coils keeps the data at 250 bytes, so the length and byte count below each
    // fit in one byte. This check and the range check come before the mode, so a malformed request
    // gets its own code even in exception mode.
    if (count < 1 || count > 2000) {
      reply = exception(0x03);
    } else if (start + count > 65536) {
      reply = exception(0x02);
    } else if (plc.mode == Mode::Exception) {
      reply = exception(0x04);
    } else {
      // Rounds up to whole bytes: 12 coils need (12 + 7) / 8 = 2, which makes the length field 5.
      int bytes = (count + 7) / 8;
      reply = {req[0], req[1],   req[2],
               req[3], 0,        static_cast<uint8_t>(bytes + 3),
               unit,   function, static_cast<uint8_t>(bytes)};
      // The first coil goes into the lowest bit. Inputs 101000000001 read as 12 coils from 0x5000
      // give 05 08; the unused high bits of the last byte stay 0.
      for (int b = 0; b < bytes; ++b) {
        uint8_t v = 0;
        for (int bit = 0; bit < 8 && b * 8 + bit < count; ++bit)
          if (plc.coils[start + b * 8 + bit]) v |= static_cast<uint8_t>(1 << bit);
        reply.push_back(v);
      }
      // Only the byte count is falsified; the length field and the data stay right, so the reply
      // contradicts itself.
      if (plc.mode == Mode::BadCount) reply[8] = static_cast<uint8_t>(bytes + 4);
    }
  }
  // Silent and short act on exception replies too. Short keeps the first 6 bytes, which end with
  // the length field, so the client waits for a rest that doesn't come. The journal entry is made
  // afterwards and shows what is really sent.
  if (plc.mode == Mode::Silent) reply.clear();
  if (plc.mode == Mode::Short && reply.size() > 6) reply.resize(6);
  j["request"] = Hex(req);
  j["reply"] = Hex(reply);
  plc.Journal(j);
  return reply;
}

// Runs one command line and returns its answer; a blank line gives an empty string, which main
// doesn't print. Missing words stay empty and fail the checks of the command that needs them.
std::string Command(Plc& plc, const std::string& line, bool& quit) {
  std::istringstream in(line);
  std::string cmd, a, b;
  in >> cmd >> a >> b;
  if (cmd.empty()) return {};
  if (cmd == "quit") {
    quit = true;
    return "ok";
  }
  if (cmd == "show") return "ok " + plc.InputsText();
  if (cmd == "set") {
    auto addr = CoilAddress(a);
    if (!addr || (b != "0" && b != "1")) return "error: set NAME 0|1";
    plc.coils[*addr] = b == "1";
    plc.Journal({{"event", "set"}, {"name", a}, {"value", b == "1"}});
    return "ok " + plc.InputsText();
  }
  if (cmd == "inputs") {
    if (a.empty() || a.size() > 12 || a.find_first_not_of("01") != std::string::npos)
      return "error: inputs wants up to 12 characters of 0 and 1";
    // A shorter text sets only the inputs it covers; the rest keep their state, and the answer
    // shows all twelve.
    for (size_t i = 0; i < a.size(); ++i) plc.coils[0x5000 + i] = a[i] == '1';
    plc.Journal({{"event", "inputs"}, {"value", plc.InputsText()}});
    return "ok " + plc.InputsText();
  }
  if (cmd == "mode") {
    static const std::map<std::string, Mode> modes{{"normal", Mode::Normal},
                                                   {"exception", Mode::Exception},
                                                   {"short", Mode::Short},
                                                   {"silent", Mode::Silent},
                                                   {"bad-count", Mode::BadCount}};
    auto it = modes.find(a);
    if (it == modes.end()) return "error: mode normal|exception|short|silent|bad-count";
    plc.mode = it->second;
    plc.Journal({{"event", "mode"}, {"mode", a}});
    return "ok " + a;
  }
  return "error: unknown command " + cmd;
}

// in collects received bytes until a whole frame is there, since TCP may split a request or join
// several.
struct Conn {
  int fd;
  std::vector<uint8_t> in;
};

}  // namespace

// An exception that escapes ends the simulator, which the test using it sees.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  int port = 502;
  std::string journal;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      auto p = ParseNumber(argv[++i], 10);
      if (!p) {
        std::cerr << "--port wants a number 0-65535\n";
        return 2;
      }
      port = *p;
    } else if (a == "--journal" && i + 1 < argc) {
      journal = argv[++i];
    } else {
      std::cerr << "usage: velmar-plc-sim [--port N] [--journal FILE]\n";
      return 2;
    }
  }
  Plc plc;
  if (!journal.empty()) {
    plc.journal.open(journal, std::ios::app);
    if (!plc.journal) {
      std::cerr << "cannot open journal " << journal << "\n";
      return 1;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // Makes a write to a closed pipe fail with an error instead of killing the process.
  signal(SIGPIPE, SIG_IGN);

  int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 16) != 0) {
    std::cerr << "cannot listen on 127.0.0.1:" << port << ": "
              << std::generic_category().message(errno) << "\n";
    return 1;
  }
  // With --port 0 the system picks the port, so the real one is read back before it is announced.
  socklen_t len = sizeof addr;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::cout << "listening 127.0.0.1 " << ntohs(addr.sin_port) << std::endl;
  plc.Journal({{"event", "start"}, {"port", ntohs(addr.sin_port)}});

  std::vector<Conn> conns;
  std::string stdinBuf;
  bool stdinOpen = true, quit = false;
  while (!gStop && !quit) {
    // poll skips a negative descriptor, so a closed standard input keeps its slot and connection i
    // stays at index i + 2.
    std::vector<pollfd> fds{{lfd, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
    for (auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
    // The timeout bounds the wait when a signal arrives just after gStop was tested.
    int n = poll(fds.data(), fds.size(), 200);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      int cfd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      if (cfd >= 0) conns.push_back({cfd, {}});
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[512];
      ssize_t r = read(0, buf, sizeof buf);
      if (r <= 0) {
        stdinOpen = false;  // keep serving; SIGTERM stops us
      } else {
        stdinBuf.append(buf, static_cast<size_t>(r));
        size_t nl;
        while ((nl = stdinBuf.find('\n')) != std::string::npos) {
          std::string line = stdinBuf.substr(0, nl);
          stdinBuf.erase(0, nl + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          std::string out = Command(plc, line, quit);
          if (!out.empty()) std::cout << out << std::endl;
        }
      }
    }
    // Only the connections polled above; one accepted just now waits a turn.
    for (size_t i = 0; i + 2 < fds.size(); ++i) {
      if (!(fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Conn& c = conns[i];
      uint8_t buf[1024];
      ssize_t r = recv(c.fd, buf, sizeof buf, 0);
      bool drop = r <= 0;
      if (r > 0) c.in.insert(c.in.end(), buf, buf + r);
      while (!drop && c.in.size() >= 7) {
        // Bytes 4 and 5 count what follows them, so a read request with length 6 is a frame of 12
        // bytes.
        size_t frame = 6 + static_cast<size_t>(c.in[4] << 8 | c.in[5]);
        // With an impossible length the start of the next frame can't be found, so the connection
        // is dropped.
        if (frame < 8 || frame > 260) {
          drop = true;
          break;
        }
        if (c.in.size() < frame) break;
        std::vector<uint8_t> req(c.in.begin(), c.in.begin() + static_cast<long>(frame));
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<long>(frame));
        std::vector<uint8_t> reply = Answer(plc, req);
        if (!reply.empty()) send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      if (drop) {
        close(c.fd);
        c.fd = -1;
      }
    }
    // Closed connections are removed only after the loop, because erasing earlier would shift
    // conns against fds.
    std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
  }
  for (auto& c : conns) close(c.fd);
  close(lfd);
  plc.Journal({{"event", "stop"}});
  return 0;
}
