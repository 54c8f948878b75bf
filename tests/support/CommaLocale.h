#pragma once
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace velmar::test {

// While alive, the C library reads and writes numbers with a comma as decimal
// separator, as a kiosk started from a German or French desktop does. The
// locale is compiled into a temporary folder, so no installed locale is needed
// and the tests run on every machine; only its number category is defined
// (the rest falls back to POSIX), which keeps localedef quick.
class CommaDecimalLocale {
 public:
  CommaDecimalLocale() {
    if (dir_.path().empty()) return;
    const auto def = dir_ / "comma.def";
    std::ofstream(def) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                          "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                          "grouping 3;3\nEND LC_NUMERIC\n";
    // localedef exits 1 for the categories left undefined; the files tell.
    const std::string cmd = "localedef -c -i '" + def.string() + "' -f ANSI_X3.4-1968 '" +
                            (dir_ / "xx_XX").string() + "' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    if (!std::filesystem::exists(dir_ / "xx_XX" / "LC_NUMERIC")) return;
    if (const char* old = std::getenv("LOCPATH")) oldLocPath_ = old;
    setenv("LOCPATH", dir_.path().c_str(), 1);
    const char* old = std::setlocale(LC_ALL, nullptr);
    oldLocale_ = old ? old : "C";
    active_ = std::setlocale(LC_ALL, "xx_XX") != nullptr &&
              std::localeconv()->decimal_point == std::string(",");
  }
  ~CommaDecimalLocale() {
    if (!oldLocale_.empty()) std::setlocale(LC_ALL, oldLocale_.c_str());
    if (oldLocPath_)
      setenv("LOCPATH", oldLocPath_->c_str(), 1);
    else
      unsetenv("LOCPATH");
  }
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  // False when localedef is missing or failed; tests assert it rather than skip.
  bool active() const { return active_; }

 private:
  TempDir dir_;
  std::string oldLocale_;
  std::optional<std::string> oldLocPath_;
  bool active_ = false;
};

}  // namespace velmar::test
