// The outside-ship form offscreen: its notes from the fake phase-two system,
// the tiles, the choice and the call into the lane (a stand-in here).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/DialogGallery.h"
#include "kiosk/forms/TilePicker.h"
#include "kiosk/forms/TilePicker_Rules.h"
#include "kiosk/forms/UFrmHarlo2_ShipOutside.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "tests/kiosk/forms/FormsApp.h"
#include "tests/support/PartnerSeeds.h"
#include "tests/support/TempDir.h"
#include "tools/fake-backoffice/FakeBackoffice.h"

namespace velmar {
namespace {

using fake::ordered_json;

// Fixture that puts the real form and both real clients between two fake servers and a lambda that
// plays the lane. A test calls Start, then Show, then clicks, and reads the form's fields and
// arrived_. Members are declared in order of dependence: destruction runs in reverse, so the form
// goes before its clients, these before the log they write to, and the folder last.
class ShipOutsideForm : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE can only be used in such a function.
  void Start(ordered_json notes) {
    test::FormsApp();
    // The back office knows the login but holds no weighings, so a lookup finds no open record for
    // the truck.
    bo_fake_ = std::make_unique<fake::FakeBackoffice>(
        ordered_json{{"users", {{{"username", "Admin"}, {"password", password_}}}},
                     {"weights", ordered_json::array()}});
    h2_fake_ = test::PhaseTwoSystem({{"notes", std::move(notes)}}, password_);
    ASSERT_TRUE(bo_fake_->Start(0));
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log");
    bo_ = std::make_unique<UnitScalora>(SystemTime(), *log_, PumpHook{}, tmp_.path());
    bo_->SetServer(bo_fake_->BaseUrl(), "Admin", password_, false);
    h2_ = std::make_unique<UnitHarlo2>(SystemTime(), *log_, PumpHook{}, tmp_.path());
    h2_->SetServer(h2_fake_->BaseUrl(), test::kPartnerUser, password_, "30", false);
    // Order matters in the lane's lambda: onArrive_ runs before any outcome is written, so a test
    // can look at the form in mid-weighing. Each call is kept in arrived_, a refused one too.
    OutsideShipPorts ports{bo_.get(), h2_.get(),
                           [this](const TKT2WhDeliver& note, TSCBaseWeight& record) {
                             if (onArrive_) onArrive_();
                             arrived_.push_back(note);
                             record.message = recordMessage_;
                             return weighs_;
                           },
                           [] { return std::string("地磅重量未稳定,请稍等5秒后重复操作"); }};
    form_ = std::make_unique<TFrmHarlo2_ShipOutside>(nullptr, std::move(ports));
    // Qt lays the form out and isVisible() turns true, yet nothing appears on a screen.
    form_->setAttribute(Qt::WA_DontShowOnScreen, true);
  }
  // Plate and caption are filled in before show(), since the form checks them as it opens and may
  // change the caption.
  void Show(const char* caption = "进场过磅") {
    form_->edt_carNo->setText(QStringLiteral("闽A12345"));
    form_->lbl_inputPlate->setText(QString::fromUtf8(caption));
    form_->show();
  }
  // visualRect() answers in viewport coordinates, so the click goes to the viewport, not the list.
  // It does not scroll: the tile must already be in view.
  void ClickTile(int index) {
    TTilePicker* tiles = form_->AdvLV1;
    const QRect r = tiles->visualRect(tiles->model()->index(index, 0));
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, r.center());
  }
  std::string Message() const { return form_->edt_msgNfc->text().toStdString(); }

  test::TempDir tmp_;
  // Fresh for each test and shared by both servers and both clients, so the logins match.
  std::string password_ = Md5Lower(NewGuidNoBraces());
  std::unique_ptr<fake::FakeBackoffice> bo_fake_;
  std::unique_ptr<fake::FakeHarlo2> h2_fake_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitScalora> bo_;
  std::unique_ptr<UnitHarlo2> h2_;
  std::unique_ptr<TFrmHarlo2_ShipOutside> form_;
  std::vector<TKT2WhDeliver> arrived_;
  // Outcome text the lane writes into the record; while empty, the form falls back to the lane's
  // message line.
  std::string recordMessage_;
  bool weighs_ = false;
  // Runs while the lane weighs, as the window's events do meanwhile.
  std::function<void()> onArrive_;
};

TEST_F(ShipOutsideForm, ChoosesAShipAndWeighsTheTruckIn) {
  // Only open notes of outside ships get a tile.
  Start({test::OutsideShipNote(), test::OutsideShipNote("N2", "海丰8", "3", {{"goodsName", ""}}),
         test::OutsideShipNote("N3", "内河号", "1", {{"goodsName", "废钢"}})});
  Show();
  // The marks are 2, 3 and 1; the note with mark 1 is dropped, leaving N1 at index 0 and N2 at
  // index 1.
  ASSERT_EQ(form_->AdvLV1->count(), 2);
  EXPECT_EQ(form_->AdvLV1->item(0)->text(), QStringLiteral("远航号"));
  EXPECT_EQ(form_->height(), TFrmHarlo2_ShipOutside::kBaseHeight + 140);
  EXPECT_EQ(Message(), "");

  // Nothing chosen, or a note without goods: nothing is weighed.
  QTest::mouseClick(form_->BtnNFCMaterialCar, Qt::LeftButton);
  EXPECT_EQ(Message(), kShipNotChosenText);
  ClickTile(1);
  EXPECT_EQ(form_->edt_tempName->text(), QStringLiteral(" 商品缺失 (海丰8) 外部卸船"));
  // N2 is chosen here, but its empty goods name makes it count as no choice, with the same text.
  QTest::mouseClick(form_->BtnNFCMaterialCar, Qt::LeftButton);
  EXPECT_EQ(Message(), kShipNotChosenText);
  EXPECT_TRUE(arrived_.empty());

  // The lane refuses: its own outcome text, else its message line.
  ClickTile(0);
  EXPECT_EQ(form_->edt_tempName->text(), QStringLiteral("矿石 (远航号) 外部装船"));
  recordMessage_ = "外船过磅-毛重过磅失败！请重试";
  QTest::mouseClick(form_->BtnNFCMaterialCar, Qt::LeftButton);
  EXPECT_EQ(Message(), "外船过磅-毛重过磅失败！请重试");
  // weighs_ is still false; with no text in the record, the message must now come from the second
  // port.
  recordMessage_.clear();
  QTest::mouseClick(form_->BtnNFCMaterialCar, Qt::LeftButton);
  EXPECT_EQ(Message(), "地磅重量未稳定,请稍等5秒后重复操作");
  // A refusal leaves the form open, so the driver can press again without choosing anew.
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->FWeighed());

  weighs_ = true;
  QTest::mouseClick(form_->BtnNFCMaterialCar, Qt::LeftButton);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(form_->FWeighed());
  EXPECT_TRUE(form_->FLeaveRequested());
  // Two refusals and the success make three; the two clicks before them never reached the lane.
  ASSERT_EQ(arrived_.size(), 3u);
  const TKT2WhDeliver& n = arrived_.back();
  EXPECT_EQ(n.id, "N1");
  EXPECT_EQ(n.deliverNo, "FH-N1");
  EXPECT_EQ(n.carNumber, "远航号");
  EXPECT_EQ(n.goodsName, "矿石");
  EXPECT_EQ(n.mark, "2");

  // A click beside the tiles chooses none.
  Show();
  // The same form object is shown again, so the result of the last weighing must be reset.
  EXPECT_FALSE(form_->FWeighed());
  ClickTile(0);
  // Two tiles fill only the first two of eight places in the row, so a point 40 pixels from the
  // right edge hits none.
  QTest::mouseClick(form_->AdvLV1->viewport(), Qt::LeftButton, {},
                    QPoint(form_->AdvLV1->width() - 40, 100));
  EXPECT_EQ(form_->edt_tempName->text(), QString());
}

// A new attempt starts clean: while the lane weighs, the last attempt's
// refusal is gone and the form shows that it waits.
TEST_F(ShipOutsideForm, ANewAttemptClearsTheLastRefusal) {
  Start({test::OutsideShipNote()});
  Show();
  ClickTile(0);
  recordMessage_ = "外船过磅-毛重过磅失败！请重试";
  QTest::mouseClick(form_->BtnNFCMaterialCar, Qt::LeftButton);
  ASSERT_EQ(Message(), recordMessage_);

  std::string during;
  bool busy = false;
  // Runs inside the mouse click below, before it returns, so capturing the locals by reference
  // holds.
  onArrive_ = [&] {
    during = Message();
    busy =
        QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  };
  recordMessage_ = "地磅重量未稳定";
  QTest::mouseClick(form_->BtnNFCMaterialCar, Qt::LeftButton);
  // Checks only that the old refusal is gone, which leaves the wording of the wait text free.
  EXPECT_EQ(during.find("失败"), std::string::npos) << during;
  EXPECT_TRUE(busy);
  EXPECT_EQ(Message(), "地磅重量未稳定");
  // Null means no override is left on Qt's cursor stack: the wait cursor was taken back.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ShipOutsideForm, ATruckWithoutOpenRecordIsAFirstWeighingAfterAll) {
  Start({test::OutsideShipNote()});
  Show("出场过磅");
  EXPECT_EQ(form_->lbl_inputPlate->text(), QStringLiteral("进场过磅"));

  // A real second weighing is refused on the form.
  Start({test::OutsideShipNote()});
  fake::PeerFault down;
  down.path = "*";
  down.drop = true;
  // Added after Start, which makes a new fake, and before Show, whose lookup must fail. Without an
  // answer the form can't tell that no record is open, so the caption stays.
  bo_fake_->AddFault(down);
  Show("出场过磅");
  EXPECT_EQ(form_->lbl_inputPlate->text(), QStringLiteral("出场过磅"));
  ClickTile(0);
  QTest::mouseClick(form_->BtnNFCMaterialCar, Qt::LeftButton);
  EXPECT_EQ(Message(), kShipAlreadyArrivedText);
  EXPECT_TRUE(arrived_.empty());
}

TEST_F(ShipOutsideForm, NoOpenShipSaysSo) {
  Start(ordered_json::array());
  Show();
  EXPECT_EQ(form_->AdvLV1->count(), 0);
  // An empty list gives the same text as a failed query.
  EXPECT_EQ(Message(), kShipNotesFailedText);
  EXPECT_EQ(form_->height(), TFrmHarlo2_ShipOutside::kBaseHeight + 140);
}

// Screenshots of the form with few and with many ships: the tiles keep
// eight to a row, the form grows by at most three rows, the rest scrolls.
TEST(ShipOutsideGallery, FewAndManyShips) {
  test::FormsApp();
  test::TempDir tmp;
  // Counts at the edges: none, a full row, one tile into the second and third rows, and far more
  // than three rows hold.
  for (int count : {0, 8, 9, 17, 300}) {
    SCOPED_TRACE(count);
    auto dialog = MakeDialog(QStringLiteral("TFrmHarlo2_ShipOutside"), QString::number(count));
    auto* form = dynamic_cast<TFrmHarlo2_ShipOutside*>(dialog.get());
    ASSERT_NE(form, nullptr);
    const QString file = QString::fromStdString((tmp.path() / "ships.png").string());
    ASSERT_TRUE(RenderToPng(form, file));
    EXPECT_EQ(form->AdvLV1->count(), count);
    EXPECT_EQ(form->height(),
              TFrmHarlo2_ShipOutside::kBaseHeight + TileAreaHeight(static_cast<size_t>(count)));
    EXPECT_EQ(QImage(file).height(), form->height());
    // Without tiles there is no valid index to measure.
    if (count == 0) continue;
    // The last tile of the first row and the first of the second.
    const QRect first = form->AdvLV1->visualRect(form->AdvLV1->model()->index(0, 0));
    // For 9, 17 and 300 ships, as for 8, this is index 7.
    const QRect eighth =
        form->AdvLV1->visualRect(form->AdvLV1->model()->index(std::min(count, 8) - 1, 0));
    EXPECT_EQ(eighth.top(), first.top());
    if (count > 8) {
      const QRect ninth = form->AdvLV1->visualRect(form->AdvLV1->model()->index(8, 0));
      EXPECT_GT(ninth.top(), first.top());
      EXPECT_EQ(ninth.left(), first.left());
    }
    // Only rows beyond the three shown scroll.
    EXPECT_EQ(form->AdvLV1->verticalScrollBar()->maximum() > 0, count > 24);
  }
}

}  // namespace
}  // namespace velmar
