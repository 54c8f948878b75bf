/*
 * Runs the client's card, delivery, weighing, grading, tare and inside-transfer calls against the
 * in-process fake and checks both ends of each exchange: the exact JSON text posted and what the
 * reply left in the caller's record. Many tests chain calls, so an id or number handed out by a
 * write is the key of the later reads. Start replaces the fake, the log and the client, so seeding
 * with it comes before the calls, and request lookups see only what the current fake received.
 * Later tests cover blank keys, page numbers, refusals, logging and the number format.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "kiosk/partners/UnitInternalTransfer_BaseClassWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"
#include "kiosk/partners/UnitInternalTransfer_WhAccess.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliver.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliveryDetails.h"
#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"
#include "tests/kiosk/partners/InternalTransferFixture.h"
#include "tests/support/CommaLocale.h"

namespace velmar::test {
namespace {

// Every call carries the identity lines of the login.
void ExpectIdentityLines(const ordered_json& request, const std::string& client) {
  // Comparing gives true or false, which adds 1 or 0, so a line with the right name but the wrong
  // client value does not count. The token is made up at login and unknown here, so it only has to
  // be non-empty.
  int clients = 0, tokens = 0;
  for (const auto& h : request["headers"]) {
    if (h[0] == "Client" || h[0] == "client") clients += h[1] == client;
    if (h[0] == "Token" || h[0] == "token") tokens += !h[1].get<std::string>().empty();
  }
  // Two of each are expected because the capitalised and the lower-case spelling are counted
  // together. A missing or an extra line changes the sum, and the dumped request then shows which.
  EXPECT_EQ(clients, 2) << request.dump();
  EXPECT_EQ(tokens, 2) << request.dump();
}

// Follows one card through its life: the add creates the binding, two different lookups find it,
// and the unbind closes it by the id that the lookup returned.
TEST_F(InternalTransferTest, CardBindingIsCreatedFoundByCardAndClosed) {
  TITNFCMaterial add;
  add.NFCId = " 00A1B2C3 ";
  add.loadId1 = "L1";
  add.loadName1 = "一号堆场";
  add.goodsId = "G7";
  add.goodsName = "铁精粉";
  ASSERT_TRUE(ITNFCMaterialAddCar(*it_, &add));
  EXPECT_EQ(add.msg, "成功");
  // Comparing the whole text also fixes the field order and the "0" values of carType, isTare and
  // flag, which the test never set. The blanks around the card number are gone.
  EXPECT_EQ(
      LastBody("api/nfc/add"),
      R"({"carType":"0","isTare":"0","flag":"0","nfcid":"00A1B2C3","loadId1":"L1","loadName1":"一号堆场",)"
      R"("goodsId":"G7","goodsName":"铁精粉"})");
  ExpectIdentityLines(Requests("api/nfc/add").back(), client_);

  // A fresh record holding only the key, so the goods name, flag and id checked below can only
  // have come from the reply.
  TITNFCMaterial bound;
  bound.NFCId = "00A1B2C3";
  ASSERT_TRUE(ITNFCMaterialGetBound(*it_, &bound));
  EXPECT_EQ(LastBody("api/nfc/getAllNFC"), R"({"nfcid":"00A1B2C3"})");
  EXPECT_EQ(bound.state, 0);
  EXPECT_EQ(bound.goodsName, "铁精粉");
  EXPECT_EQ(bound.flag, "0");
  EXPECT_FALSE(bound.id.empty());

  TITNFCMaterial card;
  card.NFCId = "00A1B2C3";
  // Stale values are planted so that a lookup which forgot to write its outcome would be noticed:
  // the state check near the end expects 0, not 5.
  card.state = 5;
  card.msg = "old";
  ASSERT_TRUE(ITNFCMaterialGetByCard(*it_, &card));
  EXPECT_EQ(LastBody("api/nfc/getNFCList"),
            R"({"pageNumber":1,"pageSize":100,"nfcid":"00A1B2C3"})");
  EXPECT_EQ(card.id, bound.id);
  EXPECT_EQ(card.loadName1, "一号堆场");

  TITNFCMaterial close;
  // Closing needs nothing but the id. The call itself supplies flag "1".
  close.id = bound.id;
  ASSERT_TRUE(ITNFCMaterialUnbind(*it_, &close));
  EXPECT_EQ(close.msg, "修改成功");
  EXPECT_EQ(LastBody("api/nfc/update"), R"({"id":")" + bound.id + R"(","flag":"1"})");
  // The binding is closed by changing its flag. The row stays in the system's table.
  EXPECT_EQ(fake_->Rows("materials").back()["flag"], "1");

  // Cleared keeps state and msg.
  ASSERT_TRUE(ITNFCMaterialClear(&card));
  EXPECT_EQ(card.state, 0);
  EXPECT_TRUE(card.id.empty() && card.NFCId.empty() && card.project.empty());
}

TEST_F(InternalTransferTest, CardLookupsThatFindNothingSayWhyAndProjectDefaultsOnlyByCard) {
  // M1 has a project of one blank and M2 has no project at all, which separates the two lookups'
  // treatment of an empty project.
  Start({{"materials",
          {{{"id", "M1"}, {"NFCId", "AA"}, {"serialNumber", "S1"}, {"project", " "}, {"flag", "0"}},
           {{"id", "M2"}, {"NFCId", "BB"}, {"serialNumber", "S2"}, {"flag", "0"}}}}});
  TITNFCMaterial byCard;
  // The serial number alone is enough of a key for this lookup, and the empty card number is left
  // out of the request.
  byCard.serialNumber = "S1";
  ASSERT_TRUE(ITNFCMaterialGetByCard(*it_, &byCard));
  EXPECT_EQ(LastBody("api/nfc/getNFCList"),
            R"({"pageNumber":1,"pageSize":100,"serialNumber":"S1"})");
  // The lookup by card replaces the blank project with a default. The bound lookup below leaves a
  // missing project empty.
  EXPECT_EQ(byCard.project, "一期");
  TITNFCMaterial bound;
  bound.NFCId = "BB";
  ASSERT_TRUE(ITNFCMaterialGetBound(*it_, &bound));
  EXPECT_EQ(bound.project, "");

  TITNFCMaterial none;
  none.NFCId = "CC";
  EXPECT_FALSE(ITNFCMaterialGetByCard(*it_, &none));
  // Finding nothing returns false like a failure does, but with state 0 instead of -1. A caller
  // has to read both to tell "no such card" from "the call went wrong". The key stays in the
  // record, so it can be reused for the next lookup.
  EXPECT_EQ(none.state, 0);
  EXPECT_EQ(none.msg, "uuid不存在");
  EXPECT_EQ(none.NFCId, "CC");
  EXPECT_FALSE(ITNFCMaterialGetBound(*it_, &none));
  EXPECT_EQ(none.state, 0);
  EXPECT_EQ(none.msg, "nfc未绑定商品");
}

TEST_F(InternalTransferTest, UnloadingGoodsByPlaceAndCounts) {
  // P1 holds two goods, one with a count that is no number and one with none, and P2 holds one
  // good with a proper count.
  Start({{"inLoadGoods",
          {{{"id", "1"},
            {"loadId", "P1"},
            {"loadName", "东库"},
            {"goodsId", "G1"},
            {"loadGoodCount", "abc"}},
           {{"id", "2"}, {"loadId", "P1"}, {"loadName", "东库"}, {"goodsId", "G2"}},
           {{"id", "3"},
            {"loadId", "P2"},
            {"loadName", "西库"},
            {"goodsId", "G3"},
            {"loadGoodCount", "7"}}}}});
  TITBaseInLoadGood g;
  g.loadId = " P1 ";
  std::string reply;
  ITBaseInLoadGoodGetByLoadId(*it_, &g, reply);
  EXPECT_FALSE(reply.empty());
  EXPECT_EQ(LastBody("api/inloadgood/getInLoadGoodByLoadId"), R"({"loadId":"P1"})");
  // Two rows match P1 and the record takes the first. Its count "abc" is turned into "0".
  EXPECT_EQ(g.goodsId, "G1");
  EXPECT_EQ(g.loadGoodCount, "0");
  g.loadId = "P2";
  ITBaseInLoadGoodGetByLoadId(*it_, &g, reply);
  EXPECT_EQ(g.loadGoodCount, "7");
  g.loadId = "P9";
  ITBaseInLoadGoodGetByLoadId(*it_, &g, reply);
  // The reply still held P2's answer before this call, so its being empty shows that a lookup
  // without a match clears it. These calls return no bool, so the reply text is the sign of
  // success.
  EXPECT_TRUE(reply.empty());

  ITBaseInLoadGoodGetCounts(*it_, reply);
  auto places = ordered_json::parse(reply)["result"];
  // Three goods rows come back as two entries, one for each place.
  ASSERT_EQ(places.size(), 2u);
  TITBaseInLoadGood first;
  ASSERT_TRUE(ITBaseInLoadGoodFromJson(&first, &places[0]));
  EXPECT_EQ(first.loadId, "P1");
  // In this answer the count is the number of goods rows at the place: P1 has rows 1 and 2, hence
  // "2", whatever their own counts say.
  EXPECT_EQ(first.loadGoodCount, "2");
  EXPECT_EQ(LastBody("api/inloadgood/getInLoadGoodCount"), "{}");
}

TEST_F(InternalTransferTest, DeliveryNotesByPlateIdAndNumberWithNormalisedWeights) {
  // One plate on three notes with different flags. D2 mixes a number, a numeric text, a text that
  // is no number and a missing weight.
  Start({{"delivers",
          {{{"id", "D1"}, {"deliverNo", "SH001"}, {"carNumber", "皖A12345"}, {"flag", "4"}},
           {{"id", "D2"},
            {"deliverNo", "SH002"},
            {"carNumber", "皖A12345"},
            {"flag", "1"},
            {"grossWeight", 12.34567},
            {"tareWeight", "8.5"},
            {"Impurities", "x"},
            {"supplierName", "供方"}},
           {{"id", "D3"}, {"deliverNo", "SH003"}, {"carNumber", "皖A12345"}, {"flag", "3"}}}}});
  TITWhDeliver d;
  d.carNumber = " 皖A12345 ";
  d.flagStart = "9";  // the lookup asks its own range
  std::string reply;
  ITWhDeliverGetByCarNumber(*it_, &d, reply);
  EXPECT_EQ(
      LastBody("api/deliver/list"),
      R"({"pageNumber":1,"pageSize":100,"carNumber":"皖A12345","flagStart":"0","flagEnd":"3"})");
  ExpectIdentityLines(Requests("api/deliver/list").back(), client_);
  EXPECT_FALSE(reply.empty());
  EXPECT_EQ(d.state, 0);
  // D1 has flag 4, outside the requested range of 0 to 3, so D2 is the first note returned
  // although it is second in the seed.
  EXPECT_EQ(d.id, "D2");  // the first open note of the list
  // Weights become text of at most four decimals: 12.34567 rounds to 12.3457 and "8.5" stays. The
  // missing weigh and the "x" in Impurities both end as "0".
  EXPECT_EQ(d.grossWeight, "12.3457");
  EXPECT_EQ(d.tareWeight, "8.5");
  EXPECT_EQ(d.weigh, "0");
  EXPECT_EQ(d.Impurities, "0");
  EXPECT_EQ(d.supplierName, "供方");
  // The caller's own flagStart was neither sent nor overwritten.
  EXPECT_EQ(d.flagStart, "9");

  TITWhDeliver byId;
  byId.id = "D3";
  ASSERT_TRUE(ITWhDeliverGetById(*it_, &byId));
  // Lookups by id or note number send no flag range, so a note outside the open range is found
  // too: D1 with flag 4 comes back below.
  EXPECT_EQ(LastBody("api/deliver/list"), R"({"pageNumber":1,"pageSize":100,"id":"D3"})");
  EXPECT_EQ(byId.deliverNo, "SH003");

  TITWhDeliver byNo;
  byNo.deliverNo = "SH001";
  ASSERT_TRUE(ITWhDeliverGetByDeliverNo(*it_, &byNo));
  EXPECT_EQ(LastBody("api/deliver/list"), R"({"pageNumber":1,"pageSize":100,"deliverNo":"SH001"})");
  EXPECT_EQ(byNo.id, "D1");

  TITWhDeliver none;
  none.deliverNo = "SH404";
  EXPECT_FALSE(ITWhDeliverGetByDeliverNo(*it_, &none));
  EXPECT_EQ(none.state, 0);
  EXPECT_TRUE(none.id.empty());
}

// The gross write creates the trip and returns its id and start time. The tare write then finds
// that trip by delivery id, start time and plate, not by id, so the order of the two matters.
TEST_F(InternalTransferTest, ShipTripGrossThenTareThenFoundByCardAndId) {
  TITWhDeliveryDetails in;
  in.deliverId = " DL9 ";
  in.idCard = "U-77";
  in.carNo = "皖B1";
  in.grossWeight = " 40.5 ";
  in.goodsName = "矿石";
  in.placeName = "码头";
  ASSERT_TRUE(ITWhDeliveryDetailsInShipWeight(*it_, &in));
  // Unset fields of a write go out as empty texts, whereas a lookup leaves its empty filters out.
  EXPECT_EQ(
      LastBody("api/weigh/inShipWeight"),
      R"({"idCard":"U-77","deliverId":"DL9","consignorId":"","consignorName":"","goodsId":"",)"
      R"("goodsName":"矿石","carNo":"皖B1","grossWeight":"40.5","placeName":"码头"})");
  EXPECT_EQ(in.state, 0);
  EXPECT_FALSE(in.id.empty());
  // Ten characters of date, one separator and eight of time make 19. This is an assertion because
  // the tare write below builds on the value.
  ASSERT_EQ(in.planStartDate.size(), 19u);  // the system's ".000" cut off

  TITWhDeliveryDetails out;
  out.deliverId = "DL9";
  out.carNo = "皖B1";
  // The fraction is put back on purpose: the write has to cut it again before sending, as the
  // expected body shows.
  out.planStartDate = in.planStartDate + ".000";
  out.tareWeight = "15";
  ASSERT_TRUE(ITWhDeliveryDetailsOutShipWeight(*it_, &out));
  EXPECT_EQ(LastBody("api/weigh/outShipWeight"),
            R"({"deliverId":"DL9","planStartDate":")" + in.planStartDate +
                R"(","carNo":"皖B1","tareWeight":"15","placeId":"","placeName":""})");

  TITWhDeliveryDetails byCard;
  byCard.idCard = "U-77";
  std::string reply;
  ITWhDeliveryDetailsGetByIdCard(*it_, &byCard, reply);
  EXPECT_EQ(Requests("api/delicer/detail/list").size(), 1u);
  EXPECT_EQ(LastBody("api/delicer/detail/list"),
            R"({"pageNumber":1,"pageSize":100,"idCard":"U-77"})");
  EXPECT_FALSE(reply.empty());
  EXPECT_EQ(byCard.id, in.id);
  // 40.5 gross less 15 tare. Neither write sent a net weight.
  EXPECT_EQ(byCard.netWeigh, "25.5");

  TITWhDeliveryDetails byId;
  byId.id = in.id;
  ITWhDeliveryDetailsGetById(*it_, &byId, reply);
  EXPECT_EQ(byId.tareWeight, "15");
  byId.id = "nothing";
  ITWhDeliveryDetailsGetById(*it_, &byId, reply);
  // An unknown id empties the reply left by the previous call and gives state 0, which means
  // answered but not found.
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(byId.state, 0);
}

TEST_F(InternalTransferTest, DeliveryWeighingGrossTareAndReadBack) {
  TITWhWeigh w;
  w.deliverId = "D2";
  w.deliverNo = "SH002";
  w.carNumber = "皖A12345";
  w.arriveWeigh = "38.2";
  w.goodsName = "废钢";
  w.gpsPicture = "/image/harlo_gps.png";
  ASSERT_TRUE(ITWhWeighArrive(*it_, &w));
  // The arrival weight travels as "weigh", not under the record's own field name. The leave call
  // uses the same key for its weight, so only the path tells gross from tare.
  EXPECT_EQ(
      LastBody("api/weigh/arrive_weigh"),
      R"({"deliverId":"D2","deliverNo":"SH002","supplierId":"","supplierName":"","consignorId":"",)"
      R"("consignorName":"","carNumber":"皖A12345","weigh":"38.2","goodsId":"","goodsName":"废钢",)"
      R"("goodsName2":"","gpsPicture":"/image/harlo_gps.png"})");
  EXPECT_FALSE(w.id.empty());
  EXPECT_FALSE(w.weighNo.empty());

  TITWhWeigh leave;
  leave.deliverId = "D2";
  leave.leaveWeigh = "12.1";
  ASSERT_TRUE(ITWhWeighLeave(*it_, &leave));
  EXPECT_EQ(LastBody("api/weigh/leave_weigh"),
            R"({"deliverId":"D2","weigh":"12.1","placeId":"","placeName":""})");

  TITWhWeigh back;
  back.deliverId = "D2";
  // A value the reply does not carry, planted to show that reading back leaves such fields alone.
  back.printTime = "keep";
  std::string reply;
  ITWhWeighGetByDeliverId(*it_, &back, reply);
  EXPECT_EQ(LastBody("api/weigh/list"), R"({"pageNumber":1,"pageSize":100,"deliverId":"D2"})");
  EXPECT_FALSE(reply.empty());
  EXPECT_EQ(back.id, w.id);
  EXPECT_EQ(back.arriveWeigh, "38.2");
  // 38.2 on arrival less 12.1 on leaving.
  EXPECT_EQ(back.netWeigh, "26.1");
  EXPECT_EQ(back.printTime, "keep");

  TITWhWeigh none;
  none.deliverId = "D404";
  ITWhWeighGetByDeliverId(*it_, &none, reply);
  EXPECT_EQ(none.state, 0);
  EXPECT_TRUE(none.id.empty());
  EXPECT_TRUE(reply.empty());
}

// The day's schedule is asked first, and the supplier's own consignor is asked only when the
// schedule has no row. S1 is in the schedule, S2 only in the fallback table and S3 in neither.
TEST_F(InternalTransferTest, ConsignorFromTheScheduleElseFromTheSupplier) {
  Start({{"consignorRows",
          {{{"supplierId", "S1"},
            {"supplierName", "甲"},
            {"consignorId", "C1"},
            {"consignorName", "货主一"},
            {"duringDay", "2024-05-01"}}}},
         {"supplierConsignors",
          {{{"supplierId", "S2"}, {"consignorId", "C2"}, {"consignorName", "货主二"}}}}});
  TITBaseConsignorRowClass r;
  r.supplierId = "S1";
  r.duringDay = "2024-05-01";
  ASSERT_TRUE(ITBaseConsignorRowClassFind(*it_, &r));
  // This query has its own page size of 120 and puts it before the page number, unlike the other
  // lists.
  EXPECT_EQ(LastBody("api/consignor/row_class/list"),
            R"({"pageSize":120,"pageNumber":1,"supplierId":"S1","duringDay":"2024-05-01"})");
  EXPECT_EQ(r.consignorName, "货主一");
  EXPECT_EQ(r.supplierName, "甲");

  TITBaseConsignorRowClass fallback;
  fallback.supplierId = "S2";
  fallback.duringDay = "2024-05-01";
  ASSERT_TRUE(ITBaseConsignorRowClassFind(*it_, &fallback));
  // The fallback asks by supplier alone and drops the day.
  EXPECT_EQ(LastBody("api/weigh/select_consignor"), R"({"supplierId":"S2"})");
  EXPECT_EQ(fallback.consignorId, "C2");

  TITBaseConsignorRowClass nobody;
  nobody.supplierId = "S3";
  nobody.duringDay = "2024-05-01";
  EXPECT_FALSE(ITBaseConsignorRowClassFind(*it_, &nobody));
}

TEST_F(InternalTransferTest, GradingRecordWithAllItsDetailLines) {
  ordered_json lines = ordered_json::array();
  for (int i = 0; i < 200; ++i)
    lines.push_back({{"ord", std::to_string(i + 1)},
                     {"grade", "G" + std::to_string(i + 1)},
                     {"proportion", 0.125000},
                     {"priceAdjust", -30}});
  // The second line loses its proportion and must read as "0" rather than keep a neighbour's
  // value.
  lines[1].erase("proportion");
  // A1 has 200 lines, A2 an empty list and A3 no list at all. An empty list is a valid answer, a
  // missing one is a failure.
  Start({{"access",
          {{{"id", "A1"},
            {"deliverId", "D1"},
            {"over60", "1.5"},
            {"priceAdjust", "-20.00"},
            {"detailList", lines}},
           {{"id", "A2"}, {"deliverId", "D2"}, {"detailList", ordered_json::array()}},
           {{"id", "A3"}, {"deliverId", "D3"}}}}});
  TITWhAccess a;
  a.deliverId = "D1";
  std::string reply;
  ITWhAccessGetByDeliverId(*it_, &a, reply);
  EXPECT_EQ(LastBody("api/access/list"), R"({"pageNumber":1,"pageSize":100,"deliverId":"D1"})");
  EXPECT_EQ(a.state, 0);
  EXPECT_FALSE(reply.empty());
  ASSERT_EQ(a.details.size(), 200u);  // no fixed table: every line kept
  EXPECT_EQ(a.details[0].proportion, "0.125");
  EXPECT_EQ(a.details[0].priceAdjust, "-30");
  EXPECT_EQ(a.details[1].proportion, "0");
  EXPECT_EQ(a.details[199].grade, "G200");
  // The head's own adjustment keeps its text "-20.00" with the zeros, unlike the weights that are
  // normalised.
  EXPECT_EQ(a.priceAdjust, "-20.00");

  // The record still holds the 200 lines of D1, so the empty result proves that old lines are
  // dropped.
  a.deliverId = "D2";
  ITWhAccessGetByDeliverId(*it_, &a, reply);
  EXPECT_EQ(a.state, 0);
  EXPECT_TRUE(a.details.empty());

  TITWhAccess broken;
  broken.deliverId = "D3";
  ITWhAccessGetByDeliverId(*it_, &broken, reply);
  EXPECT_EQ(broken.state, -1);
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(broken.id, "A3");  // head fields were copied before the lines were missed
}

TEST_F(InternalTransferTest, ShiftTareWrittenFoundCountedAndTheShiftRead) {
  Start({{"classWeighs",
          {{{"id", "B0"}, {"carNumber", "皖C0"}, {"tareWeigh", "0"}, {"useCount", "4"}}}}});
  TITBaseClassWeigh shift;
  shift.carNumber = "皖C1";
  ASSERT_TRUE(ITBaseClassWeighGetClassTime(*it_, &shift));
  EXPECT_EQ(LastBody("api/base/class/class_time"), "{}");
  // Reading the shift clears the record first, so the plate set above is lost. The request carries
  // no key either.
  EXPECT_TRUE(shift.carNumber.empty());
  EXPECT_EQ(shift.startDateClass, "08:00");
  EXPECT_EQ(shift.startTime.size(), 19u);

  TITBaseClassWeigh add;
  add.carNumber = "皖C1";
  add.tareWeigh = "15.62000";
  ASSERT_TRUE(ITBaseClassWeighAdd(*it_, &add));
  // The tare is sent as typed, "15.62000". It is normalised only when read back, to "15.62".
  EXPECT_EQ(LastBody("api/class/weigh/add"), R"({"carNumber":"皖C1","tareWeigh":"15.62000"})");

  TITBaseClassWeigh sel;
  sel.carNumber = "皖C1";
  ASSERT_TRUE(ITBaseClassWeighSelectCar(*it_, &sel));
  EXPECT_EQ(LastBody("api/class/weigh/select_car"), R"({"carNumber":"皖C1"})");
  EXPECT_EQ(sel.tareWeigh, "15.62");
  EXPECT_FALSE(sel.id.empty());
  EXPECT_EQ(sel.useCount, "0");

  sel.useCount = "1";
  ASSERT_TRUE(ITBaseClassWeighUpdateUseCount(*it_, &sel));
  EXPECT_EQ(LastBody("api/class/weigh/update"), R"({"id":")" + sel.id + R"(","useCount":"1"})");
  EXPECT_EQ(fake_->Rows("classWeighs").back()["useCount"], "1");

  for (const char* plate : {"皖C0", "皖C9"}) {  // a zero tare, and none at all
    // Having no usable tare is still a successful lookup: it returns true with tare "0". B0's id
    // and its use count of 4 are withheld, so a caller must look at the tare or the id, not at the
    // return value.
    TITBaseClassWeigh none;
    none.carNumber = plate;
    ASSERT_TRUE(ITBaseClassWeighSelectCar(*it_, &none));
    EXPECT_EQ(none.state, 0);
    EXPECT_EQ(none.tareWeigh, "0");
    EXPECT_TRUE(none.id.empty());
    EXPECT_TRUE(none.useCount.empty());
  }
}

TEST_F(InternalTransferTest, InsideWeighingGrossTareReceivedAndFoundAgain) {
  TITWhInsideWeigh w;
  w.idCard = "U-1";
  w.carNo = "皖D1";
  w.InGrossWeigh = "30.25";
  // Impurities is preset to show that the gross write ignores it: "0" is sent, and the record is
  // set to "0" as well. The blank mark2 does not appear in the body.
  w.Impurities = "9";
  w.mark2 = "  ";
  w.goodsId = "G1";
  ASSERT_TRUE(ITWhInsideWeighArrive(*it_, &w));
  EXPECT_EQ(
      LastBody("api/inside/arrive_app"),
      R"({"idCard":"U-1","carNo":"皖D1","inGrossWeigh":"30.25","impurities":"0","goodsId":"G1",)"
      R"("goodsName":"","loadId":"","loadName":""})");
  EXPECT_EQ(w.Impurities, "0");
  EXPECT_EQ(w.msg, "内转称重回写皮重成功");
  EXPECT_FALSE(w.InWeighNo.empty());

  TITWhInsideWeigh leave;
  // The later steps address the weighing by the id that the gross write returned.
  leave.id = w.id;
  leave.InTareWeigh = "10";
  ASSERT_TRUE(ITWhInsideWeighLeave(*it_, &leave));
  EXPECT_EQ(LastBody("api/inside/leave"),
            R"({"id":")" + w.id + R"(","inTareWeigh":"10","mark":""})");

  TITWhInsideWeigh recv;
  recv.id = w.id;
  recv.loadId2 = "P2";
  recv.loadName2 = "西库";
  ASSERT_TRUE(ITWhInsideWeighSetReceived(*it_, &recv));
  EXPECT_EQ(recv.msg, "修改卸载地成功");
  // Flag "3" comes from the call itself. The caller gives only the id and the new place.
  EXPECT_EQ(LastBody("api/inside/edit_app"),
            R"({"id":")" + w.id + R"(","flag":"3","loadId2":"P2","loadName2":"西库"})");

  TITWhInsideWeigh byCard;
  byCard.idCard = "U-1";
  ASSERT_TRUE(ITWhInsideWeighGetByIdCard(*it_, &byCard));
  EXPECT_EQ(LastBody("api/inside/list"), R"({"pageNumber":1,"pageSize":100,"idCard":"U-1"})");
  EXPECT_EQ(byCard.flag, "3");
  // 30.25 gross less 10 tare.
  EXPECT_EQ(byCard.InNetWeigh, "20.25");
  EXPECT_EQ(byCard.loadName2, "西库");

  TITWhInsideWeigh byNo;
  byNo.InWeighNo = w.InWeighNo;
  ASSERT_TRUE(ITWhInsideWeighGetByInWeighNo(*it_, &byNo));
  EXPECT_EQ(LastBody("api/inside/list"),
            R"({"pageNumber":1,"pageSize":100,"inWeighNo":")" + w.InWeighNo + R"("})");
  EXPECT_EQ(byNo.id, w.id);

  TITWhInsideWeigh none;
  none.idCard = "U-404";
  EXPECT_FALSE(ITWhInsideWeighGetByIdCard(*it_, &none));
  EXPECT_EQ(none.state, 0);
  EXPECT_TRUE(none.id.empty());
}

TEST_F(InternalTransferTest, InsideWeighingListKeepsMarkAndMark2Apart) {
  TITWhInsideWeigh r;
  // Parses a row directly, without a request. Different values under the two keys reveal one being
  // copied over the other, and the numeric weight becomes text.
  ordered_json row = {{"mark", "A"}, {"mark2", "B"}, {"InGrossWeigh", 30.5}};
  ITWhInsideWeighFromJson(&r, &row);
  EXPECT_EQ(r.mark, "A");
  EXPECT_EQ(r.mark2, "B");
  EXPECT_EQ(r.InGrossWeigh, "30.5");
}

// A lookup or write whose key is blank sends nothing: an unfiltered query
// would hand back another truck's document.
TEST_F(InternalTransferTest, BlankKeysSendNothing) {
  // The count is taken first and compared at the end, so one request from any call in between
  // fails the test. The reply starts as "x" to show that refused lookups empty it.
  const size_t before = RequestCount();
  std::string reply = "x";
  TITNFCMaterial m;
  m.NFCId = " ";
  m.serialNumber = "\t";
  EXPECT_FALSE(ITNFCMaterialGetByCard(*it_, &m));
  EXPECT_FALSE(ITNFCMaterialGetBound(*it_, &m));
  m.id = "  ";
  EXPECT_FALSE(ITNFCMaterialUnbind(*it_, &m));
  TITWhDeliver d;
  d.id = d.deliverNo = d.carNumber = " ";
  EXPECT_FALSE(ITWhDeliverGetById(*it_, &d));
  EXPECT_FALSE(ITWhDeliverGetByDeliverNo(*it_, &d));
  ITWhDeliverGetByCarNumber(*it_, &d, reply);
  EXPECT_TRUE(reply.empty());
  TITWhDeliveryDetails dd;
  ITWhDeliveryDetailsGetByIdCard(*it_, &dd, reply);
  ITWhDeliveryDetailsGetById(*it_, &dd, reply);
  // One key of a pair is not enough: the gross write still lacks the card and the tare write the
  // plate.
  dd.deliverId = "D";
  EXPECT_FALSE(ITWhDeliveryDetailsInShipWeight(*it_, &dd));
  EXPECT_FALSE(ITWhDeliveryDetailsOutShipWeight(*it_, &dd));
  TITWhWeigh w;
  ITWhWeighGetByDeliverId(*it_, &w, reply);
  // Delivery and plate are now set, so what stops these two writes is the missing weight.
  w.deliverId = "D";
  w.carNumber = "P";
  EXPECT_FALSE(ITWhWeighArrive(*it_, &w));
  EXPECT_FALSE(ITWhWeighLeave(*it_, &w));
  TITWhAccess a;
  ITWhAccessGetByDeliverId(*it_, &a, reply);
  TITBaseClassWeigh b;
  b.carNumber = "P";
  // The plate is good here and the tare is blank. The next call has a blank plate.
  b.tareWeigh = "  ";
  EXPECT_FALSE(ITBaseClassWeighAdd(*it_, &b));
  b.carNumber = " ";
  EXPECT_FALSE(ITBaseClassWeighSelectCar(*it_, &b));
  TITWhInsideWeigh i;
  EXPECT_FALSE(ITWhInsideWeighGetByIdCard(*it_, &i));
  EXPECT_FALSE(ITWhInsideWeighGetByInWeighNo(*it_, &i));
  // The card alone does not do: arriving also needs the plate, and the other two calls need the
  // id.
  i.idCard = "U";
  EXPECT_FALSE(ITWhInsideWeighArrive(*it_, &i));
  EXPECT_FALSE(ITWhInsideWeighLeave(*it_, &i));
  EXPECT_FALSE(ITWhInsideWeighSetReceived(*it_, &i));
  TITBaseConsignorRowClass c;
  // A supplier without a day is refused before either the schedule or the fallback is asked.
  c.supplierId = "S";
  EXPECT_FALSE(ITBaseConsignorRowClassFind(*it_, &c));
  EXPECT_TRUE(reply.empty());
  EXPECT_EQ(RequestCount(), before);
  // A null record is refused as well.
  EXPECT_FALSE(ITWhInsideWeighArrive(*it_, nullptr));
  EXPECT_TRUE(ITWhDeliverPage(*it_, nullptr, 1, 1).empty());
  EXPECT_EQ(RequestCount(), before);
}

TEST_F(InternalTransferTest, PageQueriesMendPageNumbersAndSendOnlyTrimmedFilters) {
  TITWhDeliver d;
  d.mark = " 1 ";
  d.flagEnd = "3";
  // A page below 1 becomes 1 and a size of 0 becomes 100, while usable values such as 3 and 20
  // below pass unchanged.
  ITWhDeliverPage(*it_, &d, -2, 0);
  EXPECT_EQ(LastBody("api/deliver/list"),
            R"({"pageNumber":1,"pageSize":100,"mark":"1","flagEnd":"3"})");
  // A page query does not report success through the record: state is -1 although the request went
  // out. The returned text is the result.
  EXPECT_EQ(d.state, -1);
  TITNFCMaterial m;
  m.flag = "0";
  m.goodsId = "G";
  ITNFCMaterialPage(*it_, &m, 3, 20);
  EXPECT_EQ(LastBody("api/nfc/getNFCList"),
            R"({"pageNumber":3,"pageSize":20,"flag":"0","goodsId":"G"})");
  TITWhAccess a;
  a.id = "A";
  a.deliverId = "D";
  ITWhAccessPage(*it_, &a, 1, 1);
  EXPECT_EQ(LastBody("api/access/list"),
            R"({"pageNumber":1,"pageSize":1,"id":"A","deliverId":"D"})");
  TITWhWeigh w;
  w.weighNo = "N";
  ITWhWeighPage(*it_, &w, 0, 0);
  EXPECT_EQ(LastBody("api/weigh/list"), R"({"pageNumber":1,"pageSize":100,"weighNo":"N"})");
  TITWhInsideWeigh i;
  i.id = "I";
  ITWhInsideWeighPage(*it_, &i, 0, 0);
  EXPECT_EQ(LastBody("api/inside/list"), R"({"pageNumber":1,"pageSize":100,"id":"I"})");
  TITWhDeliveryDetails dd;
  dd.deliverId = "D";
  ITWhDeliveryDetailsPage(*it_, &dd, 0, 0);
  EXPECT_EQ(LastBody("api/delicer/detail/list"),
            R"({"pageNumber":1,"pageSize":100,"deliverId":"D"})");
}

// A refused answer is written where the kiosk's staff look for it, with
// every secret of the reply masked.
TEST_F(InternalTransferTest, RefusedAnswersAreLoggedWithoutSecrets) {
  // The two secret names differ in case, so masking has to cover both spellings.
  const std::string reply =
      R"({"code":"500","msg":"服务繁忙","Token":"SECRET-T","client":"SECRET-C"})";
  struct Case {
    const char* path;
    std::function<void()> run;
    const char* log;  // log file prefix that must hold the reply's "msg"
  };
  std::vector<Case> cases = {
      {"api/deliver/list",
       [this] {
         TITWhDeliver d;
         d.carNumber = "皖A1";
         std::string out = "x";
         ITWhDeliverGetByCarNumber(*it_, &d, out);
         EXPECT_EQ(d.state, -1);
         EXPECT_EQ(d.msg, "服务繁忙");
         EXPECT_TRUE(out.empty());
       },
       "ITWhDeliver_carNumber_"},
      {"api/weigh/arrive_weigh",
       [this] {
         TITWhWeigh w;
         w.deliverId = "D";
         w.carNumber = "P";
         w.arriveWeigh = "1";
         EXPECT_FALSE(ITWhWeighArrive(*it_, &w));
         EXPECT_EQ(w.msg, "服务繁忙");
       },
       "FailLog_"},
      {"api/weigh/outShipWeight",
       [this] {
         TITWhDeliveryDetails d;
         d.deliverId = "D";
         d.carNo = "P";
         EXPECT_FALSE(ITWhDeliveryDetailsOutShipWeight(*it_, &d));
       },
       "FailLog_"},
      {"api/inside/arrive_app",
       [this] {
         TITWhInsideWeigh i;
         i.idCard = "U";
         i.carNo = "P";
         EXPECT_FALSE(ITWhInsideWeighArrive(*it_, &i));
         EXPECT_EQ(i.msg, "服务繁忙");
       },
       "ITWhInsideWeigh_arrive_"},
      {"api/class/weigh/select_car",
       [this] {
         TITBaseClassWeigh b;
         b.carNumber = "P";
         EXPECT_FALSE(ITBaseClassWeighSelectCar(*it_, &b));
       },
       "BaseClassWeigh_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A new fake drops the fault of the previous case. The new fault is tied to the case's path,
    // so the login that precedes the call is not hit by it.
    Start(ordered_json::object());
    fake::PeerFault f;
    f.path = c.path;
    f.body = reply;
    fake_->AddFault(f);
    c.run();
    EXPECT_NE(Log(c.log).find("服务繁忙"), std::string::npos);
    EXPECT_NE(Log("ErrorLog_").find("服务繁忙"), std::string::npos);  // the connection's own line
    // Reads every file in the log folder, not just the two prefixes checked above. The folder
    // survives Start, so text logged by earlier cases is searched too.
    const std::string logs = AllLogs();
    EXPECT_EQ(logs.find("SECRET-T"), std::string::npos);
    EXPECT_EQ(logs.find("SECRET-C"), std::string::npos);
  }
}

TEST_F(InternalTransferTest, AGrossWriteTellsTheSystemsRefusalFromAnUnknownEnd) {
  // Only the system's own no is a refusal: a server error, a login to
  // renew, a missing path or no reply at all may hide a stored write.
  struct Reply {
    const char* name;
    fake::PeerFault fault;
    bool refused;
    const char* words;
  };
  // Status 0 leaves the HTTP status alone, and no code means none is forced. The same msg is set
  // on every fault, so empty words in the table mean that the text was not taken over.
  auto fault = [](int status, std::optional<ordered_json> code, bool drop = false) {
    fake::PeerFault f;
    f.path = "*";
    f.status = status;
    f.code = std::move(code);
    f.msg = "明细已存在";
    f.drop = drop;
    return f;
  };
  const Reply replies[] = {
      {"code 1", fault(0, 1), true, "明细已存在"},
      {"code \"1\"", fault(0, "1"), true, "明细已存在"},
      {"HTTP 409", fault(409, std::nullopt), true, ""},
      {"HTTP 400", fault(400, std::nullopt), true, ""},
      {"code 2 (log in again)", fault(0, 2), false, ""},
      {"code 500", fault(0, "500"), false, ""},
      {"HTTP 500", fault(500, std::nullopt), false, ""},
      {"HTTP 401", fault(401, std::nullopt), false, ""},
      {"HTTP 404", fault(404, std::nullopt), false, ""},
      {"no reply", fault(0, std::nullopt, true), false, ""},
  };
  // Each write fills just the keys it needs to be sent. With a blank key it would return false
  // without asking the system, and the fault would never be met.
  const std::function<bool(PartnerWriteEnd&)> writes[] = {
      [this](PartnerWriteEnd& end) {
        TITWhInsideWeigh i;
        i.idCard = "U";
        i.carNo = "P";
        return ITWhInsideWeighArriveAnswered(*it_, &i, end);
      },
      [this](PartnerWriteEnd& end) {
        TITWhDeliveryDetails d;
        d.deliverId = "D";
        d.idCard = "U";
        return ITWhDeliveryDetailsInShipWeightAnswered(*it_, &d, end);
      },
      [this](PartnerWriteEnd& end) {
        TITWhWeigh w;
        w.deliverId = "D";
        w.carNumber = "P";
        w.arriveWeigh = "1";
        return ITWhWeighArriveAnswered(*it_, &w, end);
      },
      [this](PartnerWriteEnd& end) {
        TITBaseClassWeigh t;
        t.carNumber = "P";
        t.tareWeigh = "1";
        return ITBaseClassWeighAddAnswered(*it_, &t, end);
      },
  };
  for (const Reply& r : replies) {
    for (size_t i = 0; i < std::size(writes); ++i) {
      SCOPED_TRACE(std::string(r.name) + ", write " + std::to_string(i));
      Start(ordered_json::object());
      // The fault's path "*" is not limited to one call, so the login has to be finished before
      // the fault is added. Otherwise the login could meet it instead of the write.
      ASSERT_TRUE(it_->Login(fake_->BaseUrl(), "lane1", password_));
      fake_->AddFault(r.fault);
      PartnerWriteEnd end;
      // The outcome starts as the opposite of what is expected, with stale words, so a write that
      // leaves it untouched fails. For HTTP 500 it starts as refused and must end as not refused.
      end.refused = !r.refused;
      end.words = "stale";
      // The return value is false for a refusal and for an unknown end alike. Only the outcome
      // object separates them.
      EXPECT_FALSE(writes[i](end));
      EXPECT_EQ(end.refused, r.refused);
      EXPECT_EQ(end.words, r.words);
    }
  }
}

TEST(InternalTransferValues, WeightTextIsFourDecimalsWithAPointWhateverTheLocale) {
  // Rounding is to four decimals with trailing zeros cut: "1.00005" gives "1.0001", and -0.00001
  // gives "0" without a minus sign. Exponents, decimal commas, doubled signs, booleans and null
  // count as no number and give "0".
  struct Case {
    ordered_json in;
    const char* out;
  } cases[] = {{12.34567, "12.3457"},
               {"12.34567", "12.3457"},
               {" 15.62000 ", "15.62"},
               {"abc", "0"},
               {nullptr, "0"},
               {-0.00001, "0"},
               {1500, "1500"},
               {"1e3", "0"},
               {"1.00005", "1.0001"},
               {"--30", "0"},
               {"", "0"},
               {"12,5", "0"},
               {true, "0"},
               {"-30", "-30"}};
  for (const auto& c : cases) EXPECT_EQ(NormalisedWeight(&c.in), c.out) << c.in.dump();
  // The table is run again under a locale whose decimal sign is a comma. The object has to stay
  // alive through the second loop.
  CommaDecimalLocale comma;
  // Without that locale the second loop would only repeat the first and prove nothing, so the test
  // stops here.
  ASSERT_TRUE(comma.active()) << "localedef could not build a comma-decimal locale";
  for (const auto& c : cases)
    EXPECT_EQ(NormalisedWeight(&c.in), c.out) << c.in.dump() << " comma locale";
}

}  // namespace
}  // namespace velmar::test
