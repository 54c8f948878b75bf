#pragma once
#include <map>
#include <string>
#include <vector>

#include "tools/fake-peer/FakePeer.h"

namespace velmar::fake {

// The internal-transfer system as the kiosk sees it: logins ("sso/login")
// with tokens that live a set time; every other call carries the login's
// client and token, each on two lines ("Client", "client", "Token", "token"),
// and is refused with "code" 2 without them (or with a stale token). A call
// with a key the system does not take, or a value of another type, is
// refused with "code" 500. Replies give "code" as a number or a text. It
// keeps the card bindings, unloading goods, delivery notes, ship details,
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
  // Changes fields of the row with this id, as the system's own users would
  // between two weighings (a note graded at the hand-held terminal); false
  // when there is no such row.
  bool Edit(const std::string& collection, const std::string& id, const ordered_json& fields);

 protected:
  Reply Route(const std::string& path, const ordered_json& body,
              const HeaderLines& headers) override;

 private:
  using Rows_ = std::vector<ordered_json>;
  Reply Login(const ordered_json& body);
  // A live token on both of its lines, and the client of its login on both
  // of the client lines.
  bool IdentityValid(const HeaderLines& headers) const;
  std::string NextId(const char* prefix);

  ordered_json seed_;
  std::map<std::string, Rows_> rows_;
  std::map<std::string, std::string> clients_;  // token -> the client of its login
  std::string refusal_;  // "", "status401" or "status403": how a bad token is refused
  int nextId_ = 1000;
};

}  // namespace velmar::fake
