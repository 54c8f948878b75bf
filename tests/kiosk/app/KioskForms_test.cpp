// The kiosk's forms port: the record list and the settings forms open modally
// once they have their back office, every other form is still the notice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/app/KioskPorts.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/TilePicker.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "tests/kiosk/forms/FormsApp.h"
#include "tests/support/PeerJournal.h"
#include "tests/support/TempDir.h"
#include "tools/fake-partners/FakeHarlo2.h"
#include "tools/fake-partners/FakeInternalTransfer.h"

namespace velmar {
namespace {

// Questions are answered with no or nothing, so a form cannot get past one by accident. Messages
// are kept in order, which lets the tests count the notices.
class NoticeOperator : public OperatorPort {
 public:
  void Message(std::string_view text, MessageKind) override { shown.emplace_back(text); }
  bool Ask(std::string_view, QuestionKind) override { return false; }
  bool Password(std::string_view) override { return false; }
  std::optional<std::string> Number(std::string_view) override { return std::nullopt; }
  std::optional<std::string> Plate(std::string_view, bool) override { return std::nullopt; }
  std::vector<std::string> shown;
};

// Notes the class of the first modal dialog and lets act close it.
void OnNextModal(std::string* seen, std::function<void(QWidget*)> act) {
  // Must be armed before the call that opens the form, since that call blocks. The timer fires
  // inside the dialog's own event loop, where act can reach the form, and arms itself again as
  // long as no modal is active. The string behind seen has to live until then.
  QTimer::singleShot(0, [seen, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
      OnNextModal(seen, act);
      return;
    }
    *seen = modal->metaObject()->className();
    act(modal);
  });
}

// The same, closing it with Esc.
void CloseNextModal(std::string* seen) {
  // Esc leaves a form without confirming it, so the opening call returns and reports that nothing
  // was done.
  OnNextModal(seen, [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
}

TEST(KioskForms, RecordListOpensOnceItHasItsBackOffice) {
  test::FormsApp();
  test::TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  UnitScalora backoffice(SystemTime(), log, PumpHook{}, tmp.path());
  NoticeOperator op;
  KioskForms forms(op);

  // Without SetRecordList the form cannot open: the call returns at once with a notice, so no
  // modal has to be closed here.
  forms.Open(LaneFormsPort::Form::kBaseWeightList, "闽A12345", "", "");
  EXPECT_EQ(op.shown, std::vector<std::string>{UnavailableForms::Notice("TFrmBaseWeightList")});

  forms.SetRecordList(
      nullptr, &backoffice, [](const TSCBaseWeight&, std::string_view) { return false; },
      tmp.path() / "bin" / "Gridswidth.ini");
  std::string seen;
  CloseNextModal(&seen);
  const LaneFormsPort::Outcome out =
      forms.Open(LaneFormsPort::Form::kBaseWeightList, "闽A12345", "", "");
  EXPECT_EQ(seen, "velmar::TFrmBaseWeightList");
  EXPECT_FALSE(out.weighed || out.leaveRequested || out.tareWritten);
  // Still the one notice from the first attempt, so the second call opened the form instead of
  // reporting it missing.
  EXPECT_EQ(op.shown.size(), 1u);
  // Its column widths were kept where the kiosk keeps them.
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "bin" / "Gridswidth.ini"));

  // The forms this kiosk does not have yet still tell so.
  forms.Open(LaneFormsPort::Form::kNfc, "", "", "");
  EXPECT_EQ(op.shown.back(), UnavailableForms::Notice("TFrmNFC"));
}

TEST(KioskForms, SettingsFormsOpenOnceTheyHaveTheirBackOffice) {
  test::FormsApp();
  test::TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  UnitScalora backoffice(SystemTime(), log, PumpHook{}, tmp.path());
  NoticeOperator op;
  KioskForms forms(op);
  LaneFormsPort::DeviceSettings values;
  values.leftIp = "192.168.1.11";
  values.weightRate = "700";
  values.curtainRate = "900";

  struct Case {
    const char* form;
    // The calls are kept as functions because the same table runs twice, before and after
    // SetSettingsForms.
    std::function<bool()> open;
  } cases[] = {
      {"TFrmConfig_carCamera", [&] { return forms.DeviceSettingsForm(values); }},
      {"TFrmConfig_scalora", [&] { return forms.BackofficeSettingsForm(); }},
      {"TFrmWeightUrl", [&] { return forms.ServerAddressForm("http://192.168.4.99:22570/"); }},
      {"TFrmVersion", [&] { return forms.VersionForm("21.07.07.83"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_FALSE(c.open());
    EXPECT_EQ(op.shown.back(), UnavailableForms::Notice(c.form));
  }
  // Counted now so that the second round can prove it added no notice.
  const size_t notices = op.shown.size();

  forms.SetSettingsForms(nullptr, &backoffice, tmp.path(), PumpHook{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    std::string seen;
    CloseNextModal(&seen);
    // False in both rounds, for different reasons: first there was no form, now it was left with
    // Esc. The class name in seen tells the two apart.
    EXPECT_FALSE(c.open());
    EXPECT_EQ(seen, "velmar::" + std::string(c.form));
  }
  EXPECT_EQ(op.shown.size(), notices);

  // Confirmed, the device settings go back as the operator left them.
  std::string seen;
  OnNextModal(&seen, [](QWidget* modal) {
    EXPECT_EQ(modal->findChild<QLineEdit*>("edt_leftIp")->text(), QStringLiteral("192.168.1.11"));
    // The typed 250 comes back as 300, so this rate is adjusted before it is returned, while the
    // untouched address passes through unchanged.
    modal->findChild<QLineEdit*>("edt_weightIPRate")->setText(QStringLiteral("250"));
    modal->findChild<QPushButton*>("BtnYes")->click();
  });
  EXPECT_TRUE(forms.DeviceSettingsForm(values));
  EXPECT_EQ(values.weightRate, "300");
  EXPECT_EQ(values.leftIp, "192.168.1.11");
}

// ASSERT_NE leaves only this helper, not the test that called it. A missing button is reported,
// but nothing is clicked and the form stays open.
void Click(QWidget* form, const char* button) {
  auto* b = form->findChild<QPushButton*>(QString::fromUtf8(button));
  ASSERT_NE(b, nullptr) << button;
  QTest::mouseClick(b, Qt::LeftButton);
}

// Runs two lane forms against fake partner servers and follows the results back to the lane: the
// outcome flags, the callbacks and, for the shift tare, the request that reached the server.
TEST(KioskForms, ShiftTareAndOutsideShipReportBackToTheLane) {
  test::FormsApp();
  test::TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  // A fresh value on each run, given both to the fakes and to the clients, so the two sides agree
  // without a fixed password in the test.
  const std::string password = Md5Lower(NewGuidNoBraces());
  fake::FakeInternalTransfer itFake(fake::ordered_json{
      {"users", {{{"userNo", "lane1"}, {"password", password}, {"client", "CL-1"}}}}});
  fake::FakeHarlo2 h2Fake(
      fake::ordered_json{{"users", {{{"username", "lane1"}, {"password", password}}}},
                         {"notes",
                          {{{"id", "N1"},
                            {"carNumber", "远航号"},
                            {"goodsName", "矿石"},
                            {"flag", "1"},
                            {"mark", "2"}}}}});
  // Both fakes are started before SetServer hands their BaseUrl to the clients.
  ASSERT_TRUE(itFake.Start(0));
  ASSERT_TRUE(h2Fake.Start(0));
  UnitInternalTransfer internal(SystemTime(), log, PumpHook{}, tmp.path());
  internal.SetServer(itFake.BaseUrl(), "lane1", password, "30", false);
  UnitHarlo2 harlo2(SystemTime(), log, PumpHook{}, tmp.path());
  harlo2.SetServer(h2Fake.BaseUrl(), "lane1", password, "30", false);
  NoticeOperator op;
  KioskForms forms(op);
  int printed = 0;
  // The ports are built by a callable that refers to internal and printed, so both must still be
  // alive when the form is opened.
  forms.SetShiftTare([&] {
    return ShiftTarePorts{internal, "A01", "一号磅", {}, [&](TITBaseClassWeigh&) {
                            ++printed;
                            return true;
                          }};
  });
  std::vector<std::string> arrived;
  forms.SetOutsideShip([&] {
    return OutsideShipPorts{nullptr, &harlo2,
                            [&](const TKT2WhDeliver& note, TSCBaseWeight& record) {
                              arrived.push_back(note.id + " " + record.carNo);
                              return true;
                            },
                            [] { return std::string(); }};
  });

  std::string seen;
  OnNextModal(&seen, [](QWidget* form) { Click(form, "BtnLeave"); });
  auto out = forms.Open(LaneFormsPort::Form::kBaseClassWeigh, "闽A12345", "进场过磅", "16.5");
  EXPECT_EQ(seen, "velmar::TFrmBaseClassWeigh");
  EXPECT_TRUE(out.tareWritten);
  EXPECT_EQ(printed, 1);
  // The tare given to Open as "16.5" has to arrive at the server as the same text.
  EXPECT_EQ(test::LastBodyAt(itFake, "api/class/weigh/add")["tareWeigh"], "16.5");

  OnNextModal(&seen, [](QWidget* form) {
    auto* tiles = form->findChild<TTilePicker*>(QStringLiteral("AdvLV1"));
    ASSERT_NE(tiles, nullptr);
    // The fake serves a single note, N1, so row 0 is that note. visualRect uses viewport
    // coordinates, which is why the click goes to the viewport and not to the list widget itself.
    const QRect r = tiles->visualRect(tiles->model()->index(0, 0));
    QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, r.center());
    // The tile comes first, because the button acts on the note chosen there.
    Click(form, "BtnNFCMaterialCar");
  });
  out = forms.Open(LaneFormsPort::Form::kShipOutside, "闽A12345", "进场过磅", "");
  EXPECT_EQ(seen, "velmar::TFrmHarlo2_ShipOutside");
  EXPECT_TRUE(out.weighed);
  EXPECT_TRUE(out.leaveRequested);
  // Joins both sources: the note's id comes from the server and the plate from the Open call, not
  // the ship's name in the note's carNumber.
  EXPECT_EQ(arrived, std::vector<std::string>{"N1 闽A12345"});
  // Neither form fell back to a notice or showed the operator a message on the way.
  EXPECT_TRUE(op.shown.empty());
}

}  // namespace
}  // namespace velmar
