#pragma once
#include <filesystem>
#include <string>

namespace velmar {

// Folder of the running program; VELMAR_APP_DIR overrides it so tests and
// tools never write beside the real executable.
std::filesystem::path AppDir();

// Folder of the machine-wide key store that stands in for the registry;
// VELMAR_MACHINE_DIR overrides it.
std::filesystem::path MachineDir();

// A folder no other account can enter, for the lock files and local sockets
// that keep a program single: in the shared temporary folder anyone could
// plant them beforehand, and the sticky bit would keep us from removing
// them. $XDG_RUNTIME_DIR when it is this user's own folder closed to
// everyone else (0700), else "run-UID" in the program folder, made 0700.
// Empty, with the reason in *error, when neither can be had.
std::filesystem::path PrivateRunDir(std::string* error = nullptr);

}  // namespace velmar
