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
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "tests/support/PeerJournal.h"
#include "tests/support/TempDir.h"
#include "tools/fake-partners/FakeHarlo2.h"

namespace velmar::test {

// Text of every log file below dir whose name starts with prefix.
inline std::string Harlo2LogText(const std::filesystem::path& dir, const std::string& prefix) {
  std::string all;
  std::error_code ec;
  if (!std::filesystem::exists(dir)) return all;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!e.is_regular_file() || e.path().filename().string().rfind(prefix, 0) != 0) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

// A phase-two client on a temporary program folder, talking to the fake
// phase-two system started in-process, with a clock the test moves.
class Harlo2Test : public ::testing::Test {
 protected:
  void SetUp() override { StartFake(Seed()); }

  virtual ordered_json Seed() {
    return {{"users", {{{"username", "Admin"}, {"password", password_}}}}};
  }

  void StartFake(ordered_json seed) {
    h2_.reset();
    fake_ = std::make_unique<fake::FakeHarlo2>(std::move(seed));
    ASSERT_TRUE(fake_->Start(0));
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log");
    log_->SetDebugLogEnabled(debug_);
    h2_ = std::make_unique<UnitHarlo2>(time_, *log_, PumpHook{}, tmp_.path());
    ASSERT_TRUE(h2_->SetServer(fake_->BaseUrl(), "Admin", password_, "30", false));
  }

  std::vector<ordered_json> Requests(const std::string& path) { return RequestsAt(*fake_, path); }
  size_t Count(const std::string& path) { return Requests(path).size(); }
  // The body text of the last request on path ("" when there was none).
  std::string LastBody(const std::string& path) {
    auto r = Requests(path);
    return r.empty() ? std::string() : r.back()["body"].get<std::string>();
  }
  // Header lines of the last request on path with that name (exact spelling).
  std::vector<std::string> HeaderValues(const std::string& path, const std::string& name) {
    std::vector<std::string> out;
    auto r = Requests(path);
    if (r.empty()) return out;
    for (auto& h : r.back()["headers"])
      if (h[0] == name) out.push_back(h[1]);
    return out;
  }
  std::string Log(const std::string& prefix) { return Harlo2LogText(tmp_.path() / "Log", prefix); }
  void AddFault(const ordered_json& j) {
    auto f = fake::PeerFault::FromJson(j);
    ASSERT_TRUE(f);
    fake_->AddFault(*f);
  }

  TempDir tmp_;
  bool debug_ = true;
  std::string password_ =
      "digest-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  ManualTimeSource time_{std::chrono::system_clock::now()};
  std::unique_ptr<fake::FakeHarlo2> fake_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitHarlo2> h2_;
};

}  // namespace velmar::test
