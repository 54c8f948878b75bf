// `call internal OPERATION ...`: every operation of the internal-transfer
// client against a server given by --server (the fake internal-transfer
// system or a test installation). Prints {"result": ..., "record": {...}, "out": "..."}.
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <type_traits>

#include "common/AppPaths.h"
#include "common/velmarLogUnit.h"
#include "kiosk/backoffice/UnitScalora_Json.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"
#include "kiosk/partners/UnitInternalTransfer_WhAccess.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliver.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliveryDetails.h"
#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"
#include "tools/velmar-devtool/CallSystems.h"
#include "tools/velmar-devtool/InternalRecords.h"

namespace velmar::devtool_internal {
namespace {

using velmar::ordered_json;

// Only the grading record carries more than its table: its detail lines.
template <class R>
void ExtraFromJson(R&, const ordered_json&) {}
template <class R>
void ExtraToJson(const R&, ordered_json&) {}
template <>
void ExtraFromJson(TITWhAccess& r, const ordered_json& in) {
  devtool::AccessDetailsFromJson(r, in);
}
template <>
void ExtraToJson(const TITWhAccess& r, ordered_json& out) {
  devtool::AccessDetailsToJson(r, out);
}

struct Call {
  UnitInternalTransfer& it;
  const std::vector<std::string>& args;
  const ordered_json& recordIn;
  ordered_json result;
  ordered_json record = ordered_json::object();
  std::string out;
  bool ok = true;

  std::string Arg(size_t i, std::string fallback = {}) const { return i < args.size() ? args[i] : fallback; }
  int IntArg(size_t i, int fallback) const {
    try {
      return i < args.size() ? std::stoi(args[i]) : fallback;
    } catch (...) {
      return fallback;
    }
  }
  void Bool(bool v) {
    result = v;
    ok = v;
  }
  // A reply text: shown as JSON, kept whole in "out", ok when its code is "0".
  void Reply(const std::string& text) {
    result = devtool::ReplyValue(text);
    out = text;
    auto j = ParseJsonObject(text);
    ok = j && JsonAsText(*j, "code") == "0";
  }
  // An out text: the result is whether it was filled.
  void Out(const std::string& text) {
    out = text;
    Bool(!text.empty());
  }
  // An operation on one record: filled from --record (field names, "state"
  // too), run, shown after the call.
  template <class R, class Op>
  void OnRecord(const FieldTable<R>& table, Op op) {
    R r;
    FieldsFromNames(r, recordIn, table);
    ExtraFromJson(r, recordIn);
    if (const ordered_json* s = JsonMember(recordIn, "state")) r.state = static_cast<int>(JsonAsNumber(s));
    op(r);
    ordered_json rec = {{"state", r.state}};
    rec.update(FieldsToJson(r, table));
    ExtraToJson(r, rec);
    record = devtool::MaskedRecord(rec);
  }
};

using Operation = std::function<void(Call&)>;

template <class R, class F>
Operation BoolOp(const FieldTable<R>& (*table)(), F f) {
  return [table, f](Call& c) { c.OnRecord<R>(table(), [&](R& r) { c.Bool(f(c.it, &r)); }); };
}
// Operations that give an out reply text.
template <class R, class F>
Operation OutOp(const FieldTable<R>& (*table)(), F f) {
  return [table, f](Call& c) {
    c.OnRecord<R>(table(), [&](R& r) {
      std::string text;
      f(c.it, &r, text);
      c.Out(text);
    });
  };
}
// --arg PAGE --arg SIZE (1 and 100 when left out).
template <class R, class F>
Operation PageOp(const FieldTable<R>& (*table)(), F f) {
  return [table, f](Call& c) {
    c.OnRecord<R>(table(), [&](R& r) { c.Reply(f(c.it, &r, c.IntArg(0, 1), c.IntArg(1, 100))); });
  };
}
// --arg JSON_OBJECT read into the record.
template <class R, class F>
Operation FromJsonOp(const FieldTable<R>& (*table)(), F f) {
  return [table, f](Call& c) {
    c.OnRecord<R>(table(), [&](R& r) {
      auto obj = ParseJsonObject(c.Arg(0));
      const ordered_json* p = obj ? &*obj : nullptr;
      if constexpr (std::is_void_v<decltype(f(&r, p))>) {
        f(&r, p);
        c.result = nullptr;
      } else {
        c.Bool(f(&r, p));
      }
    });
  };
}

const std::map<std::string, Operation>& Operations() {
  static const std::map<std::string, Operation> ops = {
      {"Login",
       [](Call& c) {
         c.Bool(c.it.Login(c.it.ServerUrl(), c.it.LoginUser(), c.it.LoginPassword()));
         c.record = devtool::MaskedRecord(
             {{"serverUrl", c.it.ServerUrl()},
              {"loginUser", c.it.LoginUser()},
              {"client", c.it.Client().empty() ? "" : "***"},
              {"token", c.it.Token()},
              {"tokenMinutes", c.it.TokenMinutes()},
              {"tokenExpiry", c.it.Token().empty() ? std::string() : FormatLogStamp(c.it.TokenExpiry())}});
       }},
      {"ResolveUrl", [](Call& c) { c.result = c.it.ResolveUrl(c.Arg(0)); }},
      {"PostJson", [](Call& c) { c.Reply(c.it.PostJson(c.Arg(0), c.Arg(1, "{}"), c.Arg(2, "1") != "0")); }},
      {"ITNFCMaterialClear",
       [](Call& c) { c.OnRecord<TITNFCMaterial>(ITNFCMaterialFields(), [&](TITNFCMaterial& r) { c.Bool(ITNFCMaterialClear(&r)); }); }},
      {"ITNFCMaterialFromJson", FromJsonOp(&ITNFCMaterialFields, &ITNFCMaterialFromJson)},
      {"ITNFCMaterialPage", PageOp(&ITNFCMaterialFields, &ITNFCMaterialPage)},
      {"ITNFCMaterialGetByCard", BoolOp(&ITNFCMaterialFields, &ITNFCMaterialGetByCard)},
      {"ITNFCMaterialGetBound", BoolOp(&ITNFCMaterialFields, &ITNFCMaterialGetBound)},
      {"ITNFCMaterialAddCar", BoolOp(&ITNFCMaterialFields, &ITNFCMaterialAddCar)},
      {"ITNFCMaterialUnbind", BoolOp(&ITNFCMaterialFields, &ITNFCMaterialUnbind)},
      {"ITBaseInLoadGoodFromJson", FromJsonOp(&ITBaseInLoadGoodFields, &ITBaseInLoadGoodFromJson)},
      {"ITBaseInLoadGoodGetByLoadId", OutOp(&ITBaseInLoadGoodFields, &ITBaseInLoadGoodGetByLoadId)},
      {"ITBaseInLoadGoodGetCounts",
       [](Call& c) {
         std::string text;
         ITBaseInLoadGoodGetCounts(c.it, text);
         c.Out(text);
       }},
      {"ITWhDeliverFromJson", FromJsonOp(&ITWhDeliverFields, &ITWhDeliverFromJson)},
      {"ITWhDeliverPage", PageOp(&ITWhDeliverFields, &ITWhDeliverPage)},
      {"ITWhDeliverGetById", BoolOp(&ITWhDeliverFields, &ITWhDeliverGetById)},
      {"ITWhDeliverGetByDeliverNo", BoolOp(&ITWhDeliverFields, &ITWhDeliverGetByDeliverNo)},
      {"ITWhDeliverGetByCarNumber", OutOp(&ITWhDeliverFields, &ITWhDeliverGetByCarNumber)},
      {"ITWhDeliveryDetailsFromJson", FromJsonOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsFromJson)},
      {"ITWhDeliveryDetailsPage", PageOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsPage)},
      {"ITWhDeliveryDetailsGetById", OutOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsGetById)},
      {"ITWhDeliveryDetailsGetByIdCard", OutOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsGetByIdCard)},
      {"ITWhDeliveryDetailsInShipWeight", BoolOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsInShipWeight)},
      {"ITWhDeliveryDetailsOutShipWeight", BoolOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsOutShipWeight)},
      {"ITWhWeighFromJson", FromJsonOp(&ITWhWeighFields, &ITWhWeighFromJson)},
      {"ITWhWeighPage", PageOp(&ITWhWeighFields, &ITWhWeighPage)},
      {"ITWhWeighGetByDeliverId", OutOp(&ITWhWeighFields, &ITWhWeighGetByDeliverId)},
      {"ITWhWeighArrive", BoolOp(&ITWhWeighFields, &ITWhWeighArrive)},
      {"ITWhWeighLeave", BoolOp(&ITWhWeighFields, &ITWhWeighLeave)},
      {"ITBaseConsignorRowClassFind", BoolOp(&ITBaseConsignorRowClassFields, &ITBaseConsignorRowClassFind)},
      {"ITBaseConsignorRowClassSelectConsignor",
       BoolOp(&ITBaseConsignorRowClassFields, &ITBaseConsignorRowClassSelectConsignor)},
      {"ITWhAccessFromJson", FromJsonOp(&ITWhAccessFields, &ITWhAccessFromJson)},
      {"ITWhAccessPage", PageOp(&ITWhAccessFields, &ITWhAccessPage)},
      {"ITWhAccessGetByDeliverId", OutOp(&ITWhAccessFields, &ITWhAccessGetByDeliverId)},
      {"ITBaseClassWeighSelectCar", BoolOp(&ITBaseClassWeighFields, &ITBaseClassWeighSelectCar)},
      {"ITBaseClassWeighGetClassTime", BoolOp(&ITBaseClassWeighFields, &ITBaseClassWeighGetClassTime)},
      {"ITBaseClassWeighAdd", BoolOp(&ITBaseClassWeighFields, &ITBaseClassWeighAdd)},
      {"ITBaseClassWeighUpdateUseCount", BoolOp(&ITBaseClassWeighFields, &ITBaseClassWeighUpdateUseCount)},
      {"ITWhInsideWeighFromJson", FromJsonOp(&ITWhInsideWeighFields, &ITWhInsideWeighFromJson)},
      {"ITWhInsideWeighPage", PageOp(&ITWhInsideWeighFields, &ITWhInsideWeighPage)},
      {"ITWhInsideWeighGetByIdCard", BoolOp(&ITWhInsideWeighFields, &ITWhInsideWeighGetByIdCard)},
      {"ITWhInsideWeighGetByInWeighNo", BoolOp(&ITWhInsideWeighFields, &ITWhInsideWeighGetByInWeighNo)},
      {"ITWhInsideWeighArrive", BoolOp(&ITWhInsideWeighFields, &ITWhInsideWeighArrive)},
      {"ITWhInsideWeighLeave", BoolOp(&ITWhInsideWeighFields, &ITWhInsideWeighLeave)},
      {"ITWhInsideWeighSetReceived", BoolOp(&ITWhInsideWeighFields, &ITWhInsideWeighSetReceived)},
  };
  return ops;
}

std::vector<std::string> OperationNames() {
  std::vector<std::string> names;
  for (const auto& [name, op] : Operations()) names.push_back(name);
  return names;
}

int RunInternal(const std::string& operation, const devtool::Args& a) {
  auto found = Operations().find(operation);
  if (found == Operations().end()) {
    std::cerr << "unknown internal operation " << operation << "\n";
    return devtool::kUsage;
  }
  auto recordIn = devtool::RecordArg(a);
  if (!recordIn) return devtool::kUsage;
  const auto args = a.All("arg");
  LogUnit log(AppDir() / "Log");
  UnitInternalTransferOptions o;
  o.log = &log;
  UnitInternalTransfer it(o);
  it.SetServer(a.Get("server").value_or(it.ServerUrl()), a.Get("user").value_or(it.LoginUser()),
               a.Get("password").value_or(it.LoginPassword()), a.Get("minutes").value_or("30"), false);
  Call c{it, args, *recordIn, nullptr, ordered_json::object(), {}, true};
  found->second(c);
  return devtool::PrintCallResult(c.result, c.record, c.out, c.ok);
}

const bool registered = devtool::RegisterCallSystem("internal", RunInternal, OperationNames());

}  // namespace
}  // namespace velmar::devtool_internal
