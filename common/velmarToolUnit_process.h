#pragma once
#include <string_view>

namespace velmar {

// Processes by executable name, compared without case on the full path and
// then on the file name; a trailing ".exe" is ignored on either side so
// callers may keep naming "velmarComm.exe". Zombies do not count.
bool ProcessExists(std::string_view exeName);
// Stops the first matching process (lowest PID) and no other.
bool KillProcess(std::string_view exeName);

}  // namespace velmar
