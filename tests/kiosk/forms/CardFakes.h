#pragma once
// A site for the card forms' tests: the fake back office and both fake partner
// systems on loopback, seeded with trucks on the scale and their cards, and a
// host and a view that record what the forms ask of the lane and show.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/UFrmNFC_Card.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "tests/support/TempDir.h"
#include "tools/fake-backoffice/FakeBackoffice.h"
#include "tools/fake-partners/FakeHarlo2.h"
#include "tools/fake-partners/FakeInternalTransfer.h"

namespace velmar::test {

class RecordingCardHost : public CardFormHost {
 public:
  void Announce(std::string_view text) override { announced.emplace_back(text); }
  bool Weigh(const Weighing& w) override {
    weighings.push_back(w);
    materials.push_back(w.material ? *w.material : TITNFCMaterial{});
    return weighAnswer;
  }
  std::string MainMessage() const override { return mainMessage; }
  void ShowOKMessage(std::string_view text) override { boxes.emplace_back(text); }
  void Speak(std::string_view text) override { spoken.emplace_back(text); }
  bool OperatorAllowed() override {
    ++operatorAsked;
    return operatorAnswer;
  }

  std::vector<std::string> announced, boxes, spoken;
  std::vector<Weighing> weighings;  // the material is the swipe's, gone after it
  std::vector<TITNFCMaterial> materials;
  bool weighAnswer = true;
  std::string mainMessage = "称重失败: 重量不稳定";
  int operatorAsked = 0;
  bool operatorAnswer = true;
};

// The card form's two display lines as last shown.
class RecordingCardView : public CardFormView {
 public:
  void ShowCardId(std::string_view id) override { cardId = id; }
  void ShowMessage(std::string_view text) override { message = text; }
  std::string cardId, message;
};

// Open records (tFlag "1") by plate:
//   闽A11111 card 000000A1 "01内转称重"   闽A22222 card 000000A2 "44内转发料"
//   闽A33333 card 000000A3 "15船评铁"     闽A44444 card 000000A4 "42船销售"
//   闽A55555 without card                 闽A66666 card 000000A6 "30销售提货"
//   闽A12121 card 000000AB "01内转称重" (a ship binding)
//   闽A10000 card 000000AA "15船评铁" (a vehicle binding)
//   闽A0C200 card 000000C2, 闽A0E100 card 000000E1, 闽A0E200 card 000000E2
// Closed records: 闽A0C100 card 000000C1, 闽A0C500 card 000000C5; the record
// of serial SN-C3 carries card 0000FFFF.
// Shift tares: 闽B10000 15.2 (used 0), 闽B20000 14 (used 2), 闽B50000 14
// (used 5); none for 闽B00000.
class CardSite {
 public:
  CardSite() {
    auto weight = [](const char* id, const char* plate, const char* flag, const char* card,
                     const char* serial, const char* flow) {
      return ordered_json{{"id", id},      {"carNo", plate},    {"tFlag", flag},
                          {"nfcId", card}, {"nfcUuid", serial}, {"arriveType", flow}};
    };
    bo_fake = std::make_unique<fake::FakeBackoffice>(
        ordered_json{{"users", {{{"username", "Admin"}, {"password", password}}}},
                     {"weights",
                      {weight("W1", "闽A11111", "1", "000000A1", "SN-A1", "01内转称重"),
                       weight("W2", "闽A22222", "1", "000000A2", "SN-A2", "44内转发料"),
                       weight("W3", "闽A33333", "1", "000000A3", "SN-A3", "15船评铁"),
                       weight("W4", "闽A44444", "1", "000000A4", "SN-A4", "42船销售"),
                       weight("W5", "闽A55555", "1", "", "", ""),
                       weight("W6", "闽A66666", "1", "000000A6", "SN-A6", "30销售提货"),
                       weight("W7", "闽A12121", "1", "000000AB", "SN-AB", "01内转称重"),
                       weight("W8", "闽A10000", "1", "000000AA", "SN-AA", "15船评铁"),
                       weight("W9", "闽A0C100", "2", "000000C1", "SN-C1", "01内转称重"),
                       weight("W10", "闽A0C200", "1", "000000C2", "SN-C2", "01内转称重"),
                       weight("W11", "闽A0C300", "2", "0000FFFF", "SN-C3", "01内转称重"),
                       weight("W12", "闽A0C500", "2", "000000C5", "SN-C5", "01内转称重"),
                       weight("W13", "闽A0E100", "1", "000000E1", "SN-E1", "15船评铁"),
                       weight("W14", "闽A0E200", "1", "000000E2", "SN-E2", "44内转发料")}}});
    auto card = [](const char* id, const char* nfc, const char* serial, const char* kind,
                   const char* project) {
      return ordered_json{{"id", id},
                          {"NFCId", nfc},
                          {"serialNumber", serial},
                          {"flag", "0"},
                          {"isTare", "0"},
                          {"carType", kind},
                          {"project", project},
                          {"goodsName", "铁矿"},
                          {"shipNo", "船-7"},
                          {"loadName1", "一号码头"},
                          {"loadName2", "二号料场"},
                          {"remark", "无"}};
    };
    it_fake = std::make_unique<fake::FakeInternalTransfer>(ordered_json{
        {"users", {{{"userNo", "lane1"}, {"password", password}, {"client", "CL-1"}}}},
        {"materials",
         {card("MA1", "000000A1", "SN-A1", "0", "一期"),
          card("MA3", "000000A3", "SN-A3", "1", "一期"),
          card("MAA", "000000AA", "SN-AA", "0", "一期"),
          card("MAB", "000000AB", "SN-AB", "1", "一期"),
          card("MB1", "000000B1", "SN-B1", "0", "一期"),
          card("MB2", "000000B2", "SN-B2", "1", "一期"),
          card("MB3", "000000B3", "SN-B3", "1", "二期"),
          card("MB4", "000000B4", "SN-B4", "", "一期"),
          card("MC1", "000000C1", "SN-C1", "0", "一期"),
          card("MC2", "000000C2", "SN-C2", "0", "一期"),
          card("MC3", "000000C3", "SN-C3", "0", "一期"), card("MC4", "000000C4", "SN-C4", "0", ""),
          card("MC5", "000000C5", "SN-C5", "0", "一期"),
          card("K9", "000000D2", "SN-D2", "0", "二期"),
          card("ME1", "000000E1", "SN-E1", "1", "一期"),
          card("KE2", "000000E2", "SN-E2", "0", "二期")}},
        {"classWeighs",
         {{{"id", "T1"}, {"carNumber", "闽B10000"}, {"tareWeigh", "15.2"}, {"useCount", "0"}},
          {{"id", "T2"}, {"carNumber", "闽B20000"}, {"tareWeigh", "14"}, {"useCount", "2"}},
          {{"id", "T5"}, {"carNumber", "闽B50000"}, {"tareWeigh", "14"}, {"useCount", "5"}}}},
        {"inside",
         {{{"id", "I1"},
           {"idCard", "SN-C1"},
           {"flag", "2"},
           {"loadId2", "L9"},
           {"loadName2", "九号库"}},
          {{"id", "I2"},
           {"idCard", "SN-C2"},
           {"flag", "1"},
           {"loadId2", ""},
           {"loadName2", ""}}}}});
    auto phase2Card = [](const char* id, const char* nfc, const char* serial, const char* kind) {
      return ordered_json{{"id", id},         {"nfcSequence", nfc}, {"serialNumber", serial},
                          {"flag", "0"},      {"carType", kind},    {"goodsName", "钢卷"},
                          {"shipNo", "船-9"}, {"project", "二期"}};
    };
    h2_fake = std::make_unique<fake::FakeHarlo2>(ordered_json{
        {"users", {{{"username", "Admin"}, {"password", password}}}},
        {"materials",
         {phase2Card("KA2", "000000A2", "SN-A2", "0"), phase2Card("KA4", "000000A4", "SN-A4", "1"),
          phase2Card("K9", "000000D2", "SN-D2", "0"),
          phase2Card("KE2", "000000E2", "SN-E2", "0")}}});
    EXPECT_TRUE(bo_fake->Start(0));
    EXPECT_TRUE(it_fake->Start(0));
    EXPECT_TRUE(h2_fake->Start(0));
    log = std::make_unique<LogUnit>(tmp.path() / "Log");
    bo = std::make_unique<UnitScalora>(SystemTime(), *log, PumpHook{}, tmp.path());
    bo->SetServer(bo_fake->BaseUrl(), "Admin", password, false);
    it = std::make_unique<UnitInternalTransfer>(SystemTime(), *log, PumpHook{}, tmp.path());
    it->SetServer(it_fake->BaseUrl(), "lane1", password, "30", false);
    h2 = std::make_unique<UnitHarlo2>(SystemTime(), *log, PumpHook{}, tmp.path());
    h2->SetServer(h2_fake->BaseUrl(), "Admin", password, "30", false);
  }

  CardClients Clients() { return {bo.get(), it.get(), h2.get()}; }

  // A back-office setting as a configuration reload leaves it.
  void SetSetting(std::string_view code, const char* value, const char* value2 = "",
                  const char* value3 = "") {
    for (size_t i = 0; i < kBaseConfigCodes.size(); ++i) {
      if (kBaseConfigCodes[i] != code) continue;
      TSCBaseConfig& c = bo->BaseConfigs[i];
      c.code = std::string(code);
      c.configName = value;
      c.configValue2 = value2;
      c.configValue3 = value3;
    }
  }

  // How many requests went to a path containing this text.
  static size_t Requests(const fake::FakePeer& peer, const std::string& path) {
    size_t n = 0;
    for (auto& r : peer.Journal())
      n += r["path"].get<std::string>().find(path) != std::string::npos;
    return n;
  }
  // A field of the row with this id, as the fake holds it now.
  template <typename Fake>
  static std::string Field(const Fake& fake, const char* kind, const std::string& id,
                           const char* key) {
    for (const auto& row : fake.Rows(kind))
      if (row.value("id", "") == id) return row.value(key, "");
    return "(no row " + id + ")";
  }

  TempDir tmp;
  std::string password = Md5Lower(NewGuidNoBraces());
  std::unique_ptr<fake::FakeBackoffice> bo_fake;
  std::unique_ptr<fake::FakeInternalTransfer> it_fake;
  std::unique_ptr<fake::FakeHarlo2> h2_fake;
  std::unique_ptr<LogUnit> log;
  std::unique_ptr<UnitScalora> bo;
  std::unique_ptr<UnitInternalTransfer> it;
  std::unique_ptr<UnitHarlo2> h2;
  RecordingCardHost host;
};

}  // namespace velmar::test
