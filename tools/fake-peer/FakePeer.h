#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace velmar::fake {

using ordered_json = nlohmann::ordered_json;
using HeaderLines = std::vector<std::pair<std::string, std::string>>;

std::string Now();  // "yyyy-MM-dd HH:mm:ss", local time
// The value of obj[key] as text: a string as it is, other values as JSON,
// nothing for a missing or null key.
std::string Text(const ordered_json& obj, const char* key);
std::string Trimmed(const std::string& s);
// The trimmed text as a decimal number, 0 when it is none.
double TrimmedNumber(const std::string& s);
// Compact JSON; bytes that are not UTF-8 become U+FFFD rather than throw.
std::string Dump(const ordered_json& j);
// The objects of seed[key] when it is an array (other entries are skipped).
std::vector<ordered_json> SeedRows(const ordered_json& seed, const char* key);
// 32 random lower-case hex digits.
std::string RandomToken();

// A scripted misbehaviour for requests to one path ("api/weigh/list", a
// leading "/" optional; "*" matches every path).
struct PeerFault {
  std::string path;
  int status = 0;                    // answer with this HTTP status
  std::optional<ordered_json> code;  // answer {"code": code, "msg": msg}
  std::string msg = "fault";
  bool html = false;                // an HTML page (status 200 unless status is set)
  std::optional<std::string> body;  // this body as it is
  int delayMs = 0;                  // wait this long before answering
  bool drop = false;                // close the connection without a reply
  // The request is carried out first (a write is stored), and only then is
  // its reply lost as the other fields say: late, dropped, cut or replaced.
  bool served = false;
  // Serve the request, send the reply's head and half its body, then close.
  bool cut = false;
  // The request gets no reply (the connection closes) and is carried out
  // only when the next request to the same path arrives, just before that
  // one: a write that commits after its client gave up and looked for it.
  bool late = false;
  int times = -1;  // requests it applies to; -1 = all
  // Only requests whose body holds this text (a look-up by one key among
  // others on the same path); empty: every request.
  std::string bodyHas;
  // When set, the wait of delayMs ends as soon as this is true: a test holds
  // the reply back until the moment it wants it, and delayMs only bounds the
  // hold should that moment never come.
  std::shared_ptr<const std::atomic<bool>> release;

  static std::optional<PeerFault> FromJson(const ordered_json& j, std::string* error = nullptr);
};

// What every fake peer shares: a loopback HTTP listener, fault rules per
// path, a JSON-lines journal of every request with all its header lines in
// the order they came (duplicates included), the login tokens it hands out,
// each good for a set time, and replies whose "code" is a number or a text at
// random. A peer derives and routes the POST requests.
class FakePeer {
 public:
  explicit FakePeer(std::filesystem::path journal = {},
                    std::chrono::milliseconds tokenLifetime = std::chrono::minutes(30));
  virtual ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  // Listens on 127.0.0.1:port (0 = any free port); false when it cannot bind.
  bool Start(int port = 0);
  void Stop();
  int Port() const { return port_; }
  std::string BaseUrl() const;  // "http://127.0.0.1:PORT/"

  void AddFault(PeerFault fault);
  void ClearFaults();
  // Asked first about every request (its path without the leading "/" and
  // its body), on the listener's thread: the fault it returns applies to
  // that request alone. A test steers one request of a whole exchange
  // with it (the third write, whatever its path).
  using FaultHook =
      std::function<std::optional<PeerFault>(const std::string& path, const std::string& body)>;
  void SetFaultHook(FaultHook hook);
  // Every request so far, as the journal lines hold them.
  std::vector<ordered_json> Journal() const;

  void SetTokenLifetime(std::chrono::milliseconds lifetime);
  // Every token issued so far is refused from now on.
  void RevokeTokens();
  int LoginCount() const;

 protected:
  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json;charset=UTF-8";
  };
  // Called under mu_ with the path without its leading "/"; body is the
  // request parsed (null when it is not a JSON object); headers are the
  // request's header lines as they came.
  virtual Reply Route(const std::string& path, const ordered_json& body,
                      const HeaderLines& headers) = 0;
  static Reply NotFound();  // 404 with a short HTML page
  // The HTML page of a fault that asks for one, or for a bare status.
  virtual std::string FaultPage(int status, bool htmlAsked) const;
  // Stops the listener; a derived destructor calls it before its state goes.
  void StopListening() { Stop(); }

  // The seed keys every peer takes: "tokenSeconds" (token lifetime),
  // "codeSeed" (see Code) and "faults" (as PeerFault::FromJson takes them).
  void ApplySeed(const ordered_json& seed);
  // Under mu_: code as a JSON number or as its decimal text, picked by a
  // generator seeded with "codeSeed" (1 when the seed has none), so a run
  // can be repeated. The peers' contracts allow both, and a client that
  // reads only one of them fails against a fake the way it would in the field.
  ordered_json Code(int code);
  // Under mu_: {"code": 0, "msg": msg, <replyDataKey_>: data}, without the
  // data key when data is null; and {"code": code, "msg": msg}.
  std::string Ok(const ordered_json& data, const std::string& msg = "操作成功");
  std::string Refuse(int code, const std::string& msg);
  // Under mu_: a login; the token is good for the token lifetime from now.
  void IssueToken(const std::string& token);
  // Under mu_: the token was issued, is not revoked and has not expired.
  bool TokenLive(const std::string& token) const;

  mutable std::mutex mu_;
  std::string replyDataKey_ = "data";

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);
  // The peer's own answer to the request (405 for a method other than POST).
  Reply Serve(const httplib::Request& req, const std::string& path, const HeaderLines& headers);
  std::optional<PeerFault> TakeFault(const std::string& path, const std::string& body);
  void WriteJournal(const httplib::Request& req, const HeaderLines& headers, int status);
  // Carries out the late requests held for this path.
  void CommitHeld(const std::string& path);
  void Wait(std::chrono::milliseconds d, const std::atomic<bool>* release);

  std::filesystem::path journalPath_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
  std::vector<PeerFault> faults_;
  FaultHook faultHook_;
  struct HeldRequest {
    std::string path, body;
    HeaderLines headers;
  };
  std::vector<HeldRequest> held_;  // late requests, in the order they came
  std::vector<ordered_json> journal_;
  std::map<std::string, std::chrono::steady_clock::time_point> tokens_;  // token -> expiry
  std::chrono::milliseconds tokenLifetime_;
  int logins_ = 0;
  std::mt19937_64 codeRng_{1};
};

}  // namespace velmar::fake
