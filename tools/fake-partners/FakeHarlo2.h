#pragma once
#include <map>
#include <string>
#include <vector>

#include "tools/fake-peer/FakePeer.h"

namespace velmar::fake {

// The phase-two system as the kiosk sees it: logins ("api/sys/login") with
// tokens that live a set time; every other call carries the token on two
// lines, "Token" and "token", and is refused with "code" 30 without them (or
// with a stale token). A call with a key the system does not take, or a value
// of another type, is refused with "code" 500. Replies give "code" as a
// number or a text. It keeps card bindings, delivery notes, their details
// (each answered with its nested note), inside weighings, receipt and sale
// documents; the calls change them and the page queries find them by the
// keys sent.
//
// Seed keys: "users" [{"username","password"}], "tokenSeconds", "materials",
// "notes", "details", "insideWeighs", "receiptSales" (arrays of objects with
// the system's keys), "codeSeed", "faults" (as FakePeer::ApplySeed takes them).
class FakeHarlo2 : public FakePeer {
 public:
  explicit FakeHarlo2(ordered_json seed = ordered_json::object(),
                      std::filesystem::path journal = {});
  ~FakeHarlo2() override;

  // The stored rows of one kind: "materials", "notes", "details",
  // "insideWeighs", "receiptSales".
  std::vector<ordered_json> Rows(const std::string& kind) const;

 protected:
  Reply Route(const std::string& path, const ordered_json& body,
              const HeaderLines& headers) override;

 private:
  std::string Answer(const std::string& op, const ordered_json& body);
  ordered_json DetailWithNote(const ordered_json& detail) const;

  ordered_json seed_;
  std::map<std::string, std::vector<ordered_json>> rows_;
  int nextId_ = 1000;
};

}  // namespace velmar::fake
