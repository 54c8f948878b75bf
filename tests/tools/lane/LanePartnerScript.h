#pragma once
// The checks of `velmar-devtool lane` that weigh with the partner systems:
// ticket templates in the program folder, the fake partner systems on
// loopback with the records of tests/support/PartnerSeeds.h.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "tests/support/PartnerSeeds.h"
#include "tests/support/TicketTemplates.h"
#include "tests/tools/lane/LaneWeighScript.h"

namespace velmar::test {

class LanePartnerScriptTest : public LaneScriptTest {
 protected:
  void SetUp() override {
    LaneScriptTest::SetUp();
    std::string error;
    ASSERT_TRUE(CopyTicketTemplates(app() / "Excel", error)) << error;
  }

  // The back office as Seed makes it, with the partner systems holding these
  // records (null: the system stays off) named in the settings before
  // `more`, and the device logging in to them.
  void SeedWithPartners(ordered_json weights, ordered_json transfer, ordered_json phaseTwo,
                        const std::vector<std::pair<std::string, std::string>>& more = {},
                        const std::function<void(ordered_json&)>& edit = {}) {
    std::vector<std::pair<std::string, std::string>> settings;
    if (!transfer.is_null()) {
      it_ = TransferSystem(std::move(transfer));
      settings.emplace_back("internalTransfer", it_->BaseUrl());
    }
    if (!phaseTwo.is_null()) {
      h2_ = PhaseTwoSystem(std::move(phaseTwo));
      settings.emplace_back("Harlo2", h2_->BaseUrl());
    }
    settings.insert(settings.end(), more.begin(), more.end());
    Seed(std::move(weights), settings, [&edit](ordered_json& seed) {
      seed["devices"][0]["loginUser"] = kPartnerUser;
      seed["devices"][0]["loginPassword"] = kPartnerPassword;
      if (edit) edit(seed);
    });
  }

  std::unique_ptr<fake::FakeInternalTransfer> it_;
  std::unique_ptr<fake::FakeHarlo2> h2_;
};

}  // namespace velmar::test
