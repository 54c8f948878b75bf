#include "tools/fake-peer/FakePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <httplib.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>

namespace velmar::fake {
namespace {

// Closes the connection of a request without answering: the accepted socket
// is the one whose peer is the request's remote port.
void DropConnection(const httplib::Request& req, int serverPort) {
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in peer{}, local{};
    socklen_t pl = sizeof peer, ll = sizeof local;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (peer.sin_family != AF_INET || ntohs(peer.sin_port) != req.remote_port ||
        ntohs(local.sin_port) != serverPort)
      continue;
    shutdown(fd, SHUT_RDWR);
    return;
  }
}

std::string WithoutLeadingSlash(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path.substr(1) : path;
}

}  // namespace

std::optional<PeerFault> PeerFault::FromJson(const ordered_json& j, std::string* error) {
  if (!j.is_object() || !j.contains("path") || !j["path"].is_string()) {
    if (error) *error = "a fault needs a \"path\"";
    return std::nullopt;
  }
  PeerFault f;
  try {
    f.path = j["path"].get<std::string>();
    if (j.contains("status")) f.status = j["status"].get<int>();
    if (j.contains("code")) f.code = j["code"];
    if (j.contains("msg")) f.msg = j["msg"].get<std::string>();
    if (j.contains("html")) f.html = j["html"].get<bool>();
    if (j.contains("body")) f.body = j["body"].get<std::string>();
    if (j.contains("delayMs")) f.delayMs = j["delayMs"].get<int>();
    if (j.contains("drop")) f.drop = j["drop"].get<bool>();
    if (j.contains("times")) f.times = j["times"].get<int>();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
  return f;
}

FakePeer::FakePeer(std::filesystem::path journal, std::chrono::milliseconds tokenLifetime)
    : journalPath_(std::move(journal)), tokenLifetime_(tokenLifetime) {}

FakePeer::~FakePeer() { Stop(); }

bool FakePeer::Start(int port) {
  server_ = std::make_unique<httplib::Server>();
  // One listener per port: no SO_REUSEPORT, so a second fake cannot share it.
  server_->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The listener wakes every 50 ms to see whether it was stopped: a stop
  // that comes before it blocks in accept() would otherwise never reach it.
  server_->set_idle_interval(0, 50000);
  server_->set_payload_max_length(64u << 20);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  server_->Post(".*", handler);
  server_->Get(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
  } else {
    if (!server_->bind_to_port("127.0.0.1", port)) return false;
    port_ = port;
  }
  stopping_ = false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the listener runs would be lost and leave it running.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void FakePeer::Stop() {
  stopping_ = true;
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string FakePeer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void FakePeer::AddFault(PeerFault fault) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(fault));
}

void FakePeer::ClearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::vector<ordered_json> FakePeer::Journal() const {
  std::lock_guard lock(mu_);
  return journal_;
}

void FakePeer::SetTokenLifetime(std::chrono::milliseconds lifetime) {
  std::lock_guard lock(mu_);
  tokenLifetime_ = lifetime;
}

void FakePeer::RevokeTokens() {
  std::lock_guard lock(mu_);
  tokens_.clear();
}

int FakePeer::LoginCount() const {
  std::lock_guard lock(mu_);
  return logins_;
}

void FakePeer::ApplySeed(const ordered_json& seed) {
  if (seed.contains("tokenSeconds") && seed["tokenSeconds"].is_number())
    SetTokenLifetime(std::chrono::milliseconds(
        static_cast<long long>(seed["tokenSeconds"].get<double>() * 1000)));
  if (seed.contains("faults") && seed["faults"].is_array())
    for (const auto& f : seed["faults"])
      if (auto fault = PeerFault::FromJson(f)) AddFault(*fault);
}

void FakePeer::IssueToken(const std::string& token) {
  tokens_[token] = std::chrono::steady_clock::now() + tokenLifetime_;
  ++logins_;
}

bool FakePeer::TokenLive(const std::string& token) const {
  auto it = tokens_.find(token);
  return !token.empty() && it != tokens_.end() && std::chrono::steady_clock::now() <= it->second;
}

FakePeer::Reply FakePeer::NotFound() {
  return {404, "<html><body>404 Not Found</body></html>", "text/html"};
}

std::string FakePeer::FaultPage(int status, bool) const {
  return "<html><head><title>Error</title></head><body><h1>" + std::to_string(status) +
         "</h1></body></html>";
}

std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string Text(const ordered_json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return Dump(*it);
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  size_t e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string Dump(const ordered_json& j) {
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::vector<ordered_json> SeedRows(const ordered_json& seed, const char* key) {
  std::vector<ordered_json> rows;
  if (seed.contains(key) && seed[key].is_array())
    for (const auto& r : seed[key])
      if (r.is_object()) rows.push_back(r);
  return rows;
}

std::string RandomToken() {
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard l(m);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

void FakePeer::Wait(std::chrono::milliseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  while (!stopping_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::optional<PeerFault> FakePeer::TakeFault(const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    std::string fp = WithoutLeadingSlash(it->path);
    if (fp != "*" && fp != path) continue;
    PeerFault f = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

void FakePeer::WriteJournal(const httplib::Request& req, int status) {
  ordered_json headers = ordered_json::array();
  for (const auto& [name, value] : req.headers) {
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT")
      continue;  // added by the server library, not sent by the client
    headers.push_back(ordered_json::array({name, value}));
  }
  ordered_json line = {{"time", Now()},      {"method", req.method}, {"path", req.path},
                       {"headers", headers}, {"body", req.body},     {"status", status}};
  std::lock_guard lock(mu_);
  journal_.push_back(line);
  if (!journalPath_.empty()) {
    std::ofstream out(journalPath_, std::ios::app | std::ios::binary);
    out << Dump(line) << "\n";
  }
}

void FakePeer::Handle(const httplib::Request& req, httplib::Response& res) {
  const std::string path = WithoutLeadingSlash(req.path);
  if (auto fault = TakeFault(path)) {
    if (fault->delayMs > 0) Wait(std::chrono::milliseconds(fault->delayMs));
    if (fault->drop) {
      WriteJournal(req, -1);  // the journal's mark of a dropped connection
      DropConnection(req, port_);
      return;
    }
    if (fault->html || fault->body || fault->code || fault->status) {
      int status = fault->status ? fault->status : 200;
      res.status = status;
      if (fault->html || (!fault->body && !fault->code)) {
        res.set_content(FaultPage(status, fault->html), "text/html");
      } else {
        res.set_content(
            fault->body ? *fault->body : Dump({{"code", *fault->code}, {"msg", fault->msg}}),
            "application/json;charset=UTF-8");
      }
      WriteJournal(req, status);
      return;
    }
  }
  if (req.method != "POST") {
    res.status = 405;
    WriteJournal(req, 405);
    return;
  }
  HeaderLines headers;
  for (const auto& [name, value] : req.headers) headers.emplace_back(name, value);
  ordered_json body = ordered_json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) body = nullptr;
  Reply r;
  {
    std::lock_guard lock(mu_);
    r = Route(path, body, headers);
  }
  res.status = r.status;
  if (!r.body.empty()) res.set_content(r.body, r.contentType);
  WriteJournal(req, r.status);
}

}  // namespace velmar::fake
