/*
 * Small stateless helpers for number texts, a shifted millisecond clock and an address test; the
 * one thing kept between calls is the random generator, which a mutex guards.
 */
#include "common/velmarToolUnit.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <random>

namespace velmar {

namespace {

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

}  // namespace

// For n = 4 the span is 10000 and the result lies between 1000 and 10999, so it never starts with
// a zero but can be one digit longer than n.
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
    // Drawing changes the generator's state, so threads must take turns; the distribution is local
    // and needs no lock.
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
  // In a UTC+8 zone the offset and the subtraction cancel out, leaving plain Unix time; on a UTC
  // machine the result is eight hours behind.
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

}  // namespace velmar
