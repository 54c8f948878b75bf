#pragma once
// The velmarComm program in a temporary folder, with simulated indicators on
// pseudo-terminals, asked over HTTP on loopback.
#include <httplib.h>
#include <poll.h>

#include <nlohmann/json.hpp>

#include "tests/velmarComm/CommTestSupport.h"

namespace velmar::test {

// One indicator simulator, driven through its stdin.
class Sim {
 public:
  Sim(const TempDir& dir, const std::string& name, std::vector<std::string> args)
      : link_(dir / name), out_(dir / (name + ".out")) {
    std::vector<std::string> argv = {(BinDir() / "velmar-indicator-sim").string(), "--link",
                                     link_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<Child>(argv, dir.path(), std::map<std::string, std::string>{}, out_,
                                     dir / (name + ".err"), true);
  }
  std::string Link() const { return link_.string(); }
  // Sends a command and waits for its acknowledgement (or state line).
  bool Do(const std::string& cmd, const std::string& ack) {
    const size_t before = Count(child_->Out(), ack);
    child_->Send(cmd);
    return Eventually([&] { return Count(child_->Out(), ack) > before; });
  }
  bool WaitPlugged() {
    return Eventually([&] { return child_->Out().find("plugged") != std::string::npos; });
  }
  void Stop() { child_->Stop(); }

 private:
  std::filesystem::path link_, out_;
  std::unique_ptr<Child> child_;
};

class Service {
 public:
  // `env` is set on top of the port variable; `stdoutPipe` gives the
  // service's console to a pipe that is read only as far as the port line,
  // `stderrPipe` its console log to a pipe that is not read at all.
  Service(const TempDir& dir, const std::string& ini, const std::string& tag = "comm",
          std::map<std::string, std::string> env = {}, bool stdoutPipe = false,
          bool stderrPipe = false)
      : dir_(dir), env_(std::move(env)), stdoutPipe_(stdoutPipe), stderrPipe_(stderrPipe) {
    if (!ini.empty()) WriteFile(dir / "config.ini", ini);
    Start(tag);
  }
  // Port 0 lets the service pick a free port, which it then names on stdout.
  void Start(const std::string& tag, int port = 0) {
    auto env = env_;
    env["VELMAR_COMM_PORT"] = std::to_string(port);
    child_ = std::make_unique<Child>(std::vector<std::string>{(BinDir() / "velmarComm").string()},
                                     dir_.path(), env,
                                     stdoutPipe_ ? std::filesystem::path() : dir_ / (tag + ".out"),
                                     stderrPipe_ ? std::filesystem::path() : dir_ / (tag + ".err"));
    port_ = port;
    piped_.clear();
  }
  // The port the service listens on; 0 while it has not said (or never will).
  int Port() {
    if (port_ == 0) {
      const std::string out = stdoutPipe_ ? ReadPipeSome() : child_->Out();
      const std::string mark = "listening on 127.0.0.1:";
      if (auto at = out.find(mark); at != std::string::npos && out.find('\n', at) != out.npos)
        port_ = std::stoi(out.substr(at + mark.size()));
    }
    return port_;
  }
  Child& Proc() { return *child_; }
  std::string Out() const { return child_->Out(); }
  std::string Err() const { return child_->Err(); }

  httplib::Result Request(const std::string& method, const std::string& path) {
    httplib::Client c("127.0.0.1", Port());
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    if (method == "GET") return c.Get(path);
    if (method == "PUT") return c.Put(path, "", "application/x-www-form-urlencoded");
    if (method == "DELETE") return c.Delete(path);
    if (method == "OPTIONS") return c.Options(path);
    if (method == "PATCH") return c.Patch(path, "", "application/x-www-form-urlencoded");
    return c.Post(path, "", "application/x-www-form-urlencoded");
  }
  // The reply of a route, or null when no answer came.
  nlohmann::ordered_json Ask(const std::string& path) {
    auto r = Request("POST", path);
    if (!r || r->status != 200) return nullptr;
    return nlohmann::ordered_json::parse(r->body, nullptr, false);
  }
  bool WaitReady() {
    return Eventually([&] { return Port() != 0 || !child_->Running(); }) && child_->Running() &&
           Request("POST", "/getdemo");
  }
  // Polls a route until its reply matches.
  bool WaitReply(const std::string& path, int code, const std::string& value,
                 std::optional<bool> stable = {}) {
    return Eventually([&] {
      auto j = Ask(path);
      return j.is_object() && j["code"] == code && j["value"] == value &&
             (!stable || j["stable"] == *stable);
    });
  }

  // What the piped console has said so far, reading on for up to `wait`
  // while it says nothing new.
  std::string ReadPipeSome(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    pollfd p{child_->StdoutFd(), POLLIN, 0};
    char buf[65536];
    while (::poll(&p, 1, static_cast<int>(wait.count())) == 1 && (p.revents & POLLIN) != 0) {
      const ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n <= 0) break;
      piped_.append(buf, static_cast<size_t>(n));
    }
    return piped_;
  }

 private:
  const TempDir& dir_;
  std::map<std::string, std::string> env_;
  bool stdoutPipe_;
  bool stderrPipe_;
  int port_ = 0;
  std::string piped_;
  std::unique_ptr<Child> child_;
};

// The service's goError log, empty while there is none.
inline std::string GoErrorLog(const TempDir& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir / "Log", ec), end; !ec && it != end;
       it.increment(ec))
    if (it->path().filename().string().rfind("goError", 0) == 0) return ReadFile(it->path());
  return "";
}

inline std::string PortSection(const std::string& section, const std::string& link, int flag,
                               int readByte, const std::string& extra = "") {
  return "[" + section + "]\nCommPort=" + link +
         "\nCommRate=9600\nCommByteSize=8\ncommStopBits=1\nCommFlag=" + std::to_string(flag) +
         "\nCommReadByte=" + std::to_string(readByte) + "\n" + extra;
}

}  // namespace velmar::test
