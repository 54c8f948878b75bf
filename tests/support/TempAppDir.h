#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/TempDir.h"

namespace velmar::test {

// The programs' folder (logs, ini stores) of a whole test binary moved into a
// temporary folder, for tests whose code logs through the program-wide log:
// without it the log lands beside the test executable in the build tree.
// Register with ::testing::AddGlobalTestEnvironment(new TempAppDirEnvironment).
class TempAppDirEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    setenv("VELMAR_APP_DIR", dir_->path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VELMAR_APP_DIR");
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
};

}  // namespace velmar::test
