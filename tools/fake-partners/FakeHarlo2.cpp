/*
 * Answers the phase-two calls from rows held in memory, one list per kind, which start out as the
 * seed's arrays. Route checks a request in a fixed order: path prefix, object body, known call,
 * token, then keys and value types. Only a request that passes all of them reaches Answer, which
 * branches on the call and reads or changes the rows. What one weighing call writes, a later page
 * query or closing call finds again, with the text field "flag" telling how far a record has come.
 * Apart from a wrong prefix, refusals travel as a code in the reply body.
 */
#include "tools/fake-partners/FakeHarlo2.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/DecimalText.h"
#include "tools/fake-peer/FakePeerContract.h"
#include "tools/fake-peer/FakePeerReplies.h"

namespace velmar::fake {
namespace {

// The equality filters of a query that are set.
bool Matches(const ordered_json& row, const ordered_json& body,
             std::initializer_list<const char*> keys) {
  // Each key narrows the result further, and a blank one is skipped: with flag "1" and idCard " "
  // only the flag counts. The sent value is trimmed, the stored one is compared as it stands.
  for (const char* k : keys) {
    std::string want = Trimmed(Text(body, k));
    if (!want.empty() && Text(row, k) != want) return false;
  }
  return true;
}

// lowKey <= row[field] <= highKey as numbers, each bound only when sent.
bool InRange(const ordered_json& row, const char* field, const ordered_json& body,
             const char* lowKey, const char* highKey) {
  // Comparing numbers matters once the digits differ in count: a flag of 10 passes a lower bound
  // of 9, while as text "10" would sort before "9". Both bounds are inclusive, and with neither
  // sent every row passes.
  double v = TrimmedNumber(Text(row, field));
  std::string lo = Trimmed(Text(body, lowKey)), hi = Trimmed(Text(body, highKey));
  if (!lo.empty() && v < TrimmedNumber(lo)) return false;
  if (!hi.empty() && v > TrimmedNumber(hi)) return false;
  return true;
}

// These names serve both as seed keys and as keys of rows_. The constructor makes an entry for
// each, even without seed rows, and DetailWithNote relies on that: rows_.at("notes") would throw
// if the entry were missing.
const char* const kKinds[] = {"materials", "notes", "details", "insideWeighs", "receiptSales"};

// The keys each call below "api/sys/" takes, with their types.
const Contract& Harlo2Contract() {
  // Built once, on the first call, and keyed by the path after "api/sys/". A new call needs an
  // entry here and a branch in Answer: without the entry Route refuses it, and with the entry
  // alone it falls through to the 404 that ends Answer.
  static const Contract contract = {
      {"login", Texts({"username", "password"})},
      {"getNfcMaterialPage",
       PageQuery("pageNum", "pageSize", {"flag", "nfcSequence", "serialNumber", "goodsId"})},
      {"updateNfcMaterial", Texts({"id", "flag"})},
      {"getWhDeliverPage", PageQuery("pageNum", "pageSize",
                                     {"id", "deliverNo", "mark", "markStart", "markEnd",
                                      "carNumber", "flagStart", "flagEnd"})},
      {"getWhDeliver", Texts({"id"})},
      {"getWhDeliverDetailPage",
       PageQuery("pageNum", "pageSize", {"deliverId", "carNo", "flag", "idCard"})},
      {"getWhDeliverDetail", Texts({"id"})},
      // The outside-ship and the inside-ship gross weighing share the path.
      {"arrive_weigh",
       Texts({"idCard", "deliverId", "carNo", "grossWeight", "weighPerson", "remark", "mark",
              "tareWeight", "planEndDate", "placeId", "placeName", "weighPerson2"})},
      {"leave_weigh", Texts({"detailId", "deliverId", "carNo", "tareWeight", "planStartDate",
                             "placeId", "placeName", "weighPerson2"})},
      {"inside/getWhInsideWeighPage",
       PageQuery("pageNum", "pageSize", {"idCard", "id", "inWeighNo"})},
      {"inside/getWhInsideWeigh", Texts({"id"})},
      {"inside/arrive", Texts({"idCard", "carNo", "inGrossWeigh", "impurities", "inTareWeigh",
                               "mark2", "goodsId", "goodsName", "loadId", "loadName", "loadId2",
                               "loadName2", "remark", "inTareWeighTime"})},
      {"inside/leave", Texts({"id", "inTareWeigh", "weighPerson2"})},
      {"getReceiptSalePage", PageQuery("pageNum", "pageSize", {"idCard", "id", "serialNumber"})},
      {"getReceiptSale", Texts({"id"})},
      {"updateReceiptSale",
       [] {
         // The list of changed goods lines is always sent empty: no keys for its items.
         std::vector<KeyRule> rules = {{"receiptSaleInfoUpdateFormList", KeyType::kObjectList}};
         // Texts makes rules for text values only, so the list's rule is put in by hand and the
         // plain keys are appended to it.
         for (auto& r : Texts({"id", "tareWeight", "carNo", "grossWeight", "freeItem0", "freeItem1",
                               "freeItem2"}))
           rules.push_back(r);
         return rules;
       }()},
      // A whole document as the sales, transfer and repeat weighings build it.
      {"saveReceiptSale",
       [] {
         // The rule for the goods lines carries its own nested rules, the keys one line may have.
         // The keys of the document itself follow in the loop, so the two sets stay apart: "batch"
         // belongs to a line, "remark" to the document.
         std::vector<KeyRule> rules = {
             {"receiptSaleInfoList", KeyType::kObjectList,
              Texts(
                  {"carNo",        "deliverLabel", "goodsNo",      "goodsName1",  "goodsName2",
                   "goodsModel1",  "goodsModel2",  "goodsClass",   "steelGrade",  "qrCode",
                   "batch",        "weight",       "suttleWeight", "price",       "amount",
                   "orderNo",      "customerNo",   "customerName", "deliverNo",   "outWarehouseId",
                   "outWarehouse", "deliverId",    "deliverName",  "deliverTime", "inWarehouse"})}};
         for (auto& r :
              Texts({"carNo",         "grossWeight",     "tareWeight",        "netWeight",
                     "impurities",    "loadometerNo1",   "loadometerName1",   "loadometerNumber1",
                     "loadometerNo2", "loadometerName2", "loadometerNumber2", "tFlag",
                     "ttype",         "originalVoucher", "assistWeight",      "remark",
                     "supplierName",  "totalWeigh",      "goodName",          "loadName1",
                     "loadName2",     "freeItem0",       "freeItem1",         "freeItem2",
                     "numberCases"}))
           rules.push_back(r);
         return rules;
       }()},
  };
  return contract;
}

}  // namespace

FakeHarlo2::FakeHarlo2(ordered_json seed, std::filesystem::path journal)
    : FakePeer(std::move(journal)), seed_(std::move(seed)) {
  // A seed of another JSON type counts as an empty object, so the lookups by key below and in
  // Answer have an object to work on.
  if (!seed_.is_object()) seed_ = ordered_json::object();
  for (const char* kind : kKinds) rows_[kind] = SeedRows(seed_, kind);
  ApplySeed(seed_);
}

// Stops serving while rows_ and this class's Route still exist. In the base destructor both would
// already be gone, and a request still running would use destroyed members.
FakeHarlo2::~FakeHarlo2() { StopListening(); }

// Hands out a copy made under the lock, so the caller can go through it while requests change the
// stored rows. An unknown kind gives an empty list and adds no entry to rows_.
std::vector<ordered_json> FakeHarlo2::Rows(const std::string& kind) const {
  std::lock_guard lock(mu_);
  auto it = rows_.find(kind);
  return it == rows_.end() ? std::vector<ordered_json>{} : it->second;
}

FakePeer::Reply FakeHarlo2::Route(const std::string& path, const ordered_json& body,
                                  const HeaderLines& headers) {
  Reply r;
  const std::string prefix = "api/sys/";
  // rfind with position 0 matches at the start of the path only. The rest becomes the call's name
  // and may hold a slash itself: "api/sys/inside/leave" gives "inside/leave".
  if (path.rfind(prefix, 0) != 0) return NotFound();
  if (!body.is_object()) {
    r.body = Refuse(500, "请求参数格式错误");
    return r;
  }
  const std::string op = path.substr(prefix.size());
  // Looked up before the token is checked, so an unknown call is answered with 404 even when the
  // token is stale or absent.
  auto contract = Harlo2Contract().find(op);
  if (contract == Harlo2Contract().end()) {
    r.body = Refuse(404, "接口不存在");
    return r;
  }
  // The login is exempt because it hands out the token. For the other calls one value is read from
  // the headers, must still be live, and must then be the one both header lines carry.
  if (op != "login") {
    const std::string token = HeaderValue(headers, "Token");
    if (!TokenLive(token) || !CarriesIdentity(headers, {"Token", "token"}, token)) {
      r.body = Refuse(30, "token已失效，请重新登录");
      return r;
    }
  }
  // An empty text means no breach; otherwise it says what is wrong and goes into the message. As
  // this comes after the token check, a stale token with a wrong key gets code 30, not 500.
  if (const std::string why = ContractBreach(body, contract->second); !why.empty()) {
    r.body = Refuse(500, "请求参数错误: " + why);
    return r;
  }
  r.body = Answer(op, body);
  return r;
}

// Joins a detail with the note its deliverId names. The note is put into a copy, never into the
// stored detail, so a later query shows the note as it is then. Without a matching note
// "whDeliver" is still there, as an empty object.
ordered_json FakeHarlo2::DetailWithNote(const ordered_json& detail) const {
  ordered_json out = detail;
  const std::string deliverId = Text(detail, "deliverId");
  for (const auto& n : rows_.at("notes"))
    if (Text(n, "id") == deliverId) {
      out["whDeliver"] = n;
      return out;
    }
  out["whDeliver"] = ordered_json::object();
  return out;
}

std::string FakeHarlo2::Answer(const std::string& op, const ordered_json& body) {
  // The references point at the lists inside rows_, so the branches below change the stored rows
  // directly. Elements of a std::map stay in place when others are added, which keeps the
  // references good.
  auto& materials = rows_["materials"];
  auto& notes = rows_["notes"];
  auto& details = rows_["details"];
  auto& inside = rows_["insideWeighs"];
  auto& receipts = rows_["receiptSales"];
  // Returns a pointer into the list, so writing through it changes the stored row. A push_back on
  // the same list can move its rows and leave the pointer dangling. An empty id finds nothing, so
  // it cannot hit a row that has no id.
  auto byId = [](std::vector<ordered_json>& rows, const std::string& id) -> ordered_json* {
    if (id.empty()) return nullptr;
    for (auto& r : rows)
      if (Text(r, "id") == id) return &r;
    return nullptr;
  };
  // One counter serves all kinds: if the first new record is a ship detail it gets "1000", and an
  // inside weighing after it "1001".
  auto newId = [this] { return std::to_string(nextId_++); };

  if (op == "login") {
    const std::string user = Text(body, "username"), password = Text(body, "password");
    // Both tests come before the loop because operator[] on a missing key would add a null to the
    // seed. Without a user list no login succeeds.
    if (seed_.contains("users") && seed_["users"].is_array())
      for (const auto& u : seed_["users"]) {
        if (Text(u, "username") != user || Text(u, "password") != password) continue;
        std::string token = RandomToken();
        IssueToken(token);
        return Ok({{"token", token}}, "登录成功");
      }
    return Refuse(500, "用户不存在/密码错误");
  }
  if (op == "getNfcMaterialPage") {
    std::vector<ordered_json> rows;
    for (const auto& m : materials)
      if (Matches(m, body, {"flag", "nfcSequence", "serialNumber", "goodsId"})) rows.push_back(m);
    return Ok(Page(rows, body, 100), "查询成功");
  }
  if (op == "updateNfcMaterial") {
    ordered_json* m = byId(materials, Text(body, "id"));
    if (!m) return Refuse(500, "绑定记录不存在");
    // Just the step from "1" to "1" is refused. Another flag is stored as sent, so a closed
    // binding can be opened again.
    if (Text(body, "flag") == "1" && Text(*m, "flag") == "1") return Refuse(500, "该卡已解绑");
    (*m)["flag"] = Text(body, "flag");
    return Ok(nullptr, "修改成功");
  }
  if (op == "getWhDeliverPage") {
    std::vector<ordered_json> rows;
    // The equality filters and both ranges must all hold. With flagStart "1" and flagEnd "2", a
    // note of flag 3 is dropped even if its deliverNo matches.
    for (const auto& n : notes)
      if (Matches(n, body, {"id", "deliverNo", "mark", "carNumber"}) &&
          InRange(n, "mark", body, "markStart", "markEnd") &&
          InRange(n, "flag", body, "flagStart", "flagEnd"))
        rows.push_back(n);
    return Ok(Page(rows, body, 100), "查询成功");
  }
  if (op == "getWhDeliver") {
    ordered_json* n = byId(notes, Trimmed(Text(body, "id")));
    return n ? Ok(*n, "查询成功") : Refuse(500, "送货单不存在");
  }
  if (op == "getWhDeliverDetailPage") {
    std::vector<ordered_json> rows;
    // The filters look at the stored detail; the note is nested only into rows that matched.
    for (const auto& d : details)
      if (Matches(d, body, {"deliverId", "carNo", "flag", "idCard"}))
        rows.push_back(DetailWithNote(d));
    // New details are appended, so the list runs from oldest to newest. For one card it is turned
    // round before the page is cut, which puts the card's current detail on the first page: 1000
    // and 1004 come back as 1004, 1000.
    if (!Trimmed(Text(body, "idCard")).empty()) std::reverse(rows.begin(), rows.end());
    return Ok(Page(rows, body, 100), "查询成功");
  }
  if (op == "getWhDeliverDetail") {
    ordered_json* d = byId(details, Trimmed(Text(body, "id")));
    return d ? Ok(DetailWithNote(*d), "查询成功") : Refuse(500, "明细不存在");
  }
  if (op == "arrive_weigh") {
    const std::string deliverId = Text(body, "deliverId");
    if (!byId(notes, deliverId)) return Refuse(500, "送货单不存在");
    if (Trimmed(Text(body, "carNo")).empty() || TrimmedNumber(Text(body, "grossWeight")) <= 0)
      return Refuse(500, "车号和毛重不能为空");
    const std::string card = Trimmed(Text(body, "idCard"));
    // Flag "1" marks a detail that has its gross but no tare yet. Such a detail holds the card
    // until leave_weigh sets "5"; a weighing without a card is not held up by others.
    for (const auto& d : details)
      if (!card.empty() && Text(d, "idCard") == card && Text(d, "flag") == "1")
        return Refuse(500, "该卡有未完成的船运明细");
    // The record starts as gross only: flag "1" and an empty netWeigh. Weights are kept as the
    // text that was sent and turned into numbers only for the sums.
    ordered_json d = {{"id", newId()},
                      {"deliverId", deliverId},
                      {"carNo", Text(body, "carNo")},
                      {"grossWeight", Text(body, "grossWeight")},
                      {"tareWeight", Text(body, "tareWeight")},
                      {"netWeigh", ""},
                      {"idCard", Text(body, "idCard")},
                      {"placeId", Text(body, "placeId")},
                      {"placeName", Text(body, "placeName")},
                      {"remark", Text(body, "remark")},
                      {"flag", "1"},
                      {"mark", Text(body, "mark")},
                      {"planStartDate", Now()},
                      {"planEndDate", Text(body, "planEndDate")},
                      {"weighPerson", Text(body, "weighPerson")},
                      {"weighPerson2", Text(body, "weighPerson2")}};
    // A tare sent along closes the detail in this one call: gross 50 and tare 15 give a net of 35
    // and flag "5", and leave_weigh then refuses it.
    if (TrimmedNumber(Text(body, "tareWeight")) > 0) {
      d["netWeigh"] = WeightText(TrimmedNumber(Text(body, "grossWeight")) -
                                 TrimmedNumber(Text(body, "tareWeight")));
      d["flag"] = "5";  // left: gross and tare at once
    }
    // push_back stores a copy, so the id can still be read from d for the reply.
    details.push_back(d);
    return Ok(ordered_json{{"id", d["id"]}}, "过磅成功");
  }
  if (op == "leave_weigh") {
    ordered_json* d = byId(details, Text(body, "detailId"));
    if (!d) return Refuse(500, "明细不存在");
    // A detail takes one tare. Refusing here, before anything is written, keeps the first tare and
    // its net from being replaced.
    if (Text(*d, "flag") != "1") return Refuse(500, "该车已过皮重");
    // The net comes from the gross stored at arrival and the tare sent now: 48 less 16 gives 32.
    double tare = TrimmedNumber(Text(body, "tareWeight"));
    (*d)["tareWeight"] = Text(body, "tareWeight");
    (*d)["netWeigh"] = WeightText(TrimmedNumber(Text(*d, "grossWeight")) - tare);
    (*d)["flag"] = "5";
    // These fields are replaced only by a value that is not empty. A place recorded at the gross
    // weighing therefore stays when the tare call leaves it out.
    for (const char* k : {"planStartDate", "placeId", "placeName", "weighPerson2"})
      if (!Text(body, k).empty()) (*d)[k] = Text(body, k);
    return Ok(nullptr, "过磅成功");
  }
  if (op == "inside/getWhInsideWeighPage") {
    std::vector<ordered_json> rows;
    for (const auto& w : inside)
      if (Matches(w, body, {"idCard", "id", "inWeighNo"})) rows.push_back(w);
    // A card's trips come newest first: its current trip leads.
    if (!Trimmed(Text(body, "idCard")).empty()) std::reverse(rows.begin(), rows.end());
    return Ok(Page(rows, body, 100), "查询成功");
  }
  if (op == "inside/getWhInsideWeigh") {
    ordered_json* w = byId(inside, Trimmed(Text(body, "id")));
    return w ? Ok(*w, "查询成功") : Refuse(500, "内转记录不存在");
  }
  if (op == "inside/arrive") {
    if (Trimmed(Text(body, "idCard")).empty() || Trimmed(Text(body, "carNo")).empty())
      return Refuse(500, "卡号和车号不能为空");
    // A card runs one trip at a time: one still waiting for its tare holds it.
    for (const auto& w : inside)
      if (Text(w, "idCard") == Trimmed(Text(body, "idCard")) && Text(w, "flag") == "1")
        return Refuse(500, "该卡有未完成的内转称重");
    std::string id = newId();
    ordered_json w = ordered_json::object();
    // Whatever keys the contract let in are taken over. Texts are trimmed because the queries
    // compare a trimmed filter with the stored value: a card sent as " C1 " is stored, and later
    // found, as "C1".
    for (auto it = body.begin(); it != body.end(); ++it)
      w[it.key()] = it->is_string() ? ordered_json(Trimmed(it->get<std::string>())) : *it;
    // The fields set from here on come after the copy, so they win over a key of the same name in
    // the body.
    w["id"] = id;
    w["inWeighNo"] = "NZ" + id;
    w["inGrossWeighTime"] = Now();
    // A positive tare finishes the trip at once with "2". Otherwise "1" keeps the card held until
    // inside/leave.
    w["flag"] = TrimmedNumber(Text(body, "inTareWeigh")) > 0 ? "2" : "1";
    inside.push_back(w);
    return Ok(ordered_json{{"id", id}, {"inWeighNo", w["inWeighNo"]}}, "称重成功");
  }
  if (op == "inside/leave") {
    ordered_json* w = byId(inside, Text(body, "id"));
    if (!w) return Refuse(500, "内转记录不存在");
    // Flag "2" is final for the tare. Setting it below also frees the card, since inside/arrive
    // looks for trips with flag "1".
    if (Text(*w, "flag") == "2") return Refuse(500, "该车已过皮重");
    (*w)["inTareWeigh"] = Text(body, "inTareWeigh");
    (*w)["inTareWeighTime"] = Now();
    (*w)["weighPerson2"] = Text(body, "weighPerson2");
    (*w)["inNetWeigh"] = WeightText(TrimmedNumber(Text(*w, "inGrossWeigh")) -
                                    TrimmedNumber(Text(body, "inTareWeigh")));
    (*w)["flag"] = "2";
    return Ok(nullptr, "称重成功");
  }
  if (op == "getReceiptSalePage") {
    std::vector<ordered_json> rows;
    for (const auto& d : receipts)
      if (Matches(d, body, {"idCard", "id", "serialNumber"})) rows.push_back(d);
    return Ok(Page(rows, body, 100), "查询成功");
  }
  if (op == "getReceiptSale") {
    ordered_json* d = byId(receipts, Trimmed(Text(body, "id")));
    return d ? Ok(*d, "查询成功") : Refuse(500, "单据不存在");
  }
  // Weights are plain decimals; a comma or a unit is no weight.
  auto badWeight = [&](std::initializer_list<const char*> keys) -> std::string {
    // Returns the first key whose value does not parse, for use in the message, or an empty text
    // when there is none. A key that was not sent is not tested.
    for (const char* k : keys)
      if (body.contains(k) && !ParseDecimal(Text(body, k))) return k;
    return {};
  };
  if (op == "updateReceiptSale") {
    ordered_json* d = byId(receipts, Text(body, "id"));
    if (!d) return Refuse(500, "单据不存在");
    // Checked before the first field is written, so a refused update leaves the document as it
    // was.
    if (const std::string k = badWeight({"tareWeight", "grossWeight"}); !k.empty())
      return Refuse(500, k + "不是数字");
    // Presence decides here, not content: a key sent with an empty text empties the field, while a
    // key left out keeps the stored value.
    for (const char* k :
         {"tareWeight", "carNo", "grossWeight", "freeItem0", "freeItem1", "freeItem2"})
      if (body.contains(k)) (*d)[k] = Text(body, k);
    // Read from the document after the new values went in, so a tare sent alone meets the stored
    // gross: 30 stored and 12 sent give a net of 18. While either weight is not positive,
    // netWeight stays untouched.
    double gross = TrimmedNumber(Text(*d, "grossWeight")),
           tare = TrimmedNumber(Text(*d, "tareWeight"));
    if (gross > 0 && tare > 0) (*d)["netWeight"] = WeightText(gross - tare);
    return Ok(nullptr, "修改成功");
  }
  if (op == "saveReceiptSale") {
    if (Trimmed(Text(body, "carNo")).empty()) return Refuse(500, "车号不能为空");
    if (const std::string k = badWeight(
            {"grossWeight", "tareWeight", "netWeight", "assistWeight", "impurities", "totalWeigh"});
        !k.empty())
      return Refuse(500, k + "不是数字");
    // A missing list counts as no lines. The contract has already made sure that a list which was
    // sent is an array, so size() is the number of goods lines.
    const std::size_t items =
        body.contains("receiptSaleInfoList") ? body["receiptSaleInfoList"].size() : 0;
    // Compared as text, so two lines need exactly "2"; "02" or "2.0" is refused. Without
    // numberCases the count is not checked.
    if (body.contains("numberCases") && Text(body, "numberCases") != std::to_string(items))
      return Refuse(500, "件数与明细不符");
    // One weighing is one document: the same voucher of the same kind again
    // is a duplicate.
    for (const auto& r : receipts)
      if (!Trimmed(Text(body, "originalVoucher")).empty() &&
          Text(r, "originalVoucher") == Text(body, "originalVoucher") &&
          Text(r, "ttype") == Text(body, "ttype"))
        return Refuse(500, "单据已存在");
    ordered_json d = body;
    d["id"] = newId();
    // Needs the id set just above, because the serial number is made from it: id 1005 gives
    // "RS1005".
    if (Text(d, "serialNumber").empty()) d["serialNumber"] = "RS" + Text(d, "id");
    d["createTime"] = Now();
    receipts.push_back(d);
    return Ok(ordered_json{{"id", d["id"]}}, "保存成功");
  }
  return Refuse(404, "接口不存在");  // a path of the contract this fake does not serve
}

}  // namespace velmar::fake
