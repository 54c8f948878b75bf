// The kiosk's forms port: the record list opens modally once it has its back
// office, every other form is still the notice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/velmarLogUnit.h"
#include "kiosk/app/KioskPorts.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_kiosk_forms";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class NoticeOperator : public OperatorPort {
 public:
  void Message(std::string_view text, MessageKind) override { shown.emplace_back(text); }
  bool Ask(std::string_view, QuestionKind) override { return false; }
  bool Password(std::string_view) override { return false; }
  std::optional<std::string> Number(std::string_view) override { return std::nullopt; }
  std::optional<std::string> Plate(std::string_view, bool) override { return std::nullopt; }
  std::vector<std::string> shown;
};

// Notes the class of the first modal dialog and closes it with Esc.
void CloseNextModal(std::string* seen) {
  QTimer::singleShot(0, [seen] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
      CloseNextModal(seen);
      return;
    }
    *seen = modal->metaObject()->className();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
}

TEST(KioskForms, RecordListOpensOnceItHasItsBackOffice) {
  App();
  test::TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  UnitScalora backoffice(SystemTime(), log, PumpHook{}, tmp.path());
  NoticeOperator op;
  KioskForms forms(op);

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
  EXPECT_EQ(op.shown.size(), 1u);
  // Its column widths were kept where the kiosk keeps them.
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "bin" / "Gridswidth.ini"));

  // The forms this kiosk does not have yet still tell so.
  forms.Open(LaneFormsPort::Form::kNfc, "", "", "");
  EXPECT_EQ(op.shown.back(), UnavailableForms::Notice("TFrmNFC"));
}

}  // namespace
}  // namespace velmar
