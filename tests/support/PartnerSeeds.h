#pragma once
// The records the tests seed the fake back office and the fake partner
// systems with: the weighings, cards, notes, schedules and papers of one
// made-up site, so that every test that weighs a truck tells of the same
// trucks. A test that depends on a value passes it as `extra`, merged over
// the record.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "tools/fake-partners/FakeHarlo2.h"
#include "tools/fake-partners/FakeInternalTransfer.h"

namespace velmar::test {

namespace seeds {
using json = nlohmann::ordered_json;

// `base` with `extra`'s keys put over it.
inline json With(json base, const json& extra) {
  base.update(extra);
  return base;
}
}  // namespace seeds

// The truck every card and note is for.
inline constexpr const char* kPlate = "闽A12345";
// The lane's login at both partner systems (the device's own login).
inline constexpr const char* kPartnerUser = "lane1";
inline constexpr const char* kPartnerPassword = "pw";

// ---- the back office's own records -----------------------------------------------------

// The machine's date today ("2026-12-16"), as the back office stamps records.
inline std::string Today() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}
// The plate's open first weighing JC9: 12 t on bridge A01 (一号磅).
inline seeds::json OpenWeighing(const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", "9"},
                      {"carNo", kPlate},
                      {"arriveNo", "JC9"},
                      {"arriveWeighAmount", "12"},
                      {"arriveWeighTime", "2026-12-16 07:30:00"},
                      {"arriveType", ""},
                      {"arriveImage", "a.jpg"},
                      {"loadometerNo1", "A01"},
                      {"loadometerName1", "一号磅"},
                      {"tFlag", "1"}},
                     extra);
}
// A goods line of the weighing JC9.
inline seeds::json GoodsLine(const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", "L1"}, {"arriveNo", "JC9"}, {"carNo", kPlate}}, extra);
}
// A goods line of the weighing JC9: 20 t of 螺纹钢 on order O1, out of 一号库
// into 二号库, picked up for 客户甲.
inline seeds::json LoadLine(const seeds::json& extra = seeds::json::object()) {
  return GoodsLine(seeds::With({{"arriveType", "销售提货"},
                                {"weight", "20"},
                                {"goodsUnit", "吨"},
                                {"goodsName2", "螺纹钢"},
                                {"outOrderNo", "O1"},
                                {"outWarehouseName", "一号库"},
                                {"inWarehouseName", "二号库"},
                                {"customerName", "客户甲"}},
                               extra));
}
// The goods line of the transfer JC5: 18 t of 螺纹钢 with 100 kg packing,
// from 一号库 to 二号库.
inline seeds::json TransferLine(const seeds::json& extra = seeds::json::object()) {
  return GoodsLine(seeds::With({{"arriveNo", "JC5"},
                                {"arriveType", "仓库调拨"},
                                {"weight", "18"},
                                {"goodsName2", "螺纹钢"},
                                {"outOrderNo", "O1"},
                                {"richardWeight", "100"},
                                {"outWarehouseName", "一号库"},
                                {"inWarehouseName", "二号库"}},
                               extra));
}
// A warehouse transfer JC5 the plate finished early today at bridge B02
// (二号磅): 30.5 t loaded, 12.2 t empty.
inline seeds::json FinishedTransfer(const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", "T5"},
                      {"carNo", kPlate},
                      {"arriveNo", "JC5"},
                      {"arriveType", "32仓库调拨"},
                      {"arriveWeighAmount", "12.2"},
                      {"leaveWeighAmount", "30.5"},
                      {"leaveTime", "2026-12-15 17:45:00"},
                      {"leaveWeighTime", Today() + " 00:00:01"},
                      {"loadometerNo2", "B02"},
                      {"loadometerName2", "二号磅"},
                      {"tFlag", "2"}},
                     extra);
}

// ---- the internal-transfer system (phase one) -----------------------------------------

// The transfer system's seed: these records and the lane's login.
inline seeds::json TransferSeed(seeds::json records = seeds::json::object(),
                                const std::string& password = kPartnerPassword) {
  records["users"] = {{{"userNo", kPartnerUser}, {"password", password}, {"client", "CL-1"}}};
  return records;
}
// The transfer system with these records on a free loopback port.
inline std::unique_ptr<fake::FakeInternalTransfer> TransferSystem(
    seeds::json records = seeds::json::object(), const std::string& password = kPartnerPassword) {
  auto system =
      std::make_unique<fake::FakeInternalTransfer>(TransferSeed(std::move(records), password));
  EXPECT_TRUE(system->Start(0));
  return system;
}

// A goods line of an unloading place: what a card bound at that place carries.
inline seeds::json PlaceGoods(const std::string& loadId, const std::string& loadName,
                              const std::string& goodsId, const std::string& goodsName) {
  return {{"id", loadId + goodsId}, {"loadId", loadId},   {"loadNo", loadId},
          {"loadName", loadName},   {"goodsId", goodsId}, {"goodsName", goodsName}};
}
// A transfer truck's card, bound by the kiosk: goods loaded at 一号堆场.
inline seeds::json TransferCard(const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", "N1"},
                      {"NFCId", "0A1B2C3D"},
                      {"serialNumber", "U-1"},
                      {"flag", "0"},
                      {"isTare", "0"},
                      {"carType", "0"},
                      {"project", "一期"},
                      {"goodsId", "G1"},
                      {"goodsName", "铁精粉"},
                      {"loadId1", "P1"},
                      {"loadName1", "一号堆场"},
                      {"remark", "备注"}},
                     extra);
}
// A ship truck's card, bound to the note SD1 of ship 海船1, unloading at 一号码头.
inline seeds::json ShipCard(const seeds::json& extra = seeds::json::object()) {
  return seeds::With(TransferCard({{"id", "N2"},
                                   {"NFCId", "0B0B0B0B"},
                                   {"serialNumber", "U-2"},
                                   {"carType", "1"},
                                   {"shipNo", "海船1"},
                                   {"deliverId", "SD1"},
                                   {"goodsName", "矿石"},
                                   {"loadId1", "Q1"},
                                   {"loadName1", "一号码头"}}),
                     extra);
}
// The delivery note SD1 of ship 海船1, open, naming no consignor.
inline seeds::json ShipNote(const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", "SD1"},
                      {"deliverNo", "SH-9"},
                      {"carNumber", "海船1"},
                      {"flag", "2"},
                      {"supplierId", "S1"},
                      {"supplierName", "供方"},
                      {"consignorId", ""},
                      {"consignorName", ""}},
                     extra);
}
// The consignors of supplier S1: 收货方 (C7).
inline seeds::json SupplierConsignors() {
  return {{{"supplierId", "S1"}, {"consignorId", "C7"}, {"consignorName", "收货方"}}};
}
// The transfer system's records for a ship card's trips: the card, its
// note, the consignors the note's supplier has.
inline seeds::json ShipCardRecords(const seeds::json& card = ShipCard(),
                                   const seeds::json& note = ShipNote()) {
  return {
      {"materials", {card}}, {"delivers", {note}}, {"supplierConsignors", SupplierConsignors()}};
}
// The day shift of 2026-12-17, 08:00 to 20:00, as the transfer system answers it.
inline seeds::json DayShift() {
  return {{"startDateTime", "2026-12-17 08:00:00"},
          {"endDateTime", "2026-12-17 20:00:00"},
          {"startDateClass", "08:00"},
          {"endDateClass", "20:00"}};
}
// The plate's shift tare in tonnes, taken useCount times so far.
inline seeds::json ShiftTare(const char* tare, const char* useCount = "0",
                             const seeds::json& extra = seeds::json::object()) {
  return seeds::With(
      {{"id", "B1"}, {"carNumber", kPlate}, {"tareWeigh", tare}, {"useCount", useCount}}, extra);
}
// The delivery note SH-1 (id D1) of scrap the truck brings, open, its
// consignor and goods left to the schedule and the grading.
inline seeds::json ScrapNote(const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", "D1"},
                      {"deliverNo", "SH-1"},
                      {"carNumber", kPlate},
                      {"flag", "1"},
                      {"supplierId", "S1"},
                      {"supplierName", "供方"},
                      {"goodsId", ""},
                      {"goodsName", ""},
                      {"goodsName2", "重废"},
                      {"consignorId", ""},
                      {"consignorName", ""}},
                     extra);
}
// The scrap note's gross weighing CZ1 at the hand-held terminal: 32.5 t; leaveWeigh
// holds a tare taken there.
inline seeds::json ScrapGross(const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", "W1"},
                      {"weighNo", "CZ1"},
                      {"deliverId", "D1"},
                      {"deliverNo", "SH-1"},
                      {"arriveWeigh", "32.5"},
                      {"leaveWeigh", ""},
                      {"carNumber", kPlate},
                      {"goodsName", "废钢"},
                      {"goodsName2", "重废"},
                      {"consignorName", "收货方"}},
                     extra);
}
// The grading of the scrap on note D1 at the hand-held terminal.
inline seeds::json ScrapGrading() {
  return {{"id", "A1"},
          {"deliverId", "D1"},
          {"over60", "是"},
          {"detailList", {{{"grade", "一级"}, {"proportion", "0.6"}}}}};
}

// ---- the phase-two system --------------------------------------------------------------

// The phase-two system's seed: these records and the lane's login.
inline seeds::json PhaseTwoSeed(seeds::json records = seeds::json::object(),
                                const std::string& password = kPartnerPassword) {
  records["users"] = {{{"username", kPartnerUser}, {"password", password}}};
  return records;
}
// The phase-two system with these records on a free loopback port.
inline std::unique_ptr<fake::FakeHarlo2> PhaseTwoSystem(
    seeds::json records = seeds::json::object(), const std::string& password = kPartnerPassword) {
  auto system = std::make_unique<fake::FakeHarlo2>(PhaseTwoSeed(std::move(records), password));
  EXPECT_TRUE(system->Start(0));
  return system;
}

// An issue truck's card: steel billets from 一号库 to 二号库.
inline seeds::json IssueCard(const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", "m1"},
                      {"nfcSequence", "0C0C0C0C"},
                      {"serialNumber", "S-1"},
                      {"flag", "0"},
                      {"carType", "0"},
                      {"project", "二期"},
                      {"goodsId", "g1"},
                      {"goodsName", "钢坯"},
                      {"loadId1", "L1"},
                      {"loadName1", "一号库"},
                      {"loadId2", "L2"},
                      {"loadName2", "二号库"},
                      {"remark", "发料"}},
                     extra);
}
// A ship-sale truck's card, bound to the sale note n1 of ship 船1, going to
// berth 一号泊位.
inline seeds::json SaleCard(const seeds::json& extra = seeds::json::object()) {
  return seeds::With(IssueCard({{"id", "m2"},
                                {"nfcSequence", "0D0D0D0D"},
                                {"serialNumber", "S-2"},
                                {"carType", "1"},
                                {"deliverId", "n1"},
                                {"shipNo", "船1"},
                                {"loadId2", "B1"},
                                {"loadName2", "一号泊位"}}),
                     extra);
}
// A phase-two card as the transfer system holds it too (bound in both under
// one id), read back from there by the card forms.
inline seeds::json BoundInBoth(const seeds::json& phaseTwoCard) {
  seeds::json card = phaseTwoCard;
  card["NFCId"] = card["nfcSequence"];
  card.erase("nfcSequence");
  return TransferCard(card);
}
// The issue document of the card S-1, not yet on a truck.
inline seeds::json IssueDocument(const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", "r1"}, {"idCard", "S-1"}, {"serialNumber", "RS1"}, {"carNo", ""}},
                     extra);
}
// The sale note n1 (XS-1) of ship 船1, loading steel bars at 一号库.
inline seeds::json SaleNote(const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", "n1"},
                      {"deliverNo", "XS-1"},
                      {"carNumber", "船1"},
                      {"flag", "2"},
                      {"mark", "3"},
                      {"supplierId", "K1"},
                      {"supplierName", "客户"},
                      {"goodsName", "螺纹钢"},
                      {"departureName", "一号库"}},
                     extra);
}
// A delivery note of an outside ship (mark "2" unloading, "3" loading), open,
// numbered after its id.
inline seeds::json OutsideShipNote(const char* id = "N1", const char* ship = "远航号",
                                   const char* mark = "2",
                                   const seeds::json& extra = seeds::json::object()) {
  return seeds::With({{"id", id},
                      {"deliverNo", std::string("FH-") + id},
                      {"carNumber", ship},
                      {"goodsId", "G1"},
                      {"goodsName", "矿石"},
                      {"flag", "1"},
                      {"mark", mark}},
                     extra);
}

}  // namespace velmar::test
