// The built kiosk program, started twice on one temporary program folder:
// the second start hands over to the first and ends; a stop signal ends the
// first cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/Process.h"
#include "common/UMyUtils.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace velmar {
namespace {

using test::ReadFile;
using test::TempDir;

// Polls for a condition the other process brings about, up to a limit.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// All log lines the kiosk wrote below the folder, as one text.
std::string AllLogs(const std::filesystem::path& dir) {
  std::string all;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) all += ReadFile(it->path());
  return all;
}

class KioskProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"tmp", "nobin", "machine"})
      std::filesystem::create_directories(app_.path() / d);
    ::chmod((app_.path() / "tmp").c_str(), 0700);
    // No back office, no devices, no weight service: the kiosk starts and
    // waits; nothing leaves the machine.
    std::string off = "0";
    SettingValue(app_.path() / "bin" / "FormLayout.ini", "FrmMain_scalora", "logDebug", off, 1);
  }

  Process Start() {
    SpawnOptions o;
    o.argv = {(test::BinDir() / "velmarScalora").string()};
    o.env = {
        {"VELMAR_APP_DIR", app_.path().string()},
        {"VELMAR_MACHINE_DIR", (app_.path() / "machine").string()},
        {"QT_QPA_PLATFORM", "offscreen"},
        // The single-instance lock and socket live in the runtime folder (a
        // private one: see SetUp), apart from any other run.
        {"TMPDIR", (app_.path() / "tmp").string()},
        {"XDG_RUNTIME_DIR", (app_.path() / "tmp").string()},
        {"HOME", app_.path().string()},
        // No office program is found: no office instance is started.
        {"PATH", (app_.path() / "nobin").string()},
    };
    for (char** e = environ; *e; ++e) {
      const std::string s = *e;
      if (s.rfind("VELMAR_", 0) == 0 && s.rfind("VELMAR_BIN_DIR=", 0) != 0)
        o.unsetEnv.push_back(s.substr(0, s.find('=')));
    }
    o.out = StreamTarget::File(app_.path() / "out.txt");
    o.err = StreamTarget::SameAsStdout();
    return Process::Spawn(o);
  }

  // The first copy listens for later starts once its socket is there.
  bool Listening() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(app_.path() / "tmp", ec))
      if (e.is_socket()) return true;
    return false;
  }

  TempDir app_;
};

TEST_F(KioskProgramTest, SecondStartBringsTheFirstToTheFrontAndEnds) {
  Process first = Start();
  ASSERT_TRUE(first.Started()) << first.Error();
  ASSERT_TRUE(WaitFor([&] { return Listening() || !first.Running(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(first.Running()) << ReadFile(app_.path() / "out.txt");

  Process second = Start();
  ASSERT_TRUE(second.Started()) << second.Error();
  const auto status = second.WaitFor(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Success()) << status->code << " " << status->signal;

  EXPECT_TRUE(WaitFor(
      [&] { return AllLogs(app_.path() / "Log").find("程序再次启动") != std::string::npos; },
      std::chrono::seconds(60)));
  EXPECT_TRUE(first.Running());

  // A stop signal ends the kiosk as an orderly exit does.
  ASSERT_TRUE(first.Signal(SIGTERM));
  const auto end = first.WaitFor(std::chrono::seconds(60));
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->Success()) << end->code << " " << end->signal;
  EXPECT_NE(AllLogs(app_.path() / "Log").find("已退出"), std::string::npos);
}

}  // namespace
}  // namespace velmar
