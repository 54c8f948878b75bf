/*
 * Exercises the file-backed registry: values written to registry.ini are read back, and the
 * outcome is checked in the "machine" log too. The fixture points both the store and the log at a
 * temporary folder before each test, so every test starts with no store. Reads return nothing, so
 * success and failure are told apart by the output string and the log lines.
 */
#include "common/velmarToolUnit_reg.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/velmarLogUnit.h"
#include "tests/support/TempDir.h"

using namespace velmar;
using velmar::test::ReadFile;
using velmar::test::TempDir;
using velmar::test::WriteFile;

namespace {

// A machine store and a log in a temporary folder, with a fixed clock so the
// "machine" file's name is known.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMAR_MACHINE_DIR", (tmp_ / "machine").c_str(), 1);
    std::tm tm{};
    // Months count from 0, so 4 is May. With mktime working in local time, the log lines read
    // 2024-05-06 07:00:00 in whatever zone the test runs.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 6;
    tm.tm_hour = 7;
    tm.tm_isdst = -1;
    clock_.Set(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    InitLog(tmp_ / "Log", DebugLayout::Kiosk, clock_);
  }
  void TearDown() override {
    unsetenv("VELMAR_MACHINE_DIR");
    // The log has to leave the fixture's folder here, because tmp_ is destroyed after TearDown.
    InitLog(std::filesystem::temp_directory_path() / "velmar-test-unused", DebugLayout::Kiosk);
  }
  std::string MachineLog() const {
    auto f = tmp_ / "Log/Debug/2024-05/machine_20240506.txt";
    // No file counts as no lines, so a test can compare with "" to show that nothing was logged.
    return std::filesystem::exists(f) ? ReadFile(f) : std::string();
  }
  TempDir tmp_;
  ManualTimeSource clock_;
};

}  // namespace

TEST_F(Registry, WriteThenReadTheDeviceId) {
  ASSERT_TRUE(WriteRegString("scalora", "deviceId", "6F9619FF-8B86-D011-B42D-00C04FC964FF"));
  EXPECT_EQ(ReadFile(tmp_ / "machine/registry.ini"),
            "[SOFTWARE\\VelmarERP\\scalora]\ndeviceId=6F9619FF-8B86-D011-B42D-00C04FC964FF\n");
  std::string v = "stale";
  ReadRegString("SCALORA", "DEVICEID", v);  // registry names ignore case
  EXPECT_EQ(v, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  v = "stale";
  ReadRegString("scalora", "other", v);  // key there, value not: empty, still a success
  EXPECT_EQ(v, "");
  // The read lines repeat the key as the caller spelled it, SCALORA and then scalora, although
  // both reach the same section.
  EXPECT_EQ(MachineLog(),
            "2024-05-06 07:00:00 写入注册表成功！\r\n"
            "2024-05-06 07:00:00 读取注册表成功！SOFTWARE\\VelmarERP\\SCALORA\r\n"
            "2024-05-06 07:00:00 读取注册表成功！SOFTWARE\\VelmarERP\\scalora\r\n");
}

TEST_F(Registry, MissingKeyReadsEmptyAndLogsNothing) {
  std::string v = "stale";
  ReadRegString("scalora", "deviceId", v);  // no store at all
  EXPECT_EQ(v, "");
  ASSERT_TRUE(WriteRegString("other", "x", "1"));
  v = "stale";
  ReadRegString("scalora", "deviceId", v);
  EXPECT_EQ(v, "");
  EXPECT_EQ(MachineLog(), "2024-05-06 07:00:00 写入注册表成功！\r\n");
}

TEST_F(Registry, StoreThatCannotBeOpenedIsFalseWithoutALogLine) {
  // A plain file takes the folder's place, so no store can be created below it.
  WriteFile(tmp_ / "machine", "a file where the folder should be");
  EXPECT_FALSE(WriteRegString("scalora", "deviceId", "X"));
  EXPECT_EQ(MachineLog(), "");
}

TEST_F(Registry, BrokenStoreIsLoggedAndKept) {
  // A folder where the store should be: it cannot be read, and must not be replaced.
  std::filesystem::create_directories(tmp_ / "machine/registry.ini/kept");
  std::string v = "stale";
  ReadRegString("scalora", "deviceId", v);
  EXPECT_EQ(v, "");
  EXPECT_FALSE(WriteRegString("scalora", "deviceId", "NEW"));
  // The failed write must leave the folder and its content as they were.
  EXPECT_TRUE(std::filesystem::is_directory(tmp_ / "machine/registry.ini/kept"));
  const std::string log = MachineLog();
  EXPECT_NE(log.find("读取注册表失败！"), std::string::npos) << log;
  EXPECT_NE(log.find("写入注册表失败！"), std::string::npos) << log;
}
