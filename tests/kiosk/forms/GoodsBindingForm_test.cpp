// The goods-binding card form offscreen: place tiles from the fake
// internal-transfer system, a swipe typed into the card field, the binding.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/forms/TilePicker.h"
#include "kiosk/forms/UFrmNFCMaterialCar.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "tests/kiosk/forms/FormsApp.h"
#include "tests/support/PartnerSeeds.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

using fake::ordered_json;

// Drives the goods-binding form as an operator would, with typed keys and mouse clicks, against a
// fake transfer system. The swipe leaves a card id in the form, the tile click chooses the goods,
// and the button uses both to bind the card and weigh. Host stands in for the main window: its
// Weigh keeps the card id and reports success, after which the form counts as weighed and hides.
// The swipe and the choice must both come before the button.
class Host : public CardFormHost {
 public:
  void Announce(std::string_view) override {}
  bool Weigh(const Weighing& w) override {
    weighed.push_back(w.cardId);
    return true;
  }
  std::string MainMessage() const override { return {}; }
  void ShowOKMessage(std::string_view) override {}
  void Speak(std::string_view) override {}
  bool OperatorAllowed() override { return false; }
  std::vector<std::string> weighed;
};

TEST(GoodsBindingForm, SwipeChooseAPlaceAndBind) {
  test::FormsApp();
  test::TempDir tmp;
  const std::string password = Md5Lower(NewGuidNoBraces());
  ordered_json places = ordered_json::array();
  for (int i = 1; i <= 9; ++i)
    places.push_back(test::PlaceGoods("L" + std::to_string(i),
                                      "Tovane再生" + std::to_string(i) + "号料场",
                                      "G" + std::to_string(i), "废钢"));
  // The same random password goes to the fake and, through SetServer, to the client; if they
  // differed, the log-in would not match.
  const auto fake = test::TransferSystem({{"inLoadGoods", places}}, password);
  LogUnit log(tmp.path() / "Log");
  UnitInternalTransfer it(SystemTime(), log, PumpHook{}, tmp.path());
  it.SetServer(fake->BaseUrl(), test::kPartnerUser, password, "30", false);
  Host host;
  TFrmNFCMaterialCar form(nullptr, CardClients{nullptr, &it, nullptr}, host, false);
  // Lets show() run the form's normal opening without putting a window on a display.
  form.setAttribute(Qt::WA_DontShowOnScreen, true);
  form.edt_carNo->setText(QStringLiteral("闽A12345"));
  form.lbl_inputPlate->setText(QStringLiteral("进场过磅"));
  form.show();
  ASSERT_EQ(form.AdvLV1->count(), 9);
  // The place is named Tovane再生1号料场; its tile drops the leading Tovane再生.
  EXPECT_EQ(form.AdvLV1->item(0)->text(), QStringLiteral("1号料场"));
  EXPECT_EQ(form.height(), TFrmNFCMaterialCar::kBaseHeight + 280);

  // An unbound card: told so, and its id is kept for the binding.
  form.ckb_tareWeigh->setChecked(false);
  // The card is typed in decimal: 187 is 11 * 16 + 11, so the form keeps it as 000000BB.
  QTest::keyClicks(form.edt_nfcIdNew, QStringLiteral("0000000187"));
  QTest::keyClick(form.edt_nfcIdNew, Qt::Key_Return);
  EXPECT_EQ(form.edt_nfcId->text(), QStringLiteral("000000BB"));
  EXPECT_TRUE(form.isVisible());
  // Index 1 is the second tile, place L2. The click goes to the viewport because that widget
  // receives an item view's mouse events.
  const QRect r = form.AdvLV1->visualRect(form.AdvLV1->model()->index(1, 0));
  QTest::mouseClick(form.AdvLV1->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(form.edt_tempName->text(), QStringLiteral("废钢 (2号料场 )"));
  QTest::mouseClick(form.BtnNFCMaterialCar, Qt::LeftButton);
  EXPECT_EQ(host.weighed, std::vector<std::string>{"000000BB"});
  EXPECT_TRUE(form.FWeighed());
  EXPECT_FALSE(form.isVisible());
  // One row shows that the binding was written once, and its loadId1 that it belongs to the
  // clicked tile.
  ASSERT_EQ(fake->Rows("materials").size(), 1u);
  EXPECT_EQ(fake->Rows("materials")[0]["loadId1"], "L2");
}

}  // namespace
}  // namespace velmar
