// The card forms' shared look-ups against the fake back office and the fake
// partner systems on loopback.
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
#include "tests/kiosk/forms/CardFakes.h"
#include "tests/support/TempDir.h"
#include "tools/fake-backoffice/FakeBackoffice.h"
#include "tools/fake-partners/FakeHarlo2.h"
#include "tools/fake-partners/FakeInternalTransfer.h"

namespace velmar {
namespace {

// Runs CardLookups against three fake systems on loopback and checks what it returns, which fields
// it keeps, what it shows and what it asks of the host. SetUp seeds and starts the fakes, points
// one real client at each, and hands the clients, host_ and view_ to lookups_. The tests call
// lookups_ and read the outcome from Fields(), view_, host_ and the fakes' request journals. The
// fields outlast a call, so order inside a test matters: Weigh judges a card by what the last
// OpenRecord or LookupBoundCard left there.
class CardLookupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bo_fake_ = std::make_unique<fake::FakeBackoffice>(
        ordered_json{{"users", {{{"username", "Admin"}, {"password", password_}}}},
                     {"weights",
                      {{{"id", "W1"},
                        {"carNo", "闽A12345"},
                        {"tFlag", "1"},
                        {"nfcId", "000000FF"},
                        {"nfcUuid", "SN-1"},
                        {"arriveType", "01内转称重"}}}}});
    // Material M1 carries the same number and serial as weighing W1 above, so a card found through
    // either system is the same card. Only the material has isTare, which lets a test tell the
    // source of the fields. B1 has a usable tare of 15.2, B2 a record whose tare is 0.
    it_fake_ = std::make_unique<fake::FakeInternalTransfer>(ordered_json{
        {"users", {{{"userNo", "lane1"}, {"password", password_}, {"client", "CL-1"}}}},
        {"materials",
         {{{"id", "M1"},
           {"NFCId", "000000FF"},
           {"serialNumber", "SN-1"},
           {"flag", "0"},
           {"isTare", "1"},
           {"goodsName", "废钢"},
           {"project", "一期"}},
          // Bound without the card's serial: no weighing can name it.
          {{"id", "M2"},
           {"NFCId", "00000100"},
           {"serialNumber", ""},
           {"flag", "0"},
           {"isTare", "0"},
           {"goodsName", "废钢"},
           {"project", "一期"}}}},
        {"classWeighs",
         {{{"id", "B1"}, {"carNumber", "闽A12345"}, {"tareWeigh", "15.2"}},
          {{"id", "B2"}, {"carNumber", "闽B00001"}, {"tareWeigh", "0"}}}}});
    h2_fake_ = std::make_unique<fake::FakeHarlo2>(
        ordered_json{{"users", {{{"username", "Admin"}, {"password", password_}}}},
                     {"materials",
                      {{{"id", "K7"},
                        {"nfcSequence", "0000ABCD"},
                        {"serialNumber", "SN-2"},
                        {"flag", "0"},
                        {"goodsName", "钢卷"},
                        {"carType", "1"},
                        {"shipNo", "船-9"},
                        {"project", "二期"}}}}});
    ASSERT_TRUE(bo_fake_->Start(0));
    ASSERT_TRUE(it_fake_->Start(0));
    ASSERT_TRUE(h2_fake_->Start(0));
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log");

    bo_ = std::make_unique<UnitScalora>(SystemTime(), *log_, PumpHook{}, tmp_.path());
    bo_->SetServer(bo_fake_->BaseUrl(), "Admin", password_, false);
    it_ = std::make_unique<UnitInternalTransfer>(SystemTime(), *log_, PumpHook{}, tmp_.path());
    it_->SetServer(it_fake_->BaseUrl(), "lane1", password_, "30", false);
    h2_ = std::make_unique<UnitHarlo2>(SystemTime(), *log_, PumpHook{}, tmp_.path());
    h2_->SetServer(h2_fake_->BaseUrl(), "Admin", password_, "30", false);
    // CardClients takes plain pointers; the fixture stays the owner. lookups_ is declared last and
    // so is destroyed first, before the clients, host_ and view_ it was given.
    lookups_ =
        std::make_unique<CardLookups>(CardClients{bo_.get(), it_.get(), h2_.get()}, host_, view_);
  }

  test::TempDir tmp_;
  // Made anew for each test, because gtest builds a fresh fixture per test. The same value seeds
  // the fakes' users and goes to SetServer, so the two sides agree.
  std::string password_ = Md5Lower(NewGuidNoBraces());
  std::unique_ptr<fake::FakeBackoffice> bo_fake_;
  std::unique_ptr<fake::FakeInternalTransfer> it_fake_;
  std::unique_ptr<fake::FakeHarlo2> h2_fake_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitScalora> bo_;
  std::unique_ptr<UnitInternalTransfer> it_;
  std::unique_ptr<UnitHarlo2> h2_;
  test::RecordingCardHost host_;
  test::RecordingCardView view_;
  std::unique_ptr<CardLookups> lookups_;
};

TEST_F(CardLookupsTest, OpenRecordTakesTheCardOfTheOpenWeighing) {
  // The blanks around the plate are not in W1, so the match shows that they are dropped on the
  // way.
  EXPECT_EQ(lookups_->OpenRecord(" 闽A12345 ", "出场过磅"), "出场过磅");
  const CardFields& f = lookups_->Fields();
  EXPECT_EQ(f.cardId, "000000FF");
  EXPECT_EQ(f.cardSerial, "SN-1");
  // Empty although M1 says "1" for this card: the fields come from the weighing record, which has
  // no such key.
  EXPECT_EQ(f.cardIsTare, "");
  EXPECT_EQ(f.recordFlow, "01内转称重");

  // A plate without an open record is a first weighing after all.
  EXPECT_EQ(lookups_->OpenRecord("闽C99999", "出场过磅"), "进场过磅");
  // The earlier call left 000000FF in the fields; finding no record must clear it, or the next
  // swipe would be judged by the previous truck's card.
  EXPECT_TRUE(lookups_->Fields().cardId.empty());
}

TEST_F(CardLookupsTest, OpenRecordAsksNothingForAFirstWeighingAndKeepsTheCaptionWhenUnanswered) {
  EXPECT_EQ(lookups_->OpenRecord("闽A12345", "进场过磅"), "进场过磅");
  EXPECT_EQ(test::CardSite::Requests(*bo_fake_, "getBaseWeightPage"), 0u);

  fake::PeerFault down;
  down.path = "*";
  down.status = 500;
  bo_fake_->AddFault(down);
  // A failed query is not an empty list: with no record found the caption would turn into 进场过磅,
  // but here that is unknown, so the second weighing stands and only the card is missing.
  EXPECT_EQ(lookups_->OpenRecord("闽A12345", "出场过磅"), "出场过磅");
  EXPECT_TRUE(lookups_->Fields().cardId.empty());
}

TEST_F(CardLookupsTest, BoundCardFillsTheFieldsOrShowsAndAnnouncesWhy) {
  TITNFCMaterial bound;
  bound.NFCId = "000000FF";
  EXPECT_TRUE(lookups_->LookupBoundCard(bound));
  EXPECT_EQ(view_.cardId, "000000FF");
  EXPECT_EQ(lookups_->Fields().cardSerial, "SN-1");
  EXPECT_EQ(lookups_->Fields().cardIsTare, "1");
  EXPECT_EQ(view_.message, "");

  TITNFCMaterial unbound;
  unbound.NFCId = "00000001";
  // The third argument is appended to the shown text only; the announcement stays the bare reason.
  EXPECT_FALSE(lookups_->LookupBoundCard(unbound, true, " 请选择启运地！"));
  EXPECT_TRUE(lookups_->Fields().cardId.empty());
  EXPECT_EQ(view_.message, "nfc未绑定商品 请选择启运地！");
  EXPECT_EQ(host_.announced, std::vector<std::string>{"nfc未绑定商品"});

  host_.announced.clear();
  EXPECT_FALSE(lookups_->LookupBoundCard(unbound, false));
  EXPECT_TRUE(host_.announced.empty());
}

TEST_F(CardLookupsTest, CardBySystemAsksTheSystemOfTheProject) {
  TITNFCMaterial one;
  one.NFCId = "000000FF";
  one.serialNumber = "SN-1";
  one.project = "一期";
  EXPECT_TRUE(lookups_->LookupCardBySystem(one));
  EXPECT_EQ(one.goodsName, "废钢");

  TITNFCMaterial two;
  two.NFCId = "0000ABCD";
  two.serialNumber = "SN-2";
  two.project = "二期";
  EXPECT_TRUE(lookups_->LookupCardBySystem(two));
  EXPECT_EQ(two.id, "K7");
  EXPECT_EQ(two.shipNo, "船-9");
  EXPECT_EQ(two.goodsName, "钢卷");
  EXPECT_EQ(two.NFCId, "0000ABCD");  // the card's own fields stay
  EXPECT_EQ(two.project, "二期");

  TITNFCMaterial missing = two;
  missing.NFCId = "0000FFFF";
  EXPECT_FALSE(lookups_->LookupCardBySystem(missing));
  EXPECT_EQ(view_.message, "uuid不存在");
  EXPECT_EQ(host_.announced.back(), "uuid不存在");

  // No system named: refused without a word and without a request.
  const size_t before = it_fake_->Journal().size() + h2_fake_->Journal().size();
  TITNFCMaterial unknown;
  unknown.NFCId = "000000FF";
  view_.message = "before";
  EXPECT_FALSE(lookups_->LookupCardBySystem(unknown));
  EXPECT_EQ(view_.message, "");
  EXPECT_EQ(it_fake_->Journal().size() + h2_fake_->Journal().size(), before);
}

TEST_F(CardLookupsTest, ShiftTareNeedsATareAboveZero) {
  EXPECT_TRUE(lookups_->ShiftTareReady("闽A12345"));
  // 闽B00001 has a shift record with tare 0 and 闽C99999 has none; both end in the same refusal.
  for (const char* plate : {"闽B00001", "闽C99999"}) {
    EXPECT_FALSE(lookups_->ShiftTareReady(plate));
    EXPECT_EQ(view_.message, std::string(plate) + "没有班次皮重，请核对车牌（或修改）再过重车");
  }
}

TEST_F(CardLookupsTest, WeighingIsCalledOnlyForTheCardOfTheWeighing) {
  lookups_->OpenRecord("闽A12345", "出场过磅");
  TITNFCMaterial other;
  other.NFCId = "00000001";
  // The serial fits the open weighing and the number does not, so one matching half is not enough.
  other.serialNumber = "SN-1";
  EXPECT_FALSE(lookups_->Weigh(other));
  EXPECT_TRUE(host_.weighings.empty());
  EXPECT_EQ(view_.message, kCardMismatchText);

  TITNFCMaterial same;
  same.NFCId = "000000ff";  // compared without case
  same.serialNumber = "sn-1";
  host_.weighAnswer = false;
  EXPECT_FALSE(lookups_->Weigh(same));
  EXPECT_EQ(view_.message, host_.mainMessage);
  EXPECT_FALSE(lookups_->Weighed());

  host_.weighAnswer = true;
  EXPECT_TRUE(lookups_->Weigh(same));
  EXPECT_TRUE(lookups_->Weighed());
  // Two calls: the host was asked for the refused weighing and for the accepted one, while the
  // mismatched card never reached it.
  ASSERT_EQ(host_.weighings.size(), 2u);
  // The number and serial come from the opened record, in its own case, not from the swiped
  // 000000ff.
  EXPECT_EQ(host_.weighings.back().cardId, "000000FF");
  EXPECT_EQ(host_.weighings.back().cardSerial, "SN-1");
  EXPECT_EQ(host_.weighings.back().material, &same);
}

TEST_F(CardLookupsTest, AFirstWeighingOnABindingWithoutSerialSaysSo) {
  EXPECT_EQ(lookups_->OpenRecord("闽C99999", "进场过磅"), "进场过磅");
  TITNFCMaterial card;
  card.NFCId = "00000100";
  ASSERT_TRUE(lookups_->LookupBoundCard(card));
  EXPECT_FALSE(lookups_->Weigh(card));
  EXPECT_TRUE(host_.weighings.empty());
  // There is no weighing record the card could fail to match.
  EXPECT_EQ(view_.message, kCardNoSerialText);

  // A card of a second weighing keeps its own refusal.
  lookups_->OpenRecord("闽A12345", "出场过磅");
  // The fields now hold 000000FF from W1, so 00000100 is told as a mismatch and not as a missing
  // serial.
  EXPECT_FALSE(lookups_->Weigh(card));
  EXPECT_EQ(view_.message, kCardMismatchText);
}

TEST_F(CardLookupsTest, WeighingWithoutAnOpenCardIsRefused) {
  // A second weighing whose record query failed leaves no card to weigh with.
  TITNFCMaterial card;
  // Nothing has filled the fields and card is empty too; two empty values must not pass as a
  // match.
  EXPECT_FALSE(lookups_->Weigh(card));
  EXPECT_TRUE(host_.weighings.empty());
  EXPECT_EQ(view_.message, kCardMismatchText);
}

}  // namespace
}  // namespace velmar
