#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/AsciiText.h"

namespace velmar {

// An ini file with the behaviour of the Windows profile functions the old
// site files were written with: sections and keys match without regard to
// ASCII case, values are the raw text after the first '=' with the blanks
// around it trimmed and one pair of enclosing quotes (" or ') removed, and a
// rewrite keeps the order, spelling and comments of every line it does not
// change.
//
// Each line is decoded on its own: UTF-8 where it is valid, else GB18030 (an
// old machine, or an editor that saved one line as GBK), else its bytes as
// they are. A line the store does not change is written back byte for byte,
// so reading and rewriting never alters a stored value; lines it writes are
// UTF-8. A value that would not read back as given (blanks at its ends,
// enclosing quotes) is written inside double quotes.
//
// Every write is persisted at once: the file is re-read under an advisory
// lock, changed and replaced atomically (temporary file + rename), so a
// crash never leaves a half-written file and two writers (objects or
// processes) never lose each other's changes; the temporary file of a writer
// that was killed is removed by the next write. A path that exists but cannot
// be read (a folder, a FIFO, a device) and a read-only file are never
// replaced: writes to them return false.
//
// One object is used by one thread at a time; any number of objects on the
// same file may be used from different threads and processes.
class IniFile {
 public:
  // The file is read when it exists. ownerOnly: the store may hold a login, so
  // every write leaves the file with mode 0600. Any store becomes owner-only
  // at the write of a key whose name says it holds a password or token.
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
  // False, with nothing written, for names and values that are not UTF-8 or
  // would change other lines (line breaks, "]" in a section, "=" in a key).
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool EraseSection(std::string_view section);

  // Why the last failed read or write failed (empty after success).
  const std::string& LastError() const { return lastError_; }
  // The path exists but could not be read as a file; reads give defaults.
  bool Unreadable() const;

  // Parsed form of the file; public so the helpers in the .cpp can use it.
  struct Line {
    std::string text;  // decoded, without the line end
    std::string key;   // key of a "key=value" line inside a section, else empty
    // The file's bytes when they differ from text (a GB18030 line): written
    // back as they were while the line is unchanged.
    std::optional<std::string> bytes;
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
  bool Modify(Change change, bool secret = false);

  std::filesystem::path path_;
  bool ownerOnly_;
  mutable Content content_;
  mutable Stamp stamp_;
  mutable bool unreadable_ = false;
  mutable std::string lastError_;
};

}  // namespace velmar
