// The card forms offscreen, over the fake back office and partner systems:
// what the Qt layer adds to the swipe steps (the fill-in double click, the
// buttons, the check form over a card form, the card field after each way out).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "kiosk/forms/UFrmNFC.h"
#include "kiosk/forms/UFrmNFCCheck.h"
#include "kiosk/forms/UFrmNFCMaterialCar.h"
#include "kiosk/forms/UFrmNFCShip.h"
#include "tests/kiosk/forms/CardFakes.h"
#include "tests/kiosk/forms/CardFormTest.h"
#include "tests/kiosk/forms/FormsApp.h"

namespace velmar {
namespace {

// Finds the button by its Qt object name; null when the form has no button of that name.
QPushButton* Button(QWidget* form, const char* name) { return form->findChild<QPushButton*>(name); }

class CardFormsTest : public test::CardFormTest {
 protected:
  // The state a form must be in before the next swipe. The reader types like a keyboard, so
  // leftover digits would join the next number, and a disabled or unfocused field would lose it.
  // focusWidget() is asked on the form because it answers even when the window is not the active
  // one.
  static void ExpectReady(TFrmCardBase& form) {
    EXPECT_TRUE(form.edt_nfcIdNew->text().isEmpty());
    EXPECT_TRUE(form.edt_nfcIdNew->isEnabled());
    EXPECT_EQ(form.focusWidget(), form.edt_nfcIdNew);
  }
};

TEST_F(CardFormsTest, DoubleClickOnTheKindFillsInTheOpenRecordsCardForTheOperator) {
  auto form = Open<TFrmNFC>("闽A11111", "出场过磅");
  EXPECT_EQ(form->windowTitle(), QStringLiteral("内部转运NFC刷卡"));
  // The operator is asked once and refuses, so the field stays empty.
  site_.host.operatorAnswer = false;
  QTest::mouseDClick(form->Edit1, Qt::LeftButton);
  EXPECT_TRUE(form->edt_nfcIdNew->text().isEmpty());
  EXPECT_EQ(site_.host.operatorAsked, 1);

  // What the driver has typed already is never replaced.
  QTest::keyClicks(form->edt_nfcIdNew, "12");
  site_.host.operatorAnswer = true;
  QTest::mouseDClick(form->Edit1, Qt::LeftButton);
  EXPECT_EQ(form->edt_nfcIdNew->text(), QStringLiteral("12"));
  // Still 1: the field is looked at before the operator is asked, so a field with text in it
  // causes no question.
  EXPECT_EQ(site_.host.operatorAsked, 1);

  form->edt_nfcIdNew->clear();
  QTest::mouseDClick(form->Edit1, Qt::LeftButton);
  // The open record of 闽A11111 carries card 000000A1. The field gets the number as the reader
  // would type it, in decimal and padded to ten digits: hex A1 is 161. The swipe below turns it
  // back into the hex form for the weighing.
  EXPECT_EQ(form->edt_nfcIdNew->text(), QStringLiteral("0000000161"));
  EXPECT_EQ(form->focusWidget(), form->edt_nfcIdNew);
  QTest::keyClick(form->edt_nfcIdNew, Qt::Key_Return);
  ASSERT_EQ(site_.host.weighings.size(), 1u);
  EXPECT_EQ(site_.host.weighings[0].cardId, "000000A1");
  EXPECT_TRUE(form->FWeighed());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_FALSE(form->isVisible());

  // The goods-binding form fills in the same way, after the same question.
  TFrmNFCMaterialCar binding(nullptr, site_.Clients(), site_.host, false);
  binding.edt_carNo->setText(QStringLiteral("闽A11111"));
  binding.lbl_inputPlate->setText(QStringLiteral("出场过磅"));
  binding.show();
  QApplication::processEvents();
  // The host is shared with the first form and has counted its questions already, so the second
  // form is measured from here.
  const int asked = site_.host.operatorAsked;
  site_.host.operatorAnswer = false;
  QTest::mouseDClick(binding.Edit1, Qt::LeftButton);
  EXPECT_TRUE(binding.edt_nfcIdNew->text().isEmpty());
  EXPECT_EQ(site_.host.operatorAsked, asked + 1);
  site_.host.operatorAnswer = true;
  QTest::mouseDClick(binding.Edit1, Qt::LeftButton);
  EXPECT_EQ(binding.edt_nfcIdNew->text(), QStringLiteral("0000000161"));
  EXPECT_EQ(binding.focusWidget(), binding.edt_nfcIdNew);
}

TEST_F(CardFormsTest, LeaveAndCloseEndTheFormWithoutAWeighing) {
  struct Case {
    const char* button;
    bool leave;
  } cases[] = {{"BtnLeave", true}, {"BtnClose", false}};
  // Both buttons close the form without weighing; FLeaveRequested is what tells the caller which
  // of them was pressed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    auto form = Open<TFrmNFCShip>("闽B10000", "进场过磅");
    QTest::mouseClick(Button(form.get(), c.button), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->FLeaveRequested, c.leave);
    EXPECT_FALSE(form->FWeighed());
  }
  EXPECT_TRUE(site_.host.weighings.empty());
}

TEST_F(CardFormsTest, RefusalsLeaveTheMessageAndAFieldReadyForTheNextSwipe) {
  struct Case {
    const char* plate;
    const char* caption;
    const char* typed;
    const char* message;
  } cases[] = {
      {"闽B10000", "进场过磅", "0000000177", "该卡为内转绑物料，本页面为卸船刷卡【非内转】"},
      {"闽B00000", "进场过磅", "0000000178", "闽B00000没有班次皮重，请核对车牌（或修改）再过重车"},
      {"闽A33333", "出场过磅", "0000000164", "不是该车牌号称毛重【绑定的nfcid卡号】 请换卡"},
  };
  // The typed numbers are decimal card ids. 177 is B1, an internal-transfer goods card that the
  // ship form turns away. 178 is B2, which would do, but 闽B00000 has no shift tare. 164 is A4, the
  // card of 闽A44444, while the open record of 闽A33333 carries A3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto form = Open<TFrmNFCShip>(c.plate, c.caption);
    Swipe(*form, c.typed);
    EXPECT_EQ(form->edt_msgNfc->text(), QString::fromUtf8(c.message));
    EXPECT_TRUE(form->isVisible());
    ExpectReady(*form);
  }
  EXPECT_TRUE(site_.host.weighings.empty());

  // The shift-tare box decides: unticked, the same truck weighs.
  auto form = Open<TFrmNFCShip>("闽B00000", "进场过磅");
  // Clicks near the left edge, where the tick box is. The default is the middle of the widget,
  // which can lie beyond the box and its label and then toggles nothing.
  QTest::mouseClick(form->ckb_tareWeigh, Qt::LeftButton, {},
                    QPoint(15, form->ckb_tareWeigh->height() / 2));
  Swipe(*form, "0000000178");
  EXPECT_TRUE(form->FWeighed());
}

TEST_F(CardFormsTest, CardCheckOpensOverTheCardFormAndGivesTheFieldBack) {
  auto form = Open<TFrmNFC>("闽B10000", "进场过磅");
  // Registered before the click that opens the check form, so that these steps are in place when
  // it appears. They swipe card B1 (177), read its goods line and close the form again.
  test::WhenOpen({[](QWidget* d) {
    auto* check = qobject_cast<TFrmNFCCheck*>(d);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->windowTitle(), QStringLiteral("NFC刷卡检测 "));
    QTest::keyClicks(check->edt_nfcIdNew, "0000000177");
    QTest::keyClick(check->edt_nfcIdNew, Qt::Key_Return);
    EXPECT_EQ(check->edt_msgNfc->text(),
              QStringLiteral("0000000177 商品:铁矿 启运地:一号码头 备注:无 【一期】"));
    QTest::mouseClick(check->BtnClose, Qt::LeftButton);
  }});
  QTest::mouseClick(form->BtnCheck, Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  // The swipe went into the check form's own field; the card form underneath must be ready for a
  // swipe of its own.
  ExpectReady(*form);
}

TEST_F(CardFormsTest, CheckFormShowsTheReceiptsTheSiteUsesAndBringsEachButtonBack) {
  struct Case {
    const char* temporary;
    const char* internal;
  } cases[] = {{"0", "0"}, {"1", "0"}, {"1", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.temporary) + c.internal);
    // Set before the form is built, in each round. The first setting governs the goods-binding
    // button and the second the inside-weighing button, while Leave and Close show in all three
    // cases. The last round leaves both settings on for the form below.
    site_.SetSetting("enableBaseInLoad", c.temporary);
    site_.SetSetting("enableBaseInLoad2", c.internal);
    TFrmNFCCheck check(nullptr, site_.Clients(), site_.host);
    check.show();
    QApplication::processEvents();
    EXPECT_TRUE(check.BtnLeave->isVisible());
    EXPECT_TRUE(check.BtnClose->isVisible());
    EXPECT_EQ(check.BtnNFCMaterialCar->isVisible(), std::string(c.temporary) == "1");
    EXPECT_EQ(check.BtnInsideWeigh->isVisible(), std::string(c.internal) == "1");
  }

  TFrmNFCCheck check(nullptr, site_.Clients(), site_.host);
  check.show();
  QApplication::processEvents();
  // On this form the button releases the card last swiped, so without a swipe it can only ask for
  // one.
  QTest::mouseClick(check.BtnLeave, Qt::LeftButton);
  EXPECT_EQ(check.edt_msgNfc->text(), QStringLiteral("先刷卡判断！"));
  // An 11-digit number is refused before anything is looked up.
  QTest::keyClicks(check.edt_nfcIdNew, "00000001950");
  QTest::keyClick(check.edt_nfcIdNew, Qt::Key_Return);
  EXPECT_EQ(check.edt_msgNfc->text(), QStringLiteral("卡号错误, 请重新刷卡"));
  // Typed without clearing the field, so this also shows that the refusal emptied it. 195 is card
  // 000000C3; the back-office record with its serial number is closed and carries another card id.
  QTest::keyClicks(check.edt_nfcIdNew, "0000000195");
  QTest::keyClick(check.edt_nfcIdNew, Qt::Key_Return);
  QTest::mouseClick(check.BtnLeave, Qt::LeftButton);
  EXPECT_EQ(check.edt_msgNfc->text(),
            QStringLiteral(" 商品:铁矿 启运地:一号码头 备注:无 【一期】【解绑一期成功】"));
  // The button has to be back after the release, visible and enabled, or the next card could not
  // be released.
  EXPECT_TRUE(check.BtnLeave->isVisible());
  EXPECT_TRUE(check.BtnLeave->isEnabled());
  ExpectReady(check);
}

}  // namespace
}  // namespace velmar
