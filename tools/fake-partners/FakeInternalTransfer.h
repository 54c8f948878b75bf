#pragma once
#include <map>
#include <string>
#include <vector>

#include "tools/fake-peer/FakePeer.h"

namespace velmar::fake {

// The internal-transfer system as the kiosk sees it: logins ("sso/login")
// with tokens that live a set time (a stale or unknown token gets "code" "2"),
// and the card bindings, unloading goods, delivery notes, ship details,
// delivery weighings, consignor schedules, grading records, shift tares and
// inside weighings that the calls create and the page queries find.
// Seed keys: see tools/fake-partners/README.md.
class FakeInternalTransfer : public FakePeer {
 public:
  explicit FakeInternalTransfer(ordered_json seed = ordered_json::object(),
                                std::filesystem::path journal = {});
  ~FakeInternalTransfer() override;

  // The stored rows of a collection ("materials", "delivers", "details",
  // "weighs", "access", "classWeighs", "inside", ...).
  std::vector<ordered_json> Rows(const std::string& collection) const;

 protected:
  Reply Route(const std::string& path, const ordered_json& body,
              const HeaderLines& headers) override;

 private:
  using Rows_ = std::vector<ordered_json>;
  Reply Login(const ordered_json& body);
  bool TokenValid(const HeaderLines& headers) const;
  std::string NextId(const char* prefix);

  ordered_json seed_;
  std::map<std::string, Rows_> rows_;
  std::string refusal_;  // "", "status401" or "status403": how a bad token is refused
  int nextId_ = 1000;
};

}  // namespace velmar::fake
