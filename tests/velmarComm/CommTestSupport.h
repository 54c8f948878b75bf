#pragma once
// Real processes, pseudo-terminals and HTTP for the scale service's tests.
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Process.h"
#include "tests/support/TempDir.h"

namespace velmar::test {

// Polls until the condition holds or a generous deadline passes.
inline bool Eventually(const std::function<bool()>& cond,
                       std::chrono::seconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return cond();
}

// A raw TCP client on loopback, for requests no HTTP library would send.
// Every read gives up after a generous limit, so a server that never answers
// fails the test instead of hanging it.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{15, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  struct Reply {
    int status = 0;                              // 0: no reply (closed or timed out)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string Header(const std::string& name) const {
      auto it = headers.find(name);
      return it == headers.end() ? "" : it->second;
    }
  };
  // One reply; `head` for a reply to HEAD, which has no body.
  Reply Read(bool head = false) {
    Reply r;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return r;
    std::string head_ = buf_.substr(0, end);
    buf_.erase(0, end + 4);
    size_t line = head_.find("\r\n");
    const std::string status = head_.substr(0, line);
    if (status.size() < 12 || status.compare(0, 5, "HTTP/") != 0) return r;
    r.status = std::stoi(status.substr(9, 3));
    while (line != std::string::npos) {
      const size_t next = head_.find("\r\n", line + 2);
      const std::string h =
          head_.substr(line + 2, next == std::string::npos ? next : next - line - 2);
      line = next;
      const size_t colon = h.find(':');
      if (colon == std::string::npos) continue;
      std::string name = h.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
    }
    const size_t len =
        head ? 0
             : std::stoul(r.Header("content-length").empty() ? "0" : r.Header("content-length"));
    while (buf_.size() < len)
      if (!Fill()) return Reply{};
    r.body = buf_.substr(0, len);
    buf_.erase(0, len);
    return r;
  }
  // True once the server has closed the connection (and sent nothing more).
  bool Closed() {
    while (Fill()) {
    }
    return closed_;
  }

 private:
  bool Fill() {
    char b[4096];
    const ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n > 0) {
      buf_.append(b, static_cast<size_t>(n));
      return true;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      closed_ = true;
    return false;
  }
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string buf_;
};

// A child process with its output in files and, if asked, a pipe to its
// stdin. An empty `outFile` or `errFile` gives that stream as a pipe instead.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
        const std::map<std::string, std::string>& env, const std::filesystem::path& outFile,
        const std::filesystem::path& errFile, bool withStdin = false)
      : out_(outFile), err_(errFile) {
    SpawnOptions o;
    o.argv = argv;
    o.workDir = cwd;
    o.env.assign(env.begin(), env.end());
    o.in = withStdin ? StreamTarget::Pipe() : StreamTarget::Null();
    o.out = outFile.empty() ? StreamTarget::Pipe() : StreamTarget::File(outFile);
    o.err = errFile.empty() ? StreamTarget::Pipe() : StreamTarget::File(errFile);
    proc_ = Process::Spawn(o);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Send(const std::string& line) {
    const std::string l = line + "\n";
    if (proc_.StdinFd() >= 0) (void)!::write(proc_.StdinFd(), l.data(), l.size());
  }
  std::string Out() const { return out_.empty() ? std::string() : ReadFile(out_); }
  int StdoutFd() const { return proc_.StdoutFd(); }
  pid_t Pid() const { return proc_.Pid(); }
  std::string Err() const { return err_.empty() ? std::string() : ReadFile(err_); }
  // Ends our reading side of a piped stream, as a console that goes away.
  void CloseStdout() {
    if (const int fd = proc_.TakeStdout(); fd >= 0) ::close(fd);
  }
  void CloseStderr() {
    if (const int fd = proc_.TakeStderr(); fd >= 0) ::close(fd);
  }

  // Exit code (128 + signal for a signal) once the process has ended by
  // itself within the limit.
  std::optional<int> WaitExit(std::chrono::seconds limit = std::chrono::seconds(15)) {
    if (!proc_.Started()) return std::nullopt;
    auto st = proc_.WaitFor(limit);
    if (!st) return std::nullopt;
    return st->signal ? 128 + st->signal : st->code;
  }
  bool Running() { return proc_.Started() && proc_.Running(); }
  void Stop() {
    if (!Running()) return;
    proc_.Signal(SIGTERM);
    proc_.Wait();
  }

 private:
  Process proc_;
  std::filesystem::path out_, err_;
};

// The port a velmarComm started with VELMAR_COMM_PORT=0 names on its
// standard output; 0 when it has not within the limit (or has exited).
inline int ServicePort(Child& service, std::chrono::seconds limit = std::chrono::seconds(15)) {
  const std::string mark = "listening on 127.0.0.1:";
  int port = 0;
  Eventually(
      [&] {
        const std::string out = service.Out();
        if (auto at = out.find(mark); at != std::string::npos)
          port = std::atoi(out.c_str() + at + mark.size());
        return port != 0 || !service.Running();
      },
      limit);
  return port;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
    ++n;
  return n;
}

// A pseudo-terminal pair for talking to a port opened by path.
struct Pty {
  int master = -1;
  std::string device;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    device = ::ptsname(master);
  }
  ~Pty() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  void Write(const std::string& s) { (void)!::write(master, s.data(), s.size()); }
};

}  // namespace velmar::test
