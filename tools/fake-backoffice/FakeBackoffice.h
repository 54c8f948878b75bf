#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace velmar::fake {

using ordered_json = nlohmann::ordered_json;

// A scripted misbehaviour for requests to one path ("api/sys/printTime",
// a leading "/" optional; "*" matches every path).
struct FaultRule {
  std::string path;
  int status = 0;                     // answer with this HTTP status
  std::optional<ordered_json> code;   // answer {"code": code, "msg": msg}
  std::string msg = "fault";
  bool html = false;                  // an HTML page with status 200
  std::optional<std::string> body;    // this body as it is (application/json)
  int delayMs = 0;                    // wait this long before answering
  bool drop = false;                  // close the connection without a reply
  int times = -1;                     // requests it applies to; -1 = all

  static std::optional<FaultRule> FromJson(const ordered_json& j, std::string* error = nullptr);
};

// The own back office as the kiosk sees it: logins from a seed, tokens with a
// lifetime, weighing records, device records, settings, goods lines, picture
// uploads and the server time; a JSON-lines journal of every request.
class FakeBackoffice {
 public:
  // seed: see tools/fake-backoffice/README.md; journal: empty for none.
  explicit FakeBackoffice(ordered_json seed = ordered_json::object(),
                          std::filesystem::path journal = {});
  ~FakeBackoffice();
  FakeBackoffice(const FakeBackoffice&) = delete;
  FakeBackoffice& operator=(const FakeBackoffice&) = delete;

  // Listens on 127.0.0.1:port (0 = any free port); false when it cannot bind.
  bool Start(int port = 0);
  void Stop();
  int Port() const { return port_; }
  std::string BaseUrl() const;  // "http://127.0.0.1:PORT/"

  void AddFault(FaultRule rule);
  void ClearFaults();
  // Every token issued so far is refused from now on.
  void RevokeTokens();
  void SetTokenLifetime(std::chrono::milliseconds lifetime);

  // Every request so far, as the journal lines hold them.
  std::vector<ordered_json> Journal() const;
  std::vector<ordered_json> Weights() const;
  std::optional<ordered_json> Device(const std::string& code) const;
  int LoginCount() const;

 private:
  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json;charset=UTF-8";
    bool drop = false;
  };
  void Handle(const httplib::Request& req, httplib::Response& res);
  Reply Dispatch(const std::string& path, const std::string& body, const std::string& token);
  Reply Route(const std::string& path, const ordered_json& body);
  std::optional<FaultRule> TakeFault(const std::string& path);
  void WriteJournal(const httplib::Request& req, int status);
  void Wait(std::chrono::milliseconds d);
  std::string NowText() const;

  ordered_json seed_;
  std::filesystem::path journalPath_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;

  mutable std::mutex mu_;
  std::vector<FaultRule> faults_;
  std::map<std::string, std::chrono::steady_clock::time_point> tokens_;
  std::chrono::milliseconds tokenLifetime_{std::chrono::hours(2)};
  bool refuseWithStatus401_ = false;
  std::vector<ordered_json> weights_;
  std::vector<ordered_json> devices_;
  std::vector<ordered_json> configs_;
  std::vector<ordered_json> details_;
  std::vector<ordered_json> journal_;
  int nextId_ = 1;
  int nextArrive_ = 1;
  int nextLeave_ = 1;
  int uploads_ = 0;
  int logins_ = 0;
};

}  // namespace velmar::fake
