#pragma once
// Real processes, pseudo-terminals and HTTP for the scale service's tests.
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

// A child process with its output in files and, if asked, a pipe to its stdin.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
        const std::map<std::string, std::string>& env, const std::filesystem::path& outFile,
        const std::filesystem::path& errFile, bool withStdin = false)
      : out_(outFile), err_(errFile) {
    int in[2] = {-1, -1};
    if (withStdin && ::pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(cwd.c_str()) != 0) _exit(127);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (withStdin)
        ::dup2(in[0], 0);
      else {
        int n = ::open("/dev/null", O_RDONLY);
        ::dup2(n, 0);
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      _exit(127);
    }
    if (withStdin) {
      ::close(in[0]);
      stdin_ = in[1];
    }
  }
  ~Child() {
    Stop();
    if (stdin_ >= 0) ::close(stdin_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Send(const std::string& line) {
    const std::string l = line + "\n";
    if (stdin_ >= 0) (void)!::write(stdin_, l.data(), l.size());
  }
  std::string Out() const { return ReadFile(out_); }
  std::string Err() const { return ReadFile(err_); }

  // Exit code once the process has ended by itself within the limit.
  std::optional<int> WaitExit(std::chrono::seconds limit = std::chrono::seconds(15)) {
    std::optional<int> code;
    Eventually(
        [&] {
          int st;
          if (pid_ > 0 && ::waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            status_ = code;
          }
          return status_.has_value();
        },
        limit);
    return status_;
  }
  bool Running() {
    int st;
    return pid_ > 0 && ::waitpid(pid_, &st, WNOHANG) == 0;
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::filesystem::path out_, err_;
  std::optional<int> status_;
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
