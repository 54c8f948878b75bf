#include "common/velmarToolUnit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/velmarLogUnit.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace velmar {
namespace {

// Pattern letters: H any upper-case hex digit, V the variant digit (8, 9, A
// or B); anything else stands for itself.
bool Matches(const std::string& s, const std::string& pattern) {
  if (s.size() != pattern.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i], p = pattern[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (p == 'H' ? !hex : p == 'V' ? std::string("89AB").find(c) == std::string::npos : c != p)
      return false;
  }
  return true;
}

TEST(Guid, ThreeFormsOfRandomVersionFourGuids) {
  const std::string plain = "HHHHHHHH-HHHH-4HHH-VHHH-HHHHHHHHHHHH";
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string a = NewGuidText(), b = NewGuidNoBraces(), c = NewGuidHex();
    ASSERT_TRUE(Matches(a, "{" + plain + "}")) << a;
    ASSERT_TRUE(Matches(b, plain)) << b;
    ASSERT_TRUE(Matches(c, "HHHHHHHHHHHH4HHHVHHHHHHHHHHHHHHH")) << c;
    seen.insert(a.substr(1, 36));
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 400u);
}

TEST(Md5, KnownDigestsInBothCases) {
  struct Case {
    const char* text;
    const char* lower;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"123456", "e10adc3949ba59abbe56e057f20f883e"},
      {"中", "aed1dfbc31703955e64806b799b67645"},  // the UTF-8 bytes E4 B8 AD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Md5Lower(c.text), c.lower) << c.text;
    std::string upper = c.lower;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Md5Hex(c.text), upper) << c.text;
  }
  // The operator password is stored as the digest of the digest.
  EXPECT_EQ(Md5Lower(Md5Lower("123456")), "14e1b600b1fd579f47433b88e8d85291");
}

TEST(RandomDigits, RangeFollowsTheClampedDigitCount) {
  struct Case {
    int n;
    long long low, high;
  } cases[] = {
      {-3, 100000, 1099999}, {0, 100000, 1099999},       {1, 100000, 1099999},        {2, 10, 109},
      {6, 100000, 1099999},  {9, 100000000, 1099999999}, {12, 100000000, 1099999999},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 300; ++i) {
      const std::string s = RandomDigits(c.n);
      ASSERT_FALSE(s.empty());
      ASSERT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << s;
      const long long v = std::stoll(s);
      ASSERT_GE(v, c.low) << c.n;
      ASSERT_LE(v, c.high) << c.n;
    }
  }
  // n = 2 reaches both ends of its range: two-digit and three-digit names.
  bool two = false, three = false;
  for (int i = 0; i < 2000 && !(two && three); ++i) {
    const auto s = RandomDigits(2);
    (s.size() == 2 ? two : three) = true;
  }
  EXPECT_TRUE(two && three);
}

TEST(RandomDigits, QuickSuccessiveCallsDiffer) {
  // Pictures saved in the same instant must not get the same name.
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) seen.insert(RandomDigits(9));
  EXPECT_GT(seen.size(), 95u);
}

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

long long EpochMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(UnixMillis, LocalClockMinusEightHours) {
  struct Case {
    const char* tz;
    long long offsetMs;  // expected result minus the real epoch milliseconds
  } cases[] = {{"UTC0", -28800000LL}, {"CST-8", 0}, {"XYZ-2", -21600000LL}};
  for (const auto& c : cases) {
    ZoneGuard zone(c.tz);
    const long long before = EpochMillis();
    const long long v = std::stoll(UnixMillis());
    const long long after = EpochMillis();
    EXPECT_GE(v, before + c.offsetMs) << c.tz;
    EXPECT_LE(v, after + c.offsetMs) << c.tz;
  }
}

TEST(IsPrivateAddress, Table) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"HTTP://192.168.1.5:22560/", true},
      {"https://172.40.0.1", true},  // every 172. address counts
      {"172.16.0.1", true},
      {"  10.0.0.8:8080/api ", true},
      {"http://127.0.0.1:44444", true},
      {"https://http://10.1.1.1", true},
      {"8.8.8.8", false},
      {"", false},
      {"   ", false},
      {"https://", false},
      {"localhost", false},
      {"192.169.1.1", false},
      {"http://1.10.0.1", false},
      {"ftp://10.0.0.1", false},
      {"http://www.example.com/10.0.0.1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsPrivateAddress(c.text), c.expected) << '"' << c.text << '"';
}

// ---- processes ----

class ChildProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name of our own, so a real program of another test run is never hit.
    name_ = "velmarCommT" + std::to_string(::getpid());
    exe_ = dir_ / name_;
    std::filesystem::copy_file("/bin/sleep", exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    for (pid_t p : children_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
  pid_t Start() {
    const std::string path = exe_.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    children_.push_back(pid);
    return pid;
  }
  // Waits (bounded) for the child to end; true with its signal when it did.
  bool Ended(pid_t pid, int* sig) {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(children_, pid);
        *sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

  test::TempDir dir_;
  std::string name_;
  std::filesystem::path exe_;
  std::vector<pid_t> children_;
};

TEST_F(ChildProcesses, FoundByNameInAnyCaseWithOrWithoutExe) {
  EXPECT_FALSE(ProcessExists(name_));
  Start();
  std::string upper = name_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string upperPath = exe_.string();
  for (char& c : upperPath) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& n : {name_, name_ + ".exe", upper + ".EXE", exe_.string(), upperPath})
    EXPECT_TRUE(ProcessExists(n)) << n;
  for (const std::string& n : {std::string("velmarCommT"), name_ + "x", std::string(""),
                               std::string(".exe"), dir_.path().string()})
    EXPECT_FALSE(ProcessExists(n)) << n;
}

TEST_F(ChildProcesses, KillStopsOnlyTheFirstMatch) {
  const pid_t first = Start();
  const pid_t second = Start();
  ASSERT_LT(first, second);
  EXPECT_TRUE(KillProcess(name_ + ".exe"));
  int sig = 0;
  ASSERT_TRUE(Ended(first, &sig));
  EXPECT_EQ(sig, SIGTERM);
  EXPECT_TRUE(Running(second));
  EXPECT_TRUE(ProcessExists(name_));

  // Killed but not yet reaped: a zombie is no longer "running".
  EXPECT_TRUE(KillProcess(name_));
  EXPECT_FALSE(ProcessExists(name_));
  EXPECT_FALSE(KillProcess(name_));
  ASSERT_TRUE(Ended(second, &sig));
}

TEST_F(ChildProcesses, ProgramIgnoringTermIsKilled) {
  // sleep started with SIGTERM ignored (spawn attribute): the caller still
  // expects it gone.
  const std::string path = exe_.string();
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  struct sigaction ign {
  }, old{};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ign, &old);  // inherited as ignored by the child
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ), 0);
  sigaction(SIGTERM, &old, nullptr);
  posix_spawnattr_destroy(&attr);
  children_.push_back(pid);

  EXPECT_TRUE(KillProcess(name_));
  int sig = 0;
  ASSERT_TRUE(Ended(pid, &sig));
  EXPECT_EQ(sig, SIGKILL);
}

// ---- speech ----

class RecordingVoice : public SpeechVoice {
 public:
  explicit RecordingVoice(bool works = true) : works_(works) {}
  bool Speak(std::string_view text) override {
    spoken.emplace_back(text);
    return works_;
  }
  std::string ErrorText() const override { return works_ ? "" : "device busy"; }
  std::vector<std::string> spoken;

 private:
  bool works_;
};

// The program-wide log on a temporary folder with the debug switch on.
class SpeechLog : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLog(dir_ / "Log", DebugLayout::Watchdog);
    velmarLog().SetDebugLogEnabled(true);
  }
  void TearDown() override { velmarLog().SetDebugLogEnabled(false); }
  std::string SpeechLines() {
    std::string all;
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_.path(), ec))
      if (e.path().filename().string().rfind("SAPI_SpVoice", 0) == 0)
        all += test::ReadFile(e.path());
    return all;
  }
  test::TempDir dir_;
};

TEST_F(SpeechLog, SpeaksTheTrimmedTextOnce) {
  RecordingVoice voice;
  EXPECT_TRUE(SpeakWithVoice("  请上磅 \r\n", voice));
  EXPECT_EQ(voice.spoken, std::vector<std::string>{"请上磅"});
  EXPECT_EQ(SpeechLines(), "");
}

TEST_F(SpeechLog, BlankTextSpeaksNothing) {
  RecordingVoice voice;
  EXPECT_FALSE(SpeakWithVoice(" \t", voice));
  EXPECT_FALSE(SpeakWithVoice("", voice));
  EXPECT_FALSE(SpeakText("   "));
  EXPECT_TRUE(voice.spoken.empty());
}

TEST_F(SpeechLog, FailedSpeechIsLoggedAndFalse) {
  RecordingVoice voice(false);
  EXPECT_FALSE(SpeakWithVoice("称重完成", voice));
  EXPECT_NE(SpeechLines().find("播放报错device busy"), std::string::npos) << SpeechLines();
}

TEST_F(SpeechLog, RealVoiceWritesMandarinSpeechToWav) {
  const auto wav = dir_ / "speech.wav";
  EspeakVoice voice(wav.string());
  ASSERT_TRUE(voice.Ready()) << voice.ErrorText();
  EXPECT_TRUE(SpeakWithVoice("正在启动过磅服务请稍等", voice)) << voice.ErrorText();
  const std::string data = test::ReadFile(wav);
  ASSERT_GT(data.size(), 44u + 22050u);  // header and well over a second of sound
  EXPECT_EQ(data.substr(0, 4), "RIFF");
  EXPECT_EQ(data.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(data.substr(36, 4), "data");
  bool sound = false;
  for (size_t i = 44; i + 1 < data.size() && !sound; i += 2)
    sound = std::abs(static_cast<int16_t>(static_cast<uint8_t>(data[i]) |
                                          (static_cast<uint8_t>(data[i + 1]) << 8))) > 1000;
  EXPECT_TRUE(sound);
}

TEST_F(SpeechLog, AudioDevicePathSpeaksOrFailsCleanly) {
  if (SpeakText("测试")) GTEST_SKIP() << "an audio device is present and spoke";
  // No device here: false, and the reason is in the speech log.
  EXPECT_NE(SpeechLines().find("报错"), std::string::npos);
}

}  // namespace
}  // namespace velmar
