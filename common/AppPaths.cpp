#include "common/AppPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace velmar {

namespace {

constexpr mode_t kPrivateMode = 0700;

// A real folder (not a link to one) of this user that only this user may enter.
bool IsPrivateFolder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == kPrivateMode;
}

std::string UidText() {
  std::array<char, 24> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), ::geteuid());
  return std::string(buf.data(), r.ptr);
}

}  // namespace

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

std::filesystem::path PrivateRunDir(std::string* error) {
  if (const char* env = std::getenv("XDG_RUNTIME_DIR"); env && *env) {
    std::filesystem::path runtime(env);
    if (runtime.is_absolute() && IsPrivateFolder(runtime)) return runtime;
  }
  // One folder per account: several accounts may run the programs of one
  // program folder, and each keeps its own locks.
  std::filesystem::path dir = AppDir() / ("run-" + UidText());
  if (::mkdir(dir.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
    if (error)
      *error = dir.string() + ": " + std::error_code(errno, std::generic_category()).message();
    return {};
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 07777) != kPrivateMode) {
    // Ours but opened up (a copy, an umask, a hand): close it again.
    ::chmod(dir.c_str(), kPrivateMode);
  }
  if (!IsPrivateFolder(dir)) {
    if (error) *error = dir.string() + ": not a folder of this account closed to others";
    return {};
  }
  return dir;
}

}  // namespace velmar
