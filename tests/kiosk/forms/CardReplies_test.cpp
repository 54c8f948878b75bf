// The card forms offscreen when a look-up's reply is not plainly this card's
// binding: a binding that names another card, and a ship record written
// without the card's serial.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "kiosk/forms/UFrmNFC.h"
#include "kiosk/forms/UFrmNFCCheck.h"
#include "kiosk/forms/UFrmNFCMaterialCar_Rules.h"
#include "kiosk/forms/UFrmNFCShip.h"
#include "tests/kiosk/forms/CardFakes.h"
#include "tests/kiosk/forms/CardFormTest.h"
#include "tests/kiosk/forms/FormsApp.h"
#include "tests/support/PartnerSeeds.h"

namespace velmar {
namespace {

class CardRepliesTest : public test::CardFormTest {
 protected:
  static std::string Message(const TFrmCardBase& form) {
    return form.edt_msgNfc->text().toStdString();
  }
  // The peer answers every call of path with this body.
  static void Answer(fake::FakePeer& peer, const char* path, const ordered_json& body) {
    fake::PeerFault f;
    f.path = path;
    f.body = JsonText(body);
    peer.AddFault(f);
  }
  // The back office lists this open record of the plate once: a record
  // written before cards carried their serials.
  void OpenRecordWithoutSerial(const char* plate, const char* card, const char* flow) {
    Answer(*site_.bo_fake, "api/sys/getBaseWeightPage",
           {{"code", 0},
            {"data",
             {{"list",
               {{{"id", "W90"},
                 {"carNo", plate},
                 {"tFlag", "1"},
                 {"nfcId", card},
                 {"nfcUuid", ""},
                 {"arriveType", flow}}}}}}});
  }
};

// A binding of card 000000B9 (and serial SN-B9), as each system lists it.
const ordered_json kOtherBinding = {
    {"id", "MC3"},       {"NFCId", "000000B9"},   {"serialNumber", "SN-B9"},
    {"flag", "0"},       {"isTare", "0"},         {"carType", "0"},
    {"project", "一期"}, {"goodsName", "别卡货"}, {"loadName1", "别处"}};
const ordered_json kOtherShipBinding = {
    {"id", "MB2"},       {"NFCId", "000000B8"},   {"serialNumber", "SN-B8"},
    {"flag", "0"},       {"isTare", "0"},         {"carType", "1"},
    {"project", "一期"}, {"goodsName", "别卡货"}, {"loadName1", "别处"}};
// The same of card 000000C9 in the phase-two system, of a vehicle or a ship.
ordered_json OtherPhaseTwoBinding(const char* kind) {
  return {{"id", "K9"},      {"nfcSequence", "000000C9"}, {"serialNumber", "SN-C9"}, {"flag", "0"},
          {"carType", kind}, {"goodsName", "别卡货"},     {"project", "二期"}};
}

TEST_F(CardRepliesTest, AWeighingFormWeighsOnlyABindingThatNamesTheSwipedCard) {
  const std::string other(kCardOtherBindingText);
  struct Case {
    const char* name;
    bool shipForm;
    const char* plate;
    const char* caption;
    const char* typed;
    const char* path;  // the look-up answered with another card's binding
    ordered_json reply;
  } cases[] = {
      {"first weighing",
       false,
       "闽B10000",
       "进场过磅",
       "0000000177",
       "api/nfc/getAllNFC",
       {{"code", 0}, {"result", {kOtherBinding}}}},
      {"first weighing of a ship card",
       true,
       "闽B10000",
       "进场过磅",
       "0000000178",
       "api/nfc/getAllNFC",
       {{"code", 0}, {"result", {kOtherShipBinding}}}},
      {"second weighing, phase one",
       false,
       "闽A11111",
       "出场过磅",
       "0000000161",
       "api/nfc/getNFCList",
       {{"code", 0}, {"result", {{"list", {kOtherBinding}}}}}},
      {"second weighing, phase two",
       false,
       "闽A22222",
       "出场过磅",
       "0000000162",
       "api/sys/getNfcMaterialPage",
       {{"code", 0}, {"data", {{"list", {OtherPhaseTwoBinding("0")}}}}}},
      {"ship's second weighing, phase two",
       true,
       "闽A44444",
       "出场过磅",
       "0000000164",
       "api/sys/getNfcMaterialPage",
       {{"code", 0}, {"data", {{"list", {OtherPhaseTwoBinding("1")}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string_view path = c.path;
    fake::FakePeer& peer =
        path.find("api/nfc/") == 0 ? static_cast<fake::FakePeer&>(*site_.it_fake) : *site_.h2_fake;
    peer.ClearFaults();
    Answer(peer, c.path, c.reply);
    site_.host.announced.clear();
    std::unique_ptr<TFrmCardBase> form;
    if (c.shipForm)
      form = Open<TFrmNFCShip>(c.plate, c.caption);
    else
      form = Open<TFrmNFC>(c.plate, c.caption);
    Swipe(*form, c.typed);
    EXPECT_EQ(Message(*form), other);
    EXPECT_EQ(site_.host.announced, std::vector<std::string>{other});
    EXPECT_TRUE(site_.host.weighings.empty());
    EXPECT_TRUE(form->isVisible());
    peer.ClearFaults();
  }
}

// A reply of another card says nothing of this card: the check form tells
// so, and its unbinding closes neither card's binding.
TEST_F(CardRepliesTest, TheCheckFormNeverShowsOrUnbindsAnotherCardsBinding) {
  Answer(*site_.it_fake, "api/nfc/getAllNFC", {{"code", 0}, {"result", {kOtherBinding}}});
  TFrmNFCCheck check(nullptr, site_.Clients(), site_.host);
  check.show();
  QApplication::processEvents();
  Swipe(check, "0000000177");
  EXPECT_EQ(Message(check), "0000000177" + std::string(kCardOtherBindingText));
  QTest::mouseClick(check.BtnLeave, Qt::LeftButton);
  EXPECT_EQ(Message(check), std::string(kCardOtherBindingText));
  EXPECT_EQ(test::CardSite::Requests(*site_.it_fake, "api/nfc/update"), 0u);
  EXPECT_EQ(test::CardSite::Field(*site_.it_fake, "materials", "MC3", "flag"), "0");
  EXPECT_EQ(test::CardSite::Field(*site_.it_fake, "materials", "MB1", "flag"), "0");

  // Its own binding again: shown and unbound as ever.
  site_.it_fake->ClearFaults();
  Swipe(check, "0000000177");
  EXPECT_EQ(Message(check), "0000000177 商品:铁矿 启运地:一号码头 备注:无 【一期】");
}

// A ship record written without the card's serial still has its card: the
// right card weighs it out, in either system, and another card does not.
TEST_F(CardRepliesTest, TheShipFormWeighsOutARecordWithoutCardSerial) {
  struct Case {
    const char* plate;
    const char* card;
    const char* typed;
    const char* flow;
    bool weighed;
    const char* project;
  } cases[] = {
      {"闽A33333", "000000A3", "0000000163", "15船评铁", true, "一期"},
      {"闽A44444", "000000A4", "0000000164", "42船销售", true, "二期"},
      {"闽A33333", "000000A3", "0000000164", "15船评铁", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plate) + " " + c.typed);
    site_.host.weighings.clear();
    site_.host.materials.clear();
    OpenRecordWithoutSerial(c.plate, c.card, c.flow);
    auto form = Open<TFrmNFCShip>(c.plate, "出场过磅");
    site_.bo_fake->ClearFaults();
    Swipe(*form, c.typed);
    EXPECT_EQ(form->FWeighed(), c.weighed);
    if (!c.weighed) {
      EXPECT_EQ(Message(*form), "不是该车牌号称毛重【绑定的nfcid卡号】 请换卡");
      EXPECT_TRUE(site_.host.weighings.empty());
      continue;
    }
    ASSERT_EQ(site_.host.weighings.size(), 1u);
    EXPECT_EQ(site_.host.weighings[0].cardId, c.card);
    EXPECT_EQ(site_.host.weighings[0].cardSerial, "");
    EXPECT_EQ(site_.host.materials[0].project, c.project);
    EXPECT_EQ(site_.host.materials[0].carType, "1");
  }
}

// The goods-binding form binds a card only when the system said it has no
// binding: another card's binding in the reply is no such answer.
TEST_F(CardRepliesTest, TheGoodsBindingFormDoesNotBindOnAnotherCardsReply) {
  const std::string password = Md5Lower(NewGuidNoBraces());
  auto it = test::TransferSystem(
      {{"inLoadGoods", {test::PlaceGoods("L1", "东区料场", "G1", "废钢")}}}, password);
  UnitInternalTransfer client(SystemTime(), *site_.log, PumpHook{}, site_.tmp.path());
  client.SetServer(it->BaseUrl(), test::kPartnerUser, password, "30", false);
  const CardClients clients{site_.bo.get(), &client, nullptr};
  test::RecordingCardView view;
  CardLookups lookups(clients, site_.host, view);
  GoodsBindingSteps steps(lookups, view, clients, false);
  ASSERT_TRUE(steps.LoadPlaces());
  steps.Choose(0);
  Answer(*it, "api/nfc/getAllNFC", {{"code", 0}, {"result", {kOtherBinding}}});
  EXPECT_FALSE(steps.Bind("000000BB", "进场过磅", false, "闽A12345"));
  EXPECT_EQ(view.message, std::string(kCardOtherBindingText));
  EXPECT_EQ(test::CardSite::Requests(*it, "api/nfc/add"), 0u);
  EXPECT_TRUE(site_.host.weighings.empty());
}

}  // namespace
}  // namespace velmar
