#include <gtest/gtest.h>

#include <functional>

#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"
#include "kiosk/partners/UnitInternalTransfer_WhAccess.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliver.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliveryDetails.h"
#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"
#include "tests/kiosk/partners/InternalTransferFixture.h"

namespace velmar::test {
namespace {

using namespace std::chrono_literals;

// One operation as the bad-reply table drives it: the path it posts to,
// whether a "code" 0 is its yes whatever the result holds (the writes and the
// tare lookup), and a run that gives its result, the record's state and msg.
struct Op {
  const char* name;
  const char* path;
  bool yesOnCodeZero;
  std::function<bool(UnitInternalTransfer&, int& state, std::string& msg)> run;
};

template <class R>
bool Done(bool ok, const R& r, int& state, std::string& msg) {
  state = r.state;
  msg = r.msg;
  return ok;
}

std::vector<Op> Operations() {
  return {
      {"GetByCard", "api/nfc/getNFCList", false,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITNFCMaterial r;
         r.NFCId = "AA";
         return Done(ITNFCMaterialGetByCard(it, &r), r, s, m);
       }},
      {"GetBound", "api/nfc/getAllNFC", false,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITNFCMaterial r;
         r.NFCId = "AA";
         return Done(ITNFCMaterialGetBound(it, &r), r, s, m);
       }},
      {"AddCar", "api/nfc/add", true,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITNFCMaterial r;
         r.NFCId = "AA";
         return Done(ITNFCMaterialAddCar(it, &r), r, s, m);
       }},
      {"DeliverGetById", "api/deliver/list", false,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITWhDeliver r;
         r.id = "D1";
         return Done(ITWhDeliverGetById(it, &r), r, s, m);
       }},
      {"DeliverGetByCarNumber", "api/deliver/list", false,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITWhDeliver r;
         r.carNumber = "P";
         std::string reply;
         ITWhDeliverGetByCarNumber(it, &r, reply);
         return Done(!reply.empty(), r, s, m);
       }},
      {"DetailsGetByIdCard", "api/delicer/detail/list", false,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITWhDeliveryDetails r;
         r.idCard = "U";
         std::string reply;
         ITWhDeliveryDetailsGetByIdCard(it, &r, reply);
         return Done(!reply.empty(), r, s, m);
       }},
      {"InShipWeight", "api/weigh/inShipWeight", true,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITWhDeliveryDetails r;
         r.idCard = "U";
         r.deliverId = "D";
         return Done(ITWhDeliveryDetailsInShipWeight(it, &r), r, s, m);
       }},
      {"WeighGetByDeliverId", "api/weigh/list", false,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITWhWeigh r;
         r.deliverId = "D";
         std::string reply;
         ITWhWeighGetByDeliverId(it, &r, reply);
         return Done(!reply.empty(), r, s, m);
       }},
      {"WeighArrive", "api/weigh/arrive_weigh", true,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITWhWeigh r;
         r.deliverId = "D";
         r.carNumber = "P";
         r.arriveWeigh = "1";
         return Done(ITWhWeighArrive(it, &r), r, s, m);
       }},
      {"AccessGetByDeliverId", "api/access/list", false,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITWhAccess r;
         r.deliverId = "D";
         std::string reply;
         ITWhAccessGetByDeliverId(it, &r, reply);
         return Done(!reply.empty(), r, s, m);
       }},
      {"SelectCar", "api/class/weigh/select_car", true,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITBaseClassWeigh r;
         r.carNumber = "P";
         return Done(ITBaseClassWeighSelectCar(it, &r), r, s, m);
       }},
      {"InsideGetByIdCard", "api/inside/list", false,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITWhInsideWeigh r;
         r.idCard = "U";
         return Done(ITWhInsideWeighGetByIdCard(it, &r), r, s, m);
       }},
      {"InsideArrive", "api/inside/arrive_app", true,
       [](UnitInternalTransfer& it, int& s, std::string& m) {
         TITWhInsideWeigh r;
         r.idCard = "U";
         r.carNo = "P";
         return Done(ITWhInsideWeighArrive(it, &r), r, s, m);
       }},
  };
}

// Every bad reply ends as a failure with state -1: never a crash, never a
// success. Where the system said why ("msg"), the record carries it.
TEST_F(InternalTransferTest, BadRepliesEndAsFailuresWithStateMinusOne) {
  struct Bad {
    const char* name;
    fake::PeerFault fault;
    std::string msg;  // expected msg; "*" = any non-empty text; "" = not checked
  };
  auto body = [](std::string text) {
    fake::PeerFault f;
    f.body = std::move(text);
    return f;
  };
  auto status = [](int s, bool html) {
    fake::PeerFault f;
    f.status = s;
    f.html = html;
    return f;
  };
  fake::PeerFault slow;
  slow.delayMs = 1500;
  slow.code = "0";
  std::vector<Bad> bads = {
      {"refused as number", body(R"({"code":500,"msg":"库存不足"})"), "库存不足"},
      {"refused as text", body(R"({"code":"7","msg":"单据已作废"})"), "单据已作废"},
      {"list missing", body(R"({"code":"0","msg":"ok"})"), ""},
      {"result is a text", body(R"({"code":0,"result":"none"})"), ""},
      {"list is an object", body(R"({"code":"0","result":{"list":{"id":"1"}}})"), ""},
      {"array for an object", body(R"({"code":"0","result":[[1],[2]]})"), ""},
      // A list of records holding anything but objects is no list.
      {"numbers for records", body(R"({"code":"0","result":[1,2]})"), ""},
      {"texts for records", body(R"({"code":"0","result":{"list":["x"]}})"), ""},
      {"nulls for records", body(R"({"code":"0","result":{"list":[null]}})"), ""},
      {"null among records", body(R"({"code":"0","result":[{"id":"9"},null]})"), ""},
      {"code missing", body(R"({"result":{"list":[{"id":"9"}]}})"), ""},
      // A code that is no number is never the system's yes.
      {"code not a number", body(R"({"code":"abc","result":{"list":[{"id":"9"}]}})"), ""},
      {"code X1", body(R"({"code":"X1","result":[{"id":"9"}]})"), ""},
      {"not JSON", body("this is not json"), "*"},
      {"JSON array", body("[1,2,3]"), "*"},
      {"HTML with 200", status(0, true), "*"},
      {"HTML with 502", status(502, true), "*"},
      {"status 500", status(500, false), "服务错误！请稍等后，再测试！"},
      {"time-out", slow, "*"},
  };
  for (const auto& op : Operations()) {
    for (const auto& bad : bads) {
      SCOPED_TRACE(std::string(op.name) + " / " + bad.name);
      Start(ordered_json::object());
      ASSERT_TRUE(it_->Login(it_->ServerUrl(), "lane1", password_));
      // Only the slow reply waits for a short time-out; the login and the
      // other replies keep the default, so a slow build never times them out.
      // The reply comes far later than this time-out, so however slowly the
      // request goes out, the case ends on the time-out.
      if (bad.fault.delayMs > 0) it_->Connection().MutableProfile().readTimeout = 50ms;
      fake::PeerFault f = bad.fault;
      f.path = op.path;
      fake_->AddFault(f);
      int state = 99;
      std::string msg = "untouched";
      bool ok = op.run(*it_, state, msg);
      // A "code" "0" whose result has an odd shape is still the system's yes
      // for a write and for the tare lookup; every lookup must fail.
      const std::string sent = bad.fault.body.value_or("");
      const bool codeZero =
          sent.rfind(R"({"code":"0")", 0) == 0 || sent.rfind(R"({"code":0)", 0) == 0;
      if (!(op.yesOnCodeZero && codeZero)) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(state, -1);
      }
      if (bad.msg == "*") {
        EXPECT_FALSE(msg.empty());
      } else if (!bad.msg.empty()) {
        EXPECT_EQ(msg, bad.msg);
      }
    }
  }
}

}  // namespace
}  // namespace velmar::test
