#include "common/velmarToolUnit.h"

#include <dirent.h>
#include <espeak-ng/espeak_ng.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "common/velmarLogUnit.h"

namespace velmar {

namespace {

std::string HexOf(const unsigned char* bytes, size_t n, bool upper) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

// 32 hex digits of a fresh version-4 GUID, "" when the random source fails.
std::string GuidHexDigits() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return {};
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return HexOf(b, sizeof b, true);
}

std::string DashedGuid() {
  std::string h = GuidHexDigits();
  if (h.empty()) return {};
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

std::string Md5Digest(std::string_view text, bool upper) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr) != 1) return {};
  return HexOf(md, len, upper);
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Upper case without a trailing ".EXE": names from Windows callers keep working.
std::string ProcessKey(std::string_view name) {
  std::string u = Upper(name);
  if (u.size() >= 4 && u.compare(u.size() - 4, 4, ".EXE") == 0) u.resize(u.size() - 4);
  return u;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// State letter from /proc/PID/stat; the command name may hold ')' itself,
// so the state is taken after the last one.
char ProcessState(pid_t pid) {
  const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const auto p = stat.rfind(')');
  if (p == std::string::npos || p + 2 >= stat.size()) return '?';
  return stat[p + 2];
}

bool IsGoneOrZombie(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const char s = ProcessState(pid);
  return s == 'Z' || s == 'X' || s == '?';
}

// The executable's full name: the exe link, else argv[0], else the short
// command name (processes of other users hide their exe link).
std::string ExecutableName(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  char buf[4096];
  const ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    return exe;
  }
  std::string cmdline = ReadSmallFile(dir + "/cmdline");
  const auto nul = cmdline.find('\0');
  if (nul != std::string::npos) cmdline.resize(nul);
  if (!cmdline.empty()) return cmdline;
  std::string comm = ReadSmallFile(dir + "/comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
  return comm;
}

std::vector<pid_t> ProcessIds() {
  std::vector<pid_t> ids;
  DIR* d = ::opendir("/proc");
  if (!d) return ids;
  while (dirent* e = ::readdir(d)) {
    const char* s = e->d_name;
    if (!*s || !std::all_of(s, s + std::char_traits<char>::length(s),
                            [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    ids.push_back(static_cast<pid_t>(std::strtol(s, nullptr, 10)));
  }
  ::closedir(d);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// First live process whose name matches, in ascending PID order; 0 if none.
pid_t FindProcess(std::string_view exeName) {
  const std::string want = ProcessKey(exeName);
  if (want.empty()) return 0;
  for (pid_t pid : ProcessIds()) {
    const std::string exe = ExecutableName(pid);
    if (exe.empty()) continue;
    bool match = ProcessKey(exe) == want;
    if (!match) {
      const auto slash = exe.find_last_of("/\\");
      match = slash != std::string::npos && ProcessKey(exe.substr(slash + 1)) == want;
    }
    if (!match) continue;
    const char state = ProcessState(pid);
    if (state == 'Z' || state == 'X' || state == '?') continue;
    return pid;
  }
  return 0;
}

}  // namespace

std::string NewGuidText() {
  std::string g = DashedGuid();
  return g.empty() ? g : "{" + g + "}";
}

std::string NewGuidNoBraces() { return DashedGuid(); }

std::string NewGuidHex() { return GuidHexDigits(); }

bool ProcessExists(std::string_view exeName) { return FindProcess(exeName) != 0; }

bool KillProcess(std::string_view exeName) {
  const pid_t pid = FindProcess(exeName);
  if (pid == 0) return false;
  // SIGTERM first so the program can close its ports and finish its files;
  // the caller expects it gone (it restarts it next), so one that does not
  // leave within two seconds is killed outright.
  if (::kill(pid, SIGTERM) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (IsGoneOrZombie(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (IsGoneOrZombie(pid)) return true;
  return ::kill(pid, SIGKILL) == 0 || errno == ESRCH;
}

std::string Md5Hex(std::string_view text) { return Md5Digest(text, true); }

std::string Md5Lower(std::string_view text) { return Md5Digest(text, false); }

std::string RandomDigits(int n) {
  if (n <= 1) n = 6;
  if (n > 9) n = 9;
  // One generator for the program, seeded once: reseeding from the clock at
  // every call gave equal "random" names to pictures saved in the same tick.
  static std::mutex m;
  static std::mt19937_64 gen{std::random_device{}()};
  int64_t span = 1;
  for (int i = 0; i < n; ++i) span *= 10;
  std::uniform_int_distribution<int64_t> dist(0, span - 1);
  int64_t v;
  {
    std::lock_guard<std::mutex> lock(m);
    v = dist(gen);
  }
  return std::to_string(span / 10 + v);
}

std::string UnixMillis() {
  const auto now = std::chrono::system_clock::now();
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const int64_t localMs = ms + static_cast<int64_t>(local.tm_gmtoff) * 1000;
  return std::to_string(localMs - 28800000LL);
}

bool IsPrivateAddress(std::string_view urlOrHost) {
  std::string s = Lower(Trim(urlOrHost));
  for (const std::string pat : {"https://", "http://"}) {
    for (auto p = s.find(pat); p != std::string::npos; p = s.find(pat)) s.erase(p, pat.size());
  }
  if (s.empty()) return false;
  for (const std::string_view prefix : {"10.", "127.", "172.", "192.168."})
    if (s.rfind(prefix, 0) == 0) return true;
  return false;
}

// ---- speech ----

namespace {

// espeak-ng is one engine per process with global state: every use goes
// through this lock.
struct EspeakEngine {
  std::mutex m;
  bool tried = false;
  bool ok = false;
  std::string error;
  std::vector<short>* sink = nullptr;  // samples while writing a file
};

EspeakEngine& Engine() {
  static EspeakEngine e;
  return e;
}

std::string StatusText(espeak_ng_STATUS status) {
  char buf[512] = {0};
  espeak_ng_GetStatusCodeMessage(status, buf, sizeof buf);
  return buf;
}

int CollectSamples(short* wav, int count, espeak_EVENT*) {
  auto& e = Engine();
  if (wav && count > 0 && e.sink) e.sink->insert(e.sink->end(), wav, wav + count);
  return 0;
}

// Called with the engine lock held.
bool InitEngine(EspeakEngine& e) {
  if (e.tried) return e.ok;
  e.tried = true;
  espeak_ng_InitializePath(nullptr);
  espeak_ng_ERROR_CONTEXT ctx = nullptr;
  espeak_ng_STATUS st = espeak_ng_Initialize(&ctx);
  if (ctx) espeak_ng_ClearErrorContext(&ctx);
  if (st != ENS_OK) {
    e.error = "espeak-ng: " + StatusText(st);
    return false;
  }
  espeak_SetSynthCallback(CollectSamples);
  st = espeak_ng_SetVoiceByName("cmn");
  if (st != ENS_OK) {
    e.error = "espeak-ng voice cmn: " + StatusText(st);
    return false;
  }
  e.ok = true;
  return true;
}

void PutLE(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::string& file, const std::vector<short>& samples, int rate) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string h = "RIFF";
  PutLE(h, 36 + dataBytes, 4);
  h += "WAVEfmt ";
  PutLE(h, 16, 4);
  PutLE(h, 1, 2);  // PCM
  PutLE(h, 1, 2);  // mono
  PutLE(h, static_cast<uint32_t>(rate), 4);
  PutLE(h, static_cast<uint32_t>(rate) * 2, 4);
  PutLE(h, 2, 2);
  PutLE(h, 16, 2);
  h += "data";
  PutLE(h, dataBytes, 4);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(h.data(), static_cast<std::streamsize>(h.size()));
  for (short s : samples) {
    const auto u = static_cast<uint16_t>(s);
    const char b[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    out.write(b, 2);
  }
  return static_cast<bool>(out.flush());
}

}  // namespace

EspeakVoice::EspeakVoice(std::string wavFile) : wavFile_(std::move(wavFile)) {
  auto& e = Engine();
  std::lock_guard<std::mutex> lock(e.m);
  ready_ = InitEngine(e);
  if (!ready_) error_ = e.error;
}

bool EspeakVoice::Speak(std::string_view text) {
  auto& e = Engine();
  std::lock_guard<std::mutex> lock(e.m);
  if (!ready_) {
    error_ = e.error.empty() ? "speech engine not loaded" : e.error;
    return false;
  }
  error_.clear();
  const bool toFile = !wavFile_.empty();
  std::vector<short> samples;
  const auto mode = toFile ? ENOUTPUT_MODE_SYNCHRONOUS
                           : static_cast<espeak_ng_OUTPUT_MODE>(ENOUTPUT_MODE_SYNCHRONOUS |
                                                                ENOUTPUT_MODE_SPEAK_AUDIO);
  espeak_ng_STATUS st = espeak_ng_InitializeOutput(mode, 0, nullptr);
  if (st == ENS_OK) st = espeak_ng_SetVoiceByName("cmn");
  if (st == ENS_OK) {
    e.sink = toFile ? &samples : nullptr;
    const std::string t(text);
    st = espeak_ng_Synthesize(t.c_str(), t.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                              nullptr, nullptr);
    if (st == ENS_OK) st = espeak_ng_Synchronize();
    e.sink = nullptr;
  }
  if (st != ENS_OK) {
    error_ = StatusText(st);
    return false;
  }
  if (toFile && !WriteWav(wavFile_, samples, espeak_ng_GetSampleRate())) {
    error_ = "cannot write " + wavFile_;
    return false;
  }
  return true;
}

bool SpeakText(std::string_view text) {
  if (Trim(text).empty()) return false;
  EspeakVoice voice;
  if (!voice.Ready()) {
    DebugLog("加载报错" + voice.ErrorText(), "SAPI_SpVoice");
    return false;
  }
  return SpeakWithVoice(text, voice);
}

bool SpeakWithVoice(std::string_view text, SpeechVoice& voice) {
  const std::string_view t = Trim(text);
  if (t.empty()) return false;
  if (voice.Speak(t)) return true;
  DebugLog("播放报错" + voice.ErrorText(), "SAPI_SpVoice");
  return false;
}

}  // namespace velmar
