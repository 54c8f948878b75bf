/*
 * Runs the phase-two document calls against an in-process fake and checks both ends of each
 * exchange: the JSON text that was sent and the state, msg and fields left in the caller's record.
 * Bodies are mostly compared as whole strings, so key order and the absence of a key are part of
 * the contract. Steps within a test build on each other, because a stored weighing changes the
 * fake's rows and its id feeds the next call, while a fresh fake is seeded for each fixture test.
 * Later tests inject replies to separate a refusal, an unreadable answer and a transport failure.
 * The unit conversion and goods line tests need no server.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kiosk/partners/UnitHarlo2_NfcMaterial.h"
#include "kiosk/partners/UnitHarlo2_ReceiptSale.h"
#include "kiosk/partners/UnitHarlo2_Units.h"
#include "kiosk/partners/UnitHarlo2_WhDeliver.h"
#include "kiosk/partners/UnitHarlo2_WhDeliverDetail.h"
#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"
#include "tests/kiosk/partners/Harlo2Fixture.h"
#include "tests/support/CommaLocale.h"

namespace velmar::test {
namespace {

// A phase-two system with a few documents of each kind.
class Harlo2CallTest : public Harlo2Test {
 protected:
  // Runs from SetUp, after construction, so the override is in force when the fake starts. It
  // extends the base seed because that holds the user whose name and password the fixture gives to
  // SetServer.
  ordered_json Seed() override {
    ordered_json s = Harlo2Test::Seed();
    // m1 and m2 share card and serial, so a lookup for them has two candidates and only their
    // order decides. The blank project of m1 tests the default system name, and m3 has a name of
    // its own to keep.
    s["materials"] = {
        {{"id", "m1"},
         {"nfcSequence", "0A1B2C3D"},
         {"serialNumber", "S1"},
         {"flag", "0"},
         {"goodsId", "g1"},
         {"goodsName", "钢卷"},
         {"carType", 1},
         {"shipNo", "船1"},
         {"deliverId", "n1"},
         {"project", " "}},
        {{"id", "m2"},
         {"nfcSequence", "0A1B2C3D"},
         {"serialNumber", "S1"},
         {"flag", "0"},
         {"project", "一期"}},
        {{"id", "m3"},
         {"nfcSequence", "0000BEEF"},
         {"serialNumber", "S9"},
         {"flag", "0"},
         {"project", "一期"}},
    };
    // The weights of n1 cover three input forms: a text with trailing zeros, a number with five
    // decimals and a text that is no number. The mark and flag pairs place n1 and n2 inside the
    // ship query's ranges and the other two just outside.
    s["notes"] = {
        {{"id", "n1"},
         {"deliverNo", "D-001"},
         {"carNumber", "船1"},
         {"supplierName", "供应商甲"},
         {"departureName", "港口"},
         {"goodsName", "废钢"},
         {"grossWeight", "12.50000"},
         {"tareWeight", 3.14159},
         {"weigh", "abc"},
         {"mark", "2"},
         {"flag", "1"}},
        {{"id", "n2"}, {"deliverNo", "D-002"}, {"carNumber", "船2"}, {"mark", "3"}, {"flag", "2"}},
        {{"id", "n3"}, {"deliverNo", "D-003"}, {"mark", "1"}, {"flag", "1"}},
        {{"id", "n4"}, {"deliverNo", "D-004"}, {"mark", "2"}, {"flag", "4"}},
    };
    // The malformed-reply test looks this row up by plate, card and id, so its keys name a real
    // document and the failure comes from the injected reply.
    s["details"] = {{{"id", "d1"},
                     {"deliverId", "n1"},
                     {"carNo", "皖A12345"},
                     {"grossWeight", "30.5"},
                     {"idCard", "S1"},
                     {"flag", "1"},
                     {"placeName", "一号泊位"}}};
    // Shares card S7 with the receipt below; the two kinds are kept apart by the endpoint asked,
    // not by the card.
    s["insideWeighs"] = {{{"id", "w1"},
                          {"idCard", "S7"},
                          {"carNo", "皖B1"},
                          {"inWeighNo", "NZ1"},
                          {"inGrossWeigh", "40.1"},
                          {"flag", "1"},
                          {"loadName", "一号库"}}};
    // The gross weight is a JSON number here but must reach the record as the text "41.5". It is
    // also the figure from which the later net weight is worked out.
    s["receiptSales"] = {{{"id", "r1"},
                          {"serialNumber", "RS1"},
                          {"idCard", "S7"},
                          {"carNo", "皖B1"},
                          {"goodId", "g9"},
                          {"goodName", "线材"},
                          {"grossWeight", 41.5},
                          {"tFlag", "1"}}};
    return s;
  }
};

// Success needs one matching row, not a unique one: m1 and m2 both match and the first in the
// reply wins.
TEST_F(Harlo2CallTest, CardLookupSendsCardAndSerialTakesTheFirstBindingAndNamesItsSystem) {
  TKT2NFCMaterial m;
  // The padding must be gone from the request, and the record ends up with the unpadded card
  // number too.
  m.NFCId = " 0A1B2C3D ";
  m.serialNumber = "S1";
  ASSERT_TRUE(KT2NFCMaterialGetByCard(*h2_, &m));
  EXPECT_EQ(LastBody("/api/sys/getNfcMaterialPage"),
            R"({"pageNum":1,"pageSize":100,"nfcSequence":"0A1B2C3D","serialNumber":"S1"})");
  EXPECT_EQ(m.state, 0);
  EXPECT_EQ(m.id, "m1");
  EXPECT_EQ(m.NFCId, "0A1B2C3D");
  EXPECT_EQ(m.carType, "1");  // numbers read as their text
  // The seeded project is a single space, which counts as not set, so the record gets this name
  // instead of a blank.
  EXPECT_EQ(m.project, "二期");

  // Without a serial no "serialNumber" key; a binding of another system keeps its name.
  TKT2NFCMaterial other;
  other.NFCId = "0000BEEF";
  ASSERT_TRUE(KT2NFCMaterialGetByCard(*h2_, &other));
  EXPECT_EQ(LastBody("/api/sys/getNfcMaterialPage"),
            R"({"pageNum":1,"pageSize":100,"nfcSequence":"0000BEEF"})");
  EXPECT_EQ(other.project, "一期");

  // A card without a binding is a proper answer with an empty list: the call returns false but
  // state is 0, which sets it apart from the -1 of a failed call. Fields filled before the call
  // stay as they were.
  TKT2NFCMaterial unknown;
  unknown.NFCId = "FFFFFFFF";
  unknown.goodsName = "kept";
  EXPECT_FALSE(KT2NFCMaterialGetByCard(*h2_, &unknown));
  EXPECT_EQ(unknown.state, 0);
  EXPECT_EQ(unknown.msg, "uuid不存在");
  EXPECT_EQ(unknown.goodsName, "kept");
}

// The key check has to come before any traffic. The journal is compared with empty, so neither
// these calls nor the fixture's SetServer may have left a request in it.
TEST_F(Harlo2CallTest, LookupsWithABlankKeySendNothing) {
  TKT2NFCMaterial m;
  m.NFCId = "  ";
  m.serialNumber = "S1";
  EXPECT_FALSE(KT2NFCMaterialGetByCard(*h2_, &m));
  EXPECT_EQ(m.state, -1);
  // Unbinding goes by the id alone; the serial number still held in the record does not make up
  // for a blank one.
  m.id = " ";
  EXPECT_FALSE(KT2NFCMaterialUnbind(*h2_, &m));
  TKT2WhDeliver n;
  n.id = " ";
  EXPECT_FALSE(KT2WhDeliverGetById(*h2_, &n));
  TKT2WhDeliveryDetails d;
  d.idCard = "\t";
  EXPECT_FALSE(KT2WhDeliveryDetailsFindByIdCard(*h2_, &d));
  // The plate lookup needs both keys: the note id is now set, but carNo is still empty, so nothing
  // may be sent.
  d.deliverId = "n1";
  EXPECT_FALSE(KT2WhDeliveryDetailsFindGrossByCarNo(*h2_, &d));
  EXPECT_FALSE(KT2WhDeliveryDetailsGetById(*h2_, &d));
  TKT2WhInsideWeigh w;
  w.idCard = " ";
  EXPECT_FALSE(KT2WhInsideWeighGetByIdCard(*h2_, &w));
  EXPECT_FALSE(KT2WhInsideWeighGetById(*h2_, &w));
  TKT2ReceiptSale r;
  r.idCard = " ";
  EXPECT_FALSE(KT2ReceiptSaleGetByIdCard(*h2_, &r));
  EXPECT_FALSE(KT2ReceiptSaleGetById(*h2_, &r));
  EXPECT_FALSE(KT2ReceiptSaleUpdate(*h2_, &r));
  EXPECT_EQ(r.state, -1);
  EXPECT_TRUE(fake_->Journal().empty());
  // Nil records answer false (or nothing) without a request too.
  EXPECT_FALSE(KT2NFCMaterialGetByCard(*h2_, nullptr));
  // This call returns the reply text instead of a bool, so an empty string is its sign that
  // nothing was asked.
  EXPECT_EQ(KT2WhDeliverPage(*h2_, nullptr, 1, 1), "");
  EXPECT_FALSE(KT2WhDeliveryDetailsArriveShipOutside(*h2_, nullptr));
  EXPECT_FALSE(KT2WhInsideWeighArrive(*h2_, nullptr));
  EXPECT_TRUE(fake_->Journal().empty());
}

// Unbinding does not delete the row: it sends flag "1" and the row stays in the list with that
// flag.
TEST_F(Harlo2CallTest, UnbindSendsTheIdAsHeldAndClosesTheBinding) {
  TKT2NFCMaterial m;
  m.id = "m1";
  ASSERT_TRUE(KT2NFCMaterialUnbind(*h2_, &m));
  EXPECT_EQ(LastBody("/api/sys/updateNfcMaterial"), R"({"id":"m1","flag":"1"})");
  EXPECT_EQ(m.state, 0);
  EXPECT_EQ(m.msg, "修改成功");
  EXPECT_EQ(fake_->Rows("materials")[0]["flag"], "1");
  m.id = "missing";
  // An arbitrary value that shows whether the call writes state. A refused unbind changes only
  // msg, so a caller has to go by the return value here, not by state.
  m.state = 5;
  EXPECT_FALSE(KT2NFCMaterialUnbind(*h2_, &m));
  EXPECT_EQ(m.msg, "绑定记录不存在");
  EXPECT_EQ(m.state, 5);  // left as it was
}

TEST_F(Harlo2CallTest, DeliveryNotesAreReadWithNormalisedWeights) {
  TKT2WhDeliver n;
  n.id = " n1 ";
  n.deliverNo = "old";
  ASSERT_TRUE(KT2WhDeliverGetById(*h2_, &n));
  EXPECT_EQ(LastBody("/api/sys/getWhDeliver"), R"({"id":"n1"})");
  EXPECT_EQ(n.state, 0);
  EXPECT_EQ(n.deliverNo, "D-001");
  // Weights are brought to a plain decimal text of at most four places: "12.50000" becomes "12.5"
  // and 3.14159 becomes "3.1416". Text that is no number gives "0", and so does Impurities, which
  // n1 does not carry at all.
  EXPECT_EQ(n.grossWeight, "12.5");
  EXPECT_EQ(n.tareWeight, "3.1416");
  EXPECT_EQ(n.weigh, "0");
  EXPECT_EQ(n.Impurities, "0");

  // A failed lookup never leaves the number of the earlier note.
  n.id = "zz";
  EXPECT_FALSE(KT2WhDeliverGetById(*h2_, &n));
  EXPECT_EQ(n.deliverNo, "");
  EXPECT_EQ(n.msg, "送货单不存在");
  EXPECT_EQ(n.state, -1);
}

// The caller chooses the mark range, while the flag range 1 to 3 is added by the call itself. The
// record takes the first note only, and replyText keeps the whole list for a caller that has to
// offer a choice.
TEST_F(Harlo2CallTest, OutsideShipNotesAskForOpenNotesOfTheMarksAndKeepTheWholeReply) {
  TKT2WhDeliver n;
  n.markStart = "2";
  n.markEnd = "3";
  ASSERT_TRUE(KT2WhDeliverFindShipOutside(*h2_, &n));
  EXPECT_EQ(
      LastBody("/api/sys/getWhDeliverPage"),
      R"({"pageNum":1,"pageSize":100,"markStart":"2","markEnd":"3","flagStart":"1","flagEnd":"3"})");
  EXPECT_EQ(n.id, "n1");
  auto reply = ParseJsonObject(n.replyText);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["data"]["list"].size(), 2u);  // n1 and n2; n3 has mark 1, n4 flag 4

  // A note number narrows the same query: it is trimmed, sent ahead of the marks, and the mark and
  // flag ranges still apply.
  TKT2WhDeliver one;
  one.markStart = "2";
  one.markEnd = "3";
  one.deliverNo = " D-002 ";
  ASSERT_TRUE(KT2WhDeliverFindShipOutside(*h2_, &one));
  EXPECT_EQ(
      LastBody("/api/sys/getWhDeliverPage"),
      R"({"pageNum":1,"pageSize":100,"deliverNo":"D-002","markStart":"2","markEnd":"3","flagStart":"1","flagEnd":"3"})");
  EXPECT_EQ(one.id, "n2");

  // No seeded note has mark 7, so the lookup is false with state 0 and no message. An unset
  // markEnd leaves its key out instead of sending an empty text.
  TKT2WhDeliver none;
  none.markStart = "7";
  EXPECT_FALSE(KT2WhDeliverFindShipOutside(*h2_, &none));
  EXPECT_EQ(none.state, 0);
  EXPECT_EQ(none.msg, "");
  // Page 0 and size 0 are replaced by 1 and 100. Unlike the ship lookup, the plain page call adds
  // no flag range, as the body below shows.
  EXPECT_EQ(JsonAsText(ordered_json::parse(KT2WhDeliverPage(*h2_, &none, 0, 0)), "code"), "0");
  EXPECT_EQ(LastBody("/api/sys/getWhDeliverPage"),
            R"({"pageNum":1,"pageSize":100,"markStart":"7"})");
}

TEST_F(Harlo2CallTest, OutsideShipTripIsWeighedInAndOutAndReadBackWithItsNote) {
  TKT2WhWeigh in;
  // Note id and gross weight are padded and must arrive trimmed. unsentZero has no key in the
  // body, whereas the unset weighPerson is sent as an empty text.
  in.deliverId = " n2 ";
  in.carNo = "皖C777";
  in.grossWeight = " 28.36 ";
  in.unsentZero = "0";
  ASSERT_TRUE(KT2WhDeliveryDetailsArriveShipOutside(*h2_, &in));
  EXPECT_EQ(LastBody("/api/sys/arrive_weigh"),
            R"({"deliverId":"n2","carNo":"皖C777","grossWeight":"28.36","weighPerson":""})");
  EXPECT_EQ(in.state, 0);
  // The id is given out by the fake, so the later bodies are built from in.id instead of a fixed
  // text.
  ASSERT_FALSE(in.id.empty());

  // The search asks for flag "1", the details that have a gross weight and have not left. It is
  // how the second weighing finds the row that the first one created.
  TKT2WhDeliveryDetails open;
  open.deliverId = "n2";
  open.carNo = " 皖C777 ";
  ASSERT_TRUE(KT2WhDeliveryDetailsFindGrossByCarNo(*h2_, &open));
  EXPECT_EQ(LastBody("/api/sys/getWhDeliverDetailPage"),
            R"({"pageNum":1,"pageSize":100,"deliverId":"n2","carNo":"皖C777","flag":"1"})");
  EXPECT_EQ(open.id, in.id);

  // The record read back already holds detail id, note id and plate, so only the tare and the
  // person are added. Plan date and place are unset, yet their keys are sent as empty texts.
  open.tareWeight = "9.1";
  open.weighPerson2 = "A01";
  ASSERT_TRUE(KT2WhDeliveryDetailsLeaveShipOutside(*h2_, &open));
  EXPECT_EQ(
      LastBody("/api/sys/leave_weigh"),
      R"({"detailId":")" + in.id +
          R"(","deliverId":"n2","carNo":"皖C777","tareWeight":"9.1","planStartDate":"","placeId":"","placeName":"","weighPerson2":"A01"})");

  // Number, mark and ship come from the note n2 that belongs to the detail, not from what was sent
  // at weighing. The net weight is 28.36 - 9.1 = 19.26.
  TKT2WhDeliveryDetails back;
  back.id = in.id;
  ASSERT_TRUE(KT2WhDeliveryDetailsGetById(*h2_, &back));
  EXPECT_EQ(LastBody("/api/sys/getWhDeliverDetail"), R"({"id":")" + in.id + R"("})");
  EXPECT_EQ(back.deliverNo, "D-002");
  EXPECT_EQ(back.deliverMark, "3");
  EXPECT_EQ(back.carNumber, "船2");
  EXPECT_EQ(back.grossWeight, "28.36");
  EXPECT_EQ(back.netWeigh, "19.26");
  EXPECT_EQ(back.flag, "5");  // left

  // Now no open gross detail is left for the plate.
  TKT2WhDeliveryDetails again;
  again.deliverId = "n2";
  again.carNo = "皖C777";
  EXPECT_FALSE(KT2WhDeliveryDetailsFindGrossByCarNo(*h2_, &again));
  EXPECT_EQ(again.msg, "未找到 过毛重的车号");
  // An empty result gives state -1 in this lookup, while the card lookup for details leaves 0 with
  // the same message. The two cannot be told apart by msg.
  EXPECT_EQ(again.state, -1);

  // A refused weighing leaves the system's message and goes to the failure log.
  TKT2WhWeigh bad;
  bad.deliverId = "nx";
  bad.carNo = "皖C777";
  bad.grossWeight = "1";
  EXPECT_FALSE(KT2WhDeliveryDetailsArriveShipOutside(*h2_, &bad));
  EXPECT_EQ(bad.msg, "送货单不存在");
  EXPECT_NE(Log("FailLog_").find("送货单不存在"), std::string::npos);
}

// Compared with the outside ship, the body also has the card and the remark, which is sent even
// when empty. placeName is added at the end only when it is set, and is trimmed.
TEST_F(Harlo2CallTest, InsideShipGrossSendsOptionalKeysOnlyWhenSetButAlwaysTheRemark) {
  TKT2WhDeliveryDetails d;
  d.idCard = "S5";
  d.deliverId = "n1";
  d.carNo = "皖D1";
  d.grossWeight = "31";
  d.placeName = " 二号泊位 ";
  ASSERT_TRUE(KT2WhDeliveryDetailsArriveShipInside(*h2_, &d));
  EXPECT_EQ(
      LastBody("/api/sys/arrive_weigh"),
      R"({"idCard":"S5","deliverId":"n1","carNo":"皖D1","grossWeight":"31","weighPerson":"","remark":"","placeName":"二号泊位"})");
  EXPECT_EQ(d.state, 0);

  // Finds the row by its card alone, without note or plate, and must arrive at the id that the
  // weighing wrote into d.
  TKT2WhDeliveryDetails byCard;
  byCard.idCard = "S5";
  ASSERT_TRUE(KT2WhDeliveryDetailsFindByIdCard(*h2_, &byCard));
  EXPECT_EQ(LastBody("/api/sys/getWhDeliverDetailPage"),
            R"({"pageNum":1,"pageSize":100,"idCard":"S5"})");
  EXPECT_EQ(byCard.id, d.id);

  TKT2WhDeliveryDetails none;
  none.idCard = "S404";
  EXPECT_FALSE(KT2WhDeliveryDetailsFindByIdCard(*h2_, &none));
  EXPECT_EQ(none.state, 0);
  EXPECT_EQ(none.msg, "未找到 过毛重的车号");

  // The inside ship's tare is the same call as the outside ship's.
  d.tareWeight = "11";
  // d still holds the id it received from the gross weighing, so the same record can be passed on
  // for the tare.
  ASSERT_TRUE(KT2WhDeliveryDetailsLeaveShipInside(*h2_, &d));
  EXPECT_EQ(Count("/api/sys/leave_weigh"), 1u);
}

// Card, plate, gross weight and remark go out with their spaces as held; only the tare time is
// trimmed. The impurities of "5" become "0" in the body and in the record, and the blank mark2
// adds no key.
TEST_F(Harlo2CallTest, InsideWeighingFirstAndSecondWeighing) {
  TKT2WhInsideWeigh w;
  w.idCard = " S8 ";
  w.carNo = "皖E9 ";
  w.InGrossWeigh = " 35.2";
  w.Impurities = "5";
  w.mark2 = "  ";
  w.goodsId = "g1";
  w.goodsName = "钢坯";
  w.loadId = "L1";
  w.loadName = "一号库";
  w.remark = "备注 ";
  w.InTareWeighTime = " 2026-01-02 03:04:05 ";
  ASSERT_TRUE(KT2WhInsideWeighArrive(*h2_, &w));
  EXPECT_EQ(
      LastBody("/api/sys/inside/arrive"),
      R"({"idCard":" S8 ","carNo":"皖E9 ","inGrossWeigh":" 35.2","impurities":"0","inTareWeigh":"",)"
      R"("goodsId":"g1","goodsName":"钢坯","loadId":"L1","loadName":"一号库","remark":"备注 ",)"
      R"("inTareWeighTime":"2026-01-02 03:04:05"})");
  EXPECT_EQ(w.Impurities, "0");
  EXPECT_EQ(w.msg, "内转称重回写皮重成功");
  ASSERT_FALSE(w.id.empty());
  // The weighing number comes back with the reply, so the record has it without a second lookup.
  EXPECT_EQ(w.InWeighNo, "NZ" + w.id);

  TKT2WhInsideWeigh open;
  open.idCard = "S8";
  ASSERT_TRUE(KT2WhInsideWeighGetByIdCard(*h2_, &open));
  EXPECT_EQ(LastBody("/api/sys/inside/getWhInsideWeighPage"),
            R"({"pageNum":1,"pageSize":100,"idCard":"S8"})");
  EXPECT_EQ(open.id, w.id);
  EXPECT_EQ(open.InGrossWeigh, "35.2");

  // An id is not enough for the second weighing: without a tare the call returns false before
  // sending, which the count of 0 confirms. With the tare set, the same record goes through.
  TKT2WhInsideWeigh leave;
  leave.id = w.id;
  EXPECT_FALSE(KT2WhInsideWeighLeave(*h2_, &leave));  // no tare: nothing sent
  EXPECT_EQ(Count("/api/sys/inside/leave"), 0u);
  leave.InTareWeigh = "12.2";
  leave.weighPerson2 = "A01";
  ASSERT_TRUE(KT2WhInsideWeighLeave(*h2_, &leave));
  EXPECT_EQ(LastBody("/api/sys/inside/leave"),
            R"({"id":")" + w.id + R"(","inTareWeigh":"12.2","weighPerson2":"A01"})");

  TKT2WhInsideWeigh byId;
  byId.id = w.id;
  // A leftover number in a reused record has to be overwritten by the one read from the document.
  byId.InWeighNo = "stale";
  ASSERT_TRUE(KT2WhInsideWeighGetById(*h2_, &byId));
  EXPECT_EQ(LastBody("/api/sys/inside/getWhInsideWeigh"), R"({"id":")" + w.id + R"("})");
  EXPECT_EQ(byId.InTareWeigh, "12.2");
  EXPECT_EQ(byId.InWeighNo, "NZ" + w.id);

  TKT2WhInsideWeigh none;
  none.idCard = "S0";
  EXPECT_FALSE(KT2WhInsideWeighGetByIdCard(*h2_, &none));
  EXPECT_EQ(none.state, 0);
  EXPECT_EQ(none.msg, "");
}

TEST_F(Harlo2CallTest, ReceiptDocumentsAreReadUpdatedWithTextWeightsAndSaved) {
  TKT2ReceiptSale r;
  r.idCard = "S7";
  ASSERT_TRUE(KT2ReceiptSaleGetByIdCard(*h2_, &r));
  EXPECT_EQ(LastBody("/api/sys/getReceiptSalePage"),
            R"({"pageNum":1,"pageSize":100,"idCard":"S7"})");
  EXPECT_EQ(r.id, "r1");
  EXPECT_EQ(r.goodName, "线材");
  EXPECT_EQ(r.grossWeight, "41.5");

  // Only weights above 0, the plate and the free items that are set are sent, all as texts.
  r.tareWeight = "0";
  r.grossWeight = "";
  r.carNo = " ";
  ASSERT_TRUE(KT2ReceiptSaleUpdate(*h2_, &r));
  EXPECT_EQ(LastBody("/api/sys/updateReceiptSale"),
            R"({"receiptSaleInfoUpdateFormList":[],"id":"r1"})");
  r.tareWeight = " 12.4 ";
  r.grossWeight = "41.5";
  r.carNo = "皖B1";
  r.freeItem1 = " x ";
  ASSERT_TRUE(KT2ReceiptSaleUpdate(*h2_, &r));
  EXPECT_EQ(
      LastBody("/api/sys/updateReceiptSale"),
      R"({"receiptSaleInfoUpdateFormList":[],"id":"r1","tareWeight":"12.4","carNo":"皖B1","grossWeight":"41.5","freeItem1":"x"})");
  EXPECT_EQ(r.state, 0);
  // The stored net weight is 41.5 - 12.4 = 29.1, so both weights must have arrived as readable
  // numbers although they were sent as texts.
  EXPECT_EQ(fake_->Rows("receiptSales")[0]["netWeight"], "29.1");

  TKT2ReceiptSale byId;
  byId.id = "r1";
  ASSERT_TRUE(KT2ReceiptSaleGetById(*h2_, &byId));
  EXPECT_EQ(LastBody("/api/sys/getReceiptSale"), R"({"id":"r1"})");
  EXPECT_EQ(byId.serialNumber, "RS1");
  EXPECT_EQ(byId.tareWeight, "12.4");
  EXPECT_EQ(byId.freeItem1, "");  // never read back

  // The given text is parsed and written out again: outer and inner spaces vanish while the key
  // order stays.
  ASSERT_TRUE(
      KT2ReceiptSaleSave(*h2_, R"( {"carNo":"皖F1", "receiptSaleInfoList":[{"weight":"1"}]} )"));
  EXPECT_EQ(LastBody("/api/sys/saveReceiptSale"),
            R"({"carNo":"皖F1","receiptSaleInfoList":[{"weight":"1"}]})");
  EXPECT_EQ(fake_->Rows("receiptSales").size(), 2u);
  // Text cut off in the middle of an object fails to parse, so the call returns false and the
  // journal must not grow.
  const size_t before = fake_->Journal().size();
  EXPECT_FALSE(KT2ReceiptSaleSave(*h2_, R"({"carNo":)"));
  EXPECT_EQ(fake_->Journal().size(), before);
}

// Under a comma locale, C number parsing stops at the point, so "12.4" would read as 12, and
// printing would write a comma. The locale is therefore in force before the first call, and
// parsing, sending and unit conversion all have to ignore it.
TEST_F(Harlo2CallTest, ReceiptUpdateKeepsItsWeightsUnderACommaLocale) {
  CommaDecimalLocale comma;
  ASSERT_TRUE(comma.active()) << "localedef could not build a comma-decimal locale";
  TKT2ReceiptSale r;
  r.idCard = "S7";
  ASSERT_TRUE(KT2ReceiptSaleGetByIdCard(*h2_, &r));
  r.tareWeight = "12.4";
  r.grossWeight = "41.5";
  ASSERT_TRUE(KT2ReceiptSaleUpdate(*h2_, &r));
  // A missing key yields the empty default and fails the comparison, while a JSON number in place
  // of the text would throw. The checks thus cover the type as well as the digits.
  auto sent = ordered_json::parse(LastBody("/api/sys/updateReceiptSale"));
  EXPECT_EQ(sent.value("tareWeight", ""), "12.4");
  EXPECT_EQ(sent.value("grossWeight", ""), "41.5");
  EXPECT_EQ(fake_->Rows("receiptSales")[0]["netWeight"], "29.1");
  EXPECT_EQ(GoodsWeightInTonnes("12345", "kg"), "12.345");
}

// Kilograms are divided by 1000 and rounded to seven places: 1.23456789 kg is 0.00123456789 t and
// gives "0.0012346". Case and outer spaces of the unit do not matter, but only the known spellings
// count, so "kgs" leaves the 7 unchanged. Blank or unreadable weights give "0" with either kind of
// unit.
TEST(Harlo2Units, KilogramUnitsAreConvertedToTonnesAndOthersKeptTrimmed) {
  struct Case {
    const char* weight;
    const char* unit;
    const char* want;
  } cases[] = {
      {"12345", "kg", "12.345"},
      {"12345", " KG ", "12.345"},
      {"500", "Kg", "0.5"},
      {"1", "公斤", "0.001"},
      {"12.5 ", "吨", "12.5"},
      {"", "kg", "0"},
      {" ", "吨", "0"},
      {"abc", "kg", "0"},
      {"1.23456789", "kg", "0.0012346"},
      {"7", "kgs", "7"},
      {"7", "", "7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GoodsWeightInTonnes(c.weight, c.unit), c.want) << c.weight << c.unit;
  EXPECT_TRUE(IsKilogramUnit("kG"));
  EXPECT_FALSE(IsKilogramUnit("千克"));
}

// Several keys differ from the fields that feed them: outOrderNo goes out as deliverNo,
// outDeliverNo as deliverId and goodsName as goodsName1. The 12345 kg fill both weight and
// suttleWeight as 12.345; the unit itself is not sent. carNo keeps its leading space.
TEST(Harlo2Units, GoodsItemCopiesTheLineInTheSystemsKeyOrder) {
  TSCBaseWeightDetail d;
  d.carNo = " 皖A1";
  d.deliverLabel = "L";
  d.goodsNo = "G1";
  d.goodsName = "螺纹钢";
  d.goodsName2 = "HRB400";
  d.goodsModel = "M1";
  d.goodsModel2 = "M2";
  d.goodsClass = "C";
  d.steelGrade = "S";
  d.qrCode = "Q";
  d.batch = "B";
  d.weight = "12345";
  d.goodsUnit = "kg";
  d.price = "3.5";
  d.amount = "10";
  d.orderNo = "O1";
  d.customerNo = "K1";
  d.customerName = "客户";
  d.outOrderNo = "OUT1";
  d.outWarehouseNo = "W1";
  d.outWarehouseName = "一号库";
  d.outDeliverNo = "DN1";
  d.outDeliverName = "发货人";
  d.outDeliverTime = "2026-01-01";
  EXPECT_EQ(
      KT2ReceiptSaleItemJson(d),
      R"({"carNo":" 皖A1","deliverLabel":"L","goodsNo":"G1","goodsName1":"螺纹钢","goodsName2":"HRB400",)"
      R"("goodsModel1":"M1","goodsModel2":"M2","goodsClass":"C","steelGrade":"S","qrCode":"Q","batch":"B",)"
      R"("weight":"12.345","suttleWeight":"12.345","price":"3.5","amount":"10","orderNo":"O1",)"
      R"("customerNo":"K1","customerName":"客户","deliverNo":"OUT1","outWarehouseId":"W1",)"
      R"("outWarehouse":"一号库","deliverId":"DN1","deliverName":"发货人","deliverTime":"2026-01-01"})");
  // The receiving warehouse is optional: its key appears only once the field is set, trimmed and
  // after all the others.
  d.inWarehouseName = " 二号库 ";
  EXPECT_NE(KT2ReceiptSaleItemJson(d).find(R"("deliverTime":"2026-01-01","inWarehouse":"二号库"})"),
            std::string::npos);
}

TEST_F(Harlo2CallTest, QuotesAndControlCharactersInTextsStayInsideTheirValues) {
  // Put into the body without escaping, this plate would end its own value and add a second
  // grossWeight of 99. The checks on grossWeight and on the number of keys would reveal that.
  const std::string plate = "皖A\"},\"grossWeight\":\"99\",\"x\":{\"";
  const std::string remark = "a\\b\"\n\r\t\x01 z";
  TKT2WhDeliveryDetails d;
  d.idCard = "S5";
  d.deliverId = "n1";
  d.carNo = plate;
  d.grossWeight = "31";
  d.remark = remark;
  ASSERT_TRUE(KT2WhDeliveryDetailsArriveShipInside(*h2_, &d));
  auto body = ordered_json::parse(LastBody("/api/sys/arrive_weigh"));
  EXPECT_EQ(body["carNo"], plate);
  EXPECT_EQ(body["grossWeight"], "31");
  EXPECT_EQ(body["remark"], TrimText(remark));
  // Card, note id, plate, gross weight, person and remark make six keys; a seventh would mean that
  // text had broken out of its value.
  EXPECT_EQ(body.size(), 6u);

  TKT2ReceiptSale r;
  r.id = "r1";
  r.carNo = plate;
  r.freeItem0 = remark;
  ASSERT_TRUE(KT2ReceiptSaleUpdate(*h2_, &r));
  auto update = ordered_json::parse(LastBody("/api/sys/updateReceiptSale"));
  EXPECT_EQ(update["carNo"], plate);
  // Line list, id, plate and freeItem0; the record was not looked up first, so it has no weights
  // to send.
  EXPECT_EQ(update.size(), 4u);
  EXPECT_EQ(fake_->Rows("receiptSales")[0]["carNo"], plate);
}

// Replies that do not hold what the call reads: every call ends false with
// the record in the failed state, never a crash. Replies without a usable
// "data" break every call; a broken list breaks only the page-based ones.
TEST_F(Harlo2CallTest, MalformedRepliesEndInTheFailedState) {
  // In the JSON initialisers, a list of key and value pairs becomes an object and other lists
  // become arrays, so the fifth row has an object where the list belongs. The last two rows carry
  // a usable id and list, which leaves the code as the only reason to fail.
  struct Case {
    ordered_json reply;
    bool listOnly;
  } cases[] = {
      {{{"code", 0}}, false},
      {{{"code", "0"}, {"data", "text"}}, false},
      {{{"code", 0}, {"data", {1, 2}}}, false},
      {{{"code", 0}, {"data", {{"list", {1, 2}}}}}, true},
      {{{"code", 0}, {"data", {{"list", {{"a", 1}, {"b", 2}}}}}}, true},
      {{{"code", 0}, {"data", {{"list", nullptr}}}}, true},
      // A code that is no number is never the system's yes, whatever follows.
      {{{"code", "abc"}, {"data", {{"id", "x"}, {"list", {{{"id", "x"}}}}}}}, false},
      {{{"code", "X1"}, {"data", {{"id", "x"}, {"list", {{{"id", "x"}}}}}}}, false},
  };
  // Fault paths are written without the leading slash that the journal paths in the other tests
  // have.
  const char* const pagePaths[] = {
      "api/sys/getNfcMaterialPage", "api/sys/getWhDeliverPage", "api/sys/getWhDeliverDetailPage",
      "api/sys/inside/getWhInsideWeighPage", "api/sys/getReceiptSalePage"};
  const char* const dataPaths[] = {"api/sys/getWhDeliver",  "api/sys/getWhDeliverDetail",
                                   "api/sys/arrive_weigh",  "api/sys/inside/getWhInsideWeigh",
                                   "api/sys/inside/arrive", "api/sys/getReceiptSale"};
  for (const auto& c : cases) {
    // Replies of the preceding case must go before the new ones are added. One fault per path is
    // enough, although both detail lookups below ask the same page.
    fake_->ClearFaults();
    for (const char* p : pagePaths) AddFault({{"path", p}, {"body", c.reply.dump()}});
    if (!c.listOnly)
      for (const char* p : dataPaths) AddFault({{"path", p}, {"body", c.reply.dump()}});
    SCOPED_TRACE(c.reply.dump());

    TKT2NFCMaterial m;
    m.NFCId = "0A1B2C3D";
    EXPECT_FALSE(KT2NFCMaterialGetByCard(*h2_, &m));
    EXPECT_EQ(m.state, -1);
    TKT2WhDeliver n;
    n.markStart = "2";
    EXPECT_FALSE(KT2WhDeliverFindShipOutside(*h2_, &n));
    EXPECT_EQ(n.state, -1);
    TKT2WhDeliveryDetails d;
    d.deliverId = "n1";
    d.carNo = "皖A12345";
    EXPECT_FALSE(KT2WhDeliveryDetailsFindGrossByCarNo(*h2_, &d));
    EXPECT_EQ(d.state, -1);
    d.idCard = "S1";
    EXPECT_FALSE(KT2WhDeliveryDetailsFindByIdCard(*h2_, &d));
    EXPECT_EQ(d.state, -1);
    TKT2WhInsideWeigh w;
    w.idCard = "S7";
    EXPECT_FALSE(KT2WhInsideWeighGetByIdCard(*h2_, &w));
    EXPECT_EQ(w.state, -1);
    TKT2ReceiptSale r;
    r.idCard = "S7";
    EXPECT_FALSE(KT2ReceiptSaleGetByIdCard(*h2_, &r));
    EXPECT_EQ(r.state, -1);
    // For these cases the single-document endpoints still give their normal answers, so the
    // lookups by id would succeed and are left out.
    if (c.listOnly) continue;

    n.id = "n1";
    EXPECT_FALSE(KT2WhDeliverGetById(*h2_, &n));
    EXPECT_EQ(n.state, -1);
    d.id = "d1";
    EXPECT_FALSE(KT2WhDeliveryDetailsGetById(*h2_, &d));
    EXPECT_EQ(d.state, -1);
    w.id = "w1";
    EXPECT_FALSE(KT2WhInsideWeighGetById(*h2_, &w));
    EXPECT_EQ(w.state, -1);
    r.id = "r1";
    EXPECT_FALSE(KT2ReceiptSaleGetById(*h2_, &r));
    EXPECT_EQ(r.state, -1);
  }
}

// The partner has stored a weighing once it answers "code" 0: the call is a
// success (a retry could store it twice) and a missing id is only logged.
TEST_F(Harlo2CallTest, WeighingsAnsweredZeroAreStoredEvenWithoutTheirId) {
  struct Case {
    ordered_json reply;
    bool ok;
    std::string id;
  } cases[] = {
      {{{"code", 0}, {"data", {{"id", "new-1"}, {"inWeighNo", "IW-1"}}}}, true, "new-1"},
      {{{"code", "0"}, {"data", {{"id", 17}}}}, true, "17"},
      {{{"code", 0}}, true, ""},
      {{{"code", "0"}, {"data", "text"}}, true, ""},
      {{{"code", 0}, {"data", {1, 2}}}, true, ""},
      {{{"code", 0}, {"data", {{"id", nullptr}}}}, true, ""},
      {{{"code", "abc"}, {"data", {{"id", "x"}}}}, false, ""},
      {{{"code", 5}, {"msg", "refused"}}, false, ""},
  };
  // The weighing's call on a record that held an older id: whether it
  // stored, with the state and id it left.
  struct Stored {
    bool ok;
    int state;
    std::string id;
  };
  // Takes the record by value, so each run starts from a fresh copy, and deduces its type from
  // both the call and the record. The id "old" shows leftovers: a stored weighing without an id
  // must end with an empty one, not with that of an earlier weighing.
  auto store = []<class R>(UnitHarlo2& h2, bool (*call)(UnitHarlo2&, R*), R r) {
    r.id = "old";
    const bool ok = call(h2, &r);
    return Stored{ok, r.state, r.id};
  };
  // The three calls take different record types; std::function hides them so that one table can
  // drive all. The lambdas hold store by reference, so the table must not outlive it.
  struct Weighing {
    const char* name;
    const char* path;
    std::function<Stored(UnitHarlo2&)> run;
  };
  const Weighing weighings[] = {
      {"outside ship", "api/sys/arrive_weigh",
       [&](UnitHarlo2& h2) {
         TKT2WhWeigh r;
         r.deliverId = "n1";
         r.carNo = "皖A1";
         r.grossWeight = "1";
         return store(h2, KT2WhDeliveryDetailsArriveShipOutside, r);
       }},
      {"inside ship", "api/sys/arrive_weigh",
       [&](UnitHarlo2& h2) {
         TKT2WhDeliveryDetails r;
         r.idCard = "S1";
         r.deliverId = "n1";
         r.carNo = "皖A1";
         r.grossWeight = "1";
         return store(h2, KT2WhDeliveryDetailsArriveShipInside, r);
       }},
      {"inside weighing", "api/sys/inside/arrive",
       [&](UnitHarlo2& h2) {
         TKT2WhInsideWeigh r;
         r.idCard = "S7";
         r.carNo = "皖B1";
         return store(h2, KT2WhInsideWeighArrive, r);
       }},
  };
  // The empty prefix matches each log file, so the text is found whichever log it goes to. The
  // logs grow from case to case, which is why callers compare counts from before and after a run.
  auto missingIdLines = [this] {
    const std::string all = Log("");
    size_t n = 0;
    for (size_t p = all.find("reply without data.id"); p != std::string::npos;
         p = all.find("reply without data.id", p + 1))
      ++n;
    return n;
  };
  for (const auto& wg : weighings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(wg.name) + " " + c.reply.dump());
      fake_->ClearFaults();
      AddFault({{"path", wg.path}, {"body", c.reply.dump()}});
      const size_t before = missingIdLines();
      const Stored got = wg.run(*h2_);
      EXPECT_EQ(got.ok, c.ok);
      EXPECT_EQ(got.state, c.ok ? 0 : -1);
      if (c.ok) {
        EXPECT_EQ(got.id, c.id);
        // Works in both directions: a missing id has to add a log entry, and a reply with an id
        // must not add one.
        EXPECT_EQ(missingIdLines() > before, c.id.empty());
      }
    }
  }
}

// The detail is only usable together with its note, and this reply names the note's id without
// containing the note.
TEST_F(Harlo2CallTest, DetailWithoutItsNoteIsNotFound) {
  AddFault({{"path", "api/sys/getWhDeliverDetail"},
            {"body", R"({"code":0,"data":{"id":"d1","deliverId":"n1","carNo":"皖A1"}})"}});
  TKT2WhDeliveryDetails d;
  d.id = "d1";
  EXPECT_FALSE(KT2WhDeliveryDetailsGetById(*h2_, &d));
  EXPECT_EQ(d.state, -1);
  EXPECT_EQ(d.deliverId, "n1");  // read before the note was missed
  // The reply did hold a plate, but reading stops at the missing note, before the plate is taken
  // over. After a false return the record may therefore be partly filled.
  EXPECT_EQ(d.carNo, "");
}

TEST_F(Harlo2CallTest, TransportFailuresLeaveTheEnvelopeMessage) {
  AddFault({{"path", "*"}, {"status", 500}});
  TKT2WhInsideWeigh w;
  w.id = "w1";
  // The tare is set so that the call passes its own check and really reaches the failing server.
  w.InTareWeigh = "3";
  EXPECT_FALSE(KT2WhInsideWeighLeave(*h2_, &w));
  EXPECT_EQ(w.state, -1);
  EXPECT_EQ(w.msg, "服务错误！请稍等后，再测试！");
  TKT2ReceiptSale r;
  r.id = "r1";
  EXPECT_FALSE(KT2ReceiptSaleUpdate(*h2_, &r));
  EXPECT_EQ(r.msg, "服务错误！请稍等后，再测试！");
  // An empty object is valid JSON, so this false comes from the failed transport and not from the
  // parse check.
  EXPECT_FALSE(KT2ReceiptSaleSave(*h2_, "{}"));
}

}  // namespace
}  // namespace velmar::test
