#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmar::test {

// A one-connection-at-a-time HTTP peer on loopback that records the request
// bytes exactly as they arrived and answers with a scripted text (or stays
// silent, or closes, or trickles the answer one byte every trickleGap, or
// sends the answer and holds the connection until Release), for checks the
// real server library would hide.
class RawHttpServer {
 public:
  enum class Mode { Answer, Silent, Close, Trickle, Hold };
  static constexpr std::chrono::milliseconds kTrickleGap{100};

  explicit RawHttpServer(std::string answer, Mode mode = Mode::Answer)
      : answer_(std::move(answer)), mode_(mode) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { Run(); });
  }
  ~RawHttpServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string Url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  std::vector<std::string> Requests() {
    std::lock_guard l(mu_);
    return requests_;
  }
  // Hold mode: sends rest on the held connection and closes it.
  void Release(std::string rest) {
    std::lock_guard l(mu_);
    rest_ = std::move(rest);
    released_ = true;
  }
  // Hold mode: whether the client hung up before the release.
  bool ClientLeft() const { return clientLeft_; }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req = ReadRequest(c);
      {
        std::lock_guard l(mu_);
        requests_.push_back(req);
      }
      if (mode_ == Mode::Answer) {
        (void)!write(c, answer_.data(), answer_.size());
      } else if (mode_ == Mode::Trickle) {
        // Stops as soon as the client hangs up or the server is torn down.
        for (size_t i = 0; i < answer_.size() && !stop_; ++i) {
          if (send(c, answer_.data() + i, 1, MSG_NOSIGNAL) != 1) break;
          pollfd q{c, POLLIN, 0};
          if (poll(&q, 1, static_cast<int>(kTrickleGap.count())) > 0) {
            char b[256];
            if (recv(c, b, sizeof b, MSG_DONTWAIT) == 0) break;
          }
        }
      } else if (mode_ == Mode::Hold) {
        (void)!write(c, answer_.data(), answer_.size());
        while (!stop_) {
          {
            std::lock_guard l(mu_);
            if (released_) {
              (void)!send(c, rest_.data(), rest_.size(), MSG_NOSIGNAL);
              break;
            }
          }
          pollfd q{c, POLLIN, 0};
          if (poll(&q, 1, 20) > 0) {
            char b[256];
            if (recv(c, b, sizeof b, MSG_DONTWAIT) == 0) {
              clientLeft_ = true;
              break;
            }
          }
        }
      } else if (mode_ == Mode::Silent) {
        while (!stop_) {
          pollfd q{c, POLLIN, 0};
          if (poll(&q, 1, 20) > 0) {
            char b[256];
            if (read(c, b, sizeof b) <= 0) break;
          }
        }
      }
      close(c);
    }
  }
  std::string ReadRequest(int c) {
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      size_t head = data.find("\r\n\r\n");
      if (head != std::string::npos) {
        size_t want = 0;
        auto cl = data.find("Content-Length: ");
        if (cl != std::string::npos && cl < head) want = std::stoul(data.substr(cl + 16));
        if (data.size() >= head + 4 + want) break;
      }
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 50) <= 0) continue;
      char b[4096];
      ssize_t n = read(c, b, sizeof b);
      if (n <= 0) break;
      data.append(b, static_cast<size_t>(n));
    }
    return data;
  }

  std::string answer_;
  Mode mode_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::string rest_;
  bool released_ = false;
  std::atomic<bool> clientLeft_{false};
};

inline std::string JsonAnswer(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace velmar::test
