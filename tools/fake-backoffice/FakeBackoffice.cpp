/*
 * Plays the weighing back office over HTTP, answering the calls below "api/sys/" from rows held in
 * memory. The constructor fills those rows from a JSON seed, which also chooses how lookups and
 * refusals behave. Each call passes through Route, which checks path, body, token and keys in that
 * order, and only then reaches Answer, which reads or changes the rows. Saved weighings, issued
 * numbers and upload counts build up over the object's life, so a call's result depends on the
 * calls before it. Weights and Device hand out copies taken under the lock.
 */
#include "tools/fake-backoffice/FakeBackoffice.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/DecimalText.h"
#include "common/velmarToolUnit_crypto.h"
#include "tools/fake-peer/FakePeerContract.h"
#include "tools/fake-peer/FakePeerReplies.h"

namespace velmar::fake {
namespace {

double ParseWeight(const std::string& s) { return DecimalOr(Trimmed(s)); }

// The filter keys of the two record queries: what the contract lets through
// is what the query matches on.
const std::initializer_list<const char*> kDetailFilters = {
    "id", "arriveNo", "carNo", "carNoLike", "arriveType", "carType", "shipNo"};
// A namespace-scope initializer_list keeps its backing array for the whole program, so handing it
// by value to PageQuery and Matches copies no keys and leaves nothing dangling.
const std::initializer_list<const char*> kWeightFilters = {"id",
                                                           "carNo",
                                                           "carNoLike",
                                                           "arriveType",
                                                           "arriveNo",
                                                           "arriveSerial",
                                                           "arriveTime",
                                                           "arriveWeighTime",
                                                           "leaveNo",
                                                           "leaveSerial",
                                                           "leaveWeighTime",
                                                           "leaveTime",
                                                           "loadometerNo1",
                                                           "loadometerNo2",
                                                           "nfcId",
                                                           "nfcUuid",
                                                           "tFlag",
                                                           "tMark",
                                                           "note",
                                                           "externalCode"};

// The keys each call below "api/sys/" takes, with their types.
const Contract& BackofficeContract() {
  // Built once, on the first call. The spelling of the keys matters: a save takes
  // "arriveweighAmount" but "leaveWeighAmount", an update takes "leaveweighAmount", while the
  // stored rows use the capital W throughout.
  static const Contract contract = {
      {"login", Texts({"username", "password"})},
      {"printTime", {}},
      {"image/upload", {{"codes", KeyType::kTextList}}},
      {"getBaseLoadometerDeliver", Texts({"code"})},
      {"saveBaseLoadometerDevice", Texts({"deviceId", "loadometerNo", "loadometerName",
                                          "loadometerPhone", "reprintPassword", "tMark"})},
      {"getBaseConfigByCode", Texts({"code"})},
      // The settings page is asked with its page keys as texts.
      {"getBaseConfigPage", Texts({"pageSize", "pageNum"})},
      {"getBaseWeightDetailPage", PageQuery("pageNum", "pageSize", kDetailFilters)},
      {"saveBaseWeight", Texts({"carNo", "arriveSerial", "arriveType", "arriveweighAmount",
                                "arriveImage", "loadometerNo1", "loadometerName1", "nfcId",
                                "nfcUuid", "note", "tFlag", "leaveSerial", "leaveWeighAmount",
                                "leaveImage", "loadometerNo2", "loadometerName2"})},
      {"updateBaseWeight", Texts({"id", "leaveSerial", "arriveType", "leaveweighAmount",
                                  "loadometerNo2", "loadometerName2", "realQuantity",
                                  "logicQuantity", "leaveImage", "externalCode", "note"})},
      {"updateExternalCode", Texts({"id", "externalCode"})},
      {"deleteArriveWeight", Texts({"id"})},
      {"getBaseWeightPage",
       [] {
         // The record list also takes its order, which filters nothing.
         auto rules = PageQuery("pageNum", "pageSize", kWeightFilters);
         // Added to these rules and not to kWeightFilters, so the key is accepted but Matches
         // never compares it with a row.
         rules.push_back({"sort"});
         return rules;
       }()},
  };
  return contract;
}

// The filter keys of a query that are set; carNoLike matches part of carNo
// (and so does carNo when carNoAsPart), a time finds that time and later.
bool Matches(const ordered_json& row, const ordered_json& body,
             std::initializer_list<const char*> keys, bool carNoAsPart = false) {
  // All set filters must hold together, and the first one that fails rejects the row. A body with
  // no filter set therefore matches every row.
  for (const char* k : keys) {
    std::string want = Trimmed(Text(body, k));
    // A blank value counts as not set, so a caller may send all its filter fields and leave the
    // unused ones empty.
    if (want.empty()) continue;
    const std::string key = k;
    if (key == "carNoLike" || (key == "carNo" && carNoAsPart)) {
      // With "123" wanted, a row whose carNo is "A1234" passes. The field searched is always
      // carNo, since carNoLike is only the name of a filter.
      if (Text(row, "carNo").find(want) == std::string::npos) return false;
    } else if (key == "arriveTime" || key == "arriveWeighTime" || key == "leaveTime" ||
               key == "leaveWeighTime") {
      // A time filter is a start: "2026-12-15" finds what was weighed that
      // day or later (the stamps compare as texts).
      const std::string at = Text(row, k);
      // A longer stamp sorts after its own prefix, so "2026-12-15 08:00:00" passes for
      // "2026-12-15" and "2026-12-14 23:59:59" does not. A row without the stamp, such as one that
      // has not left yet, drops out once its leave time is asked for.
      if (at.empty() || at < want) return false;
    } else if (Text(row, k) != want) {
      // The remaining keys need the exact stored text, upper and lower case included.
      return false;
    }
  }
  return true;
}

}  // namespace

// The two hours given to the base are the token lifetime until the seed sets another one.
FakeBackoffice::FakeBackoffice(ordered_json seed, std::filesystem::path journal)
    : FakePeer(std::move(journal), std::chrono::hours(2)), seed_(std::move(seed)) {
  // A seed of any other JSON kind is replaced by an empty object, so the key lookups below have an
  // object to work on.
  if (!seed_.is_object()) seed_ = ordered_json::object();
  devices_ = SeedRows(seed_, "devices");
  configs_ = SeedRows(seed_, "configs");
  details_ = SeedRows(seed_, "details");
  weights_ = SeedRows(seed_, "weights");
  // New ids start above the highest seeded one: with ids 3 and 7 the next record gets at least 8.
  // An id that is not a number reads as 0 and does not raise the counter beyond 1.
  for (const auto& w : weights_) nextId_ = std::max(nextId_, std::atoi(Text(w, "id").c_str()) + 1);
  // Fractions are allowed: 0.5 minutes becomes 30000 milliseconds.
  if (seed_.contains("tokenMinutes") && seed_["tokenMinutes"].is_number())
    SetTokenLifetime(std::chrono::milliseconds(
        static_cast<long long>(seed_["tokenMinutes"].get<double>() * 60000)));
  ApplySeed(seed_);  // "tokenSeconds" wins over "tokenMinutes"
  // The three switches are on only for exactly these words; any other value leaves the default
  // behaviour.
  refuseWithStatus401_ = Text(seed_, "tokenRefusal") == "status401";
  carNoAsPart_ = Text(seed_, "carNoMatch") == "part";
  serialReplayStored_ = Text(seed_, "serialReplay") == "stored";
}

// Listening has to end here, because the base destructor runs only after this class's rows are
// destroyed, and a call still being answered would then use them.
FakeBackoffice::~FakeBackoffice() { StopListening(); }

// Returns a copy, so the caller can look through the records while further calls change the
// originals.
std::vector<ordered_json> FakeBackoffice::Weights() const {
  std::lock_guard lock(mu_);
  return weights_;
}

// Finds the first device with exactly this code and returns its whole stored row, including the
// code that the device query strips from its answer.
std::optional<ordered_json> FakeBackoffice::Device(const std::string& code) const {
  std::lock_guard lock(mu_);
  for (const auto& d : devices_)
    if (Text(d, "code") == code) return d;
  return std::nullopt;
}

// The HTML variant has the same text for every status, while the short one shows just the number.
std::string FakeBackoffice::FaultPage(int status, bool htmlAsked) const {
  if (htmlAsked)
    return "<html><head><title>Error</title></head><body><h1>Bad Gateway</h1></body></html>";
  return "<html><body>" + std::to_string(status) + "</body></html>";
}

// Both conditions must hold, and the identity check is reached only with a live token.
bool FakeBackoffice::TokenValid(const HeaderLines& headers) const {
  const std::string token = HeaderValue(headers, "token");
  return TokenLive(token) && CarriesIdentity(headers, {"token"}, token);
}

// Decides whether a call may reach Answer. The order of the checks decides which refusal a caller
// sees when several things are wrong at once.
FakeBackoffice::Reply FakeBackoffice::Route(const std::string& path, const ordered_json& body,
                                            const HeaderLines& headers) {
  Reply r;
  const std::string prefix = "api/sys/";
  if (path.rfind(prefix, 0) != 0) return NotFound();
  // What follows the prefix may itself contain a slash: "api/sys/image/upload" gives
  // "image/upload", which is the contract's key.
  const std::string op = path.substr(prefix.size());
  auto contract = BackofficeContract().find(op);
  if (contract == BackofficeContract().end()) return NotFound();
  // Checked ahead of the token, so a call without a usable body gets this refusal even when its
  // token has expired.
  if (body.is_null()) {
    r.body = Refuse(500, "请求参数格式错误");
    return r;
  }
  // Login is exempt because it is the call that hands out the token.
  if (op != "login" && !TokenValid(headers)) {
    // A dead token can be refused in two ways: as a real HTTP 401 with an HTML page, or as a
    // normal reply whose body carries code 403. The seed picks one for the whole run.
    if (refuseWithStatus401_) {
      r.status = 401;
      r.contentType = "text/html";
      r.body = "<html><body>401 Unauthorized</body></html>";
    } else {
      r.body = Refuse(403, "token失效，请重新登录");
    }
    return r;
  }
  // Comes after the token check, so a caller whose token has expired is told so before hearing
  // about wrong keys. The message names the breach found.
  if (const std::string why = ContractBreach(body, contract->second); !why.empty()) {
    r.body = Refuse(500, "请求参数错误: " + why);
    return r;
  }
  return Answer(op, body);
}

// Expects the path, token and keys to have been checked by Route. Each branch returns its own
// reply, so at most one operation runs per call.
FakeBackoffice::Reply FakeBackoffice::Answer(const std::string& op, const ordered_json& body) {
  Reply r;
  if (op == "login") {
    const std::string user = Text(body, "username"), password = Text(body, "password");
    if (seed_.contains("users") && seed_["users"].is_array()) {
      for (const auto& u : seed_["users"]) {
        if (Text(u, "username") != user || Text(u, "password") != password) continue;
        // Hashing a fresh GUID gives every login its own token. It is registered before the reply
        // is built, so the caller's next request finds it live.
        std::string token = Md5Lower(NewGuidNoBraces());
        IssueToken(token);
        r.body = Ok(
            {{"token", token}, {"user", {{"userName", user}, {"nickName", Text(u, "nickName")}}}},
            "登录成功");
        return r;
      }
    }
    // An unknown user, a wrong password and a seed without users all end in this same answer.
    r.body = Refuse(500, "用户不存在/密码错误");
    return r;
  }
  if (op == "printTime") {
    r.body = Ok(Now());
    return r;
  }
  if (op == "image/upload") {
    auto it = body.find("codes");
    // The tests run from left to right, each making the next one valid: the text is read only once
    // the first entry is known to exist and to be a string.
    if (it == body.end() || !it->is_array() || it->empty() || !(*it)[0].is_string() ||
        Trimmed((*it)[0].get<std::string>()).empty()) {
      r.body = Refuse(500, "图片不能为空");
      return r;
    }
    // Only the first entry is examined, and only for characters of the Base64 alphabet and line
    // breaks. The picture is neither decoded nor stored.
    for (char c : (*it)[0].get<std::string>()) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=' ||
            c == '\r' || c == '\n')) {
        r.body = Refuse(500, "图片格式错误");
        return r;
      }
    }
    // The counter becomes the file name, and the date its folders: the third upload on 2026-12-15
    // is answered with "/profile/upload/2026/12/15/3.jpg".
    ++uploads_;
    std::string date = Now().substr(0, 10);
    std::replace(date.begin(), date.end(), '-', '/');
    r.body = Ok(
        ordered_json::array({"/profile/upload/" + date + "/" + std::to_string(uploads_) + ".jpg"}),
        "上传成功");
    return r;
  }
  if (op == "getBaseLoadometerDeliver") {
    const std::string code = Trimmed(Text(body, "code"));
    for (const auto& d : devices_) {
      if (Text(d, "code") != code || code.empty()) continue;
      // Works on a copy, so erasing the code leaves the stored device findable for the next query.
      ordered_json data = d;
      data.erase("code");
      r.body = Ok(data);
      return r;
    }
    r.body = Refuse(500, "未找到设备档案");
    return r;
  }
  if (op == "saveBaseLoadometerDevice") {
    const std::string code = Trimmed(Text(body, "deviceId"));
    // Taken by reference, so the changes land in the stored device. Only listed keys that were
    // sent are overwritten.
    for (auto& d : devices_) {
      if (Text(d, "code") != code || code.empty()) continue;
      for (const char* k : {"loadometerNo", "loadometerName", "loadometerPhone", "tMark"})
        if (body.contains(k)) d[k] = Text(body, k);
      // The kiosk saves one digest and compares against the digest of it.
      const std::string saved = Text(body, "reprintPassword");
      // An empty password keeps the stored one, so the other fields can be saved without resetting
      // it.
      if (!saved.empty()) d["reprintPassword"] = Md5Lower(saved);
      r.body = Ok(nullptr, "保存成功");
      return r;
    }
    r.body = Refuse(500, "未找到设备档案");
    return r;
  }
  if (op == "getBaseConfigByCode") {
    const std::string code = Trimmed(Text(body, "code"));
    for (const auto& c : configs_) {
      // Unlike device codes, configuration numbers match regardless of case.
      if (code.empty() || !EqualNoCase(Text(c, "configNo"), code)) continue;
      r.body = Ok(c, "查询成功");
      return r;
    }
    r.body = Refuse(500, "未找到配置");
    return r;
  }
  if (op == "getBaseConfigPage") {
    // The page keys are not applied here: the full list is returned, with its size as the total.
    r.body = Ok(ordered_json{{"total", configs_.size()}, {"list", configs_}}, "查询成功");
    return r;
  }
  if (op == "getBaseWeightDetailPage") {
    std::vector<ordered_json> rows;
    for (const auto& d : details_)
      if (Matches(d, body, kDetailFilters)) rows.push_back(d);
    r.body = Ok(Page(rows, body, 50), "查询成功");
    return r;
  }
  if (op == "getBaseWeightPage") {
    std::vector<ordered_json> rows;
    // Runs backwards, so the record added last comes first. This is also the only query that
    // honours the seed's partial carNo matching.
    for (auto it = weights_.rbegin(); it != weights_.rend(); ++it)
      if (Matches(*it, body, kWeightFilters, carNoAsPart_)) rows.push_back(*it);
    r.body = Ok(Page(rows, body, 50), "查询成功");
    return r;
  }
  // The pointer leads into weights_ and would dangle after an insertion there. The branches using
  // it only edit rows in place. An empty id finds nothing, even if a row has none.
  auto findWeight = [&](const std::string& id) -> ordered_json* {
    for (auto& w : weights_)
      if (!id.empty() && Text(w, "id") == id) return &w;
    return nullptr;
  };
  // Read once, so all stamps and numbers written by one call agree.
  const std::string now = Now();
  const std::string day = now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2);
  // Advances the sequence it is given: for JC with 7 on 2026-12-15 it returns "JC202612150007" and
  // leaves the counter at 8. The counter goes on across days.
  auto number = [&](const char* prefix, int& seq) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", seq++);
    return std::string(prefix) + day + buf;
  };
  if (op == "saveBaseWeight") {
    if (Trimmed(Text(body, "carNo")).empty() || Trimmed(Text(body, "arriveSerial")).empty()) {
      r.body = Refuse(500, "车牌号和进场流水号不能为空");
      return r;
    }
    // The serial is a unique key: a resend of a stored weighing is refused,
    // or, where the seed says so, answered with the record it stored.
    for (const auto& w : weights_) {
      // Compares against all stored rows, so the serial of a voided or seeded record stays taken
      // as well.
      if (Text(w, "arriveSerial") != Text(body, "arriveSerial")) continue;
      r.body = serialReplayStored_ ? Ok(w, "保存成功") : Refuse(1, "流水号重复");
      return r;
    }
    // The record starts as on site, with tFlag "1" and its leave fields empty. A tFlag of "2"
    // marks a finished weighing and "0" a voided one.
    ordered_json w = {{"id", std::to_string(nextId_++)},
                      {"carNo", Text(body, "carNo")},
                      {"arriveNo", number("JC", nextArrive_)},
                      {"arriveSerial", Text(body, "arriveSerial")},
                      {"arriveType", Text(body, "arriveType")},
                      {"arriveTime", now},
                      {"arriveWeighAmount", Text(body, "arriveweighAmount")},
                      {"arriveWeighTime", now},
                      {"arriveImage", Text(body, "arriveImage")},
                      {"loadometerNo1", Text(body, "loadometerNo1")},
                      {"loadometerName1", Text(body, "loadometerName1")},
                      {"nfcId", Text(body, "nfcId")},
                      {"nfcUuid", Text(body, "nfcUuid")},
                      {"leaveNo", ""},
                      {"leaveSerial", ""},
                      {"leaveTime", ""},
                      {"leaveWeighAmount", ""},
                      {"leaveWeighTime", ""},
                      {"leaveImage", ""},
                      {"loadometerNo2", ""},
                      {"loadometerName2", ""},
                      {"realQuantity", ""},
                      {"logicQuantity", ""},
                      {"note", Text(body, "note")},
                      {"tFlag", "1"},
                      {"tMark", "0"},
                      {"externalFlag", "0"},
                      {"externalCode", ""},
                      {"externalTime", ""}};
    // Both weighings arrive in one save, so the record is completed at once. The net weight is the
    // absolute difference, since either weighing may be the heavier: 12 in and 42 out gives 30, as
    // does the reverse.
    if (Text(body, "tFlag") == "2") {
      w["leaveNo"] = number("CC", nextLeave_);
      w["leaveSerial"] = Text(body, "leaveSerial");
      w["leaveWeighAmount"] = Text(body, "leaveWeighAmount");
      w["leaveImage"] = Text(body, "leaveImage");
      w["loadometerNo2"] = Text(body, "loadometerNo2");
      w["loadometerName2"] = Text(body, "loadometerName2");
      w["leaveTime"] = now;
      w["leaveWeighTime"] = now;
      w["realQuantity"] = WeightText(std::fabs(ParseWeight(Text(w, "arriveWeighAmount")) -
                                               ParseWeight(Text(w, "leaveWeighAmount"))));
      w["tFlag"] = "2";
    }
    weights_.push_back(w);
    r.body = Ok(w, "保存成功");
    return r;
  }
  if (op == "updateBaseWeight") {
    ordered_json* w = findWeight(Text(body, "id"));
    if (!w) {
      r.body = Refuse(500, "未找到在场称重记录");
      return r;
    }
    // Only a record on site can be completed. A resend carrying the leave serial already stored
    // may get the finished record back if the seed allows; a blank serial never counts as a
    // resend.
    if (Text(*w, "tFlag") != "1") {
      const bool same = !Trimmed(Text(body, "leaveSerial")).empty() &&
                        Text(*w, "leaveSerial") == Text(body, "leaveSerial");
      r.body = same && serialReplayStored_ ? Ok(*w, "保存成功") : Refuse(1, "该记录不是在场记录");
      return r;
    }
    (*w)["leaveSerial"] = Text(body, "leaveSerial");
    // The keys tested with contains keep their stored value when they are not sent. The leave
    // weight has to be stored before realQuantity, because without a sent quantity the difference
    // is worked out from the stored texts.
    if (body.contains("arriveType")) (*w)["arriveType"] = Text(body, "arriveType");
    (*w)["leaveWeighAmount"] = Text(body, "leaveweighAmount");
    (*w)["loadometerNo2"] = Text(body, "loadometerNo2");
    (*w)["loadometerName2"] = Text(body, "loadometerName2");
    (*w)["leaveImage"] = Text(body, "leaveImage");
    if (body.contains("externalCode")) (*w)["externalCode"] = Text(body, "externalCode");
    if (body.contains("note")) (*w)["note"] = Text(body, "note");
    (*w)["realQuantity"] = body.contains("realQuantity")
                               ? Text(body, "realQuantity")
                               : WeightText(std::fabs(ParseWeight(Text(*w, "arriveWeighAmount")) -
                                                      ParseWeight(Text(*w, "leaveWeighAmount"))));
    if (body.contains("logicQuantity")) (*w)["logicQuantity"] = Text(body, "logicQuantity");
    (*w)["leaveNo"] = number("CC", nextLeave_);
    (*w)["leaveTime"] = now;
    (*w)["leaveWeighTime"] = now;
    (*w)["tFlag"] = "2";
    r.body = Ok(*w, "保存成功");
    return r;
  }
  if (op == "updateExternalCode") {
    ordered_json* w = findWeight(Text(body, "id"));
    // No state is checked here, so finished and voided records can be given an external code too.
    if (!w || Trimmed(Text(body, "externalCode")).empty()) {
      r.body = Refuse(500, "未找到称重记录");
      return r;
    }
    (*w)["externalCode"] = Text(body, "externalCode");
    (*w)["externalFlag"] = "1";
    (*w)["externalTime"] = now;
    r.body = Ok(nullptr, "保存成功");
    return r;
  }
  if (op == "deleteArriveWeight") {
    ordered_json* w = findWeight(Text(body, "id"));
    // A finished weighing cannot be voided, nor can a record be voided twice.
    if (!w || Text(*w, "tFlag") != "1") {
      r.body = Refuse(500, "未找到在场称重记录");
      return r;
    }
    (*w)["tFlag"] = "0";  // voided: kept, but no longer on site
    r.body = Ok(nullptr, "删除成功");
    return r;
  }
  // Reached by an operation that has a contract entry but no branch above.
  return NotFound();
}

}  // namespace velmar::fake
