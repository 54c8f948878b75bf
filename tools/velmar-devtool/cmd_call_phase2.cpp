// `call phase2 OPERATION ...`: every operation of the phase-two client
// against a server given by --server (the fake phase-two system or a test
// installation). Prints {"result": ..., "record": {...}, "out": "..."}.
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "common/velmarLogUnit.h"
#include "kiosk/backoffice/UnitScalora_BaseWeightDetail.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_NfcMaterial.h"
#include "kiosk/partners/UnitHarlo2_ReceiptSale.h"
#include "kiosk/partners/UnitHarlo2_Units.h"
#include "kiosk/partners/UnitHarlo2_WhDeliver.h"
#include "kiosk/partners/UnitHarlo2_WhDeliverDetail.h"
#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"
#include "tools/velmar-devtool/CallSystems.h"
#include "tools/velmar-devtool/PartnerCalls.h"

namespace velmar::devtool_phase2 {
namespace {

using velmar::ordered_json;

using Ops = devtool::PartnerOps<UnitHarlo2>;
using Call = Ops::Call;

// Maps operation names to calls on the phase-two client. The fields function in an entry has to
// match the record its client function takes, which the name does not always show:
// KT2WhDeliveryDetailsArriveShipOutside works on KT2WhWeighFields, while its Leave counterpart
// uses KT2WhDeliveryDetailsFields. The entries at the end take plain arguments instead of a
// record, and IsKilogramUnit and GoodsWeightInTonnes do not touch the client at all.
const Ops::Table& Operations() {
  // Built once, on the first call, and kept until the program ends, so callers may hold on to the
  // returned reference.
  static const Ops::Table ops = Ops::WithClientOps({
      {"Login",
       [](Call& c) {
         // Login takes a fourth value here, a flag read from the first argument. Without an
         // argument the fallback "1" makes it true, and only the exact text "0" makes it false;
         // "false" or "no" would still count as true.
         c.Bool(c.client.Login(c.client.ServerUrl(), c.client.LoginUser(), c.client.LoginPassword(),
                               c.Arg(0, "1") != "0"));
         // Read after Login, so it shows the token the client holds now, whether or not the login
         // succeeded. The password is not part of the record, and the expiry stays empty while
         // there is no token.
         c.record = devtool::MaskedRecord(
             {{"serverUrl", c.client.ServerUrl()},
              {"loginUser", c.client.LoginUser()},
              {"token", c.client.Token()},
              {"tokenExpiry",
               c.client.Token().empty() ? std::string() : FormatLogStamp(c.client.TokenExpiry())}});
       }},
      {"KT2NFCMaterialFromJson", Ops::FromJsonOp(&KT2NFCMaterialFields,
                                                 [](TKT2NFCMaterial* r, const ordered_json* o) {
                                                   // KT2NFCMaterialFromJson takes the JSON by
                                                   // reference, while the helper hands over a pointer
                                                   // that may be null. The lambda bridges the two: a
                                                   // null pointer answers false and leaves the record
                                                   // as it was, and is never dereferenced.
                                                   return o ? KT2NFCMaterialFromJson(r, *o) : false;
                                                 })},
      {"KT2NFCMaterialPage", Ops::PageOp(&KT2NFCMaterialFields, &KT2NFCMaterialPage)},
      {"KT2NFCMaterialGetByCard", Ops::BoolOp(&KT2NFCMaterialFields, &KT2NFCMaterialGetByCard)},
      {"KT2NFCMaterialUnbind", Ops::BoolOp(&KT2NFCMaterialFields, &KT2NFCMaterialUnbind)},
      {"KT2WhDeliverFromJson", Ops::FromJsonOp(&KT2WhDeliverFields, &KT2WhDeliverFromJson)},
      {"KT2WhDeliverPage", Ops::PageOp(&KT2WhDeliverFields, &KT2WhDeliverPage)},
      {"KT2WhDeliverGetById", Ops::BoolOp(&KT2WhDeliverFields, &KT2WhDeliverGetById)},
      {"KT2WhDeliverFindShipOutside",
       Ops::BoolOp(&KT2WhDeliverFields, &KT2WhDeliverFindShipOutside)},
      {"KT2WhDeliveryDetailsFromJson",
       Ops::FromJsonOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsFromJson)},
      {"KT2WhDeliveryDetailsPage",
       Ops::PageOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsPage)},
      {"KT2WhDeliveryDetailsGetById",
       Ops::BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsGetById)},
      {"KT2WhDeliveryDetailsFindGrossByCarNo",
       Ops::BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsFindGrossByCarNo)},
      {"KT2WhDeliveryDetailsFindByIdCard",
       Ops::BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsFindByIdCard)},
      {"KT2WhDeliveryDetailsArriveShipOutside",
       Ops::BoolOp(&KT2WhWeighFields, &KT2WhDeliveryDetailsArriveShipOutside)},
      {"KT2WhDeliveryDetailsLeaveShipOutside",
       Ops::BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsLeaveShipOutside)},
      {"KT2WhDeliveryDetailsArriveShipInside",
       Ops::BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsArriveShipInside)},
      {"KT2WhDeliveryDetailsLeaveShipInside",
       Ops::BoolOp(&KT2WhDeliveryDetailsFields, &KT2WhDeliveryDetailsLeaveShipInside)},
      {"KT2WhInsideWeighFromJson",
       Ops::FromJsonOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighFromJson)},
      {"KT2WhInsideWeighPage", Ops::PageOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighPage)},
      {"KT2WhInsideWeighGetById", Ops::BoolOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighGetById)},
      {"KT2WhInsideWeighGetByIdCard",
       Ops::BoolOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighGetByIdCard)},
      {"KT2WhInsideWeighArrive", Ops::BoolOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighArrive)},
      {"KT2WhInsideWeighLeave", Ops::BoolOp(&KT2WhInsideWeighFields, &KT2WhInsideWeighLeave)},
      {"KT2ReceiptSaleFromJson", Ops::FromJsonOp(&KT2ReceiptSaleFields, &KT2ReceiptSaleFromJson)},
      {"KT2ReceiptSalePage", Ops::PageOp(&KT2ReceiptSaleFields, &KT2ReceiptSalePage)},
      {"KT2ReceiptSaleGetById", Ops::BoolOp(&KT2ReceiptSaleFields, &KT2ReceiptSaleGetById)},
      {"KT2ReceiptSaleGetByIdCard", Ops::BoolOp(&KT2ReceiptSaleFields, &KT2ReceiptSaleGetByIdCard)},
      {"KT2ReceiptSaleUpdate", Ops::BoolOp(&KT2ReceiptSaleFields, &KT2ReceiptSaleUpdate)},
      {"KT2ReceiptSaleItemJson",
       [](Call& c) {
         // --record: the own back office's goods line, keys as it names them.
         TSCBaseWeightDetail line;
         // The loop runs over the text fields of the line, not over the members of the JSON, and
         // writes through the field reference. A JSON key that matches no field is therefore
         // ignored without a message.
         ForEachTextField(line, [&](std::string_view key, std::string& field) {
           // A field whose key is absent from the JSON keeps its default value, so a partial
           // --record is enough to try the conversion.
           if (const ordered_json* v = JsonMember(c.recordIn, key)) field = JsonAsText(v);
         });
         // Only the local line goes into this conversion; the client is not used, so no request to
         // the server is made by this entry.
         const std::string item = KT2ReceiptSaleItemJson(line);
         // The same item is given twice: as the result, by way of ReplyValue, and below as the
         // unchanged text in "out", where the exact characters can be compared.
         c.result = devtool::ReplyValue(item);
         c.out = item;
       }},
      {"KT2ReceiptSaleSave", [](Call& c) { c.Bool(KT2ReceiptSaleSave(c.client, c.Arg(0))); }},
      {"IsKilogramUnit", [](Call& c) { c.Bool(IsKilogramUnit(c.Arg(0))); }},
      {"GoodsWeightInTonnes", [](Call& c) { c.result = GoodsWeightInTonnes(c.Arg(0), c.Arg(1)); }},
  });
  return ops;
}

// Enters the operations under the word "phase2" while static objects are initialized, before main
// runs the command. The constant exists for that side effect. It must not rely on other
// registrations having happened, because the order between source files is not fixed.
const bool callPhase2Registered = Ops::Register("phase2", &Operations);

}  // namespace
}  // namespace velmar::devtool_phase2
