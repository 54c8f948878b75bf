#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/fake-peer/FakePeer.h"

namespace velmar::fake {

// A fault for a back-office path ("api/sys/printTime"); see PeerFault.
using FaultRule = PeerFault;

// The own back office as the kiosk sees it: logins from a seed, tokens with a
// lifetime (every call but the login carries one on a "token" line and is
// refused with "code" 403 without it), weighing records, device records,
// settings, goods lines, picture uploads and the server time; a JSON-lines
// journal of every request. A call with a key the service does not take, or
// a value of another type, is refused with "code" 500. Replies give "code"
// as a number or a text.
class FakeBackoffice : public FakePeer {
 public:
  // seed: see tools/fake-backoffice/README.md; journal: empty for none.
  explicit FakeBackoffice(ordered_json seed = ordered_json::object(),
                          std::filesystem::path journal = {});
  ~FakeBackoffice() override;

  std::vector<ordered_json> Weights() const;
  std::optional<ordered_json> Device(const std::string& code) const;

 protected:
  Reply Route(const std::string& path, const ordered_json& body,
              const HeaderLines& headers) override;
  std::string FaultPage(int status, bool htmlAsked) const override;

 private:
  bool TokenValid(const HeaderLines& headers) const;
  Reply Answer(const std::string& op, const ordered_json& body);

  ordered_json seed_;
  bool refuseWithStatus401_ = false;
  bool carNoAsPart_ = false;  // the record query's plate matches part of a plate
  // A weighing sent again under its stored serial is answered with the
  // stored record (else refused, as a unique key refuses it).
  bool serialReplayStored_ = false;
  std::vector<ordered_json> weights_;
  std::vector<ordered_json> devices_;
  std::vector<ordered_json> configs_;
  std::vector<ordered_json> details_;
  int nextId_ = 1;
  int nextArrive_ = 1;
  int nextLeave_ = 1;
  int uploads_ = 0;
};

}  // namespace velmar::fake
