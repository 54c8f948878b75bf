#pragma once
// The card forms shown offscreen over the card site, as the lane opens them,
// and a card swiped on the reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <memory>

#include "kiosk/forms/UFrmNFC_CardForm.h"
#include "tests/kiosk/forms/CardFakes.h"
#include "tests/kiosk/forms/FormsApp.h"

namespace velmar::test {

class CardFormTest : public ::testing::Test {
 protected:
  void SetUp() override { FormsApp(); }

  // Shows a weighing card form for the truck as the lane opens it.
  template <typename F>
  std::unique_ptr<F> Open(const char* plate, const char* caption) {
    auto form = std::make_unique<F>(nullptr, site_.Clients(), site_.host);
    form->edt_carNo->setText(QString::fromUtf8(plate));
    form->lbl_inputPlate->setText(QString::fromUtf8(caption));
    form->show();
    QApplication::processEvents();
    return form;
  }
  // The reader types the card's number and Enter into the card field.
  static void Swipe(TFrmCardBase& form, const char* typed) {
    QTest::keyClicks(form.edt_nfcIdNew, typed);
    QTest::keyClick(form.edt_nfcIdNew, Qt::Key_Return);
  }

  CardSite site_;
};

}  // namespace velmar::test
