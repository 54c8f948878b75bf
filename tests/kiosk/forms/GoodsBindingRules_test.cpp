// The goods-binding card form's steps against the fake back office and the
// fake internal-transfer system; the main window is a recording stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/UFrmNFCMaterialCar_Rules.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "tests/kiosk/forms/CardFakes.h"
#include "tests/support/PartnerSeeds.h"
#include "tests/support/PeerJournal.h"
#include "tests/support/TempDir.h"
#include "tools/fake-backoffice/FakeBackoffice.h"

namespace velmar {
namespace {

using fake::ordered_json;

// Runs the steps behind the goods-binding form without any window: loading places, choosing one,
// binding a card and swiping it. The fixture's Start builds two fake servers, a client for each,
// and then the look-ups and steps on top of them, so a test must call it before it touches steps_.
// Results are read in three places: messages in view_, weighings in host_, and the requests that
// reached the transfer system. Host never writes a weighing to the back office, so a record exists
// there only if Start was given one.
class Host : public CardFormHost {
 public:
  void Announce(std::string_view text) override { announced.emplace_back(text); }
  bool Weigh(const Weighing& w) override {
    weighings.push_back(w.cardId + "/" + w.cardSerial + "/" + w.material->goodsName);
    return weighs;
  }
  std::string MainMessage() const override { return "重量不稳定"; }
  void ShowOKMessage(std::string_view text) override { announced.emplace_back(text); }
  void Speak(std::string_view) override {}
  bool OperatorAllowed() override { return false; }
  std::vector<std::string> announced, weighings;
  // The answer that Weigh gives to the steps; true stands for a weighing that succeeded.
  bool weighs = true;
};

class GoodsBindingTest : public ::testing::Test {
 protected:
  // May be called again within a test to start over with other settings; each call replaces the
  // servers, clients and steps. The weights become the back office's weighing records, and none
  // are there by default.
  void Start(bool allPlaces = false, ordered_json weights = ordered_json::array()) {
    bo_fake_ = std::make_unique<fake::FakeBackoffice>(
        ordered_json{{"users", {{{"username", "Admin"}, {"password", password_}}}},
                     {"weights", std::move(weights)}});
    // L2 appears twice with different goods, which makes it the one place with more than a single
    // goods. L3 is named by the bare prefix Tovane再生, to check that shortening does not leave an
    // empty name.
    it_fake_ = test::TransferSystem(
        {{"inLoadGoods",
          {test::PlaceGoods("L1", "Tovane再生东区料场", "G1", "废钢"),
           test::PlaceGoods("L2", "西区", "G2", "生铁"),
           test::PlaceGoods("L2", "西区", "G3", "渣钢"),
           test::PlaceGoods("L3", "Tovane再生", "G4", "铁屑")}},
         // Card 0A1B2C3D, bound to the goods of the first place.
         {"materials", {test::TransferCard({{"goodsName", "废钢"}, {"loadId1", "L1"}})}},
         {"classWeighs", {test::ShiftTare("15.2")}}},
        password_);
    ASSERT_TRUE(bo_fake_->Start(0));
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log");
    bo_ = std::make_unique<UnitScalora>(SystemTime(), *log_, PumpHook{}, tmp_.path());
    bo_->SetServer(bo_fake_->BaseUrl(), "Admin", password_, false);
    it_ = std::make_unique<UnitInternalTransfer>(SystemTime(), *log_, PumpHook{}, tmp_.path());
    it_->SetServer(it_fake_->BaseUrl(), test::kPartnerUser, password_, "30", false);
    const CardClients clients{bo_.get(), it_.get(), nullptr};
    // The look-ups come before the steps, which are built on them; both report to the same view_,
    // so a test finds the last message there whichever of them told it.
    lookups_ = std::make_unique<CardLookups>(clients, host_, view_);
    steps_ = std::make_unique<GoodsBindingSteps>(*lookups_, view_, clients, allPlaces);
  }
  // Counts what actually arrived at the transfer system, so a test can prove that a refused
  // binding wrote nothing.
  size_t Requests(const std::string& path) const {
    return test::RequestsAt(*it_fake_, path).size();
  }
  std::vector<std::string> Tiles() const {
    std::vector<std::string> out;
    for (const PlaceTile& t : steps_->Places()) out.push_back(t.shortName);
    return out;
  }

  test::TempDir tmp_;
  std::string password_ = Md5Lower(NewGuidNoBraces());
  std::unique_ptr<fake::FakeBackoffice> bo_fake_;
  std::unique_ptr<fake::FakeInternalTransfer> it_fake_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitScalora> bo_;
  std::unique_ptr<UnitInternalTransfer> it_;
  Host host_;
  test::RecordingCardView view_;
  std::unique_ptr<CardLookups> lookups_;
  std::unique_ptr<GoodsBindingSteps> steps_;
};

// L2 has two goods, so its tile 西区 is left out unless Start was given allPlaces.
TEST_F(GoodsBindingTest, PlacesWithOneGoodsGetATileUnlessAllAreAsked) {
  Start();
  ASSERT_TRUE(steps_->LoadPlaces());
  EXPECT_EQ(Tiles(), (std::vector<std::string>{"东区料场", "Tovane再生"}));
  Start(true);
  ASSERT_TRUE(steps_->LoadPlaces());
  EXPECT_EQ(Tiles(), (std::vector<std::string>{"东区料场", "西区", "Tovane再生"}));

  // The goods of a place are fetched once, at its first choice.
  steps_->Choose(1);
  EXPECT_EQ(steps_->ChoiceText(), "生铁 (西区 )");
  steps_->Choose(0);
  steps_->Choose(1);
  // Three choices cost two requests: one for place 1, one for place 0, and none for the return to
  // place 1.
  EXPECT_EQ(Requests("api/inloadgood/getInLoadGoodByLoadId"), 2u);
  // An index of -1 clears the choice, its text and its load id.
  steps_->Choose(-1);
  EXPECT_EQ(steps_->ChoiceText(), "");
  EXPECT_EQ(steps_->ChosenLoadId(), "");
}

TEST_F(GoodsBindingTest, NoPlaceOrNoGoodsIsTold) {
  Start();
  fake::PeerFault down;
  down.path = "api/inloadgood/getInLoadGoodByLoadId";
  down.code = 500;
  // The list of places still loads, because only the request for one place's goods is made to
  // fail.
  it_fake_->AddFault(down);
  ASSERT_TRUE(steps_->LoadPlaces());
  steps_->Choose(0);
  EXPECT_EQ(view_.message, "卸载地Tovane再生东区料场获取绑定商品失败!");
  EXPECT_EQ(steps_->ChoiceText(), " 商品缺失 (东区料场 )");
  // Without goods the card cannot be bound.
  EXPECT_FALSE(steps_->Bind("000000BB", "进场过磅", false, "闽A12345"));
  // A place is chosen here, but without goods it counts as no choice at all.
  EXPECT_EQ(view_.message, "必须选择启运地，才能绑定物料!");

  down.path = "api/inloadgood/getInLoadGoodCount";
  it_fake_->AddFault(down);
  EXPECT_FALSE(steps_->LoadPlaces());
  EXPECT_EQ(view_.message, kPlacesFailedText);
  // The places from the earlier successful load are dropped too, so no tile remains that the
  // failed reload did not confirm.
  EXPECT_TRUE(steps_->Places().empty());
}

TEST_F(GoodsBindingTest, BindingAnUnboundCardWritesOnceAndWeighsIn) {
  Start();
  ASSERT_TRUE(steps_->LoadPlaces());
  steps_->Choose(0);
  struct Case {
    const char* card;
    const char* caption;
    const char* message;
  } refusals[] = {
      {"000000BB", "出场过磅", "必须先过空车，才需要绑卡!"},
      {"  ", "进场过磅", "必须先刷卡才能绑定物料!"},
      {"0000BB", "进场过磅", "卡号错误请重新刷卡!"},
  };
  // Each row breaks one rule: a caption other than 进场过磅, a blank card, and a card of six digits
  // instead of eight. All are refused before anything is written.
  for (const auto& c : refusals) {
    EXPECT_FALSE(steps_->Bind(c.card, c.caption, false, "闽A12345"));
    EXPECT_EQ(view_.message, c.message);
  }
  EXPECT_EQ(Requests("api/nfc/add"), 0u);

  // A new card: bound to the chosen goods, looked up again, weighed in.
  ASSERT_TRUE(steps_->Bind(" 000000BB ", "进场过磅", true, "闽A12345")) << view_.message;
  EXPECT_EQ(Requests("api/nfc/add"), 1u);
  ASSERT_EQ(host_.weighings.size(), 1u);
  EXPECT_EQ(host_.weighings[0].substr(0, 9), "000000BB/");
  // The last seven bytes are the slash and two Chinese characters of three UTF-8 bytes each.
  EXPECT_EQ(host_.weighings[0].substr(host_.weighings[0].size() - 7), "/废钢");

  // The same card again: bound already, nothing written twice.
  host_.weighings.clear();
  EXPECT_FALSE(steps_->Bind("000000BB", "进场过磅", false, "闽A12345"));
  EXPECT_EQ(view_.message, "该卡已绑定 废钢,请重新刷卡过磅！");
  EXPECT_EQ(Requests("api/nfc/add"), 1u);
  EXPECT_TRUE(host_.weighings.empty());
}

TEST_F(GoodsBindingTest, ABoundCardThatWeighedAlreadyIsNotBoundAgain) {
  // The seeded record has flag 1 and the same card number, so the card is both bound and already
  // weighed in. That gives a different message from a card that is only bound.
  Start(false, {{{"id", "W1"},
                 {"carNo", "闽A12345"},
                 {"tFlag", "1"},
                 {"nfcId", "0A1B2C3D"},
                 {"nfcUuid", "U-1"},
                 {"arriveType", "01内转称重"}}});
  ASSERT_TRUE(steps_->LoadPlaces());
  steps_->Choose(0);
  EXPECT_FALSE(steps_->Bind("0A1B2C3D", "进场过磅", false, "闽A12345"));
  EXPECT_EQ(view_.message, "该卡已绑定 废钢且已过磅,请先收料后重新刷卡！");
  // Without a shift tare the ticked box refuses first.
  EXPECT_FALSE(steps_->Bind("0A1B2C3D", "进场过磅", true, "闽C00001"));
  EXPECT_EQ(view_.message, "闽C00001没有班次皮重，请核对车牌（或修改）再过重车");
  EXPECT_EQ(Requests("api/nfc/add"), 0u);
  EXPECT_TRUE(host_.weighings.empty());
}

// A binding look-up the system never answered says nothing of the card: it
// may be bound already, so it is not bound anew.
TEST_F(GoodsBindingTest, ACardWhoseBindingWentUnansweredIsNotBound) {
  Start();
  ASSERT_TRUE(steps_->LoadPlaces());
  steps_->Choose(0);
  // The client gives up after 100 ms while the fake holds its answer for 2000 ms, so the look-up
  // ends without a reply.
  it_->Connection().MutableProfile().readTimeout = std::chrono::milliseconds(100);
  fake::PeerFault silent;
  silent.path = "api/nfc/getAllNFC";
  silent.delayMs = 2000;
  silent.times = 1;
  it_fake_->AddFault(silent);
  EXPECT_FALSE(steps_->Bind("000000BB", "进场过磅", false, "闽A12345"));
  EXPECT_EQ(view_.message, std::string(kPeerUnreachableText));
  EXPECT_EQ(Requests("api/nfc/add"), 0u);
  EXPECT_TRUE(host_.weighings.empty());
}

TEST_F(GoodsBindingTest, SwipesOfFirstAndSecondWeighings) {
  Start();
  // First weighing: the card's binding decides.
  EXPECT_TRUE(steps_->Swipe("0A1B2C3D", "进场过磅", false, "闽A12345"));
  EXPECT_EQ(host_.weighings.size(), 1u);
  // Card 000000CC has no binding, so the operator is asked to choose a place and nothing is
  // weighed.
  EXPECT_FALSE(steps_->Swipe("000000CC", "进场过磅", false, "闽A12345"));
  // The compared tail is 22 bytes: one space and seven characters of three bytes each.
  EXPECT_EQ(view_.message.substr(view_.message.size() - 22), " 请选择启运地！");

  // Second weighing without an open card record: the weigh button's truck.
  EXPECT_FALSE(steps_->Swipe("0A1B2C3D", "出场过磅", false, "闽A12345"));
  EXPECT_EQ(view_.message, "该车牌号称皮重 非内转车辆【请点击 右边称重按钮】");
  // Still the one weighing from the first swipe; neither refused swipe reached Weigh.
  EXPECT_EQ(host_.weighings.size(), 1u);
}

}  // namespace
}  // namespace velmar
