#include "tools/fake-peer/FakePeer.h"

#include "common/DecimalText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <random>
#include <string_view>

namespace velmar::fake {
namespace {

// The header lines of one request as they came: the server library keeps
// them sorted by name, which loses the order a client sent them in. head is
// the request line and the header lines up to the blank line.
HeaderLines ParseHeaderLines(std::string_view head) {
  HeaderLines lines;
  size_t pos = head.find('\n');  // past the request line
  while (pos != std::string_view::npos && pos + 1 < head.size()) {
    const size_t start = pos + 1;
    pos = head.find('\n', start);
    // Without a further newline pos is npos, and substr then takes the rest of the head.
    std::string_view line = head.substr(start, pos == std::string_view::npos ? pos : pos - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    // A line without a colon is skipped. "X-A:  1 " gives the name "X-A" as sent and the value "1"
    // with its outer blanks removed.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    lines.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return lines;
}

// The connection whose request the current thread is handling: the server
// library runs a request's handler on the thread that reads the request.
struct Connection {
  int sock = -1;
  HeaderLines headers;
};
// Set by process_and_close_socket while it serves a connection and null otherwise. Handle
// dereferences it unchecked, so it has to run on that same thread.
thread_local Connection* currentConnection = nullptr;

// True when poll reports anything on the socket, a hangup or error included; the recv or send that
// follows then tells which. An interrupted poll starts again with the full time.
bool WaitFor(int sock, short events, time_t sec, time_t usec) {
  pollfd p{sock, events, 0};
  // 0 s and 50000 us give 50 ms; less than 1000 us rounds down to 0, which looks once without
  // waiting.
  const int ms = static_cast<int>(sec * 1000 + usec / 1000);
  for (;;) {
    const int n = poll(&p, 1, ms);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

// A socket stream that keeps the bytes handed to the server library since
// the current request began, so its header lines can be read as they came.
class RecordingStream final : public httplib::Stream {
 public:
  RecordingStream(int sock, time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec)
      : sock_(sock),
        readSec_(readSec),
        readUsec_(readUsec),
        writeSec_(writeSec),
        writeUsec_(writeUsec) {}

  bool is_readable() const override {
    // Buffered bytes count first: they have left the socket, so poll would not report them.
    return off_ < buf_.size() || WaitFor(sock_, POLLIN, readSec_, readUsec_);
  }
  bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeSec_, writeUsec_); }

  // Hands out what the buffer holds and goes to the socket once that is used up, so a call may
  // return fewer bytes than asked for. It returns 0 when the client has closed and -1 on a timeout
  // or an error.
  ssize_t read(char* ptr, size_t size) override {
    if (off_ == buf_.size()) {
      if (!is_readable()) return -1;
      buf_.resize(4096);
      ssize_t n;
      do n = recv(sock_, buf_.data(), buf_.size(), 0);
      while (n < 0 && errno == EINTR);
      buf_.resize(n > 0 ? static_cast<size_t>(n) : 0);
      off_ = 0;
      if (n <= 0) return n;
    }
    const size_t take = std::min(size, buf_.size() - off_);
    std::memcpy(ptr, buf_.data() + off_, take);
    // Recorded when handed out, not when received, so consumed_ matches what the library has
    // parsed so far.
    consumed_.append(buf_.data() + off_, take);
    off_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the process.
    do n = send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

  // The bytes handed out since the last call.
  std::string TakeConsumed() { return std::exchange(consumed_, {}); }

 private:
  void Address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // On failure, or for an address that is not IPv4, ip and port keep the caller's values.
    if (get(sock_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(a.sin_port);
  }

  int sock_;
  time_t readSec_, readUsec_, writeSec_, writeUsec_;
  std::string buf_;
  size_t off_ = 0;
  std::string consumed_;
};

// The server library's connection loop, on a stream that records what it
// reads; it also stops waiting for the next request of a kept-alive
// connection as soon as the server stops.
class RecordingServer final : public httplib::Server {
 private:
  // Owns the socket from here to the close at the end. Handlers may shut it down but must not
  // close it, or its number could be reused while this loop still works with it.
  bool process_and_close_socket(socket_t sock) override {
    RecordingStream stream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                           write_timeout_usec_);
    Connection connection;
    connection.sock = sock;
    currentConnection = &connection;
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0 && NextRequestArrives(sock); --left) {
      // Drops what the previous request left in the record, such as its body, so the next head
      // starts at its request line.
      stream.TakeConsumed();
      bool closed = false;
      // The library calls this once the header lines are read and before it reads the body or runs
      // the handler, so the record then holds the head alone. With left == 1 it is told to close
      // the connection after the reply.
      ok = process_request(stream, left == 1, closed, [&](httplib::Request&) {
        connection.headers = ParseHeaderLines(stream.TakeConsumed());
      });
      if (!ok || closed) break;
    }
    // The Connection lives on this stack frame and the thread goes back to the pool, so the
    // pointer must not outlast it.
    currentConnection = nullptr;
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
  }

  bool NextRequestArrives(int sock) const {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    // Waits in slices of 50 ms and looks at the listener's socket between them, since a stop
    // invalidates it. One long wait would hold up Stop for the whole keep-alive time.
    while (svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() < until)
      if (WaitFor(sock, POLLIN, 0, 50000)) return true;
    return false;
  }
};

// The server library's pool starts all its threads when the listener starts,
// eight or more per fake; a test's fakes mostly serve one connection at a
// time. This pool starts a thread only when a connection finds none idle,
// up to the same bound, and keeps it for the connections after.
class GrowingPool final : public httplib::TaskQueue {
 public:
  // A bound of 0 would queue jobs with no thread to run them, hence at least 1.
  explicit GrowingPool(size_t most) : most_(std::max<size_t>(most, 1)) {}
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;
  ~GrowingPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(m_);
    jobs_.push_back(std::move(fn));
    // jobs_ already counts the new job. A notified thread stays in idle_ until it gets the lock,
    // so a test for idle_ > 0 would not do: with one idle thread and two jobs queued, 1 >= 2 fails
    // and a second thread starts. At the bound the job waits for a thread to come free.
    if (idle_ >= jobs_.size() || threads_.size() >= most_) {
      wake_.notify_one();
      return;
    }
    threads_.emplace_back([this] { Work(); });
  }

  // Lets the queued jobs finish, then joins. A second call, as from the destructor, finds no
  // threads left and does nothing more.
  void shutdown() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(m_);
      stopping_ = true;
      // Moved out so that the joins run without m_, which the workers need in order to finish.
      threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& t : threads) t.join();
  }

 private:
  // Holds m_ except while a job runs, so idle_ and jobs_ change together as enqueue expects.
  void Work() {
    std::unique_lock lock(m_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (jobs_.empty()) return;  // stopping, and nothing left to serve
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t most_;
  std::mutex m_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// Makes "/api/x" and "api/x" the same path, for requests and for faults alike.
std::string WithoutLeadingSlash(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path.substr(1) : path;
}

}  // namespace

// Reads a fault from JSON, leaving absent keys at their defaults. A value of the wrong type makes
// get throw, which ends as nullopt with the text in error, if the caller gave one.
std::optional<PeerFault> PeerFault::FromJson(const ordered_json& j, std::string* error) {
  if (!j.is_object() || !j.contains("path") || !j["path"].is_string()) {
    if (error) *error = "a fault needs a \"path\"";
    return std::nullopt;
  }
  PeerFault f;
  try {
    f.path = j["path"].get<std::string>();
    if (j.contains("status")) f.status = j["status"].get<int>();
    // Kept as JSON, so a fault can send the code as a number or as a text.
    if (j.contains("code")) f.code = j["code"];
    if (j.contains("msg")) f.msg = j["msg"].get<std::string>();
    if (j.contains("html")) f.html = j["html"].get<bool>();
    if (j.contains("body")) f.body = j["body"].get<std::string>();
    if (j.contains("delayMs")) f.delayMs = j["delayMs"].get<int>();
    if (j.contains("drop")) f.drop = j["drop"].get<bool>();
    if (j.contains("served")) f.served = j["served"].get<bool>();
    if (j.contains("cut")) f.cut = j["cut"].get<bool>();
    if (j.contains("late")) f.late = j["late"].get<bool>();
    if (j.contains("times")) f.times = j["times"].get<int>();
    if (j.contains("bodyHas")) f.bodyHas = j["bodyHas"].get<std::string>();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
  return f;
}

FakePeer::FakePeer(std::filesystem::path journal, std::chrono::milliseconds tokenLifetime)
    : journalPath_(std::move(journal)), tokenLifetime_(tokenLifetime) {}

// When this runs, the subclass's members are gone and Route is no longer its override. A subclass
// therefore has to call Stop in its own destructor, while requests can still reach it.
FakePeer::~FakePeer() { Stop(); }

bool FakePeer::Start(int port) {
  server_ = std::make_unique<RecordingServer>();
  // The library takes ownership of the pool and deletes it when listening ends.
  server_->new_task_queue = [] { return new GrowingPool(CPPHTTPLIB_THREAD_POOL_COUNT); };
  // One listener per port: no SO_REUSEPORT, so a second fake cannot share it.
  server_->set_socket_options([](int sock) {
    // Lets a restarted fake bind a port that still has old connections in TIME_WAIT.
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The listener wakes every 50 ms to see whether it was stopped: a stop
  // that comes before it blocks in accept() would otherwise never reach it.
  server_->set_idle_interval(0, 50000);
  // 64 << 20 is 67108864 bytes, or 64 MiB; the library refuses larger bodies itself.
  server_->set_payload_max_length(64u << 20);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  // All these methods go to Handle, so a call with the wrong one still meets the faults and is
  // journaled.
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
  // Cleared for a start after a Stop; left set, it would cut every delay in Wait to nothing.
  stopping_ = false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the listener runs would be lost and leave it running.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// The flag comes first so that handlers sleeping in Wait return early, since the join lasts until
// the running requests are done. The server is destroyed after the join because the listener
// thread uses it.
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
  // Fractions work: 0.5 becomes 500 ms. SetTokenLifetime takes mu_ itself, so it is called without
  // the lock.
  if (seed.contains("tokenSeconds") && seed["tokenSeconds"].is_number())
    SetTokenLifetime(std::chrono::milliseconds(
        static_cast<long long>(seed["tokenSeconds"].get<double>() * 1000)));
  // A negative number or a text is ignored. The same seed gives the same run of number and text
  // codes for the same order of calls.
  if (seed.contains("codeSeed") && seed["codeSeed"].is_number_unsigned()) {
    std::lock_guard lock(mu_);
    codeRng_.seed(seed["codeSeed"].get<std::uint64_t>());
  }
  if (seed.contains("faults") && seed["faults"].is_array())
    for (const auto& f : seed["faults"])
      if (auto fault = PeerFault::FromJson(f)) AddFault(*fault);
}

// The lowest bit of a random draw picks the form, 0 or "0", so clients have to accept both. Each
// call moves codeRng_ on; the caller holds mu_, as Route does.
ordered_json FakePeer::Code(int code) {
  if (codeRng_() & 1) return code;
  return std::to_string(code);
}

std::string FakePeer::Ok(const ordered_json& data, const std::string& msg) {
  ordered_json r = {{"code", Code(0)}, {"msg", msg}};
  // Null data leaves the key out of the reply instead of sending it as null.
  if (!data.is_null()) r[replyDataKey_] = data;
  return Dump(r);
}

std::string FakePeer::Refuse(int code, const std::string& msg) {
  return Dump({{"code", Code(code)}, {"msg", msg}});
}

// Needs mu_ held. The end of life is fixed here, so a later SetTokenLifetime does not change
// tokens already given out.
void FakePeer::IssueToken(const std::string& token) {
  tokens_[token] = std::chrono::steady_clock::now() + tokenLifetime_;
  ++logins_;
}

// Needs mu_ held. Expired tokens stay in the map and are told apart by their time; an empty token
// is refused even if it was issued.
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
  // localtime_r fills the caller's tm, where localtime would share one between the handler
  // threads.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Gives a field as text whatever its type: 12 and "12" both give "12", while a missing or null
// field gives "".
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
  // Both positions are npos together, when the text is empty or all blanks.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

double TrimmedNumber(const std::string& s) { return DecimalOr(Trimmed(s)); }

std::string Dump(const ordered_json& j) {
  // Bytes that are not valid UTF-8 are replaced, since the default handler would throw. The indent
  // of -1 keeps the output on one line, as the journal file needs.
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
  // One generator, seeded on first use, serves all the fakes in the process, so the lock is its
  // own and not a peer's mu_.
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard l(m);
  // Two numbers of 16 hex digits and the closing zero take 33 of the 40 bytes.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

// Sleeps in short steps until the time is up, the peer stops or release turns true. With a release
// flag the step is 2 ms, so the waiting reply follows it closely.
void FakePeer::Wait(std::chrono::milliseconds d, const std::atomic<bool>* release) {
  auto until = std::chrono::steady_clock::now() + d;
  while (!stopping_ && !(release && *release) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(release ? 2 : 10));
}

void FakePeer::SetFaultHook(FaultHook hook) {
  std::lock_guard lock(mu_);
  faultHook_ = std::move(hook);
}

// Asks the hook first, then takes the first listed fault that fits the path ("*" fits any) and
// whose bodyHas, if set, occurs in the body.
std::optional<PeerFault> FakePeer::TakeFault(const std::string& path, const std::string& body) {
  FaultHook hook;
  {
    std::lock_guard lock(mu_);
    // Copied under the lock but called without it, so the hook may use methods that take mu_.
    hook = faultHook_;
  }
  if (hook)
    if (auto f = hook(path, body)) return f;
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    std::string fp = WithoutLeadingSlash(it->path);
    if (fp != "*" && fp != path) continue;
    if (!it->bodyHas.empty() && body.find(it->bodyHas) == std::string::npos) continue;
    // Copied before the erase below, which would leave the iterator invalid.
    PeerFault f = *it;
    // With times 2 the fault strikes twice and is then removed; 0 or less never runs out.
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

void FakePeer::WriteJournal(const httplib::Request& req, const HeaderLines& headers, int status) {
  ordered_json lines = ordered_json::array();
  // Pairs in an array keep the order and any repeated names, which an object would lose.
  for (const auto& [name, value] : headers) lines.push_back(ordered_json::array({name, value}));
  ordered_json line = {{"time", Now()},    {"method", req.method}, {"path", req.path},
                       {"headers", lines}, {"body", req.body},     {"status", status}};
  std::lock_guard lock(mu_);
  journal_.push_back(line);
  if (!journalPath_.empty()) {
    // Opened and closed for each line, so the line is in the file when this returns; mu_ keeps
    // lines from different threads apart.
    std::ofstream out(journalPath_, std::ios::app | std::ios::binary);
    out << Dump(line) << "\n";
  }
}

FakePeer::Reply FakePeer::Serve(const httplib::Request& req, const std::string& path,
                                const HeaderLines& headers) {
  if (req.method != "POST") return {405, "", "text/plain"};
  ordered_json body = ordered_json::parse(req.body, nullptr, false);
  // A body that does not parse or is not an object reaches Route as null, so Route has to handle
  // null.
  if (body.is_discarded() || !body.is_object()) body = nullptr;
  std::lock_guard lock(mu_);
  return Route(path, body, headers);
}

// Carries out the calls that a late fault held back, once another request for the same path
// arrives. Their replies are dropped, and they are not journaled again because Handle did that
// when it held them.
void FakePeer::CommitHeld(const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->path != path) {
      ++it;
      continue;
    }
    ordered_json body = ordered_json::parse(it->body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) body = nullptr;
    Route(it->path, body, it->headers);
    it = held_.erase(it);
  }
}

void FakePeer::Handle(const httplib::Request& req, httplib::Response& res) {
  const std::string path = WithoutLeadingSlash(req.path);
  const HeaderLines& headers = currentConnection->headers;
  // Comes before TakeFault, so a request held below waits for the next one on its path and does
  // not commit itself.
  CommitHeld(path);
  std::optional<Reply> served;
  bool journaled = false;
  if (auto fault = TakeFault(path, req.body)) {
    // Late wins over the fault's other fields. For a method other than POST it is ignored and the
    // other fields apply.
    if (fault->late && req.method == "POST") {
      {
        std::lock_guard lock(mu_);
        held_.push_back({path, req.body, headers});
      }
      WriteJournal(req, headers, -1);  // the mark of a dropped connection
      // Ends the connection without closing the descriptor, which process_and_close_socket still
      // owns.
      shutdown(currentConnection->sock, SHUT_RDWR);
      return;
    }
    if (fault->served || fault->cut) {
      served = Serve(req, path, headers);
      // Journaled once carried out, with the status the client will see (if
      // any), so a test reads it while the reply is still held back.
      const bool replaced = fault->html || fault->body || fault->code || fault->status;
      // Drop comes before cut, and cut before a replaced reply, the same order as the branches
      // below. A served fault with status 500 is carried out in full but journaled as 500.
      const int status = fault->drop  ? -1
                         : fault->cut ? served->status
                         : replaced   ? (fault->status ? fault->status : 200)
                                      : served->status;
      WriteJournal(req, headers, status);
      journaled = true;
    }
    // Runs after a served call took effect and before the reply, so the client can time out on
    // work that was done. With delayMs 0 the release flag is not waited for.
    if (fault->delayMs > 0) Wait(std::chrono::milliseconds(fault->delayMs), fault->release.get());
    if (fault->drop) {
      if (!journaled) WriteJournal(req, headers, -1);  // the mark of a dropped connection
      shutdown(currentConnection->sock, SHUT_RDWR);
      return;
    }
    if (fault->cut) {
      // The head promises the whole body; half of it comes before the close.
      const std::string& body = served->body;
      // Written past the library, straight to the socket. A body of 101 bytes is announced as 101
      // and 50 of them are sent.
      std::string bytes = "HTTP/1.1 " + std::to_string(served->status) +
                          " OK\r\nContent-Type: " + served->contentType +
                          "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body.substr(0, body.size() / 2);
      // send may take part of the bytes, so the loop goes on from where it stopped and gives up on
      // an error.
      for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n =
            send(currentConnection->sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      shutdown(currentConnection->sock, SHUT_RDWR);
      return;
    }
    // A fault with just a delay, or with served alone, passes this by and gets the real reply
    // below.
    if (fault->html || fault->body || fault->code || fault->status) {
      int status = fault->status ? fault->status : 200;
      res.status = status;
      // html wins over body, and body over code. A status alone also gives the page:
      // {"status":500} sends it with 500, while a code without a status goes out with 200.
      if (fault->html || (!fault->body && !fault->code)) {
        res.set_content(FaultPage(status, fault->html), "text/html");
      } else {
        res.set_content(
            fault->body ? *fault->body : Dump({{"code", *fault->code}, {"msg", fault->msg}}),
            "application/json;charset=UTF-8");
      }
      if (!journaled) WriteJournal(req, headers, status);
      return;
    }
  }
  // Reuses the reply of a call already carried out, so that Route does not run twice for one
  // request.
  const Reply r = served ? *served : Serve(req, path, headers);
  res.status = r.status;
  if (!r.body.empty()) res.set_content(r.body, r.contentType);
  if (!journaled) WriteJournal(req, headers, r.status);
}

}  // namespace velmar::fake
