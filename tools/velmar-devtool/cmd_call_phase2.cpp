// `call phase2 OPERATION ...`: every operation of the phase-two client
// against a server given by --server (the fake phase-two system or a test
// installation). Prints {"result": ..., "record": {...}, "out": "..."}.
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "common/AppPaths.h"
#include "common/velmarLogUnit.h"
#include "kiosk/backoffice/UnitScalora_BaseWeightDetail.h"
#include "kiosk/backoffice/UnitScalora_Json.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_NfcMaterial.h"
#include "kiosk/partners/UnitHarlo2_ReceiptSale.h"
#include "kiosk/partners/UnitHarlo2_Units.h"
#include "kiosk/partners/UnitHarlo2_WhDeliver.h"
#include "kiosk/partners/UnitHarlo2_WhDeliverDetail.h"
#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"
#include "tools/velmar-devtool/CallSystems.h"

namespace velmar::devtool_phase2 {
namespace {

using velmar::ordered_json;

struct Call {
  UnitHarlo2& h2;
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
  // An operation on one record: filled from --record (field names, "state"
  // too), run, shown after the call.
  template <class R, class Op>
  void OnRecord(const FieldTable<R>& table, Op op) {
    R r;
    FieldsFromNames(r, recordIn, table);
    if (const ordered_json* s = JsonMember(recordIn, "state")) r.state = static_cast<int>(JsonAsNumber(s));
    op(r);
    ordered_json rec = {{"state", r.state}};
    rec.update(FieldsToJson(r, table));
    record = devtool::MaskedRecord(rec);
  }
};

using Operation = std::function<void(Call&)>;

template <class R, class F>
Operation BoolOp(const FieldTable<R>& (*table)(), F f) {
  return [table, f](Call& c) { c.OnRecord<R>(table(), [&](R& r) { c.Bool(f(c.h2, &r)); }); };
}
// --arg PAGE --arg SIZE (1 and 100 when left out).
template <class R, class F>
Operation PageOp(const FieldTable<R>& (*table)(), F f) {
  return [table, f](Call& c) {
    c.OnRecord<R>(table(), [&](R& r) { c.Reply(f(c.h2, &r, c.IntArg(0, 1), c.IntArg(1, 100))); });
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
         c.Bool(c.h2.Login(c.h2.ServerUrl(), c.h2.LoginUser(), c.h2.LoginPassword(), c.Arg(0, "1") != "0"));
         c.record = devtool::MaskedRecord(
             {{"serverUrl", c.h2.ServerUrl()},
              {"loginUser", c.h2.LoginUser()},
              {"token", c.h2.Token()},
              {"tokenExpiry", c.h2.Token().empty() ? std::string() : FormatLogStamp(c.h2.TokenExpiry())}});
       }},
      {"ResolveUrl", [](Call& c) { c.result = c.h2.ResolveUrl(c.Arg(0)); }},
      {"PostJson", [](Call& c) { c.Reply(c.h2.PostJson(c.Arg(0), c.Arg(1, "{}"), c.Arg(2, "1") != "0")); }},
      {"KT2NFCMaterialFromJson", FromJsonOp(&KT2NFCMaterialFields,
                                            [](TKT2NFCMaterial* r, const ordered_json* o) {
                                              return o ? KT2NFCMaterialFromJson(r, *o) : false;
                                            })},
      {"KT2NFCMaterialPage", PageOp(&KT2NFCMaterialFields, &KT2NFCMaterialPage)},
      {"KT2NFCMaterialGetByCard", BoolOp(&KT2NFCMaterialFields, &KT2NFCMaterialGetByCard)},
      {"KT2NFCMaterialUnbind", BoolOp(&KT2NFCMaterialFields, &KT2NFCMaterialUnbind)},
      {"KT2WhDeliverFromJson", FromJsonOp(&KT2WhDeliverFields, &KT2WhDeliverFromJson)},
      {"KT2WhDeliverPage", PageOp(&KT2WhDeliverFields, &KT2WhDeliverPage)},
      {"KT2WhDeliverGetById", BoolOp(&KT2WhDeliverFields, &KT2WhDeliverGetById)},
      {"KT2WhDeliverFindShipOutside", BoolOp(&KT2WhDeliverFields, &KT2WhDeliverFindShipOutside)},
      {"KT2WhDeliveryDetailsFromJson", FromJsonOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsFromJson)},
      {"KT2WhDeliveryDetailsPage", PageOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsPage)},
      {"KT2WhDeliveryDetailsGetById", BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsGetById)},
      {"KT2WhDeliveryDetailsFindGrossByCarNo",
       BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsFindGrossByCarNo)},
      {"KT2WhDeliveryDetailsFindByIdCard", BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsFindByIdCard)},
      {"KT2WhDeliveryDetailsArriveShipOutside", BoolOp(&KT2WhWeighFields, &KT2WhDeliveryDetailsArriveShipOutside)},
      {"KT2WhDeliveryDetailsLeaveShipOutside",
       BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsLeaveShipOutside)},
      {"KT2WhDeliveryDetailsArriveShipInside",
       BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsArriveShipInside)},
      {"KT2WhDeliveryDetailsLeaveShipInside",
       BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsLeaveShipInside)},
      {"KT2WhInsideWeighFromJson", FromJsonOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighFromJson)},
      {"KT2WhInsideWeighPage", PageOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighPage)},
      {"KT2WhInsideWeighGetById", BoolOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighGetById)},
      {"KT2WhInsideWeighGetByIdCard", BoolOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighGetByIdCard)},
      {"KT2WhInsideWeighArrive", BoolOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighArrive)},
      {"KT2WhInsideWeighLeave", BoolOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighLeave)},
      {"KT2ReceiptSaleFromJson", FromJsonOp(&KT2ReceiptSaleFields, &KT2ReceiptSaleFromJson)},
      {"KT2ReceiptSalePage", PageOp(&KT2ReceiptSaleFields, &KT2ReceiptSalePage)},
      {"KT2ReceiptSaleGetById", BoolOp(&KT2ReceiptSaleFields, &KT2ReceiptSaleGetById)},
      {"KT2ReceiptSaleGetByIdCard", BoolOp(&KT2ReceiptSaleFields, &KT2ReceiptSaleGetByIdCard)},
      {"KT2ReceiptSaleUpdate", BoolOp(&KT2ReceiptSaleFields, &KT2ReceiptSaleUpdate)},
      {"KT2ReceiptSaleItemJson",
       [](Call& c) {
         // --record: the own back office's goods line, keys as it names them.
         TSCBaseWeightDetail line;
         ForEachTextField(line, [&](std::string_view key, std::string& field) {
           if (const ordered_json* v = JsonMember(c.recordIn, key)) field = JsonAsText(v);
         });
         const std::string item = KT2ReceiptSaleItemJson(line);
         c.result = devtool::ReplyValue(item);
         c.out = item;
       }},
      {"KT2ReceiptSaleSave", [](Call& c) { c.Bool(KT2ReceiptSaleSave(c.h2, c.Arg(0))); }},
      {"IsKilogramUnit", [](Call& c) { c.Bool(IsKilogramUnit(c.Arg(0))); }},
      {"GoodsWeightInTonnes", [](Call& c) { c.result = GoodsWeightInTonnes(c.Arg(0), c.Arg(1)); }},
  };
  return ops;
}

std::vector<std::string> OperationNames() {
  std::vector<std::string> names;
  for (const auto& [name, op] : Operations()) names.push_back(name);
  return names;
}

int RunPhase2(const std::string& operation, const devtool::Args& a) {
  auto it = Operations().find(operation);
  if (it == Operations().end()) {
    std::cerr << "unknown phase2 operation " << operation << "\n";
    return devtool::kUsage;
  }
  auto recordIn = devtool::RecordArg(a);
  if (!recordIn) return devtool::kUsage;
  const auto args = a.All("arg");
  LogUnit log(AppDir() / "Log");
  UnitHarlo2Options o;
  o.log = &log;
  UnitHarlo2 h2(o);
  h2.SetServer(a.Get("server").value_or(h2.ServerUrl()), a.Get("user").value_or(h2.LoginUser()),
               a.Get("password").value_or(h2.LoginPassword()), a.Get("minutes").value_or("30"), false);
  Call c{h2, args, *recordIn, nullptr, ordered_json::object(), {}, true};
  it->second(c);
  return devtool::PrintCallResult(c.result, c.record, c.out, c.ok);
}

const bool registered = devtool::RegisterCallSystem("phase2", RunPhase2, OperationNames());

}  // namespace
}  // namespace velmar::devtool_phase2
