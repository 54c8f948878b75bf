#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace velmar {

// Folder and files of the form key store and the grid layout store, below
// the program's folder.
struct UserPath {
  static constexpr const char* kSettingsDir = "bin";
  static constexpr const char* kGridsWidth = "Gridswidth.ini";
  static constexpr const char* kFormLayout = "FormLayout.ini";
};

std::filesystem::path FormLayoutPath();  // AppDir()/bin/FormLayout.ini
std::filesystem::path GridsWidthPath();  // AppDir()/bin/Gridswidth.ini

// Modes of SettingValue.
enum SettingMode { kSettingRead = 0, kSettingWrite = 1, kSettingDelete = 2 };

// The per-form key store: section = the form's name, key = the setting; both
// are upper-cased. Mode 0 reads into value (trimmed; unchanged when the key
// is missing), 1 writes value, 2 deletes the key and marks the whole section
// to be erased at its next read. Any other mode does nothing. The file is
// created owner-only: it holds the back-office login.
bool SettingValue(std::string_view section, std::string_view key, std::string& value, int mode);
// The same on a given file (tests, tools).
bool SettingValue(const std::filesystem::path& file, std::string_view section, std::string_view key,
                  std::string& value, int mode);

}  // namespace velmar
