// `call internal OPERATION ...`: every operation of the internal-transfer
// client against a server given by --server (the fake internal-transfer
// system or a test installation). Prints {"result": ..., "record": {...}, "out": "..."}.
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <type_traits>

#include "common/velmarLogUnit.h"
#include "kiosk/net/JsonReaders.h"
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
#include "tools/velmar-devtool/PartnerCalls.h"

// Only the grading record carries more than its table: its detail lines.
template <>
struct devtool::RecordExtras<velmar::TITWhAccess> {
  // Explicit specialization of the generic RecordExtras. It has to stand ahead of the operation
  // table, because a first use of RecordExtras with this record type before the specialization was
  // seen would make the program ill-formed. This half takes the detail lines from the input JSON
  // into the record.
  static void FromJson(velmar::TITWhAccess& r, const velmar::ordered_json& in) {
    AccessDetailsFromJson(r, in);
  }
  // Counterpart of FromJson for the way out. The record is const here, so printing cannot change
  // it; a detail field added to one direction needs adding to the other as well, or it is lost
  // between input and output.
  static void ToJson(const velmar::TITWhAccess& r, velmar::ordered_json& out) {
    AccessDetailsToJson(r, out);
  }
};

namespace velmar::devtool_internal {
namespace {

using velmar::ordered_json;
using Ops = devtool::PartnerOps<UnitInternalTransfer>;
using Call = Ops::Call;

// Maps the operation name typed on the command line to the code that runs it. Most entries pair a
// fields function with a client function through a helper of Ops. Both halves of a pair must speak
// of the same record, as ITWhWeighFields and ITWhWeighPage do; a call that does not fit a helper
// gets its own lambda. A new client function can be called from the tool once it has an entry
// here.
const Ops::Table& Operations() {
  // A function-local static: the table is built on the first call, later calls return the same
  // object, and the reference handed out stays valid until the program ends.
  static const Ops::Table ops = Ops::WithClientOps({
      {"Login",
       [](Call& c) {
         // Address, user and password are read back from the client itself, so this operation
         // takes no arguments of its own. What Login answers becomes the result.
         c.Bool(
             c.client.Login(c.client.ServerUrl(), c.client.LoginUser(), c.client.LoginPassword()));
         // Built after Login, so token, minutes and expiry show the state the login left behind,
         // also when it failed. The password is left out, and the client value is reduced to "***"
         // or an empty text, which tells whether one is set without printing it. Without a token
         // there is no meaningful expiry, so that field is then empty instead of a formatted time.
         c.record = devtool::MaskedRecord(
             {{"serverUrl", c.client.ServerUrl()},
              {"loginUser", c.client.LoginUser()},
              {"client", c.client.Client().empty() ? "" : "***"},
              {"token", c.client.Token()},
              {"tokenMinutes", c.client.TokenMinutes()},
              {"tokenExpiry",
               c.client.Token().empty() ? std::string() : FormatLogStamp(c.client.TokenExpiry())}});
       }},
      {"ITNFCMaterialClear",
       [](Call& c) {
         // Clear works on the record alone and takes no client, hence the lambda in place of a
         // helper. The record type is spelled out as the template argument. The inner lambda
         // borrows c by reference, so it may be used only while this operation runs.
         c.OnRecord<TITNFCMaterial>(ITNFCMaterialFields(),
                                    [&](TITNFCMaterial& r) { c.Bool(ITNFCMaterialClear(&r)); });
       }},
      {"ITNFCMaterialFromJson", Ops::FromJsonOp(&ITNFCMaterialFields, &ITNFCMaterialFromJson)},
      {"ITNFCMaterialPage", Ops::PageOp(&ITNFCMaterialFields, &ITNFCMaterialPage)},
      {"ITNFCMaterialGetByCard", Ops::BoolOp(&ITNFCMaterialFields, &ITNFCMaterialGetByCard)},
      {"ITNFCMaterialGetBound", Ops::BoolOp(&ITNFCMaterialFields, &ITNFCMaterialGetBound)},
      {"ITNFCMaterialAddCar", Ops::BoolOp(&ITNFCMaterialFields, &ITNFCMaterialAddCar)},
      {"ITNFCMaterialUnbind", Ops::BoolOp(&ITNFCMaterialFields, &ITNFCMaterialUnbind)},
      {"ITBaseInLoadGoodFromJson",
       Ops::FromJsonOp(&ITBaseInLoadGoodFields, &ITBaseInLoadGoodFromJson)},
      {"ITBaseInLoadGoodGetByLoadId",
       Ops::OutOp(&ITBaseInLoadGoodFields, &ITBaseInLoadGoodGetByLoadId)},
      {"ITBaseInLoadGoodGetCounts",
       [](Call& c) {
         // This call has no record: the client function fills a text through its reference
         // parameter. The text starts empty, so if nothing is written to it, an empty text is what
         // goes out.
         std::string text;
         ITBaseInLoadGoodGetCounts(c.client, text);
         c.Out(text);
       }},
      {"ITWhDeliverFromJson", Ops::FromJsonOp(&ITWhDeliverFields, &ITWhDeliverFromJson)},
      {"ITWhDeliverPage", Ops::PageOp(&ITWhDeliverFields, &ITWhDeliverPage)},
      {"ITWhDeliverGetById", Ops::BoolOp(&ITWhDeliverFields, &ITWhDeliverGetById)},
      {"ITWhDeliverGetByDeliverNo", Ops::BoolOp(&ITWhDeliverFields, &ITWhDeliverGetByDeliverNo)},
      {"ITWhDeliverGetByCarNumber", Ops::OutOp(&ITWhDeliverFields, &ITWhDeliverGetByCarNumber)},
      {"ITWhDeliveryDetailsFromJson",
       Ops::FromJsonOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsFromJson)},
      {"ITWhDeliveryDetailsPage",
       Ops::PageOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsPage)},
      {"ITWhDeliveryDetailsGetById",
       Ops::OutOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsGetById)},
      {"ITWhDeliveryDetailsGetByIdCard",
       Ops::OutOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsGetByIdCard)},
      {"ITWhDeliveryDetailsInShipWeight",
       Ops::BoolOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsInShipWeight)},
      {"ITWhDeliveryDetailsOutShipWeight",
       Ops::BoolOp(&ITWhDeliveryDetailsFields, &ITWhDeliveryDetailsOutShipWeight)},
      {"ITWhWeighFromJson", Ops::FromJsonOp(&ITWhWeighFields, &ITWhWeighFromJson)},
      {"ITWhWeighPage", Ops::PageOp(&ITWhWeighFields, &ITWhWeighPage)},
      {"ITWhWeighGetByDeliverId", Ops::OutOp(&ITWhWeighFields, &ITWhWeighGetByDeliverId)},
      {"ITWhWeighArrive", Ops::BoolOp(&ITWhWeighFields, &ITWhWeighArrive)},
      {"ITWhWeighLeave", Ops::BoolOp(&ITWhWeighFields, &ITWhWeighLeave)},
      {"ITBaseConsignorRowClassFind",
       Ops::BoolOp(&ITBaseConsignorRowClassFields, &ITBaseConsignorRowClassFind)},
      {"ITBaseConsignorRowClassSelectConsignor",
       Ops::BoolOp(&ITBaseConsignorRowClassFields, &ITBaseConsignorRowClassSelectConsignor)},
      {"ITWhAccessFromJson", Ops::FromJsonOp(&ITWhAccessFields, &ITWhAccessFromJson)},
      {"ITWhAccessPage", Ops::PageOp(&ITWhAccessFields, &ITWhAccessPage)},
      {"ITWhAccessGetByDeliverId", Ops::OutOp(&ITWhAccessFields, &ITWhAccessGetByDeliverId)},
      {"ITBaseClassWeighSelectCar",
       Ops::BoolOp(&ITBaseClassWeighFields, &ITBaseClassWeighSelectCar)},
      {"ITBaseClassWeighGetClassTime",
       Ops::BoolOp(&ITBaseClassWeighFields, &ITBaseClassWeighGetClassTime)},
      {"ITBaseClassWeighAdd", Ops::BoolOp(&ITBaseClassWeighFields, &ITBaseClassWeighAdd)},
      {"ITBaseClassWeighUpdateUseCount",
       Ops::BoolOp(&ITBaseClassWeighFields, &ITBaseClassWeighUpdateUseCount)},
      {"ITWhInsideWeighFromJson",
       Ops::FromJsonOp(&ITWhInsideWeighFields, &ITWhInsideWeighFromJson)},
      {"ITWhInsideWeighPage", Ops::PageOp(&ITWhInsideWeighFields, &ITWhInsideWeighPage)},
      {"ITWhInsideWeighGetByIdCard",
       Ops::BoolOp(&ITWhInsideWeighFields, &ITWhInsideWeighGetByIdCard)},
      {"ITWhInsideWeighGetByInWeighNo",
       Ops::BoolOp(&ITWhInsideWeighFields, &ITWhInsideWeighGetByInWeighNo)},
      {"ITWhInsideWeighArrive", Ops::BoolOp(&ITWhInsideWeighFields, &ITWhInsideWeighArrive)},
      {"ITWhInsideWeighLeave", Ops::BoolOp(&ITWhInsideWeighFields, &ITWhInsideWeighLeave)},
      {"ITWhInsideWeighSetReceived",
       Ops::BoolOp(&ITWhInsideWeighFields, &ITWhInsideWeighSetReceived)},
  });
  return ops;
}

// Runs for its side effect: initializing this constant enters the operations under the word
// "internal" before the command line is looked at. The address of Operations is passed, not its
// result, so this line does not build the table itself. The order of such initializers across
// source files is not fixed, so nothing here may count on another command being registered
// already. The object file must also be linked in directly, since a linker may drop an
// unreferenced member of a static library.
const bool callInternalRegistered = Ops::Register("internal", &Operations);

}  // namespace
}  // namespace velmar::devtool_internal
