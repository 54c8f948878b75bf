// The shift-tare form offscreen against the fake internal-transfer system.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/forms/UFrmBaseClassWeigh.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "tests/kiosk/forms/FormsApp.h"
#include "tests/support/PartnerSeeds.h"
#include "tests/support/PeerJournal.h"
#include "tests/support/TempDir.h"
#include "tools/fake-partners/FakeInternalTransfer.h"

namespace velmar {
namespace {

using fake::ordered_json;
using test::DayShift;
using test::ShiftTare;
using test::TransferSeed;

// Each test runs the real form and the real UnitInternalTransfer against a fake started for it
// alone. The members are declared in the order they depend on each other, so the form is destroyed
// before the client it was built on, and the client before its log.
class ShiftTareForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    test::FormsApp();
    fake_ = std::make_unique<fake::FakeInternalTransfer>(TransferSeed(
        {{"classTime", DayShift()}, {"classWeighs", {ShiftTare("15.2", "2")}}}, password_));
    ASSERT_TRUE(fake_->Start(0));
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log");
    it_ = std::make_unique<UnitInternalTransfer>(SystemTime(), *log_, PumpHook{}, tmp_.path());
    it_->SetServer(fake_->BaseUrl(), "lane1", password_, "30", false);
    form_ = std::make_unique<TFrmBaseClassWeigh>(
        nullptr, ShiftTarePorts{*it_, "A01", "一号磅", [](std::string_view) {},
                                [this](TITBaseClassWeigh& t) {
                                  printed_.push_back(t.tareWeigh);
                                  return true;
                                }});
    // The form counts as visible without appearing on a display, so isVisible and mouse clicks
    // work as in use.
    form_->setAttribute(Qt::WA_DontShowOnScreen, true);
  }
  void Show(const char* caption) {
    // The texts have to be in place before show: the form takes the weight at that moment and asks
    // the system for the shift and the present tare.
    form_->edt_carNo->setText(QStringLiteral(" 闽A12345 "));
    form_->lbl_inputPlate->setText(QString::fromUtf8(caption));
    form_->edt_tareWeigh->setText(QStringLiteral("16.5"));
    form_->show();
  }
  std::vector<std::string> AddedTares() const {
    std::vector<std::string> out;
    for (const auto& body : test::BodiesAt(*fake_, "api/class/weigh/add"))
      out.push_back(body["tareWeigh"]);
    return out;
  }

  test::TempDir tmp_;
  std::string password_ = Md5Lower(NewGuidNoBraces());
  std::unique_ptr<fake::FakeInternalTransfer> fake_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitInternalTransfer> it_;
  std::unique_ptr<TFrmBaseClassWeigh> form_;
  std::vector<std::string> printed_;
};

TEST_F(ShiftTareForm, ConfirmWritesTheWeightItWasOpenedWith) {
  Show("进场过磅");
  EXPECT_EQ(form_->edt_BaseClass->text(), QStringLiteral("08:00 - 20:00"));
  EXPECT_EQ(form_->edt_BaseClassWeigh->text(), QStringLiteral("15.2 已使用 2次"));
  EXPECT_TRUE(form_->edt_tareWeigh->isReadOnly());
  // Even a changed text is not what is written.
  form_->edt_tareWeigh->setText(QStringLiteral("99"));
  QTest::mouseClick(form_->BtnLeave, Qt::LeftButton);
  EXPECT_EQ(form_->result(), QDialog::Accepted);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(form_->FTareWritten());
  EXPECT_EQ(AddedTares(), std::vector<std::string>{"16.5"});
  EXPECT_EQ(printed_, std::vector<std::string>{"16.5"});

  // Shown again, the result starts over.
  Show("进场过磅");
  EXPECT_FALSE(form_->FTareWritten());
  QTest::mouseClick(form_->BtnClose, Qt::LeftButton);
  EXPECT_EQ(form_->result(), QDialog::Rejected);
  EXPECT_FALSE(form_->FTareWritten());
}

TEST_F(ShiftTareForm, FailuresStayOnTheMessageLine) {
  auto fault = [&](ordered_json rule) {
    auto f = fake::PeerFault::FromJson(rule);
    ASSERT_TRUE(f);
    fake_->AddFault(*f);
  };
  // The fault is used up by one request, so the next Show gets the shift.
  fault({{"path", "api/base/class/class_time"}, {"code", 500}, {"times", 1}});
  Show("进场过磅");
  EXPECT_EQ(form_->edt_BaseClass->text(), QString());
  EXPECT_EQ(form_->edt_msgBaseClassWeigh->text().toStdString(), kShiftUnknownText);
  QTest::mouseClick(form_->BtnLeave, Qt::LeftButton);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_TRUE(AddedTares().empty());
  // Hidden first, since show on a visible form does nothing and the shift would not be asked for
  // again.
  form_->hide();

  // With this caption the tare has to come from the card weighing. The shift is known now, so the
  // caption alone stops the press.
  Show("出场过磅");
  QTest::mouseClick(form_->BtnLeave, Qt::LeftButton);
  EXPECT_EQ(form_->edt_msgBaseClassWeigh->text().toStdString(), kShiftTareNeedsCardText);
  EXPECT_TRUE(form_->isVisible());
  form_->hide();

  fault({{"path", "api/class/weigh/add"}, {"code", 500}, {"msg", "皮重超出范围"}, {"times", 1}});
  Show("进场过磅");
  QTest::mouseClick(form_->BtnLeave, Qt::LeftButton);
  EXPECT_EQ(form_->edt_msgBaseClassWeigh->text(), QStringLiteral("皮重超出范围"));
  // After a refusal the button must work again, so that the operator can retry without reopening
  // the form.
  EXPECT_TRUE(form_->BtnLeave->isEnabled());
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->FTareWritten());
  EXPECT_TRUE(printed_.empty());
}

}  // namespace
}  // namespace velmar
