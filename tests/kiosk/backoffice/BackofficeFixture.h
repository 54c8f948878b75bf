/*
 * Gives back-office tests a kiosk connection that talks to a fake server inside the same process.
 * StartFake builds the server from a JSON seed, then the log, then the UnitScalora that works with
 * both. A test calls kiosk functions through bo_ and checks them from two sides: the requests the
 * fake received and the text of the log files. A fixture or test with its own seed calls StartFake
 * with it, which replaces the three objects but keeps the temporary folder and the passwords.
 */
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/net/JsonReaders.h"
#include "tests/support/PeerJournal.h"
#include "tests/support/TempDir.h"
#include "tools/fake-backoffice/FakeBackoffice.h"

namespace velmar::test {

// Text of every log file below dir whose name starts with prefix ("FailLog_",
// "baseWeight_save_"; empty: every file), concatenated.
inline std::string LogText(const std::filesystem::path& dir, const std::string& prefix) {
  std::string all;
  std::error_code ec;
  if (!std::filesystem::exists(dir)) return all;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    // The length test keeps a short prefix from taking in longer names: "baseWeight_" matches
    // names of 11 + 12 = 23 characters, so a "baseWeight_save_" file with 16 + 12 = 28 is left
    // out.
    if (prefix.empty() || (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + 12))
      all += ReadFile(e.path());
  }
  return all;
}

// A kiosk connection on a temporary program folder, talking to a fake back
// office started in-process, with a clock the test moves.
class BackofficeTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFake(DefaultSeed()); }

  // The odd values are needed by tests: padding in " A01 ", numbers beside text, a code in other
  // letter case and an unknown code.
  ordered_json DefaultSeed() {
    return {{"users", {{{"username", "Admin"}, {"password", password_}, {"nickName", "过磅员"}}}},
            {"devices",
             {{{"code", "DEV-1"},
               {"id", "7"},
               {"loadometerNo", " A01 "},
               {"loadometerName", "一号磅"},
               {"loadometerPhone", "0551-1234"},
               {"loginUser", "lane1"},
               {"loginPassword", partnerPassword_},
               {"reprintPassword", reprintDigest_},
               {"tFlag", "1"},
               {"tMark", 3},
               {"commPort", "0"},
               {"commRate", "1"},
               {"commParity", 0.002},
               {"commStopBits", "1"},
               {"commByteSize", "8"},
               {"commFlag", "0"},
               {"commReadByte", "A02,A03"}}}},
            {"configs",
             {{{"id", 1}, {"configNo", "ENABLESPEECH"}, {"configName", "1"}, {"note", "speech"}},
              {{"id", 2}, {"configNo", "printMode"}, {"configName", "PrintOut"}},
              {{"id", 3}, {"configNo", "unknownCode"}, {"configName", "x"}}}}};
  }

  void StartFake(ordered_json seed) {
    // The old connection goes first, since it was built on the log and server replaced below.
    bo_.reset();
    fake_ = std::make_unique<fake::FakeBackoffice>(std::move(seed));
    ASSERT_TRUE(fake_->Start(0));
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log");
    log_->SetDebugLogEnabled(true);
    bo_ = std::make_unique<UnitScalora>(
        time_, *log_, [this] { ++pumps_; }, tmp_.path());
    // With false as last argument no request goes out yet; MissingKeysSendNothing relies on an
    // empty journal.
    bo_->SetServer(fake_->BaseUrl(), "Admin", password_, false);
  }

  // The last request the fake received on path ("/api/sys/login").
  ordered_json LastRequest(const std::string& path) {
    auto r = RequestsAt(*fake_, path);
    // Without a request the result is null JSON, so a comparison fails instead of reading past an
    // empty list.
    return r.empty() ? ordered_json() : r.back();
  }
  ordered_json LastBody(const std::string& path) { return LastBodyAt(*fake_, path); }
  size_t RequestCount(const std::string& path) { return RequestsAt(*fake_, path).size(); }
  std::string Log(const std::string& prefix) { return LogText(tmp_.path() / "Log", prefix); }

  // Declared first and so destroyed last: the folder outlives the log and the connection that use
  // it.
  TempDir tmp_;
  std::string password_ = NewGuidNoBraces();
  std::string partnerPassword_ = NewGuidNoBraces();
  std::string reprintDigest_ = Md5Lower(Md5Lower(NewGuidNoBraces()));
  ManualTimeSource time_{std::chrono::system_clock::now()};
  int pumps_ = 0;
  std::unique_ptr<fake::FakeBackoffice> fake_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitScalora> bo_;
};

}  // namespace velmar::test
