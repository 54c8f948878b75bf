/*
 * Keeps form settings in an ini file. A call checks the mode, makes sure the folder exists, opens
 * the file afresh and then reads, writes or deletes one key, so no state is held between calls. A
 * delete leaves a marker behind in the section, and the next read that finds it erases that
 * section. Store failures are logged and come back as false.
 */
#include "common/UMyUtils.h"

#include <system_error>

#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "common/velmarLogUnit.h"

namespace velmar {

namespace {
constexpr std::string_view kDelFlagKey = "!@#DelFlag";
constexpr std::string_view kDelFlagValue = "!@#123";

// The result is fixed at false so that a caller can log and fail in one expression.
bool FormLayoutFail(const IniFile& ini) {
  ErrorLog("FormLayout store: " +
           (ini.LastError().empty() ? ini.Path().string() + ": cannot be used" : ini.LastError()));
  return false;
}
}  // namespace

std::filesystem::path FormLayoutPath() {
  return AppDir() / UserPath::kSettingsDir / UserPath::kFormLayout;
}

std::filesystem::path GridsWidthPath() {
  return AppDir() / UserPath::kSettingsDir / UserPath::kGridsWidth;
}

bool SettingValue(std::string_view section, std::string_view key, std::string& value, int mode) {
  return SettingValue(FormLayoutPath(), section, key, value, mode);
}

bool SettingValue(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::string& value, int mode) {
  // Checked before the folder is created, so an unknown mode leaves the disk untouched.
  if (mode < kSettingRead || mode > kSettingDelete) return false;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    ErrorLog("FormLayout store: cannot create " + file.parent_path().string() + ": " +
             ec.message());
    return false;
  }
  const std::string sec = AsciiUpper(section);
  const std::string k = AsciiUpper(key);
  IniFile ini(file, true);
  if (ini.Unreadable()) return FormLayoutFail(ini);

  switch (mode) {
    case kSettingRead:
      // A section whose key was deleted is dropped whole at its next read.
      if (TrimBlanks(ini.ReadString(sec, kDelFlagKey, "0")) == kDelFlagValue) {
        // A failed erase is only logged, because the read reports false either way.
        if (!ini.EraseSection(sec)) FormLayoutFail(ini);
        return false;
      }
      if (!ini.ValueExists(sec, k)) return false;
      value = std::string(TrimBlanks(ini.ReadString(sec, k, value)));
      return true;
    case kSettingWrite:
      return ini.WriteString(sec, k, value) || FormLayoutFail(ini);
    case kSettingDelete:
      if (!ini.ValueExists(sec, k)) return false;
      // The marker is written only once the key is gone; a failed delete leaves the section
      // unmarked.
      if (!ini.DeleteKey(sec, k) || !ini.WriteString(sec, kDelFlagKey, kDelFlagValue))
        return FormLayoutFail(ini);
      return true;
  }
  return false;
}

}  // namespace velmar
