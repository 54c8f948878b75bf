#include "common/IniFile.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>

namespace velmar {

// ---------------------------------------------------------------- text helpers

namespace {

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    unsigned int cp;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
      len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
      len = 4, cp = c & 0x07;
    else
      return false;
    if (i + len > n) return false;
    for (int k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// GB18030 to UTF-8 for the lines of one file; the converter is opened once.
class Gb18030 {
 public:
  ~Gb18030() {
    if (cd_ != kNone) iconv_close(cd_);
  }
  bool ToUtf8(std::string_view in, std::string& out) {
    if (cd_ == kNone) cd_ = iconv_open("UTF-8", "GB18030");
    if (cd_ == kNone) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string buf(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
    bool ok = r != static_cast<size_t>(-1) && srcLeft == 0;
    if (ok) ok = iconv(cd_, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
    if (!ok) return false;
    out.assign(buf.data(), buf.size() - dstLeft);
    return true;
  }

 private:
  // iconv_open's failure value, as iconv defines it.
  static inline const iconv_t kNone =
      reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  iconv_t cd_ = kNone;
};

// One line as the store holds it. A file with a UTF-8 BOM promises UTF-8, so
// its other lines are not guessed at.
IniFile::Line DecodeLine(std::string_view raw, bool bom, Gb18030& gb) {
  IniFile::Line l;
  if (!IsValidUtf8(raw) && !bom && gb.ToUtf8(raw, l.text)) {
    l.bytes.emplace(raw);
  } else {
    l.text.assign(raw);  // undecodable bytes are kept as they are, so a rewrite gives them back
  }
  return l;
}

// "[name]" header: the name between '[' and the first ']' (or the line end).
std::optional<std::string> SectionHeader(std::string_view line) {
  std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  t.remove_prefix(1);
  size_t close = t.find(']');
  if (close != std::string_view::npos) t = t.substr(0, close);
  return std::string(TrimBlanks(t));
}

// Key of a "key=value" line; empty for comments, blank lines and lines
// without '='.
std::string LineKey(std::string_view line) {
  std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return {};
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {};
  return std::string(TrimBlanks(t.substr(0, eq)));
}

std::string_view LineValue(std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  return TrimBlanks(line.substr(eq + 1));
}

// The value as read: one pair of enclosing quotes removed, as the profile
// functions do.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// The text stored for a value so that reading gives the value back.
std::string StoredValue(std::string_view value) {
  const bool blankEnds = !value.empty() && TrimBlanks(value).size() != value.size();
  if (blankEnds || Unquote(value).size() != value.size()) return "\"" + std::string(value) + "\"";
  return std::string(value);
}

IniFile::Content Parse(std::string_view text) {
  IniFile::Content c;
  c.bom = text.substr(0, 3) == "\xEF\xBB\xBF";
  if (c.bom) text.remove_prefix(3);
  Gb18030 gb;
  size_t crlf = text.find("\r\n"), lf = text.find('\n');
  if (crlf != std::string_view::npos && crlf + 1 == lf) c.eol = "\r\n";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    IniFile::Line l = DecodeLine(line, c.bom, gb);
    if (auto name = SectionHeader(l.text)) {
      c.sections.push_back({*name, {std::move(l)}});
    } else if (c.sections.empty()) {
      c.preamble.push_back(std::move(l));
    } else {
      l.key = LineKey(l.text);
      c.sections.back().lines.push_back(std::move(l));
    }
  }
  return c;
}

std::string Serialize(const IniFile::Content& c) {
  std::string out;
  if (c.bom) out = "\xEF\xBB\xBF";
  auto put = [&](const IniFile::Line& l) { out += (l.bytes ? *l.bytes : l.text) + c.eol; };
  for (const auto& l : c.preamble) put(l);
  for (const auto& s : c.sections)
    for (const auto& l : s.lines) put(l);
  return out;
}

// The first section of that name (the profile functions never look further).
template <class C>
auto FindSection(C& c, std::string_view name) -> decltype(&c.sections[0]) {
  for (auto& s : c.sections)
    if (EqualsNoCase(s.name, name)) return &s;
  return nullptr;
}

template <class S>
auto FindLine(S& s, std::string_view key) -> decltype(&s.lines[0]) {
  for (auto& l : s.lines)
    if (!l.key.empty() && EqualsNoCase(l.key, key)) return &l;
  return nullptr;
}

bool ReadAll(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string Errno(const char* what) {
  return std::string(what) + ": " + std::generic_category().message(errno);
}

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Result of loading the file from disk.
enum class Load { Ok, Missing, Failed };

Load LoadFile(const std::filesystem::path& path, IniFile::Content& content, std::string& error,
              struct stat* st) {
  struct stat local;
  if (!st) st = &local;
  // Opening a FIFO for reading waits for a writer, and a device may never end:
  // look before opening, and open without blocking in case the path is
  // swapped in between.
  if (::stat(path.c_str(), st) != 0) {
    if (errno == ENOENT) return Load::Missing;
    error = Errno("cannot stat file");
    return Load::Failed;
  }
  if (!S_ISREG(st->st_mode)) {
    error = "not a regular file";
    return Load::Failed;
  }
  Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (f.fd < 0) {
    if (errno == ENOENT) return Load::Missing;
    error = Errno("cannot open file");
    return Load::Failed;
  }
  if (::fstat(f.fd, st) != 0) {
    error = Errno("cannot stat file");
    return Load::Failed;
  }
  if (!S_ISREG(st->st_mode)) {
    error = "not a regular file";
    return Load::Failed;
  }
  std::string bytes;
  if (!ReadAll(f.fd, bytes)) {
    error = Errno("cannot read file");
    return Load::Failed;
  }
  content = Parse(bytes);
  return Load::Ok;
}

bool ValidName(std::string_view s, bool isSection) {
  if (TrimBlanks(s).empty() || TrimBlanks(s).size() != s.size() || !IsValidUtf8(s)) return false;
  for (char c : s)
    if (c == '\n' || c == '\r' || c == '\0') return false;
  if (isSection) return s.find(']') == std::string_view::npos && s.front() != '[';
  return s.find('=') == std::string_view::npos && s.front() != ';' && s.front() != '#' &&
         s.front() != '[';
}

// Keys whose values are logins: writing one makes any store owner-only.
bool IsSecretKey(std::string_view key) {
  const std::string k = AsciiUpper(key);
  for (const char* word : {"PASSWORD", "PASSWD", "PWD", "TOKEN", "SECRET"})
    if (k.find(word) != std::string::npos) return true;
  return false;
}

// A writer killed between creating its temporary file and the rename leaves
// "<name>.tmpXXXXXX" behind. Called under the store's lock, when no other
// writer of this file can be between those two steps.
void RemoveStaleTemporaries(const std::filesystem::path& dir, const std::string& name) {
  const std::string prefix = name + ".tmp";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.size() != prefix.size() + 6 || n.compare(0, prefix.size(), prefix) != 0) continue;
    bool fromMkstemp = true;
    for (size_t i = prefix.size(); i < n.size(); ++i)
      fromMkstemp = fromMkstemp && std::isalnum(static_cast<unsigned char>(n[i]));
    std::error_code rmEc;
    if (fromMkstemp && it->is_regular_file(rmEc)) std::filesystem::remove(it->path(), rmEc);
  }
}

}  // namespace

// ---------------------------------------------------------------- IniFile

IniFile::IniFile(std::filesystem::path path, bool ownerOnly)
    : path_(std::move(path)), ownerOnly_(ownerOnly) {
  Refresh();
}

const std::filesystem::path& IniFile::Path() const { return path_; }

bool IniFile::Unreadable() const {
  Refresh();
  return unreadable_;
}

// Reloads when the file on disk is not the one last read (another object or
// process replaced it), so every read sees the latest write as the profile
// functions do.
void IniFile::Refresh() const {
  Stamp now;
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0) {
    now.exists = true;
    now.dev = st.st_dev;
    now.ino = st.st_ino;
    now.size = static_cast<unsigned long long>(st.st_size);
    now.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  // File times tick in steps of a few milliseconds and inode numbers are
  // reused, so a file replaced within the last second may look unchanged:
  // read it again until it has settled.
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  const long long nowNs = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  const bool settled = !now.exists || nowNs - now.mtimeNs > 1000000000LL;
  if (now == stamp_ && settled && !unreadable_) return;
  stamp_ = now;
  unreadable_ = false;
  Content c;
  std::string err;
  switch (LoadFile(path_, c, err, nullptr)) {
    case Load::Ok:
      content_ = std::move(c);
      break;
    case Load::Missing:
      content_ = Content{};
      break;
    case Load::Failed:
      content_ = Content{};
      unreadable_ = true;
      lastError_ = path_.string() + ": " + err;
      break;
  }
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  Refresh();
  if (const Section* s = FindSection(content_, section))
    if (const Line* l = FindLine(*s, key)) return std::string(Unquote(LineValue(l->text)));
  return std::string(def);
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  Refresh();
  const Section* s = FindSection(content_, section);
  return s && FindLine(*s, key);
}

bool IniFile::SectionExists(std::string_view section) const {
  Refresh();
  return FindSection(content_, section) != nullptr;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  Refresh();
  std::vector<std::string> keys;
  if (const Section* s = FindSection(content_, section))
    for (const auto& l : s->lines) {
      if (l.key.empty()) continue;
      bool seen = false;
      for (const auto& k : keys) seen = seen || EqualsNoCase(k, l.key);
      if (!seen) keys.push_back(l.key);
    }
  return keys;
}

std::vector<std::string> IniFile::ReadSections() const {
  Refresh();
  std::vector<std::string> names;
  for (const auto& s : content_.sections) {
    bool seen = false;
    for (const auto& n : names) seen = seen || EqualsNoCase(n, s.name);
    if (!seen) names.push_back(s.name);
  }
  return names;
}

// Re-reads the file under the lock, lets `change` edit it (it returns false
// when there is nothing to write) and replaces the file atomically.
template <class Change>
bool IniFile::Modify(Change change, bool secret) {
  lastError_.clear();
  std::error_code ec;
  const auto dir = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    lastError_ = dir.string() + ": cannot create folder: " + ec.message();
    return false;
  }
  // The lock sits on a file beside the ini file: the ini file itself is
  // replaced by rename, so a lock on it would not be seen by the next writer.
  const std::string lockPath = path_.string() + ".lock";
  Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, ownerOnly_ ? 0600 : 0644));
  if (lock.fd < 0 && errno == EACCES) lock.fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (lock.fd < 0) {
    lastError_ = lockPath + ": " + Errno("cannot open lock");
    return false;
  }
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      lastError_ = lockPath + ": " + Errno("cannot lock");
      return false;
    }
  }

  Content c;
  struct stat st;
  std::string err;
  Load load = LoadFile(path_, c, err, &st);
  if (load == Load::Failed) {
    // Never replace what we could not read: that would lose stored settings.
    lastError_ = path_.string() + ": " + err;
    return false;
  }
  // The rename would replace a file the site made read-only (and root passes
  // every access check), so look at the mode as the read-only attribute.
  if (load == Load::Ok && ((st.st_mode & 0222) == 0 || ::access(path_.c_str(), W_OK) != 0)) {
    lastError_ = path_.string() + ": file is read-only";
    return false;
  }
  RemoveStaleTemporaries(dir, path_.filename().string());
  if (!change(c)) {
    content_ = std::move(c);
    stamp_ = Stamp{};  // reload on the next read
    return true;
  }
  const std::string data = Serialize(c);

  std::string tmpl = path_.string() + ".tmpXXXXXX";
  int tfd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (tfd < 0) {
    lastError_ = path_.string() + ": " + Errno("cannot create temporary file");
    return false;
  }
  Fd tmp(tfd);
  mode_t mode;
  if (load == Load::Ok) {
    // A file that was world-readable before it got a login must not stay so.
    mode = st.st_mode & ((ownerOnly_ || secret) ? 0700 : 07777);
  } else if (ownerOnly_ || secret) {
    mode = 0600;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = ::fchmod(tmp.fd, mode) == 0 && WriteAll(tmp.fd, data) && ::fsync(tmp.fd) == 0;
  if (ok && ::rename(tmpl.c_str(), path_.c_str()) != 0) ok = false;
  if (!ok) {
    lastError_ = path_.string() + ": " + Errno("cannot write file");
    ::unlink(tmpl.c_str());
    return false;
  }
  if (Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); d.fd >= 0) ::fsync(d.fd);
  content_ = std::move(c);
  stamp_ = Stamp{};
  unreadable_ = false;
  return true;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!ValidName(section, true) || !ValidName(key, false) ||
      value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
      !IsValidUtf8(value)) {
    // A line break would split the value into lines of its own and so
    // change other keys of the file; bytes that are not UTF-8 would be read
    // back as GB18030.
    lastError_ = "section, key or value not storable in an ini file";
    return false;
  }
  const std::string stored = StoredValue(value);
  return Modify(
      [&](Content& c) {
        std::string line = std::string(key) + "=" + stored;
        Section* s = FindSection(c, section);
        if (!s) {
          c.sections.push_back(
              {std::string(section), {{"[" + std::string(section) + "]", {}, {}}}});
          c.sections.back().lines.push_back({line, std::string(key), {}});
          return true;
        }
        if (Line* l = FindLine(*s, key)) {
          // Keep the key as the file spells it.
          std::string kept = l->key + "=" + stored;
          if (l->text == kept) return false;
          l->text = kept;
          l->bytes.reset();
          return true;
        }
        // A new key goes after the section's last key, before trailing blanks
        // and comments that belong to the next section.
        size_t at = s->lines.size();
        while (at > 1 && s->lines[at - 1].key.empty()) --at;
        s->lines.insert(s->lines.begin() + static_cast<long>(at), {line, std::string(key), {}});
        return true;
      },
      IsSecretKey(key));
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  return Modify([&](Content& c) {
    Section* s = FindSection(c, section);
    if (!s) return false;
    bool changed = false;
    for (size_t i = 1; i < s->lines.size();) {
      if (!s->lines[i].key.empty() && EqualsNoCase(s->lines[i].key, key)) {
        s->lines.erase(s->lines.begin() + static_cast<long>(i));
        changed = true;
      } else {
        ++i;
      }
    }
    return changed;
  });
}

bool IniFile::EraseSection(std::string_view section) {
  return Modify([&](Content& c) {
    size_t before = c.sections.size();
    std::erase_if(c.sections, [&](const Section& s) { return EqualsNoCase(s.name, section); });
    return c.sections.size() != before;
  });
}

}  // namespace velmar
