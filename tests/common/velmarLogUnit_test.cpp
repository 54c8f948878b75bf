/*
 * Checks which file a log line lands in, its exact bytes, and that failures come back as false.
 * Most tests drive a LogUnit with a hand-set clock, so timestamps, file names and month folders
 * are known in advance. The debug switch starts off, so a test that wants debug lines turns it on
 * or uses DebugLogIf with true. The last test drops the fixed clock and writes from several
 * threads at once.
 */
#include "common/velmarLogUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <thread>

#include "tests/support/LocalTime.h"
#include "tests/support/TempDir.h"

using namespace velmar;
using velmar::test::LocalTime;
using velmar::test::ReadFile;
using velmar::test::TempDir;

TEST(LogUnit, DebugSwitchGatesDebugLinesButNotDayLogs) {
  TempDir tmp;
  ManualTimeSource clock{LocalTime(2021, 3, 4, 5, 6, 7)};
  LogUnit log(tmp / "Log", DebugLayout::Kiosk, clock);

  EXPECT_FALSE(log.DebugLog("hidden", "cat"));
  EXPECT_TRUE(log.ErrorLog("boom"));
  // A line is the time, one space, the text and a CRLF.
  EXPECT_EQ(ReadFile(tmp / "Log/ErrorLog_20210304.txt"), "2021-03-04 05:06:07 boom\r\n");
  // With the switch off the day-log line does not reach the debug file either.
  EXPECT_FALSE(std::filesystem::exists(tmp / "Log/Debug/2021-03"));

  // With the switch on, success and failure lines also go to the debug file. The earlier "boom" is
  // absent from it, as it was written while the switch was off.
  log.SetDebugLogEnabled(true);
  EXPECT_TRUE(log.SuccessLog("ok"));
  EXPECT_TRUE(log.FailLog("no"));
  EXPECT_EQ(ReadFile(tmp / "Log/Debug/2021-03/debugLog_20210304.txt"),
            "2021-03-04 05:06:07 ok\r\n2021-03-04 05:06:07 no\r\n");
  // DebugLogIf(true) writes whatever the switch.
  log.SetDebugLogEnabled(false);
  EXPECT_TRUE(log.DebugLogIf("always", "machine", true));
  EXPECT_EQ(ReadFile(tmp / "Log/Debug/2021-03/machine_20210304.txt"),
            "2021-03-04 05:06:07 always\r\n");
}

TEST(LogUnit, BlankCategoryGoesToDefaultFile) {
  TempDir tmp;
  ManualTimeSource clock{LocalTime(2022, 1, 2, 3, 4, 5)};
  LogUnit log(tmp / "Log", DebugLayout::Kiosk, clock);
  log.SetDebugLogEnabled(true);
  // A category that is empty or only whitespace falls back to debugLog; otherwise it is trimmed,
  // so "  camera  " writes to camera_20220102.txt.
  for (const char* cat : {"", "   ", "\t"}) EXPECT_TRUE(log.DebugLog("x", cat));
  EXPECT_TRUE(log.DebugLog("y", "  camera  "));
  EXPECT_EQ(ReadFile(tmp / "Log/Debug/2022-01/debugLog_20220102.txt"),
            "2022-01-02 03:04:05 x\r\n2022-01-02 03:04:05 x\r\n2022-01-02 03:04:05 x\r\n");
  EXPECT_TRUE(std::filesystem::exists(tmp / "Log/Debug/2022-01/camera_20220102.txt"));
}

TEST(LogUnit, MidnightAndMonthChangeGoToNewFiles) {
  TempDir tmp;
  ManualTimeSource clock{LocalTime(2021, 7, 31, 23, 59, 59)};
  LogUnit log(tmp / "Log", DebugLayout::Kiosk, clock);
  log.SetDebugLogEnabled(true);
  EXPECT_TRUE(log.DebugLog("before", "weight"));
  // The two lines are two seconds apart. Folder and file name follow the clock at each write, so a
  // log object that stays alive past midnight changes files by itself.
  clock.Set(LocalTime(2021, 8, 1, 0, 0, 1));
  EXPECT_TRUE(log.DebugLog("after", "weight"));
  EXPECT_EQ(ReadFile(tmp / "Log/Debug/2021-07/weight_20210731.txt"),
            "2021-07-31 23:59:59 before\r\n");
  EXPECT_EQ(ReadFile(tmp / "Log/Debug/2021-08/weight_20210801.txt"),
            "2021-08-01 00:00:01 after\r\n");
}

TEST(LogUnit, WatchdogLayoutHasNoMonthFolder) {
  TempDir tmp;
  ManualTimeSource clock{LocalTime(2021, 2, 2, 8, 0, 0)};
  LogUnit log(tmp / "Log", DebugLayout::Watchdog, clock);
  // The switch was never turned on here; the true argument alone lets the line through.
  EXPECT_TRUE(log.DebugLogIf("started", "velmarComm", true));
  EXPECT_EQ(ReadFile(tmp / "Log/Debug/velmarComm_20210202.txt"), "2021-02-02 08:00:00 started\r\n");
  // The Debug folder is made at start only: once it is gone, writes fail quietly.
  std::filesystem::remove_all(tmp / "Log/Debug");
  EXPECT_FALSE(log.DebugLogIf("lost", "velmarComm", true));
}

TEST(LogUnit, MultiLineTextAndUtf8AreWrittenAsGiven) {
  TempDir tmp;
  ManualTimeSource clock{LocalTime(2023, 5, 6, 7, 8, 9)};
  LogUnit log(tmp / "Log", DebugLayout::Kiosk, clock);
  // The CRLF inside the text is kept, and the second line gets no timestamp of its own.
  EXPECT_TRUE(log.ErrorLog("称重失败\r\n第二行"));
  EXPECT_EQ(ReadFile(tmp / "Log/ErrorLog_20230506.txt"),
            "2023-05-06 07:08:09 称重失败\r\n第二行\r\n");
}

TEST(LogUnit, IoFailuresAreFalseNotExceptions) {
  TempDir tmp;
  // "Log" is a file, not a folder: nothing can be written below it.
  velmar::test::WriteFile(tmp / "Log", "not a folder");
  // No clock is passed, since only the return values are checked.
  LogUnit log(tmp / "Log", DebugLayout::Kiosk);
  log.SetDebugLogEnabled(true);
  EXPECT_FALSE(log.ErrorLog("x"));
  EXPECT_FALSE(log.DebugLog("x", "cat"));
  // Appending to a file does not make the folders above it.
  EXPECT_FALSE(log.AppendLogLine(tmp / "missing/folder/file.txt", "x"));
}

TEST(LogUnit, ConcurrentAppendsLoseNoLineAndNeverInterleave) {
  TempDir tmp;
  LogUnit log(tmp / "Log", DebugLayout::Kiosk);
  log.SetDebugLogEnabled(true);
  constexpr int kThreads = 8, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread repeats its own letter 200 times, so a line mixed from two threads would
      // contain two different letters.
      std::string payload(200, static_cast<char>('a' + t));
      // A failed ASSERT here only ends this thread's loop; the lines it leaves out show up in the
      // final count.
      for (int i = 0; i < kLines; ++i) ASSERT_TRUE(log.DebugLog(payload, "camera"));
    });
  // All writers must be finished before the files are read.
  for (auto& th : threads) th.join();
  std::filesystem::path folder = tmp / "Log/Debug";
  std::string all;
  // The real date is in the path, and a run across midnight would use two files, so everything
  // below Debug is gathered.
  for (auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) all += ReadFile(e.path());
  int lines = 0;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = all.substr(pos, end - pos);
    // The prefix is 19 characters of date and time plus a space, hence 20.
    ASSERT_EQ(line.size(), 20u + 200u);
    std::string payload = line.substr(20);
    EXPECT_EQ(payload, std::string(200, payload[0]));
    ++lines;
    pos = end + 2;
  }
  // 8 threads with 500 lines each must leave 4000.
  EXPECT_EQ(lines, kThreads * kLines);
}
