#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace velmar {

// The machine-wide string values that the Windows programs kept in the
// registry below HKEY_LOCAL_MACHINE\SOFTWARE\VelmarERP. Here they live in one
// ini file, MachineDir()/registry.ini, one section per key path
// ("SOFTWARE\VelmarERP\" + subkey), one key per value name.
std::filesystem::path RegistryStorePath();
std::string RegistryKeyPath(std::string_view subkey);

// False without a log line when the store cannot be opened (its folder
// cannot be made or written); other failures are logged under "machine".
bool WriteRegString(std::string_view subkey, std::string_view name, std::string_view value);
// value is emptied first and stays empty when nothing could be read; a key
// that does not exist is no error and logs nothing.
void ReadRegString(std::string_view subkey, std::string_view name, std::string& value);

}  // namespace velmar
