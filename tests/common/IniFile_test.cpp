#include "common/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "tests/support/TempDir.h"

using namespace velmar;
using velmar::test::ReadFile;
using velmar::test::TempDir;
using velmar::test::WriteFile;

namespace {

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Only the ini file itself (and its lock) may be left: no temporary files.
std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(IniFile, LooksUpWithoutCaseAndKeepsTheRestOfTheFileOnRewrite) {
  TempDir tmp;
  const auto path = tmp / "site.ini";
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
  EXPECT_EQ(ini.ReadString("Main", "Path"), "C:\\scale\\bin\\");
  EXPECT_EQ(ini.ReadString("OTHER", "A"), "1=2");
  EXPECT_EQ(ini.ReadString("main", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("nosection", "host", "d"), "d");
  EXPECT_TRUE(ini.ValueExists("MAIN", "user"));
  EXPECT_FALSE(ini.ValueExists("MAIN", "; the login"));
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_EQ(ini.ReadSection("main"), (std::vector<std::string>{"Host", "User", "Widths", "Path"}));
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main", "other"}));

  ASSERT_TRUE(ini.WriteString("MAIN", "USER", "operator"));
  ASSERT_TRUE(ini.WriteString("main", "Port", "44444"));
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
            "K= spaced \r\n");
  EXPECT_EQ(ini.ReadString("new", "k"), "spaced");

  ASSERT_TRUE(ini.DeleteKey("MAIN", "host"));
  ASSERT_TRUE(ini.EraseSection("OTHER"));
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
            "K= spaced \r\n");
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"site.ini", "site.ini.lock"}));
}

TEST(IniFile, ReadsGbkFileFromAnOldMachineAndRewritesItAsUtf8) {
  TempDir tmp;
  const auto path = tmp / "old.ini";
  // "[设置]\r\n名称=地磅一号\r\n" in the GBK code page.
  WriteFile(path,
            "\x5B\xC9\xE8\xD6\xC3\x5D\x0D\x0A\xC3\xFB\xB3\xC6\x3D\xB5\xD8\xB0\xF5\xD2\xBB\xBA\xC5"
            "\x0D\x0A");
  IniFile ini(path);
  EXPECT_FALSE(ini.Unreadable());
  EXPECT_EQ(ini.ReadString("设置", "名称"), "地磅一号");
  ASSERT_TRUE(ini.WriteString("设置", "编号", "3"));
  EXPECT_EQ(ReadFile(path), "[设置]\r\n名称=地磅一号\r\n编号=3\r\n");
}

TEST(IniFile, FileThatCannotBeReadIsNeverOverwritten) {
  TempDir tmp;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A BOM promises UTF-8; 0x81 0x20 is no GB18030 either.
  for (const Case& c : {Case{"bom but not utf-8", "\xEF\xBB\xBF[a]\nk=\xC9\xE8\n"},
                        Case{"undecodable", "[a]\nk=\x81\x20\n"}}) {
    SCOPED_TRACE(c.what);
    const auto path = tmp / "bad.ini";
    WriteFile(path, c.bytes);
    IniFile ini(path);
    EXPECT_TRUE(ini.Unreadable());
    EXPECT_EQ(ini.ReadString("a", "k", "dflt"), "dflt");
    EXPECT_FALSE(ini.WriteString("a", "k", "new"));
    EXPECT_FALSE(ini.LastError().empty());
    EXPECT_FALSE(ini.EraseSection("a"));
    EXPECT_EQ(ReadFile(path), c.bytes);
  }
  // A folder where the file should be.
  std::filesystem::create_directories(tmp / "dir.ini");
  IniFile dir(tmp / "dir.ini");
  EXPECT_EQ(dir.ReadString("a", "k", "d"), "d");
  EXPECT_FALSE(dir.WriteString("a", "k", "v"));
}

TEST(IniFile, HalfWrittenLastLineIsReadAndKept) {
  TempDir tmp;
  const auto path = tmp / "cut.ini";
  WriteFile(path, "[a]\nk=1\nhalf=wri");
  IniFile ini(path);
  EXPECT_EQ(ini.ReadString("a", "half"), "wri");
  ASSERT_TRUE(ini.WriteString("b", "x", "y"));
  EXPECT_EQ(ReadFile(path), "[a]\nk=1\nhalf=wri\n[b]\nx=y\n");
}

TEST(IniFile, RefusesTextThatWouldChangeOtherLines) {
  TempDir tmp;
  const auto path = tmp / "x.ini";
  IniFile ini(path);
  EXPECT_FALSE(ini.WriteString("a", "k", "v\n[evil]\nk=1"));
  EXPECT_FALSE(ini.WriteString("a]", "k", "v"));
  EXPECT_FALSE(ini.WriteString("a", "k=j", "v"));
  EXPECT_FALSE(ini.WriteString("", "k", "v"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(IniFile, NewFileModeAndFolders) {
  TempDir tmp;
  IniFile secret(tmp / "bin/deep/FormLayout.ini", true);
  ASSERT_TRUE(secret.WriteString("A", "B", "C"));
  EXPECT_EQ(ModeOf(tmp / "bin/deep/FormLayout.ini"), 0600u);

  // An existing file keeps its mode through the atomic replace.
  WriteFile(tmp / "shared.ini", "[a]\n");
  std::filesystem::permissions(tmp / "shared.ini", std::filesystem::perms(0640));
  IniFile shared(tmp / "shared.ini", true);
  ASSERT_TRUE(shared.WriteString("a", "b", "c"));
  EXPECT_EQ(ModeOf(tmp / "shared.ini"), 0640u);
}

TEST(IniFile, ConcurrentWritersThroughTwoObjectsLoseNothing) {
  TempDir tmp;
  const auto path = tmp / "shared.ini";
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
  EXPECT_EQ(check.ReadSection("s").size(), 2u * kKeys);
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(check.ReadString("s", "a" + std::to_string(i)), "v" + std::to_string(i));
    EXPECT_EQ(check.ReadString("s", "b" + std::to_string(i)), "v" + std::to_string(i));
  }
  // Each object sees the other's writes without being recreated.
  EXPECT_EQ(first.ReadString("S", "b7"), "v7");
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"shared.ini", "shared.ini.lock"}));
}
