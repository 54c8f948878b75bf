#include "common/AppPaths.h"

#include <cstdlib>
#include <system_error>

namespace velmar {

std::filesystem::path AppDir() {
  if (const char* env = std::getenv("VELMAR_APP_DIR"); env && *env) return env;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path MachineDir() {
  if (const char* env = std::getenv("VELMAR_MACHINE_DIR"); env && *env) return env;
  // The registry is machine-wide: one folder for every program of the site.
  return "/var/lib/velmar/machine";
}

}  // namespace velmar
