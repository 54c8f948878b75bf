#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "tests/kiosk/net/NetTestSupport.h"
#include "tests/support/PeerJournal.h"
#include "tests/support/TempDir.h"
#include "tools/fake-partners/FakeInternalTransfer.h"

namespace velmar::test {

// Text of every log file below dir whose name starts with prefix
// ("ErrorLog_", "InternalTransfer_"), concatenated.
inline std::string ItLogText(const std::filesystem::path& dir, const std::string& prefix) {
  return LogFilesText(dir, prefix);
}

// A client on a temporary program folder, talking to the fake
// internal-transfer system started in-process, with a clock the test moves.
class InternalTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(ordered_json::object()); }

  void Start(ordered_json seed) {
    it_.reset();
    if (!seed.contains("users"))
      seed["users"] = {{{"userNo", "lane1"}, {"password", password_}, {"client", client_}}};
    fake_ = std::make_unique<fake::FakeInternalTransfer>(std::move(seed));
    ASSERT_TRUE(fake_->Start(0));
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log");
    log_->SetDebugLogEnabled(true);
    it_ = std::make_unique<UnitInternalTransfer>(time_, *log_, PumpHook{}, tmp_.path());
    it_->SetServer(fake_->BaseUrl(), "lane1", password_, "30", false);
  }

  // The requests the fake received on path ("api/weigh/list"), oldest first.
  std::vector<ordered_json> Requests(const std::string& path) { return RequestsAt(*fake_, path); }
  // The body text of the last request on path; "" when there was none.
  std::string LastBody(const std::string& path) {
    auto r = Requests(path);
    return r.empty() ? std::string() : r.back()["body"].get<std::string>();
  }
  size_t RequestCount() { return fake_->Journal().size(); }
  std::string Log(const std::string& prefix) { return ItLogText(tmp_.path() / "Log", prefix); }
  std::string AllLogs() {
    std::string all;
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(tmp_.path() / "Log", ec)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }

  TempDir tmp_;
  std::string password_ = Md5Lower(NewGuidNoBraces());
  std::string client_ = "CL-" + NewGuidNoBraces();
  ManualTimeSource time_{std::chrono::system_clock::now()};
  std::unique_ptr<fake::FakeInternalTransfer> fake_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitInternalTransfer> it_;
};

}  // namespace velmar::test
