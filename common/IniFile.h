#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// An ini file with the behaviour of the Windows profile functions the old
// site files were written with: sections and keys match without regard to
// ASCII case, values are the raw text after the first '=' with the blanks
// around it trimmed, and a rewrite keeps the order, spelling and comments of
// every line it does not change.
//
// Files are read as UTF-8; a file that is not valid UTF-8 comes from an old
// machine and is read as GB18030. Writes are always UTF-8.
//
// Every write is persisted at once: the file is re-read under an advisory
// lock, changed and replaced atomically (temporary file + rename), so a
// crash never leaves a half-written file and two writers (objects or
// processes) never lose each other's changes. A file that exists but cannot
// be read or decoded is never overwritten: writes to it return false.
//
// One object is used by one thread at a time; any number of objects on the
// same file may be used from different threads and processes.
class IniFile {
 public:
  // The file is read when it exists. ownerOnly: a file this creates gets
  // mode 0600 (it may hold a login).
  explicit IniFile(std::filesystem::path path, bool ownerOnly = false);

  const std::filesystem::path& Path() const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  bool SectionExists(std::string_view section) const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // its keys, in file order
  std::vector<std::string> ReadSections() const;

  // Each write persists at once: re-read under an advisory lock, change,
  // atomic replace (temp + rename). Parent folders are created when missing.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);

  // Why the last failed read or write failed (empty after success).
  const std::string& LastError() const { return lastError_; }
  // The file exists but could not be read or decoded; reads give defaults.
  bool Unreadable() const;

  // Parsed form of the file; public so the helpers in the .cpp can use it.
  struct Line {
    std::string text;  // as in the file, without the line end
    std::string key;   // key of a "key=value" line inside a section, else empty
  };
  struct Section {
    std::string name;         // as spelled in the header
    std::vector<Line> lines;  // header first
  };
  struct Content {
    std::vector<Line> preamble;  // lines before the first section
    std::vector<Section> sections;
    std::string eol = "\n";
    bool bom = false;
  };

 private:
  struct Stamp {
    bool exists = false;
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };

  void Refresh() const;
  template <class Change>
  bool Modify(Change change);

  std::filesystem::path path_;
  bool ownerOnly_;
  mutable Content content_;
  mutable Stamp stamp_;
  mutable bool unreadable_ = false;
  mutable std::string lastError_;
};

// ASCII-only case folding, the rule of the profile functions for names.
std::string AsciiUpper(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Blanks and tabs trimmed from both ends.
std::string_view TrimBlanks(std::string_view s);

// Text of a file as UTF-8: valid UTF-8 as it is (BOM removed), anything
// else converted from GB18030. False when neither decodes.
bool DecodeIniText(std::string_view bytes, std::string& utf8, bool* hadBom = nullptr);

}  // namespace velmar
