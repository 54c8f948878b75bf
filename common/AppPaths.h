#pragma once
#include <filesystem>

namespace velmar {

// Folder of the running program; VELMAR_APP_DIR overrides it so tests and
// tools never write beside the real executable.
std::filesystem::path AppDir();

// Folder of the machine-wide key store that stands in for the registry;
// VELMAR_MACHINE_DIR overrides it.
std::filesystem::path MachineDir();

}  // namespace velmar
