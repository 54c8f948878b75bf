/*
 * Plays the internal-transfer system on rows held in memory, one list per collection, which start
 * out as the seed's arrays. Login issues a token and notes the client that goes with it; Route
 * lets the other calls through only when both fit, after looking up the path and before checking
 * the keys. Route then picks the branch for the path, using small helpers to filter, page and find
 * rows. Weighings come in pairs: an arrival call adds a row with the gross, and a leaving call
 * finds that row, writes the tare and works out the net.
 */
#include "tools/fake-partners/FakeInternalTransfer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/DecimalText.h"
#include "tools/fake-peer/FakePeerContract.h"
#include "tools/fake-peer/FakePeerReplies.h"

namespace velmar::fake {
namespace {

// The seed's keys and the keys of rows_ at once. Route's branches name the same collections, so a
// changed name here has to change there too.
const char* const kCollections[] = {"materials",   "inLoadGoods",   "delivers",           "details",
                                    "weighs",      "consignorRows", "supplierConsignors", "access",
                                    "classWeighs", "inside"};

// A truck trip of a card still waits for its tare: none was written, and
// the gross weighing did not bring one from the shift tare (mark2 "1" of an
// inside weighing, mark "1" of a ship detail).
bool TripOpen(const ordered_json& row, const char* tareKey, const char* combinedKey) {
  // A blank tare and a tare of 0 both count as not written. Tare "" with combined mark "" is open,
  // tare "15" is closed, and tare "" with mark "1" is closed as well. The row's "flag" plays no
  // part.
  return TrimmedNumber(Text(row, tareKey)) == 0 && Text(row, combinedKey) != "1";
}

// An absent value, one that is no integer, or one outside 1 to 1000000 gives the fallback: page 0
// becomes page 1. The range is tested on the long long before it is narrowed, so a huge number
// cannot wrap into a valid int.
int PageValue(const ordered_json& body, const char* key, int fallback) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) return fallback;
  const auto v = it->get<long long>();
  return v < 1 || v > 1000000 ? fallback : static_cast<int>(v);
}

// The keys each call of the system takes, with their types.
const Contract& InternalTransferContract() {
  // Built on the first call and keyed by the whole path, which must be spelled exactly as in
  // Route's chain of branches. An empty rule list, as for class_time, belongs to a call that takes
  // no keys.
  static const Contract contract = {
      {"sso/login", Texts({"userNo", "password"})},
      {"api/nfc/getNFCList",
       PageQuery("pageNumber", "pageSize", {"flag", "nfcid", "serialNumber", "goodsId"})},
      {"api/nfc/getAllNFC", Texts({"flag", "nfcid", "serialNumber"})},
      {"api/nfc/add", Texts({"carType", "isTare", "flag", "nfcid", "loadId1", "loadName1",
                             "goodsId", "goodsName", "remark"})},
      {"api/nfc/update", Texts({"id", "flag"})},
      {"api/inloadgood/getInLoadGoodByLoadId", Texts({"loadId"})},
      {"api/inloadgood/getInLoadGoodCount", {}},
      {"api/deliver/list",
       PageQuery("pageNumber", "pageSize",
                 {"id", "deliverNo", "mark", "carNumber", "flagStart", "flagEnd"})},
      {"api/delicer/detail/list",
       PageQuery("pageNumber", "pageSize", {"deliverId", "id", "idCard"})},
      {"api/weigh/inShipWeight",
       Texts({"idCard", "deliverId", "consignorId", "consignorName", "goodsId", "goodsName",
              "carNo", "grossWeight", "mark", "placeId", "placeName", "remark"})},
      {"api/weigh/outShipWeight", Texts({"deliverId", "planStartDate", "carNo", "tareWeight",
                                         "placeId", "placeName", "mark"})},
      {"api/weigh/list", PageQuery("pageNumber", "pageSize", {"deliverId", "id", "weighNo"})},
      {"api/consignor/row_class/list",
       PageQuery("pageNumber", "pageSize", {"supplierId", "duringDay"})},
      {"api/weigh/select_consignor", Texts({"supplierId"})},
      {"api/weigh/arrive_weigh", Texts({"deliverId", "deliverNo", "supplierId", "supplierName",
                                        "consignorId", "consignorName", "carNumber", "weigh",
                                        "goodsId", "goodsName", "goodsName2", "gpsPicture"})},
      {"api/weigh/leave_weigh", Texts({"deliverId", "weigh", "placeId", "placeName"})},
      {"api/access/list", PageQuery("pageNumber", "pageSize", {"id", "deliverId"})},
      {"api/base/class/class_time", {}},
      {"api/class/weigh/select_car", Texts({"carNumber"})},
      {"api/class/weigh/add", Texts({"carNumber", "tareWeigh"})},
      {"api/class/weigh/update", Texts({"id", "useCount"})},
      {"api/inside/list", PageQuery("pageNumber", "pageSize", {"idCard", "id", "inWeighNo"})},
      {"api/inside/arrive_app",
       Texts({"idCard", "carNo", "inGrossWeigh", "impurities", "mark2", "goodsId", "goodsName",
              "loadId", "loadName", "loadId2", "loadName2", "remark"})},
      {"api/inside/leave", Texts({"id", "inTareWeigh", "mark"})},
      {"api/inside/edit_app", Texts({"id", "flag", "loadId2", "loadName2"})},
  };
  return contract;
}

}  // namespace

FakeInternalTransfer::FakeInternalTransfer(ordered_json seed, std::filesystem::path journal)
    : FakePeer(std::move(journal)), seed_(std::move(seed)) {
  // Anything but an object counts as an empty seed, which leaves the collections empty and lets
  // Login accept any user name.
  if (!seed_.is_object()) seed_ = ordered_json::object();
  for (const char* c : kCollections) rows_[c] = SeedRows(seed_, c);
  ApplySeed(seed_);
  // Chooses how Route turns down a bad token: "status401" or "status403" for an HTTP status with
  // an HTML page, other values for a refusal in the reply body.
  refusal_ = Text(seed_, "tokenRefusal");
  replyDataKey_ = "result";
}

// Has to happen here and not only in the base class: a request still being served uses rows_ and
// clients_, which are destroyed right after this body.
FakeInternalTransfer::~FakeInternalTransfer() { Stop(); }

// Copies the rows under the lock, so what the caller holds does not change with later requests. A
// name that is no collection gives an empty list.
std::vector<ordered_json> FakeInternalTransfer::Rows(const std::string& collection) const {
  std::lock_guard lock(mu_);
  auto it = rows_.find(collection);
  return it == rows_.end() ? std::vector<ordered_json>{} : it->second;
}

bool FakeInternalTransfer::Edit(const std::string& collection, const std::string& id,
                                const ordered_json& fields) {
  // Takes the same lock as Rows, so a row can be edited between requests while the system is
  // running.
  std::lock_guard lock(mu_);
  for (auto& row : rows_[collection]) {
    if (Text(row, "id") != id) continue;
    // Merges: keys in fields replace or add, the row's other keys stay. The search ends at the
    // first row with this id, and false means there was none.
    row.update(fields);
    return true;
  }
  return false;
}

// All prefixes draw on one counter, so the numbers do not restart for each kind. A row that takes
// two gets neighbours: with the counter at 7, a delivery weighing becomes W8 with weighNo CZ9.
std::string FakeInternalTransfer::NextId(const char* prefix) {
  return prefix + std::to_string(++nextId_);
}

FakeInternalTransfer::Reply FakeInternalTransfer::Login(const ordered_json& body) {
  Reply r;
  const std::string user = Text(body, "userNo"), password = Text(body, "password");
  // Without a user list, or with an empty one, every user name that is not empty may log in,
  // whatever the password. Once the list has an entry, name and password must match one.
  bool known = !(seed_.contains("users") && seed_["users"].is_array() && !seed_["users"].empty());
  // The client name if the seed gives none: user "kiosk1" becomes "C-kiosk1".
  std::string client = "C-" + user;
  if (!known) {
    for (const auto& u : seed_["users"]) {
      if (Text(u, "userNo") != user || Text(u, "password") != password) continue;
      known = true;
      if (!Text(u, "client").empty()) client = Text(u, "client");
    }
  }
  if (user.empty() || !known) {
    r.body = Refuse(1, "用户名或密码错误");
    return r;
  }
  const std::string token = RandomToken();
  IssueToken(token);
  // Remembers which client the token was issued to. IdentityValid needs the pair, since a live
  // token sent with another client's name is refused.
  clients_[token] = client;
  r.body = Ok({{"Client", client}, {"Token", token}}, "登录成功");
  return r;
}

bool FakeInternalTransfer::IdentityValid(const HeaderLines& headers) const {
  const std::string token = HeaderValue(headers, "Token");
  auto client = clients_.find(token);
  // The order matters: the lookup is compared with end() before client->second is read, and &&
  // stops at the first failure. Token and client must each be carried on both of their header
  // lines.
  return TokenLive(token) && client != clients_.end() &&
         CarriesIdentity(headers, {"Token", "token"}, token) &&
         CarriesIdentity(headers, {"Client", "client"}, client->second);
}

FakeInternalTransfer::Reply FakeInternalTransfer::Route(const std::string& path,
                                                        const ordered_json& body,
                                                        const HeaderLines& headers) {
  Reply r;
  // The path is judged first, so an unknown one is not found whatever its token or body.
  auto contract = InternalTransferContract().find(path);
  if (contract == InternalTransferContract().end()) return NotFound();
  // Stops a null body before the token check and the key checks, so this refusal comes even
  // without a login.
  if (body.is_null()) {
    r.body = Refuse(500, "请求参数格式错误");
    return r;
  }
  const bool login = path == "sso/login";
  // Login is let through because it is the call that creates the identity.
  if (!login && !IdentityValid(headers)) {
    // The two status refusals answer with an HTML page instead of the usual JSON, so a client can
    // be tried against both forms. In the other form the HTTP status stays as it was and code 2 in
    // the body carries the refusal.
    if (refusal_ == "status401" || refusal_ == "status403") {
      r.status = refusal_ == "status401" ? 401 : 403;
      r.contentType = "text/html";
      r.body = "<html><body>" + std::to_string(r.status) + "</body></html>";
    } else {
      r.body = Refuse(2, "token失效,请重新登录");
    }
    return r;
  }
  // Runs for the login too, so Login sees only the keys and types the contract allows.
  if (const std::string why = ContractBreach(body, contract->second); !why.empty()) {
    r.body = Refuse(500, "请求参数错误: " + why);
    return r;
  }
  if (login) return Login(body);

  // Rows of a collection whose fields equal every filter key set in the body
  // (filter key -> row key).
  auto find = [&](const char* collection,
                  std::initializer_list<std::pair<const char*, const char*>> keys) {
    // The result holds copies: changing them does not touch the collection. Branches that write
    // therefore use byId or loop over rows_ themselves.
    Rows_ out;
    for (const auto& row : rows_[collection]) {
      bool match = true;
      for (auto [bodyKey, rowKey] : keys) {
        // A blank filter matches everything, so with all filters blank the whole collection comes
        // back. Callers for which a blank key must not mean "all" test it themselves, as the
        // arrival calls do.
        std::string want = Trimmed(Text(body, bodyKey));
        if (!want.empty() && Text(row, rowKey) != want) match = false;
      }
      if (match) out.push_back(row);
    }
    return out;
  };
  auto page = [&](const Rows_& rows) {
    int number = PageValue(body, "pageNumber", 1), size = PageValue(body, "pageSize", 100);
    ordered_json list = ordered_json::array();
    // Page 3 of size 20 starts at index 40 and ends before 60. A page past the end gives an empty
    // list, not an error. The cast to size_t comes before the product, so the product is not
    // worked out in int.
    for (size_t i = static_cast<size_t>(number - 1) * size;
         i < rows.size() && list.size() < static_cast<size_t>(size); ++i)
      list.push_back(rows[i]);
    return list;
  };
  auto paged = [&](const Rows_& rows) {
    // The total counts all rows that matched, not those on the page, so a client can tell how many
    // pages there are.
    return ordered_json{{"total", rows.size()}, {"list", page(rows)}};
  };
  auto byId = [&](const char* collection, const std::string& id) -> ordered_json* {
    // Gives a pointer into the stored collection, good until a row is added to it. An empty id
    // matches nothing.
    for (auto& row : rows_[collection])
      if (!id.empty() && Text(row, "id") == id) return &row;
    return nullptr;
  };
  // Fills in the refusal and returns the reply, so a branch can leave with "return missing(...)"
  // in one step.
  auto missing = [&](const char* what) {
    r.body = Refuse(1, std::string(what) + "不存在");
    return r;
  };

  // Card bindings.
  if (path == "api/nfc/getNFCList") {
    // Each pair is request key, then row key. They differ for the card: the request says "nfcid",
    // the row "NFCId".
    r.body = Ok(paged(find("materials", {{"flag", "flag"},
                                         {"nfcid", "NFCId"},
                                         {"serialNumber", "serialNumber"},
                                         {"goodsId", "goodsId"}})));
  } else if (path == "api/nfc/getAllNFC") {
    // A card's bound goods: a closed binding ("1") is history, not a binding,
    // unless the caller asks for that state by name.
    const bool byFlag = !Text(body, "flag").empty();
    ordered_json list = ordered_json::array();
    for (auto& row : find("materials",
                          {{"flag", "flag"}, {"nfcid", "NFCId"}, {"serialNumber", "serialNumber"}}))
      if (byFlag || Text(row, "flag") != "1") list.push_back(row);
    r.body = Ok(list);
  } else if (path == "api/nfc/add") {
    ordered_json row = {{"id", NextId("N")}};
    for (const char* k :
         {"carType", "isTare", "flag", "loadId1", "loadName1", "goodsId", "goodsName", "remark"})
      row[k] = Text(body, k);
    // Stored under the spelling the two card queries filter on; under the request's own key they
    // would not find the binding.
    row["NFCId"] = Text(body, "nfcid");
    // The system numbers each binding; the weighings carry that number.
    row["serialNumber"] = NextId("SN");
    row["project"] = "一期";
    rows_["materials"].push_back(row);
    r.body = Ok(nullptr, "新增成功");
  } else if (path == "api/nfc/update") {
    ordered_json* row = byId("materials", Text(body, "id"));
    if (!row) return missing("绑定");
    // Closing a closed binding is refused, so a repeated call shows up as an error. A change to
    // another flag goes through.
    if (Text(body, "flag") == "1" && Text(*row, "flag") == "1") {
      r.body = Refuse(1, "该卡已解绑");
      return r;
    }
    (*row)["flag"] = Text(body, "flag");
    r.body = Ok(nullptr, "修改成功");
  } else if (path == "api/inloadgood/getInLoadGoodByLoadId") {
    ordered_json list = ordered_json::array();
    for (auto& row : find("inLoadGoods", {{"loadId", "loadId"}})) list.push_back(row);
    r.body = Ok(list);
  } else if (path == "api/inloadgood/getInLoadGoodCount") {
    // Groups the goods rows by loadId, in the order the places first appear: rows for P1, P2, P1
    // give P1 with count 2 and P2 with count 1. The number and name come from a place's first row.
    ordered_json places = ordered_json::array();
    for (const auto& row : rows_["inLoadGoods"]) {
      auto it = std::find_if(places.begin(), places.end(), [&](const ordered_json& p) {
        return p["loadId"] == Text(row, "loadId");
      });
      if (it == places.end()) {
        places.push_back({{"loadId", Text(row, "loadId")},
                          {"loadNo", Text(row, "loadNo")},
                          {"loadName", Text(row, "loadName")},
                          {"loadGoodCount", 0}});
        // push_back may move the array's elements, which makes the old iterator useless, so it is
        // set again to the new last place before the count goes up.
        it = places.end() - 1;
      }
      (*it)["loadGoodCount"] = (*it)["loadGoodCount"].get<int>() + 1;
    }
    r.body = Ok(places);

    // Delivery notes and ship details.
  } else if (path == "api/deliver/list") {
    Rows_ rows = find(
        "delivers",
        {{"id", "id"}, {"deliverNo", "deliverNo"}, {"mark", "mark"}, {"carNumber", "carNumber"}});
    // The flag range is applied after the equality filters, as numbers and with both ends
    // included: from "2" to "3" drops a note of flag 1. A bound that was not sent leaves that side
    // open.
    std::string from = Trimmed(Text(body, "flagStart")), to = Trimmed(Text(body, "flagEnd"));
    std::erase_if(rows, [&](const ordered_json& row) {
      double f = TrimmedNumber(Text(row, "flag"));
      return (!from.empty() && f < TrimmedNumber(from)) || (!to.empty() && f > TrimmedNumber(to));
    });
    r.body = Ok(paged(rows));
  } else if (path == "api/delicer/detail/list") {
    Rows_ rows = find("details", {{"deliverId", "deliverId"}, {"id", "id"}, {"idCard", "idCard"}});
    // A card's trips come newest first: its current trip leads.
    if (!Trimmed(Text(body, "idCard")).empty()) std::reverse(rows.begin(), rows.end());
    // The reply is the bare page, without the total that the paged queries add.
    r.body = Ok(page(rows));
  } else if (path == "api/weigh/inShipWeight") {
    // Without a card the search below returns every detail. This test keeps a weighing without a
    // card from being refused over someone else's open trip.
    const bool card = !Trimmed(Text(body, "idCard")).empty();
    for (const auto& row : find("details", {{"idCard", "idCard"}}))
      if (card && TripOpen(row, "tareWeight", "mark")) {
        r.body = Refuse(1, "该卡有未完成的船运明细");
        return r;
      }
    // The start time gets ".000" appended and goes back in the reply. outShipWeight finds the trip
    // by it, so it works as part of the key, not just as information.
    ordered_json row = {{"id", NextId("D")}, {"planStartDate", Now() + ".000"}, {"flag", "1"}};
    for (const char* k :
         {"idCard", "deliverId", "consignorId", "consignorName", "goodsId", "goodsName", "carNo",
          "grossWeight", "mark", "placeId", "placeName", "remark"})
      row[k] = Text(body, k);
    rows_["details"].push_back(row);
    r.body = Ok({{"id", row["id"]}, {"planStartDate", row["planStartDate"]}});
  } else if (path == "api/weigh/outShipWeight") {
    ordered_json* hit = nullptr;
    // A trip is known by its note, its plate and its start to the second. The first 19 characters
    // are the date and time without the ".000", so the request must send the time without the
    // fraction. If several rows match, the last one added is taken.
    for (auto& row : rows_["details"])
      if (Text(row, "deliverId") == Text(body, "deliverId") &&
          Text(row, "carNo") == Text(body, "carNo") &&
          Text(row, "planStartDate").substr(0, 19) == Text(body, "planStartDate"))
        hit = &row;
    if (!hit) return missing("船运明细");
    // A trip closed with the shift tare at its gross weighing is finished too.
    if (!TripOpen(*hit, "tareWeight", "mark")) {
      r.body = Refuse(1, "该船运明细已有皮重");
      return r;
    }
    // Gross 60 and tare 18 give a net of 42. The tare is stored as the text that was sent; only
    // the sum uses numbers.
    const std::string tare = Text(body, "tareWeight");
    (*hit)["tareWeight"] = tare;
    (*hit)["netWeigh"] = WeightText(TrimmedNumber(Text(*hit, "grossWeight")) - TrimmedNumber(tare));
    (*hit)["planEndDate"] = Now();
    (*hit)["flag"] = "2";
    r.body = Ok(nullptr);

    // Delivery weighings and consignor schedules.
  } else if (path == "api/weigh/list") {
    r.body = Ok(
        paged(find("weighs", {{"deliverId", "deliverId"}, {"id", "id"}, {"weighNo", "weighNo"}})));
  } else if (path == "api/consignor/row_class/list") {
    r.body = Ok(
        paged(find("consignorRows", {{"supplierId", "supplierId"}, {"duringDay", "duringDay"}})));
  } else if (path == "api/weigh/select_consignor") {
    // Copied into a JSON array because this reply is a plain list, with neither pages nor a total.
    ordered_json list = ordered_json::array();
    for (auto& row : find("supplierConsignors", {{"supplierId", "supplierId"}}))
      list.push_back(row);
    r.body = Ok(list);
  } else if (path == "api/weigh/arrive_weigh") {
    // A note has one gross weighing; a second one is refused, not added.
    if (!find("weighs", {{"deliverId", "deliverId"}}).empty() &&
        !Trimmed(Text(body, "deliverId")).empty()) {
      r.body = Refuse(1, "该送货单已有毛重");
      return r;
    }
    // The elements of a braced list are evaluated from left to right, so the id always takes the
    // lower number of the two.
    ordered_json row = {{"id", NextId("W")}, {"weighNo", NextId("CZ")}};
    for (const char* k :
         {"deliverId", "deliverNo", "supplierId", "supplierName", "consignorId", "consignorName",
          "carNumber", "goodsId", "goodsName", "goodsName2", "gpsPicture"})
      row[k] = Text(body, k);
    // "weigh" is the gross here and the tare in leave_weigh; the row keeps them apart as
    // arriveWeigh and leaveWeigh.
    row["arriveWeigh"] = Text(body, "weigh");
    row["arriveWeighTime"] = Now();
    row["flag"] = "1";
    // Moves the delivery note on to "2" so that flag queries see the arrival. A weighing whose
    // note is not stored is still recorded.
    if (ordered_json* note = byId("delivers", Text(body, "deliverId"))) (*note)["flag"] = "2";
    rows_["weighs"].push_back(row);
    r.body = Ok({{"id", row["id"]}, {"weighNo", row["weighNo"]}});
  } else if (path == "api/weigh/leave_weigh") {
    ordered_json* hit = nullptr;
    // Runs to the end, so the last weighing of the note is the one that gets the tare.
    for (auto& row : rows_["weighs"])
      if (Text(row, "deliverId") == Text(body, "deliverId")) hit = &row;
    if (!hit) return missing("称重记录");
    // A tare that is not zero means the weighing is finished. Refusing it here keeps the first
    // tare, its time and its net.
    if (TrimmedNumber(Text(*hit, "leaveWeigh")) != 0) {
      r.body = Refuse(1, "该送货单已有皮重");
      return r;
    }
    (*hit)["leaveWeigh"] = Text(body, "weigh");
    (*hit)["leaveWeighTime"] = Now();
    (*hit)["netWeigh"] =
        WeightText(TrimmedNumber(Text(*hit, "arriveWeigh")) - TrimmedNumber(Text(body, "weigh")));
    (*hit)["placeId"] = Text(body, "placeId");
    (*hit)["placeName"] = Text(body, "placeName");
    (*hit)["flag"] = "2";
    r.body = Ok(nullptr);

    // Grading records.
  } else if (path == "api/access/list") {
    r.body = Ok(paged(find("access", {{"id", "id"}, {"deliverId", "deliverId"}})));

    // Shift tares.
  } else if (path == "api/base/class/class_time") {
    // contains is asked first because operator[] would add a null entry to the seed.
    ordered_json shift = seed_.contains("classTime") ? seed_["classTime"] : ordered_json(nullptr);
    // Without a shift in the seed the reply is a day shift from 08:00 to 20:00, dated with the day
    // of the call.
    if (!shift.is_object()) {
      const std::string day = Now().substr(0, 10);
      shift = {{"className", "白班"},
               {"startDateTime", day + " 08:00:00"},
               {"endDateTime", day + " 20:00:00"},
               {"startDateClass", "08:00"},
               {"endDateClass", "20:00"}};
    }
    r.body = Ok(shift);
  } else if (path == "api/class/weigh/select_car") {
    Rows_ rows = find("classWeighs", {{"carNumber", "carNumber"}});
    // Rows are appended, so the last one is the truck's latest shift tare. A blank plate would
    // match every truck and therefore gives null, as does a truck without a tare; back() is not
    // reached for an empty list.
    r.body = Ok(rows.empty() || Trimmed(Text(body, "carNumber")).empty() ? ordered_json(nullptr)
                                                                         : rows.back());
  } else if (path == "api/class/weigh/add") {
    const std::string day = Now().substr(0, 10);
    // A new row is added even if the truck already has one; select_car then returns the newer. The
    // use count starts at "0", and the shift is always the day shift of the current date.
    ordered_json row = {{"id", NextId("B")},
                        {"carNumber", Text(body, "carNumber")},
                        {"tareWeigh", Text(body, "tareWeigh")},
                        {"useCount", "0"},
                        {"createTime", Now()},
                        {"className", "白班"},
                        {"startTime", day + " 08:00:00"},
                        {"endTime", day + " 20:00:00"}};
    rows_["classWeighs"].push_back(row);
    r.body = Ok(nullptr);
  } else if (path == "api/class/weigh/update") {
    // The count is replaced by the number sent, not raised here, so the caller does the counting.
    ordered_json* row = byId("classWeighs", Text(body, "id"));
    if (!row) return missing("班次皮重");
    (*row)["useCount"] = Text(body, "useCount");
    r.body = Ok(nullptr);

    // Inside weighings.
  } else if (path == "api/inside/list") {
    // The row spells its number "InWeighNo", the request "inWeighNo".
    Rows_ rows = find("inside", {{"idCard", "idCard"}, {"id", "id"}, {"inWeighNo", "InWeighNo"}});
    // Done before paging, so that the first page starts with the card's latest trip.
    if (!Trimmed(Text(body, "idCard")).empty()) std::reverse(rows.begin(), rows.end());
    r.body = Ok(paged(rows));
  } else if (path == "api/inside/arrive_app") {
    // As for ship trips, a blank card would match every row and must not block the weighing.
    const bool card = !Trimmed(Text(body, "idCard")).empty();
    for (const auto& row : find("inside", {{"idCard", "idCard"}}))
      if (card && TripOpen(row, "InTareWeigh", "mark2")) {
        r.body = Refuse(1, "该卡有未完成的内转称重");
        return r;
      }
    // Several row keys start with a capital where the request keys do not, so those are copied one
    // by one. The loop further down handles the keys that are spelled the same on both sides.
    ordered_json row = {{"id", NextId("I")}, {"InWeighNo", NextId("NZ")}};
    row["idCard"] = Text(body, "idCard");
    row["carNo"] = Text(body, "carNo");
    row["InGrossWeigh"] = Text(body, "inGrossWeigh");
    row["InGrossWeighTime"] = Now();
    row["Impurities"] = Text(body, "impurities");
    // Set to "1" even when mark2 is "1" and the shift tare already closed the trip. Whether a trip
    // is open is read from the tare and mark2, so such a trip neither holds the card nor takes a
    // tare later.
    row["flag"] = "1";
    for (const char* k :
         {"mark2", "goodsId", "goodsName", "loadId", "loadName", "loadId2", "loadName2", "remark"})
      row[k] = Text(body, k);
    rows_["inside"].push_back(row);
    r.body = Ok({{"id", row["id"]}, {"inWeighNo", row["InWeighNo"]}});
  } else if (path == "api/inside/leave") {
    ordered_json* row = byId("inside", Text(body, "id"));
    if (!row) return missing("内转称重");
    // Covers both ways a trip is finished: a tare written earlier, or the shift tare taken at the
    // gross weighing. Past this point the net is the stored gross less the sent tare, so 40 and 14
    // give 26.
    if (!TripOpen(*row, "InTareWeigh", "mark2")) {
      r.body = Refuse(1, "该内转称重已有皮重");
      return r;
    }
    (*row)["InTareWeigh"] = Text(body, "inTareWeigh");
    (*row)["InTareWeighTime"] = Now();
    (*row)["InNetWeigh"] = WeightText(TrimmedNumber(Text(*row, "InGrossWeigh")) -
                                      TrimmedNumber(Text(body, "inTareWeigh")));
    (*row)["mark"] = Text(body, "mark");
    (*row)["flag"] = "2";
    r.body = Ok(nullptr);
  } else if (path == "api/inside/edit_app") {
    ordered_json* row = byId("inside", Text(body, "id"));
    if (!row) return missing("内转称重");
    // The three fields are written together, whatever the trip's state; weights and times stay as
    // they are.
    for (const char* k : {"flag", "loadId2", "loadName2"}) (*row)[k] = Text(body, k);
    r.body = Ok(nullptr, "修改成功");
  } else {
    // Reached by a path that the contract lists but no branch above handles.
    r = NotFound();
  }
  return r;
}

}  // namespace velmar::fake
