// The card forms' own swipe and button steps against the fake back office and
// the fake partner systems.
#include <gtest/gtest.h>

#include "kiosk/forms/UFrmNFC_CardSteps.h"
#include "tests/kiosk/forms/CardFakes.h"

namespace velmar {
namespace {

// Calls the swipe and button steps of the card forms directly and checks the shown text, the
// weighings asked of the host, the message boxes and the requests the fakes got. CardStepsTest
// holds the fakes, the recording view and the lookups_ over them; a test first calls OpenRecord
// for the plate, then the swipe function, because the swipe works on the fields that call left.
// CardCheckTest adds CardCheckSteps, whose Unbind and Receive act on the last swiped card. Table
// rows share one fixture, so counts are compared as differences or reset per row.
class CardStepsTest : public ::testing::Test {
 protected:
  CardStepsTest() : lookups_(site_.Clients(), site_.host, view_) {}

  using Swipe = bool (*)(CardLookups&, const std::string&, const CardSwipeContext&);
  struct Case {
    const char* plate;
    const char* caption;
    const char* card;
    bool shiftTare;
    std::string message;
    bool weighed;
  };
  void Run(Swipe swipe, const Case& c) {
    SCOPED_TRACE(std::string(c.plate) + " " + c.caption + " " + c.card);
    const std::string caption = lookups_.OpenRecord(c.plate, c.caption);
    // The seeds must give each second-weighing plate an open record, else OpenRecord changes the
    // caption. A failure leaves only Run; the caller's loop goes on with the next row.
    ASSERT_EQ(caption, c.caption);
    const size_t before = site_.host.weighings.size();
    // A marker: a row that expects an empty message passes only if the swipe itself cleared it.
    view_.message = "(untouched)";
    EXPECT_EQ(swipe(lookups_, c.card, {c.plate, caption, c.shiftTare}), c.weighed);
    EXPECT_EQ(view_.message, c.message);
    EXPECT_EQ(site_.host.weighings.size(), before + (c.weighed ? 1 : 0));
    if (c.weighed) {
      EXPECT_EQ(site_.host.weighings.back().cardId, c.card);
      EXPECT_TRUE(lookups_.Weighed());
    }
  }

  test::CardSite site_;
  test::RecordingCardView view_;
  CardLookups lookups_;
};

constexpr const char* kIn = "进场过磅";
constexpr const char* kOut = "出场过磅";
const std::string kNoCard = "该车牌号称皮重 非内转车辆【请点击称重】";
const std::string kOtherCard = "不是该车牌号称毛重【绑定的nfcid卡号】 请换卡";
const std::string kNoTare = "没有班次皮重，请核对车牌（或修改）再过重车";

TEST_F(CardStepsTest, InternalTransferCardForm) {
  // On kOut a card must also fit the open record: 000000A2 is refused on 闽A11111 and weighs on
  // 闽A22222. The two 闽B00000 rows differ only in the tick: with it the missing shift tare refuses
  // the card, without it the same card weighs.
  const Case cases[] = {
      {"闽A55555", kOut, "000000A1", true, kNoCard, false},
      {"闽A11111", kOut, "000000A2", true, kOtherCard, false},
      {"闽A66666", kOut, "000000A6", true, "30销售提货 【不是 内转刷卡】 请点船刷卡 或称重", false},
      {"闽A12121", kOut, "000000AB", true, "该卡为船绑物料，本页面为内转刷卡【非卸船】", false},
      {"闽A11111", kOut, "000000A1", true, "", true},
      {"闽A22222", kOut, "000000A2", true, "", true},
      {"闽B10000", kIn, "00000999", true, "nfc未绑定商品", false},
      {"闽B10000", kIn, "000000B2", true, "该卡为船绑物料，本页面为内转刷卡【非卸船】", false},
      {"闽B10000", kIn, "000000B3", true, "该卡为二期船绑物料，本页面为内转刷卡【非二期装船】",
       false},
      {"闽B00000", kIn, "000000B1", true, "闽B00000" + kNoTare, false},
      {"闽B00000", kIn, "000000B1", false, "", true},
      {"闽B10000", kIn, "000000B1", true, "", true},
  };
  for (const Case& c : cases) Run(InternalCardSwipe, c);
  EXPECT_TRUE(site_.host.boxes.empty());
}

TEST_F(CardStepsTest, ShipCardForm) {
  const std::string one = " 船号:船-7 商品:铁矿 卸载地:一号码头 备注:无 【一期】";
  const std::string vehicle = "该卡为内转绑物料，本页面为卸船刷卡【非内转】";
  // A first weighing that succeeds leaves the goods line on view, a second one leaves the message
  // empty. 000000B1 and 000000B2 get the opposite answers to those of InternalCardSwipe, which
  // takes vehicle bindings and refuses ship ones.
  const Case cases[] = {
      {"闽A55555", kOut, "000000A3", true, kNoCard, false},
      {"闽A33333", kOut, "000000A4", true, kOtherCard, false},
      {"闽A11111", kOut, "000000A1", true, "01内转称重 不是船刷卡 【请点击内转刷卡 或称重】 ",
       false},
      {"闽A10000", kOut, "000000AA", true, vehicle, false},
      {"闽A33333", kOut, "000000A3", true, "", true},
      {"闽A44444", kOut, "000000A4", true, "", true},
      {"闽B10000", kIn, "000000B1", true, vehicle, false},
      {"闽B00000", kIn, "000000B2", true, "闽B00000" + kNoTare, false},
      {"闽B10000", kIn, "000000B2", true, one, true},
      // A binding without a kind is a ship's.
      {"闽B10000", kIn, "000000B4", true, " 船号:船-7 商品:铁矿 卸载地:一号码头 备注:无 【一期】",
       true},
      {"闽B10000", kIn, "000000B3", true, " 船号:船-7 商品:铁矿 卸载地:二号料场 备注:无 【二期】",
       true},
  };
  for (const Case& c : cases) Run(ShipCardSwipe, c);
  EXPECT_TRUE(site_.host.boxes.empty());
}

TEST_F(CardStepsTest, ShipCardFormTellsOfAShiftTareUsedOften) {
  struct Box {
    const char* plate;
    bool shiftTare;
    std::vector<std::string> boxes;
  } cases[] = {
      {"闽B10000", true, {}},
      {"闽B20000", true, {"闽B20000的皮重 14已使用三次,卸车后返回先过皮！"}},
      {"闽B50000", true, {"闽B50000的皮重 14已使用【6次】,卸车后返回先过皮！"}},
      // Unticked: the shift tare is not even asked for.
      {"闽B50000", false, {}},
  };
  for (const Box& c : cases) {
    SCOPED_TRACE(c.plate);
    site_.host.boxes.clear();
    const size_t asked = test::CardSite::Requests(*site_.it_fake, "select_car");
    lookups_.OpenRecord(c.plate, kIn);
    // The box informs and does not stop: the card weighs in every row, also after three or six
    // uses.
    EXPECT_TRUE(ShipCardSwipe(lookups_, "000000B2", {c.plate, kIn, c.shiftTare}));
    EXPECT_EQ(site_.host.boxes, c.boxes);
    EXPECT_EQ(test::CardSite::Requests(*site_.it_fake, "select_car"), asked + c.shiftTare);
  }
}

TEST_F(CardStepsTest, SecondWeighingAsksTheSystemOfTheRecordsFlow) {
  struct Asked {
    Swipe swipe;
    const char* plate;
    const char* card;
    bool phaseTwo;
  } cases[] = {{InternalCardSwipe, "闽A11111", "000000A1", false},
               {InternalCardSwipe, "闽A22222", "000000A2", true},
               {ShipCardSwipe, "闽A33333", "000000A3", false},
               {ShipCardSwipe, "闽A44444", "000000A4", true}};
  for (const Asked& c : cases) {
    SCOPED_TRACE(c.plate);
    const size_t internal = test::CardSite::Requests(*site_.it_fake, "api/nfc/");
    const size_t phase2 = test::CardSite::Requests(*site_.h2_fake, "getNfcMaterialPage");
    lookups_.OpenRecord(c.plate, kOut);
    EXPECT_TRUE(c.swipe(lookups_, c.card, {c.plate, kOut, true}));
    // Exactly one request goes to one system and none to the other; a step that tried both in turn
    // would fail here.
    EXPECT_EQ(test::CardSite::Requests(*site_.it_fake, "api/nfc/") - internal,
              c.phaseTwo ? 0u : 1u);
    EXPECT_EQ(test::CardSite::Requests(*site_.h2_fake, "getNfcMaterialPage") - phase2,
              c.phaseTwo ? 1u : 0u);
    ASSERT_FALSE(site_.host.weighings.empty());
    const CardFormHost::Weighing& w = site_.host.weighings.back();
    // substr(6) drops the six leading zeros: 000000A1 leaves A1, hence SN-A1.
    EXPECT_EQ(w.cardSerial, "SN-" + std::string(c.card).substr(6));
    // A second weighing takes its card from the weighing record, which does not say isTare, even
    // though the binding was looked up.
    EXPECT_EQ(w.cardIsTare, "");
    EXPECT_EQ(site_.host.materials.back().project, c.phaseTwo ? "二期" : "一期");
  }
}

TEST_F(CardStepsTest, FillInOfTheBoundCardNeedsTheOperator) {
  // The operator is asked only where there is something to fill in: a second weighing, a card on
  // the record and an empty field. The last three rows end before the question, hence their asked
  // is 0. nullopt means nothing is filled in, be it refused or not needed.
  struct Case {
    const char* plate;
    const char* caption;
    const char* field;
    bool allowed;
    // The card number as ten decimal digits: 000000A1 is 161, padded to 0000000161.
    std::optional<std::string> digits;
    int asked;
  } cases[] = {
      {"闽A11111", kOut, "", true, "0000000161", 1},  // 0xA1
      {"闽A11111", kOut, "", false, std::nullopt, 1},
      {"闽A11111", kOut, "12", true, std::nullopt, 0},
      {"闽A55555", kOut, "", true, std::nullopt, 0},
      {"闽B10000", kIn, "", true, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plate) + " [" + c.field + "]");
    lookups_.OpenRecord(c.plate, c.caption);
    site_.host.operatorAsked = 0;
    site_.host.operatorAnswer = c.allowed;
    EXPECT_EQ(FillInBoundCard(lookups_, c.caption, c.field), c.digits);
    EXPECT_EQ(site_.host.operatorAsked, c.asked);
  }
}

// ---- card check ----

class CardCheckTest : public CardStepsTest {
 protected:
  CardCheckTest() : check_(lookups_) { check_.Reset(); }
  std::string Flag(const char* id) {
    return test::CardSite::Field(*site_.it_fake, "materials", id, "flag");
  }
  CardCheckSteps check_;
};

// Starts with a blank because the typed digits go in front of it; with nothing typed the text
// begins with that blank.
const std::string kVehicleLine = " 商品:铁矿 启运地:一号码头 备注:无 【一期】";

TEST_F(CardCheckTest, SwipeShowsTheBindingAndWhetherTheCardWasWeighed) {
  // typed and card are the same number in decimal and in hex: 0000000193 is 0xC1, the card
  // 000000C1. The message opens with the typed form, while the view and CardId() hold the hex one.
  struct Case {
    const char* typed;
    const char* card;
    std::string message;
  } cases[] = {
      {"0000000193", "000000C1", "0000000193" + kVehicleLine + "【已过磅】"},
      // The record of its serial belongs to another card: not weighed.
      {"0000000195", "000000C3", "0000000195" + kVehicleLine},
      {"0000000178", "000000B2", "0000000178 船号:船-7 商品:铁矿 启运地:一号码头 备注:无 【一期】"},
      {"0000002457", "00000999", "0000002457未绑定商品 未使用可重新绑卡 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    check_.Swipe(c.card, c.typed);
    EXPECT_EQ(view_.message, c.message);
    EXPECT_EQ(view_.cardId, c.card);
    EXPECT_EQ(check_.CardId(), c.card);
  }
  // Not even the unbound card is announced: here having no binding is an answer and not a refusal.
  EXPECT_TRUE(site_.host.announced.empty());
}

TEST_F(CardCheckTest, UnbindingLeavesEveryCardInUseBound) {
  check_.Unbind("");
  EXPECT_EQ(view_.message, "先刷卡判断！");
  EXPECT_EQ(site_.host.spoken, std::vector<std::string>{"请刷卡"});

  struct Case {
    const char* card;
    std::string message;
    const char* binding;  // its flag afterwards: "1" once unbound
    const char* flag;
  } cases[] = {
      {"000000C1", kVehicleLine + "【已过磅】无法解绑 ", "MC1", "0"},
      {"000000C4",
       " 商品:铁矿 启运地:一号码头 备注:无 【】【无法解绑-未知系统】，稍等5秒后重新点击解绑 ",
       "MC4", "0"},
      {"00000999", "未绑定商品 无需解绑 ", "", ""},
      {"000000C3", kVehicleLine + "【解绑一期成功】", "MC3", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    check_.Swipe(c.card, "");
    check_.Unbind("");
    EXPECT_EQ(view_.message, c.message);
    if (*c.binding) {
      EXPECT_EQ(Flag(c.binding), c.flag);
    }
  }

  // A phase-two card is unbound in the phase-two system.
  const std::string twoLine = " 商品:铁矿 启运地:一号码头 备注:无 【二期】";
  fake::PeerFault refused;
  refused.path = "api/sys/updateNfcMaterial";
  refused.code = 500;
  refused.times = 1;
  site_.h2_fake->AddFault(refused);
  check_.Swipe("000000D2", "");
  check_.Unbind("");
  EXPECT_EQ(view_.message, twoLine + "【解绑二期失败】，稍等5秒后重新点击解绑 ");
  // No new swipe: a failed unbinding keeps the card, so a second click can retry. The new result
  // replaces the old one after the goods line and is not added to it.
  check_.Unbind("");
  EXPECT_EQ(view_.message, twoLine + "【解绑二期成功】");
  EXPECT_EQ(test::CardSite::Field(*site_.h2_fake, "materials", "K9", "flag"), "1");
}

TEST_F(CardCheckTest, UnbindingWaitsWhileTheWeighingCannotBeLookedUp) {
  check_.Swipe("000000C2", "");
  fake::PeerFault down;
  down.path = "*";
  down.status = 500;
  site_.bo_fake->AddFault(down);
  const size_t changes = test::CardSite::Requests(*site_.it_fake, "api/nfc/update");
  check_.Unbind("");
  // A failed query must not read as "not weighed", or a card in use could be released the way
  // 000000C3 is in the test above.
  EXPECT_EQ(view_.message, kVehicleLine + "【查询过磅记录失败】无法解绑，稍等5秒后重新点击解绑 ");
  EXPECT_EQ(test::CardSite::Requests(*site_.it_fake, "api/nfc/update"), changes);
  EXPECT_EQ(Flag("MC2"), "0");
}

TEST_F(CardCheckTest, ReceiptsMarkTheUnloadingAndUnbindOnlyClosedWeighings) {
  // The settings get opposite values, so mixing up the two kinds of receipt would show. L1 and 一号库
  // are the unloading place the temporary receipt writes below.
  site_.SetSetting("enableBaseInLoad", "1", "L1", "一号库");
  site_.SetSetting("enableBaseInLoad2", "0");
  EXPECT_TRUE(CardCheckSteps::ReceiptShown(site_.bo.get(), CardCheckSteps::Receipt::kTemporary));
  EXPECT_FALSE(CardCheckSteps::ReceiptShown(site_.bo.get(), CardCheckSteps::Receipt::kInternal));
  auto inside = [&](const char* id, const char* key) {
    return test::CardSite::Field(*site_.it_fake, "inside", id, key);
  };
  using R = CardCheckSteps::Receipt;

  // The truck is still on site: its inside weighing takes the setting's
  // unloading place, and the card stays bound for the tare.
  check_.Swipe("000000C2", "");
  check_.Receive(R::kTemporary, "");
  EXPECT_EQ(view_.message, "已临时收料成功，【请空车 内转刷卡】");
  EXPECT_EQ(inside("I2", "flag"), "3");
  EXPECT_EQ(inside("I2", "loadId2"), "L1");
  EXPECT_EQ(inside("I2", "loadName2"), "一号库");
  EXPECT_EQ(Flag("MC2"), "0");
  // Still the card 000000C2, as there was no new swipe.
  check_.Receive(R::kInternal, "");
  EXPECT_EQ(view_.message, "无需收料【请空车 内转刷卡】");

  // Weighed out: received at its own unloading place, then unbound.
  check_.Swipe("000000C1", "");
  // Receive does not depend on ReceiptShown, which is false for this kind. Unbind refuses 000000C1
  // because its weighing is on record; the receipt is what releases it.
  check_.Receive(R::kInternal, "");
  EXPECT_EQ(view_.message, kVehicleLine + "内转收料成功");
  EXPECT_EQ(inside("I1", "flag"), "3");
  EXPECT_EQ(inside("I1", "loadId2"), "L9");
  EXPECT_EQ(Flag("MC1"), "1");

  // The receipts that must be refused, each for its own reason: no weighing yet, inside record not
  // obtained, and gross weighed with the empty pass still due.
  struct Case {
    const char* card;
    R receipt;
    std::string message;
  } cases[] = {
      {"000000C3", R::kTemporary, kVehicleLine + "未过磅 不能收料，请点击解绑"},
      {"000000C5", R::kTemporary, kVehicleLine + "【已过磅】无法收料【获取内转信息失败】 "},
      {"000000E1", R::kTemporary,
       " 船号:船-7 商品:铁矿 启运地:一号码头 备注:无 "
       "【一期】闽A0E100过完一期船毛重【请空车再一期船刷卡】无法收料 "},
      {"000000E2", R::kInternal,
       " 商品:铁矿 启运地:一号码头 备注:无 "
       "【二期】闽A0E200过完二期车毛重【请空车再内转刷卡】无法收料 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    check_.Swipe(c.card, "");
    check_.Receive(c.receipt, "");
    EXPECT_EQ(view_.message, c.message);
  }
  for (const char* id : {"MC3", "MC5", "ME1", "KE2"}) EXPECT_EQ(Flag(id), "0") << id;
}

}  // namespace
}  // namespace velmar
