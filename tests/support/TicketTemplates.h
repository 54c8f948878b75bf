#pragma once
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "tests/support/TempDir.h"

namespace velmar::test {

// The built-in ticket templates in dir, as WriteTicketTemplates leaves them.
// They are built once per test process and copied after that: building the
// workbooks is most of what a lane test would otherwise spend on its set-up.
inline bool CopyTicketTemplates(const std::filesystem::path& dir, std::string& error) {
  static TempDir cache;
  static std::string cacheError;
  static bool built = false;
  static std::once_flag once;
  std::call_once(once, [] { built = WriteTicketTemplates(cache.path(), cacheError); });
  if (!built) {
    error = cacheError;
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::copy(
      cache.path(), dir,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
      ec);
  if (ec) error = dir.string() + ": " + ec.message();
  return !ec;
}

}  // namespace velmar::test
