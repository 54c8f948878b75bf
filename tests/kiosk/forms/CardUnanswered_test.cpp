// The card forms offscreen when a system does not answer a card's look-up:
// the driver reads and hears the site's words, the transport's own go to the
// error log, and nothing is decided on the missing answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "kiosk/forms/UFrmNFC.h"
#include "kiosk/forms/UFrmNFCCheck.h"
#include "kiosk/forms/UFrmNFCShip.h"
#include "tests/kiosk/forms/CardFakes.h"
#include "tests/kiosk/forms/CardFormTest.h"

namespace velmar {
namespace {

class CardUnansweredTest : public test::CardFormTest {
 protected:
  void SetUp() override {
    CardFormTest::SetUp();
    // Only these calls wait for a time-out: a short one.
    for (JsonPostConnection* c : {&site_.it->Connection(), &site_.h2->Connection()})
      c->MutableProfile().readTimeout = std::chrono::milliseconds(100);
  }
  // The system keeps its answer to path past the kiosk's time-out, once.
  static void Silent(fake::FakePeer& peer, const char* path) {
    fake::PeerFault f;
    f.path = path;
    f.delayMs = 2000;
    f.times = 1;
    peer.AddFault(f);
  }
  std::string ErrorLogs() const {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(site_.tmp.path() / "Log")) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }
  static std::string Message(const TFrmCardBase& form) {
    return form.edt_msgNfc->text().toStdString();
  }
};

TEST_F(CardUnansweredTest, TheDriverHearsTheSitesWordsForASystemThatDidNotAnswer) {
  const std::string unreachable(kPeerUnreachableText);
  struct Case {
    const char* name;
    char form;  // 'n' card form, 's' ship form, 'c' check form
    const char* plate;
    const char* caption;
    bool shiftTare;
    const char* typed;
    bool phaseTwo;
    const char* path;  // the call left unanswered
    std::string message;
    bool announced;
  } cases[] = {
      {"binding of a first weighing", 'n', "闽B10000", "进场过磅", false, "0000000177", false,
       "api/nfc/getAllNFC", unreachable, true},
      {"shift tare of a first weighing", 'n', "闽B10000", "进场过磅", true, "0000000177", false,
       "api/class/weigh/select_car", unreachable, false},
      {"binding of a second weighing, phase one", 'n', "闽A11111", "出场过磅", false, "0000000161",
       false, "api/nfc/getNFCList", unreachable, true},
      {"ship's binding of a second weighing, phase two", 's', "闽A44444", "出场过磅", false,
       "0000000164", true, "api/sys/getNfcMaterialPage", unreachable, true},
      {"card check", 'c', "", "", false, "0000000177", false, "api/nfc/getAllNFC",
       "0000000177" + unreachable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site_.host.announced.clear();
    fake::FakePeer& peer = c.phaseTwo ? static_cast<fake::FakePeer&>(*site_.h2_fake)
                                      : static_cast<fake::FakePeer&>(*site_.it_fake);
    Silent(peer, c.path);
    std::unique_ptr<TFrmCardBase> form;
    if (c.form == 'c') {
      form = std::make_unique<TFrmNFCCheck>(nullptr, site_.Clients(), site_.host);
      form->show();
      QApplication::processEvents();
    } else if (c.form == 's') {
      form = Open<TFrmNFCShip>(c.plate, c.caption);
    } else {
      form = Open<TFrmNFC>(c.plate, c.caption);
    }
    if (form->ckb_tareWeigh) form->ckb_tareWeigh->setChecked(c.shiftTare);
    Swipe(*form, c.typed);
    EXPECT_EQ(Message(*form), c.message);
    EXPECT_EQ(site_.host.announced,
              c.announced ? std::vector<std::string>{unreachable} : std::vector<std::string>{});
    EXPECT_TRUE(site_.host.weighings.empty());
    peer.ClearFaults();
  }
  EXPECT_NE(ErrorLogs().find("Read timed out."), std::string::npos);
}

// Unbinding a card whose binding went unanswered tells the operator so,
// rather than that the card is not bound.
TEST_F(CardUnansweredTest, UnbindingACardNotLookedUpSaysSo) {
  TFrmNFCCheck check(nullptr, site_.Clients(), site_.host);
  check.show();
  QApplication::processEvents();
  Swipe(check, "0000000177");
  Silent(*site_.it_fake, "api/nfc/getAllNFC");
  QTest::mouseClick(check.BtnLeave, Qt::LeftButton);
  EXPECT_EQ(Message(check), std::string(kPeerUnreachableText));
  EXPECT_EQ(test::CardSite::Requests(*site_.it_fake, "api/nfc/update"), 0u);
}

}  // namespace
}  // namespace velmar
