/*
 * Runs one operation of a client system from the command line and prints the outcome as a single
 * JSON line. Systems register a handler under a name during static initialisation; RunCall looks
 * the name up and hands over the operation and options. The back-office handler here builds a
 * fresh client, fills a record from --record, lets --arg values override or extend it, and calls
 * the operation. The helpers at the end, which other systems' handlers can use as well, parse the
 * input, mask secrets and turn success into the exit code.
 */
#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>

#include "common/AppPaths.h"
#include "common/velmarToolUnit_image.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/net/ScaleServiceClient.h"
#include "tools/velmar-devtool/CallSystems.h"

namespace devtool {
namespace {

using nlohmann::ordered_json;

struct System {
  CallHandler run;
  std::vector<std::string> operations;
};

// The map is a local static so that it exists at the first registration, whichever source file's
// static objects are initialised first.
std::map<std::string, System>& Systems() {
  static std::map<std::string, System> s;
  return s;
}

// Each missing or wrong word ends in the usage code with a hint on standard error: no system lists
// the systems, and a system without exactly one operation after it lists that system's operations.
int RunCall(const Args& a) {
  if (a.positional.empty()) {
    std::cerr << "call SYSTEM OPERATION ...; systems:";
    for (auto& [name, s] : Systems()) std::cerr << " " << name;
    std::cerr << "\n";
    return kUsage;
  }
  auto it = Systems().find(a.positional[0]);
  if (it == Systems().end()) {
    std::cerr << "unknown system " << a.positional[0] << "\n";
    return kUsage;
  }
  if (a.positional.size() != 2) {
    std::cerr << "call " << it->first << " OPERATION; operations:";
    for (auto& op : it->second.operations) std::cerr << " " << op;
    std::cerr << "\n";
    return kUsage;
  }
  return it->second.run(a.positional[1], a);
}

const bool callRegistered = Register(
    {"call",
     "call SYSTEM OPERATION [--server URL] [--user U] [--password P] [--record JSON] "
     "[--arg VALUE ...]  (prints {\"result\",\"record\",\"out\"}; `call SYSTEM` lists operations)",
     {"server", "user", "password", "record", "arg", "minutes"},
     RunCall});

// ---- the own back office ---------------------------------------------------

template <class Rec>
void FromJson(Rec& r, const ordered_json& j) {
  // Only keys present in the JSON are written, so a field left out of --record keeps the value the
  // record already had.
  velmar::ForEachTextField(r, [&](std::string_view name, std::string& field) {
    if (j.contains(name)) field = velmar::JsonAsText(j, name);
  });
}

// Covers just the fields ForEachTextField visits; the numeric result and state are added by the
// functions below.
template <class Rec>
ordered_json ToJson(const Rec& r) {
  ordered_json j = ordered_json::object();
  velmar::ForEachTextField(
      r, [&](std::string_view name, const std::string& field) { j[std::string(name)] = field; });
  return j;
}

ordered_json WeightJson(const velmar::TSCBaseWeight& w) {
  ordered_json j = ToJson(w);
  j["result"] = w.result;
  return j;
}
// result and message are put in first so that they lead the output; update then adds the text
// fields and would overwrite a key of the same name.
ordered_json DetailJson(const velmar::TSCBaseWeightDetail& d) {
  ordered_json j = {{"result", d.result}, {"message", d.message}};
  j.update(ToJson(d));
  return j;
}
// Goes through MaskedRecord, so a filled password field of the device is shown as "***".
ordered_json DeviceJson(const velmar::TSCBaseLoadometer& d) {
  ordered_json j = ToJson(d);
  j["state"] = d.state;
  return MaskedRecord(j);
}
ordered_json ConfigJson(const velmar::TSCBaseConfig& c) {
  ordered_json j = ToJson(c);
  j["state"] = c.state;
  return j;
}

std::string Arg(const std::vector<std::string>& args, size_t i, const std::string& fallback = {}) {
  return i < args.size() ? args[i] : fallback;
}

// std::stoi throws on text without a leading number and on a value too large for int, and both
// give the fallback. It stops at the first other character, so "12x" counts as 12.
int IntArg(const std::vector<std::string>& args, size_t i, int fallback) {
  try {
    return i < args.size() ? std::stoi(args[i]) : fallback;
  } catch (...) {
    return fallback;
  }
}

// Decides the exit code for operations that hand back a raw reply: text that isn't a JSON object
// counts as a failure, and otherwise ReplyAccepted judges it.
bool ReplyOk(const std::string& text) {
  auto j = velmar::ParseJsonObject(text);
  return j && velmar::ReplyAccepted(*j, velmar::MissingCode::Refusal);
}

// Serves only the listing of `call backoffice`. RunBackoffice compares the operation names itself,
// so a new operation has to be added in both places to run and be listed.
const std::vector<std::string> kBackofficeOps = {"ResolveUrl",
                                                 "Login",
                                                 "PostJson",
                                                 "PostJsonSlow",
                                                 "GetPrintTime",
                                                 "UploadImage",
                                                 "QueryScaleService",
                                                 "LoadDevice",
                                                 "SplitCommReadByte",
                                                 "SaveDevice",
                                                 "GetBaseConfigByCode",
                                                 "LoadConfigPage",
                                                 "SaveBaseWeight",
                                                 "UpdateBaseWeight",
                                                 "UpdateExternalCode",
                                                 "DeleteArriveWeight",
                                                 "GetBaseWeightPage",
                                                 "FindOnSiteWeight",
                                                 "FindWeightByArriveNo",
                                                 "FindWeightByNfcUuid",
                                                 "GetBaseWeightDetailPage",
                                                 "LoadBaseWeightDetail"};

// Each branch returns its own exit code, and only an unknown operation falls through to the end. A
// bad --record is refused before the log and the client are created.
int RunBackoffice(const std::string& op, const Args& a) {
  auto record = RecordArg(a);
  if (!record) return kUsage;
  const auto args = a.All("arg");
  velmar::LogUnit log(velmar::AppDir() / "Log");
  velmar::UnitScalora bo(velmar::SystemTime(), log);
  // Without --server the address the new client starts with is kept; the user falls back to
  // "Admin" and the password to an empty one.
  const std::string server = a.Get("server").value_or(bo.Connection().ServerUrl());
  bo.SetServer(server, a.Get("user").value_or("Admin"), a.Get("password").value_or(""), false);

  if (op == "ResolveUrl") {
    if (args.empty()) return kUsage;
    return PrintCallResult(bo.ResolveUrl(args[0]), ordered_json::object(), "", true);
  }
  if (op == "Login") {
    // Only the exact text "0" turns this off; any other value, or none, leaves it on.
    bool keep = Arg(args, 0, "1") != "0";
    bool ok = bo.Login(bo.Connection().ServerUrl(), bo.Connection().LoginUser(),
                       bo.Connection().LoginPassword(), keep);
    // The expiry is formatted only when there is a token, and is an empty string otherwise.
    // MaskedRecord hides "token" by its exact name, so "tokenExpiry" stays readable.
    ordered_json state = {
        {"serverUrl", bo.Connection().ServerUrl()},
        {"loginUser", bo.Connection().LoginUser()},
        {"nickName", bo.Connection().NickName()},
        {"token", bo.Connection().Token()},
        {"tokenExpiry", bo.Connection().Token().empty()
                            ? std::string()
                            : velmar::FormatLogStamp(bo.Connection().TokenExpiry())}};
    return PrintCallResult(ok, MaskedRecord(state), "", ok);
  }
  if (op == "PostJson" || op == "PostJsonSlow") {
    if (args.empty()) return kUsage;
    const std::string body = Arg(args, 1, "{}");
    // A third --arg of "0" sends the request without the token; the second is the body, an empty
    // object when left out.
    const bool token = Arg(args, 2, "1") != "0";
    std::string reply = op == "PostJson" ? bo.PostJson(args[0], body, token)
                                         : bo.PostJsonSlow(args[0], body, token);
    return PrintCallResult(ReplyValue(reply), ordered_json::object(), reply, ReplyOk(reply));
  }
  if (op == "GetPrintTime") {
    std::string t;
    bool ok = bo.GetPrintTime(t);
    return PrintCallResult(ok, ordered_json::object(), t, ok);
  }
  if (op == "UploadImage") {
    // A picture in the record wins over a file; the file named by --arg is read only when the
    // record has none. If the text is still empty after that, nothing is uploaded.
    std::string base64 = record->contains("base64") ? velmar::JsonAsText(*record, "base64") : "";
    if (base64.empty() && !args.empty()) velmar::FileToBase64(args[0], 0, base64);
    if (base64.empty()) {
      std::cerr << "UploadImage wants --arg PICTURE_FILE (or --record {\"base64\":...})\n";
      return kUsage;
    }
    std::string path;
    bool ok = bo.UploadImage(base64, path);
    return PrintCallResult(ok, ordered_json::object(), path, ok);
  }
  if (op == "QueryScaleService") {
    velmar::ScaleServiceClient scale(bo.Log());
    const velmar::ScaleReading r = scale.Query(Arg(args, 0));
    // The text is shown whether or not the reading is fresh; freshness only decides the exit code.
    return PrintCallResult(ReplyValue(r.text), ordered_json::object(), r.text, r.Fresh());
  }
  if (op == "LoadDevice" || op == "SaveDevice" || op == "SplitCommReadByte") {
    velmar::TSCBaseLoadometer d;
    FromJson(d, *record);
    // Has to follow FromJson, so that an id given by --arg replaces the one from the record.
    if (!args.empty()) d.deviceId = args[0];
    if (record->contains("state"))
      d.state = static_cast<int>(velmar::JsonAsNumber(*record, "state"));
    // This one works on the record alone and gives no verdict, so the result is null and the exit
    // code success; what it did shows in the printed record.
    if (op == "SplitCommReadByte") {
      velmar::SplitCommReadByte(d);
      return PrintCallResult(nullptr, DeviceJson(d), "", true);
    }
    bool ok = op == "LoadDevice" ? velmar::LoadDevice(bo, d) : velmar::SaveDevice(bo, d);
    return PrintCallResult(ok, DeviceJson(d), "", ok);
  }
  if (op == "GetBaseConfigByCode") {
    velmar::TSCBaseConfig c;
    FromJson(c, *record);
    if (!args.empty()) c.code = args[0];
    bool ok = velmar::GetBaseConfigByCode(bo, c);
    return PrintCallResult(ok, ConfigJson(c), "", ok);
  }
  if (op == "LoadConfigPage") {
    bool ok = velmar::LoadConfigPage(bo);
    // Collects the configurations as one object keyed by code, so entries sharing a code would
    // leave only the last. It is printed even when loading failed.
    ordered_json all = ordered_json::object();
    for (const auto& c : bo.BaseConfigs) all[c.code] = ConfigJson(c);
    return PrintCallResult(ok, all, "", ok);
  }
  if (op == "GetBaseWeightDetailPage" || op == "LoadBaseWeightDetail") {
    velmar::TSCBaseWeightDetail d;
    FromJson(d, *record);
    std::string out;
    if (op == "GetBaseWeightDetailPage") {
      // Page 1 with 50 entries unless --arg gives other numbers. Success is read from the reply
      // text here, while the single load below goes by the result the record was given.
      velmar::GetBaseWeightDetailPage(bo, d, IntArg(args, 0, 1), IntArg(args, 1, 50), out);
      return PrintCallResult(ReplyValue(out), DetailJson(d), out, ReplyOk(out));
    }
    velmar::LoadBaseWeightDetail(bo, d, out);
    return PrintCallResult(d.result, DetailJson(d), out, d.result == 0);
  }
  // These operations share one signature, so a new one of that shape needs only an entry here and
  // in kBackofficeOps. The count test below guarantees that at() finds the name.
  static const std::map<std::string, bool (*)(velmar::UnitScalora&, velmar::TSCBaseWeight&)>
      weightOps = {{"SaveBaseWeight", velmar::SaveBaseWeight},
                   {"UpdateBaseWeight", velmar::UpdateBaseWeight},
                   {"UpdateExternalCode", velmar::UpdateExternalCode},
                   {"DeleteArriveWeight", velmar::DeleteArriveWeight},
                   {"FindOnSiteWeight", velmar::FindOnSiteWeight},
                   {"FindWeightByArriveNo", velmar::FindWeightByArriveNo},
                   {"FindWeightByNfcUuid", velmar::FindWeightByNfcUuid}};
  if (op == "GetBaseWeightPage" || weightOps.count(op)) {
    velmar::TSCBaseWeight w;
    FromJson(w, *record);
    // result is a number and not among the text fields FromJson fills, so it is taken over
    // separately.
    if (record->contains("result"))
      w.result = static_cast<int>(velmar::JsonAsNumber(*record, "result"));
    if (op == "GetBaseWeightPage") {
      std::string out;
      velmar::GetBaseWeightPage(bo, w, IntArg(args, 0, 1), IntArg(args, 1, 50), out);
      return PrintCallResult(ReplyValue(out), WeightJson(w), out, ReplyOk(out));
    }
    bool ok = weightOps.at(op)(bo, w);
    return PrintCallResult(ok, WeightJson(w), "", ok);
  }
  std::cerr << "unknown backoffice operation " << op << "\n";
  return kUsage;
}

// Must stay below kBackofficeOps: objects in one source file are initialised from top to bottom,
// and the list is copied here.
const bool backofficeRegistered = RegisterCallSystem("backoffice", RunBackoffice, kBackofficeOps);

}  // namespace

bool RegisterCallSystem(std::string name, CallHandler handler,
                        std::vector<std::string> operations) {
  // Registering a name a second time replaces the earlier handler and its list. The return value
  // exists so that a static constant can be initialised with the call.
  Systems()[std::move(name)] = System{std::move(handler), std::move(operations)};
  return true;
}

namespace {

// Additional key names passed to MaskSecrets for what the devtool prints.
const std::vector<std::string> kShownSecretKeys = {"client"};

// A reply shown by the devtool never carries a token, password or client
// identity: a text keeps its exact form unless there is something to hide.
std::string MaskedOut(const std::string& out) {
  std::string masked = velmar::MaskSecrets(out, kShownSecretKeys);
  auto before = velmar::ParseJsonObject(out);
  auto after = velmar::ParseJsonObject(masked);
  // Compares the parsed values, not the texts, so a masking pass that merely changed the spacing
  // still yields the original text. If either text doesn't parse as an object, the masked one is
  // returned.
  if (before && after && *before == *after) return out;
  return masked;
}

ordered_json MaskedResult(const ordered_json& result) {
  if (!result.is_object()) return result;
  // MaskSecrets works on text, so the object is written out, masked and parsed again.
  auto masked =
      velmar::ParseJsonObject(velmar::MaskSecrets(velmar::JsonText(result), kShownSecretKeys));
  return masked ? *masked : result;
}

}  // namespace

// Masks result and out itself but prints record as given, so a caller whose record can hold a
// secret passes it through MaskedRecord first. The exit code follows ok alone: a null result with
// ok true still returns 0.
int PrintCallResult(const ordered_json& result, const ordered_json& record, const std::string& out,
                    bool ok) {
  ordered_json line = {
      {"result", MaskedResult(result)}, {"record", record}, {"out", MaskedOut(out)}};
  std::cout << velmar::JsonText(line) << std::endl;
  return ok ? kOk : kFalse;
}

std::optional<ordered_json> RecordArg(const Args& args) {
  auto text = args.Get("record");
  if (!text) return ordered_json::object();
  std::string why;
  auto j = velmar::ParseJsonObject(*text, &why);
  if (!j) std::cerr << "--record: " << why << "\n";
  return j;
}

ordered_json ReplyValue(const std::string& text) {
  // The last argument turns exceptions off, so bad text comes back as a discarded value. "12"
  // becomes the number 12, while "OK" or an empty text stays a string.
  auto j = ordered_json::parse(text, nullptr, false);
  return j.is_discarded() ? ordered_json(text) : j;
}

ordered_json MaskedRecord(ordered_json record) {
  for (auto it = record.begin(); it != record.end(); ++it) {
    std::string k = it.key();
    // Lower-casing lets "loginPassword" match as well as "password". An empty value is left empty,
    // so the output still shows that none was set.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
    bool secret = k.find("password") != std::string::npos || k == "token";
    if (secret && it.value().is_string() && !it.value().get<std::string>().empty())
      it.value() = "***";
  }
  return record;
}

}  // namespace devtool
