/*
 * Runs IniFile against real files and checks both what it returns and what it leaves on disk. Each
 * test works in its own TempDir, so the exact bytes, file mode and folder listing can be compared
 * without leftovers from another test. Input is usually laid down raw with WriteFile, passed
 * through IniFile calls, and read back with ReadFile or through a newly made IniFile, which cannot
 * answer from an earlier object's memory. The common thread is that a write touches only the lines
 * it has to, and that a refused write changes nothing.
 */
#include "common/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/support/TempDir.h"

using namespace velmar;
using velmar::test::ReadFile;
using velmar::test::TempDir;
using velmar::test::WriteFile;

namespace {

// The mask drops the file type and the setuid, setgid and sticky bits, leaving a number comparable
// to 0600. If stat fails, the zeroed struct gives 0.
mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Only the ini file itself (and its lock) may be left: no temporary files.
std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted to compare equal to the
  // literal lists, which must be written in byte order too.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(IniFile, LooksUpWithoutCaseAndKeepsTheRestOfTheFileOnRewrite) {
  TempDir tmp;
  const auto path = tmp / "site.ini";
  // The input mixes CRLF endings, blanks around '=', a comment between keys and a value ending in
  // a backslash, so that a rewrite which normalised any of them would show in the byte comparison
  // below.
  WriteFile(path,
            "; written by hand\r\n"
            "[Main]\r\n"
            "Host = 10.0.0.5:8080 \r\n"
            "; the login\r\n"
            "User=admin\r\n"
            "Widths=80,0,120\r\n"
            "Path=C:\\scale\\bin\\\r\n"
            "\r\n"
            "[other]\r\n"
            "a=1=2\r\n");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("MAIN", "host"), "10.0.0.5:8080");
  // Raw values: no list splitting, no escapes, everything after the first '='.
  EXPECT_EQ(ini.ReadString("main", "WIDTHS"), "80,0,120");
  // A backslash at the end of a line does not join it to the next one.
  EXPECT_EQ(ini.ReadString("Main", "Path"), "C:\\scale\\bin\\");
  EXPECT_EQ(ini.ReadString("OTHER", "A"), "1=2");
  EXPECT_EQ(ini.ReadString("main", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("nosection", "host", "d"), "d");
  EXPECT_TRUE(ini.ValueExists("MAIN", "user"));
  // A comment line is never taken for a key, so ReadSection leaves it out as well. Names come back
  // in the file's spelling and order.
  EXPECT_FALSE(ini.ValueExists("MAIN", "; the login"));
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"Host", "User", "Widths", "Path"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "other"}));

  // Only the value is replaced: the line keeps its own spelling "User", although the call says
  // "USER".
  ASSERT_TRUE(ini.WriteString("MAIN", "USER", "operator"));
  // A new key goes after the section's last key line and before the blank line, so the gap ahead
  // of [other] stays where it was.
  ASSERT_TRUE(ini.WriteString("main", "Port", "44444"));
  // An unknown section is added at the end of the file. The value is stored in quotes because
  // blanks at its edges would be trimmed on reading.
  ASSERT_TRUE(ini.WriteString("NEW", "K", " spaced "));
  EXPECT_EQ(ReadFile(path),
            "; written by hand\r\n"
            "[Main]\r\n"
            "Host = 10.0.0.5:8080 \r\n"
            "; the login\r\n"
            "User=operator\r\n"
            "Widths=80,0,120\r\n"
            "Path=C:\\scale\\bin\\\r\n"
            "Port=44444\r\n"
            "\r\n"
            "[other]\r\n"
            "a=1=2\r\n"
            "[NEW]\r\n"
            "K=\" spaced \"\r\n");
  EXPECT_EQ(ini.ReadString("new", "k"), " spaced ");

  ASSERT_TRUE(ini.DeleteKey("MAIN", "host"));
  // Erasing takes the header and its keys. The blank line above [other] counts as part of [Main]
  // and stays.
  ASSERT_TRUE(ini.EraseSection("OTHER"));
  // Deleting a key that is not there counts as success and leaves the bytes alone.
  ASSERT_TRUE(ini.DeleteKey("MAIN", "never there"));
  EXPECT_EQ(ReadFile(path),
            "; written by hand\r\n"
            "[Main]\r\n"
            "; the login\r\n"
            "User=operator\r\n"
            "Widths=80,0,120\r\n"
            "Path=C:\\scale\\bin\\\r\n"
            "Port=44444\r\n"
            "\r\n"
            "[NEW]\r\n"
            "K=\" spaced \"\r\n");
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"site.ini", "site.ini.lock"}));
}

TEST(IniFile, DecodesEachLineOnItsOwnAndKeepsItsBytesOnRewrite) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> values;  // section.key -> value
  };
  const std::string gbkSection = "\x5B\xC9\xE8\xD6\xC3\x5D";        // "[设置]" in GBK
  const std::string gbkName = "\xC3\xFB\xB3\xC6=\xB5\xD8\xB0\xF5";  // "名称=地磅" in GBK
  // The encoding is chosen line by line, so one odd line must not spoil its neighbours. A line
  // that fits neither encoding comes back as raw bytes: 0x81 followed by 0x20 is no GB18030 pair.
  // With a BOM the GB18030 fallback is off, so C9 E8 stays two bytes instead of becoming 设. For
  // the cut file only k is checked, as the broken last line has no agreed value.
  const Case cases[] = {
      {"a whole file from an old machine",
       gbkSection + "\r\n" + gbkName + "\r\n",
       {{"设置.名称", "地磅"}}},
      {"one line saved as GBK among UTF-8 lines",
       "[a]\r\nplate=皖A1\r\n" + gbkName + "\r\nnote=称重\r\n",
       {{"a.plate", "皖A1"}, {"a.名称", "地磅"}, {"a.note", "称重"}}},
      {"a Latin-1 comment", "[a]\n; \xe9ric's settings\nuser=张三\n", {{"a.user", "张三"}}},
      {"a line that is neither UTF-8 nor GB18030",
       "[a]\nk=\x81\x20z\nname=地磅\n",
       {{"a.k", "\x81\x20z"}, {"a.name", "地磅"}}},
      {"a BOM with a line that is not UTF-8",
       "\xEF\xBB\xBF[a]\nk=\xC9\xE8\nname=地磅\n",
       {{"a.k", "\xC9\xE8"}, {"a.name", "地磅"}}},
      {"cut in the middle of a UTF-8 character", "[a]\nk=1\nname=地\xe7\xa3", {{"a.k", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const auto path = tmp / "mixed.ini";
    WriteFile(path, c.bytes);
    // Makes a new IniFile at each call, so the second run, after the write, tests what is really
    // on disk.
    auto expectValues = [&] {
      IniFile ini(path);
      EXPECT_FALSE(ini.Unreadable()) << ini.LastError();
      for (const auto& [where, value] : c.values) {
        // Splits at the first dot, so a section name in the table must not contain one.
        const size_t dot = where.find('.');
        EXPECT_EQ(ini.ReadString(where.substr(0, dot), where.substr(dot + 1), "missing"), value)
            << where;
      }
    };
    expectValues();
    IniFile ini(path);
    ASSERT_TRUE(ini.WriteString("new", "编号", "3")) << ini.LastError();
    // Added lines follow the file's own line ending, and a last line without one is ended first.
    // The cut file therefore gains "\n[new]\n编号=3\n", while its broken bytes stay as they were.
    const std::string eol = c.bytes.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string ended = c.bytes.ends_with('\n') ? c.bytes : c.bytes + eol;
    EXPECT_EQ(ReadFile(path), ended + "[new]" + eol + "编号=3" + eol);
    expectValues();
  }
}

TEST(IniFile, PathThatIsNoFileIsNeitherReadNorReplaced) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "folder.ini");
  // Opening a FIFO for reading would wait for a writer for ever.
  ASSERT_EQ(mkfifo((tmp / "fifo.ini").c_str(), 0600), 0);
  // Reading a device to its end would never finish.
  std::filesystem::create_symlink("/dev/zero", tmp / "zero.ini");
  for (const char* name : {"folder.ini", "fifo.ini", "zero.ini"}) {
    SCOPED_TRACE(name);
    IniFile ini(tmp / name);
    EXPECT_TRUE(ini.Unreadable());
    EXPECT_EQ(ini.ReadString("a", "k", "dflt"), "dflt");
    EXPECT_FALSE(ini.WriteString("a", "k", "v"));
    EXPECT_NE(ini.LastError().find("not a regular file"), std::string::npos) << ini.LastError();
  }
  // Replacing by rename would have put a regular file under these names, so their type shows that
  // nothing was swapped. is_symlink looks at the link itself, not at the device behind it.
  EXPECT_TRUE(std::filesystem::is_fifo(tmp / "fifo.ini"));
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "zero.ini"));
}

TEST(IniFile, ReadOnlyFileIsReadButNeverReplaced) {
  TempDir tmp;
  const auto path = tmp / "FormLayout.ini";
  const std::string bytes = "[MAIN]\nHOST=10.0.0.5\n";
  WriteFile(path, bytes);
  // A rename needs write permission on the folder, not on the file, so mode 0444 alone would not
  // stop a replacement. IniFile has to check for it and refuse.
  std::filesystem::permissions(path, std::filesystem::perms(0444));
  // The second argument asks for an owner-only file. Even so, the mode must still be 0444 at the
  // end, since no write took place.
  IniFile ini(path, true);
  EXPECT_EQ(ini.ReadString("main", "host"), "10.0.0.5");
  EXPECT_FALSE(ini.WriteString("MAIN", "HOST", "10.0.0.6"));
  EXPECT_NE(ini.LastError().find("read-only"), std::string::npos) << ini.LastError();
  EXPECT_FALSE(ini.DeleteKey("MAIN", "HOST"));
  EXPECT_FALSE(ini.EraseSection("MAIN"));
  EXPECT_EQ(ReadFile(path), bytes);
  EXPECT_EQ(ModeOf(path), 0444u);
}

TEST(IniFile, NextWriteRemovesTemporaryFilesOfAKilledWriter) {
  TempDir tmp;
  WriteFile(tmp / "site.ini", "[a]\nk=1\n");
  // Left by a writer killed before its rename, and names that only look alike.
  WriteFile(tmp / "site.ini.tmpAb12Cd", "[a]\nk=half");
  // Cleaning up is limited to this store's own name plus ".tmp" and six letters or digits. "-keep"
  // does not fit that form, and other.ini's file may belong to a writer still at work.
  WriteFile(tmp / "site.ini.tmp-keep", "mine");
  WriteFile(tmp / "other.ini.tmpAb12Cd", "another store's");
  IniFile ini(tmp / "site.ini");
  ASSERT_TRUE(ini.WriteString("a", "k", "2"));
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"other.ini.tmpAb12Cd", "site.ini",
                                                         "site.ini.lock", "site.ini.tmp-keep"}));
  EXPECT_EQ(ini.ReadString("a", "k"), "2");
}

TEST(IniFile, EnclosingQuotesAreDroppedOnReadAndAddedWhereAValueNeedsThem) {
  TempDir tmp;
  const auto path = tmp / "q.ini";
  struct Stored {
    const char* line;
    const char* value;
  };
  // Blanks are trimmed first, then one matching pair of quotes is dropped: ""x"" gives "x" with
  // its inner quotes. A lone quote, a mixed pair, or quotes that do not enclose the whole value
  // are kept.
  const Stored stored[] = {
      {R"(k= "192.168.1.3" )", "192.168.1.3"},
      {R"(k='a b')", "a b"},
      {R"(k=""x"")", R"("x")"},
      {R"(k="")", ""},
      {R"(k=")", R"(")"},
      {R"(k="a)", R"("a)"},
      {R"(k="a')", R"("a')"},
      {R"(k=a"b")", R"(a"b")"},
  };
  for (const Stored& c : stored) {
    WriteFile(path, std::string("[s]\n") + c.line + "\n");
    EXPECT_EQ(IniFile(path).ReadString("s", "k"), c.value) << c.line;
  }
  // Whatever is written reads back as written.
  IniFile ini(path);
  for (const char* value : {R"("x")", " padded\t", "'q'", R"("")", R"(")", "''", "a \"b\" c", ""}) {
    ASSERT_TRUE(ini.WriteString("s", "k", value)) << value;
    EXPECT_EQ(IniFile(path).ReadString("s", "k"), value);
  }
  // A value that already has enclosing quotes gets an extra pair, because reading takes one pair
  // off: "x" is stored as ""x"" and comes back as "x".
  ASSERT_TRUE(ini.WriteString("s", "k", R"("x")"));
  EXPECT_EQ(ReadFile(path), "[s]\nk=\"\"x\"\"\n");
}

TEST(IniFile, HalfWrittenLastLineIsReadAndKept) {
  TempDir tmp;
  const auto path = tmp / "cut.ini";
  WriteFile(path, "[a]\nk=1\nhalf=wri");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("a", "half"), "wri");
  // The unfinished line must be ended before the new section is added, or the header would become
  // part of its value, as in "wri[b]".
  ASSERT_TRUE(ini.WriteString("b", "x", "y"));
  EXPECT_EQ(ReadFile(path), "[a]\nk=1\nhalf=wri\n[b]\nx=y\n");
}

TEST(IniFile, RefusesTextThatWouldChangeOtherLines) {
  TempDir tmp;
  const auto path = tmp / "x.ini";
  IniFile ini(path);
  // Written as it stands, this value would add a section and a key of its own. Likewise "a]" would
  // close the header early, and "k=j" would read back as key k with value "j=v".
  EXPECT_FALSE(ini.WriteString("a", "k", "v\n[evil]\nk=1"));
  EXPECT_FALSE(ini.WriteString("a]", "k", "v"));
  EXPECT_FALSE(ini.WriteString("a", "k=j", "v"));
  EXPECT_FALSE(ini.WriteString("", "k", "v"));
  // Bytes that are not UTF-8 would read back as GB18030 text.
  EXPECT_FALSE(ini.WriteString("a", "k", "\xC9\xE8"));
  EXPECT_FALSE(ini.WriteString("a", "\xC9\xE8", "v"));
  // A refusal comes before anything is created, so the file does not even exist afterwards.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(IniFile, LoginsMakeTheFileOwnerOnlyAtEveryWrite) {
  struct Case {
    const char* what;
    bool ownerOnly;
    int existingMode;  // -1: no file yet
    const char* key;
    mode_t mode;
  };
  // The mode is tightened either by the constructor flag or by the key's name, whatever its case
  // and even if the word is only part of it. The 0640 row shows that an ordinary key leaves the
  // mode alone.
  const Case cases[] = {
      {"new store of logins", true, -1, "Host", 0600},
      {"existing world-readable store of logins", true, 0644, "Host", 0600},
      {"plain store keeps its mode", false, 0640, "Host", 0640},
      {"plain store given a password", false, 0644, "LoginPassword", 0600},
      {"plain store given an operator digest", false, 0664, "DEFAULTOPERATORPASSWORD", 0600},
      {"plain store given a token", false, 0644, "token", 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    // With no file yet, nothing has made bin/deep, so the write has to create the folders itself.
    const auto path = tmp / "bin/deep/store.ini";
    if (c.existingMode >= 0) {
      WriteFile(path, "[a]\n");
      // Set explicitly, since the mode of a newly created file depends on the umask.
      std::filesystem::permissions(path, std::filesystem::perms(c.existingMode));
    }
    IniFile ini(path, c.ownerOnly);
    ASSERT_TRUE(ini.WriteString("a", c.key, "v")) << ini.LastError();
    EXPECT_EQ(ModeOf(path), c.mode);
    EXPECT_EQ(ini.ReadString("a", c.key), "v");
  }
}

TEST(IniFile, ConcurrentWritersThroughTwoObjectsLoseNothing) {
  TempDir tmp;
  const auto path = tmp / "shared.ini";
  // Two objects on one path stand for two independent users of the file. Each write has to take in
  // what the other has stored, or it would put back an old copy and lose keys.
  IniFile first(path), second(path);
  constexpr int kKeys = 150;
  auto writer = [&](IniFile& ini, const std::string& prefix) {
    for (int i = 0; i < kKeys; ++i)
      ini.WriteString("S", prefix + std::to_string(i), "v" + std::to_string(i));
  };
  std::thread a(writer, std::ref(first), "a"), b(writer, std::ref(second), "b");
  a.join();
  b.join();
  IniFile check(path);
  // Both writers add 150 differently prefixed keys to one section, so 300 must be there. A failed
  // or lost write shows up here, as the threads do not check results themselves.
  EXPECT_EQ(check.ReadSection("s").size(), 2u * kKeys);
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(check.ReadString("s", "a" + std::to_string(i)), "v" + std::to_string(i));
    EXPECT_EQ(check.ReadString("s", "b" + std::to_string(i)), "v" + std::to_string(i));
  }
  // Each object sees the other's writes without being recreated.
  EXPECT_EQ(first.ReadString("S", "b7"), "v7");
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"shared.ini", "shared.ini.lock"}));
}
