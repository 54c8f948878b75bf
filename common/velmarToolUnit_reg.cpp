/*
 * Stores named strings in one ini file, with a section for each key path. Writing and reading
 * build the section name through the same helper, so a value is looked up exactly where it was
 * put. Each call makes its own IniFile, and nothing is kept here between calls.
 */
#include "common/velmarToolUnit_reg.h"

#include <unistd.h>

#include <system_error>

#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "common/velmarLogUnit.h"

namespace velmar {

namespace {
constexpr std::string_view kCategory = "machine";
}

std::filesystem::path RegistryStorePath() { return MachineDir() / "registry.ini"; }

std::string RegistryKeyPath(std::string_view subkey) {
  return "SOFTWARE\\VelmarERP\\" + std::string(subkey);
}

bool WriteRegString(std::string_view subkey, std::string_view name, std::string_view value) {
  const auto file = RegistryStorePath();
  std::error_code ec;
  // An existing folder leaves ec clear, so only a real failure counts; access then tells whether
  // files can be made in it, which takes both write and search permission.
  std::filesystem::create_directories(file.parent_path(), ec);
  // The key cannot be opened: no store folder we may write into.
  if (ec || ::access(file.parent_path().c_str(), W_OK | X_OK) != 0) return false;
  IniFile ini(file);
  if (!ini.WriteString(RegistryKeyPath(subkey), name, value)) {
    DebugLogIf("写入注册表失败！" + ini.LastError(), kCategory, true);
    return false;
  }
  DebugLogIf("写入注册表成功！", kCategory, true);
  return true;
}

void ReadRegString(std::string_view subkey, std::string_view name, std::string& value) {
  value.clear();
  IniFile ini(RegistryStorePath());
  if (ini.Unreadable()) {
    DebugLogIf("读取注册表失败！" + ini.LastError(), kCategory, true);
    return;
  }
  const std::string key = RegistryKeyPath(subkey);
  if (!ini.SectionExists(key)) return;
  value = ini.ReadString(key, name);
  DebugLogIf("读取注册表成功！" + key, kCategory, true);
}

}  // namespace velmar
