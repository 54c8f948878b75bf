/*
 * Writes one text to the log through velmar::LogUnit and prints whether that succeeded. RunLog
 * checks the options, picks the clock and the debug switch, then makes the one call that fits the
 * kind. A static initialiser at the end registers RunLog with the devtool.
 */
#include <ctime>
#include <iostream>

#include "common/AppPaths.h"
#include "common/velmarLogUnit.h"
#include "tools/velmar-devtool/Devtool.h"

namespace {

std::optional<std::chrono::system_clock::time_point> ParseStamp(const std::string& s) {
  std::tm tm{};
  const char* end = strptime(s.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
  // strptime gives null on a mismatch and otherwise points past what it parsed, so trailing text
  // such as "10:00:00x" is refused too.
  if (!end || *end) return std::nullopt;
  // With -1 mktime works out daylight saving itself; the 0 left by tm{} would mean standard time.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

int RunLog(const devtool::Args& a) {
  if (a.positional.size() != 1 || !a.Get("text")) return devtool::kUsage;
  const std::string kind = a.positional[0];
  velmar::DebugLayout layout = velmar::DebugLayout::Kiosk;
  if (auto l = a.Get("layout")) {
    if (*l == "watchdog")
      layout = velmar::DebugLayout::Watchdog;
    else if (*l != "kiosk")
      return devtool::kUsage;
  }
  // Declared before log because the time reference below may point into it.
  std::optional<velmar::ManualTimeSource> fixed;
  if (auto at = a.Get("at")) {
    auto t = ParseStamp(*at);
    if (!t) {
      std::cerr << "--at wants \"YYYY-MM-DD HH:MM:SS\"\n";
      return devtool::kUsage;
    }
    fixed.emplace(*t);
  }
  const velmar::TimeSource& time = fixed ? *fixed : velmar::SystemTime();
  velmar::LogUnit log(velmar::AppDir() / "Log", layout, time);
  // The switch has to be set before the write; with both flags given, --disable wins.
  if (a.Has("enable")) log.SetDebugLogEnabled(true);
  if (a.Has("disable")) log.SetDebugLogEnabled(false);
  const std::string text = *a.Get("text");
  bool ok;
  if (kind == "debug") {
    auto cat = a.Get("category");
    ok = cat ? log.DebugLog(text, *cat) : log.DebugLogDefault(text);
  } else if (kind == "error")
    ok = log.ErrorLog(text);
  else if (kind == "success")
    ok = log.SuccessLog(text);
  else if (kind == "fail")
    ok = log.FailLog(text);
  else
    return devtool::kUsage;
  std::cout << (ok ? "true" : "false") << "\n";
  return ok ? devtool::kOk : devtool::kFalse;
}

const bool logRegistered = devtool::Register(
    {"log",
     "log debug|error|success|fail --text T [--category C] [--enable|--disable] "
     "[--layout kiosk|watchdog] [--at \"YYYY-MM-DD HH:MM:SS\"]  (below $VELMAR_APP_DIR/Log)",
     {"text", "category", "layout", "at"},
     RunLog});

}  // namespace
