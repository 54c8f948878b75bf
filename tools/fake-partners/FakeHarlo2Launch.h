#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/fake-partners/FakeHarlo2.h"

namespace velmar::fake {

// The phase-two side of velmar-fake-partners: its own port, seed, journal
// and faults beside the internal-transfer system's.
struct Harlo2Launch {
  int port = 22550;  // -1: the phase-two system is not started
  std::string seedFile;
  std::string journal;
  std::vector<std::string> faults;
  std::optional<std::uint64_t> codeSeed;  // the program's --code-seed, for both systems

  static constexpr const char* kUsage =
      "  --phase2-port N       phase-two system port (default 22550; 0 = any free port; -1 = off)\n"
      "  --phase2-seed FILE    JSON object: users, tokenSeconds, codeSeed, materials, notes,\n"
      "                        details, insideWeighs, receiptSales, faults\n"
      "  --phase2-journal FILE JSON lines of every request to the phase-two system\n"
      "  --phase2-fault JSON   as --fault, for the phase-two system\n";

  // True when option is one of the phase-two options (each takes a value).
  static bool Owns(const std::string& option);
  // Stores the option's value; false with why when it is bad.
  bool Set(const std::string& option, const std::string& value, std::string& error);
  // Starts the system (null when the port is -1, or on failure with why).
  std::unique_ptr<FakeHarlo2> Start(std::string& error) const;
};

}  // namespace velmar::fake
