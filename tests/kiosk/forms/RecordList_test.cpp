// The weighing-record list against the fake back office seeded with a few
// days of weighings, offscreen. The operator's dialogs are answered by a
// recording stand-in, so the form is shown without a modal loop.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/qt/QtExecutor.h"
#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/forms/UFrmBaseWeightList.h"
#include "kiosk/forms/UFrmBaseWeightList_Grid.h"
#include "kiosk/main/OperatorPort.h"
#include "tests/kiosk/backoffice/BackofficeFixture.h"
#include "tests/kiosk/forms/FormsApp.h"
#include "tests/support/PeerJournal.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowHold.h"
#include "tools/fake-backoffice/FakeBackoffice.h"

namespace velmar {
namespace {

// Answers each dialog from its queue (yes / a plate / a password that fits)
// and keeps what was shown.
class RecordingOperator : public OperatorPort {
 public:
  void Message(std::string_view text, MessageKind) override { shown.emplace_back(text); }
  bool Ask(std::string_view text, QuestionKind) override {
    shown.emplace_back(text);
    return Next("yes") == "yes";
  }
  bool Password(std::string_view) override {
    shown.emplace_back("password");
    return Next("ok") == "ok";
  }
  std::optional<std::string> Number(std::string_view) override { return std::nullopt; }
  std::optional<std::string> Plate(std::string_view initial, bool checkRule) override {
    shown.push_back("plate " + std::string(initial) + (checkRule ? " checked" : ""));
    std::string a = Next("cancel");
    if (a == "cancel") return std::nullopt;
    return a;
  }
  std::string Next(const char* fallback) {
    if (answers.empty()) return fallback;
    std::string a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<std::string> answers;
  std::vector<std::string> shown;
};

fake::PeerFault BodyFault(std::string path, std::string body, int times = -1) {
  fake::PeerFault f;
  f.path = std::move(path);
  f.body = std::move(body);
  f.times = times;
  return f;
}

// The days are counted from one reading of the clock, so a test that runs
// across midnight still sees the server's date it was given.
std::string Day(int daysAgo) {
  static const QDate today = QDate::currentDate();
  return today.addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

ordered_json Weight(const char* id, const char* arriveNo, const char* carNo, int daysAgo,
                    const char* tFlag, const char* flow) {
  const std::string at = Day(daysAgo) + " 08:15:30";
  return {{"id", id},
          {"carNo", carNo},
          {"arriveNo", arriveNo},
          {"arriveType", flow},
          {"arriveTime", at},
          {"arriveWeighTime", at},
          {"arriveWeighAmount", "35.5"},
          {"loadometerNo1", "LB01"},
          {"loadometerName1", "一号磅"},
          {"leaveTime", std::string(tFlag) == "2" ? Day(daysAgo) + " 17:40:00" : ""},
          {"leaveWeighTime", std::string(tFlag) == "2" ? Day(daysAgo) + " 17:40:00" : ""},
          {"leaveWeighAmount", std::string(tFlag) == "2" ? "15.25" : ""},
          {"realQuantity", std::string(tFlag) == "2" ? "20.25" : ""},
          {"loadometerNo2", ""},
          {"tFlag", tFlag},
          {"tMark", "0"},
          {"externalCode", ""}};
}

class RecordListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FormsApp();
    ordered_json deleted = Weight("7", "JC7", "闽A70000", 1, "1", "");
    deleted["tMark"] = "1";
    ordered_json left = Weight("3", "JC3", "闽A30000", 0, "2", "30销售提货");
    left["loadometerNo2"] = "LB01";
    fake_ = std::make_unique<fake::FakeBackoffice>(
        ordered_json{{"users", {{{"username", "Admin"}, {"password", password_}}}},
                     {"weights",
                      {Weight("1", "JC1", "闽A10000", 2, "1", ""),  // open two days: may be voided
                       Weight("2", "JC2", "闽A20000", 1, "1", ""),  // open since yesterday
                       left, Weight("4", "JC4", "闽A40000", 0, "2", ""),
                       Weight("5", "JC5", "闽A50000", 3, "1", "30销售提货"),
                       Weight("6", "JC6", "闽A60000", 3, "1", "40外船过磅"), deleted}}});
    ASSERT_TRUE(fake_->Start(0));
    // The server's day decides the from-date and the void limit.
    fake_->AddFault(
        BodyFault("api/sys/printTime", R"({"code":0,"data":")" + Day(0) + R"( 10:00:00"})"));
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log");
    bo_ = std::make_unique<UnitScalora>(SystemTime(), *log_, PumpHook{}, tmp_.path());
    bo_->SetServer(fake_->BaseUrl(), "Admin", password_, false);
    bo_->Device.loadometerNo = "LB01";
    bo_->Device.loadometerName = "一号磅";
    bo_->SetOperatorPassword(Md5Lower(Md5Lower("1234")));
    ports_ = std::make_unique<BaseWeightListPorts>(BaseWeightListPorts{
        *bo_, op_,
        [this](const TSCBaseWeight& w, std::string_view mode) {
          reprinted_.push_back(w.id + " " + w.arriveNo + " " + std::string(mode));
          return reprintAnswer_;
        },
        tmp_.path() / "bin" / "Gridswidth.ini", nullptr});
  }

  std::unique_ptr<TFrmBaseWeightList> Open(const QString& plate = QStringLiteral("闽A99999")) {
    auto form = std::make_unique<TFrmBaseWeightList>(nullptr, ports_.get(), plate);
    form->show();
    QApplication::processEvents();
    return form;
  }

  // Shows every undeleted record: no date range, no weighbridge.
  std::unique_ptr<TFrmBaseWeightList> OpenAll() {
    auto form = Open();
    form->DTPorderdate2->setDate(form->DTPorderdate2->minimumDate());
    QTest::keyClick(form.get(), Qt::Key_F1, Qt::ControlModifier);
    form->edt_loadometerNo->clear();
    form->SBtnSearchClick();
    return form;
  }

  ordered_json LastQuery() { return test::LastBodyAt(*fake_, "api/sys/getBaseWeightPage"); }

  static int RowOf(const TFrmBaseWeightList& f, const std::string& arriveNo) {
    for (int r = 0; r < f.DataRows(); ++r)
      if (f.StoredRow(r)[kColArriveNo] == arriveNo) return r;
    return -1;
  }
  static QString Cell(const TFrmBaseWeightList& f, int row, int col) {
    return f.AdvGrid1->model()->index(row, col).data().toString();
  }
  // The caption of the reprint button drawn in a cell; empty: none.
  static QString Button(const TFrmBaseWeightList& f, int row, int col) {
    return f.AdvGrid1->model()->index(row, col).data(BaseWeightListModel::kButtonRole).toString();
  }
  // A click in a cell, dx pixels right of its centre, as a finger gives it.
  static void ClickCell(TFrmBaseWeightList& f, int row, int col, int dx = 0) {
    const QModelIndex index = f.AdvGrid1->model()->index(row, col);
    f.AdvGrid1->scrollTo(index);
    QApplication::processEvents();
    const QRect cell = f.AdvGrid1->visualRect(index);
    QTest::mouseClick(f.AdvGrid1->viewport(), Qt::LeftButton, {}, cell.center() + QPoint(dx, 0));
  }
  std::string Log(const std::string& prefix) { return test::LogText(tmp_.path() / "Log", prefix); }

  test::TempDir tmp_;
  std::string password_ = Md5Lower(NewGuidNoBraces());
  std::unique_ptr<fake::FakeBackoffice> fake_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitScalora> bo_;
  RecordingOperator op_;
  std::vector<std::string> reprinted_;
  bool reprintAnswer_ = true;
  std::unique_ptr<BaseWeightListPorts> ports_;
};

TEST_F(RecordListTest, OpensOnTheDayBeforeTheServerDateWithTheDevicesWeighbridge) {
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("过磅单列表"));
  EXPECT_EQ(form->DTPorderdate->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString(),
            Day(1));
  EXPECT_TRUE(form->DTPorderdate->isReadOnly());
  EXPECT_EQ(form->VoidLimitDate(), Day(1));
  EXPECT_EQ(form->edt_loadometerNo->text(), QStringLiteral("LB01"));
  EXPECT_EQ(form->edt_loadometerName->text(), QStringLiteral("一号磅"));
  // Opening clears the filters, the plate it was given included.
  EXPECT_EQ(form->edt_carNo->text(), QString());
  EXPECT_EQ(form->edt_pageSize->text(), QStringLiteral("500"));
  EXPECT_EQ(form->DataRows(), 1);

  form->DTPorderdate2->setDate(form->DTPorderdate2->minimumDate());
  form->SBtnSearchClick();
  EXPECT_EQ(LastQuery(),
            ordered_json::parse(R"({"pageNum":1,"pageSize":500,"arriveTime":")" + Day(1) +
                                R"(","loadometerNo1":"LB01","loadometerNo2":"LB01",)"
                                R"("tMark":"0","sort":"1"})"));
  // Only the record that left on this weighbridge today matches both numbers.
  ASSERT_EQ(form->DataRows(), 1);
  EXPECT_EQ(form->StoredRow(0)[kColArriveNo], "JC3");
}

TEST_F(RecordListTest, ShowsTheRecordsWithTheirTextsButtonsAndSum) {
  auto form = OpenAll();
  ASSERT_EQ(form->DataRows(), 6);  // the deleted one is left out
  EXPECT_EQ(form->AdvGrid1->model()->rowCount(), 7);
  const int left = RowOf(*form, "JC3");
  const int open = RowOf(*form, "JC1");
  ASSERT_GE(left, 0);
  ASSERT_GE(open, 0);
  EXPECT_EQ(Cell(*form, left, kColRowNo), QString::number(left + 1));
  EXPECT_EQ(Cell(*form, left, kColStatus), QStringLiteral("离场"));
  EXPECT_EQ(Cell(*form, open, kColStatus), QStringLiteral("在场"));
  EXPECT_EQ(Cell(*form, left, kColWeighedAt).toStdString(), Day(0).substr(2) + " 17:40");
  EXPECT_EQ(Cell(*form, open, kColWeighedAt).toStdString(), Day(2).substr(2) + " 08:15");
  EXPECT_EQ(Cell(*form, left, kColNet), QStringLiteral("20.25"));
  EXPECT_EQ(Cell(*form, open, kColNet), QString());
  EXPECT_EQ(Cell(*form, left, kColArriveType), QStringLiteral("30销售提货"));
  EXPECT_EQ(Button(*form, left, kColButton1), QStringLiteral("补打称重单"));
  EXPECT_EQ(Button(*form, open, kColButton2), QStringLiteral("补打二维码"));
  EXPECT_EQ(Button(*form, open, kColCarNo), QString());
  const int footer = form->DataRows();
  EXPECT_EQ(Cell(*form, footer, kColCarNo), QStringLiteral("合计:"));
  EXPECT_EQ(Cell(*form, footer, kColNet), QStringLiteral("40.5"));
  auto caption = [&](int col) {
    return form->AdvGrid1->model()
        ->headerData(col, Qt::Horizontal, Qt::ForegroundRole)
        .value<QBrush>()
        .color();
  };
  EXPECT_EQ(caption(kColNet), QColor(Qt::red));
  EXPECT_EQ(caption(kColSecondWeight), QColor(Qt::blue));
  EXPECT_EQ(form->AdvGrid1->model()->headerData(kColNet, Qt::Horizontal).toString(),
            QStringLiteral("净重"));
  EXPECT_TRUE(form->AdvGrid1->isColumnHidden(kColId));
  EXPECT_EQ(form->AdvGrid1->columnWidth(kColButton2), 140);
}

// While a query waits on a slow back office the grid shows no row it has not
// read: neither the last page's rows nor a blank row that claims a state. The
// form says that it waits, and then shows what it read.
TEST_F(RecordListTest, WhileTheQueryWaitsNoUnreadRowIsShown) {
  std::function<void()> onPump;
  UnitScalora bo(
      SystemTime(), *log_,
      [&] {
        if (onPump) onPump();
      },
      tmp_.path());
  bo.SetServer(fake_->BaseUrl(), "Admin", password_, false);
  BaseWeightListPorts ports{bo, op_, [](const TSCBaseWeight&, std::string_view) { return true; },
                            tmp_.path() / "bin" / "Gridswidth.ini", nullptr};
  TFrmBaseWeightList form(nullptr, &ports);
  form.show();
  QApplication::processEvents();
  form.DTPorderdate2->setDate(form.DTPorderdate2->minimumDate());
  QTest::keyClick(&form, Qt::Key_F1, Qt::ControlModifier);
  form.SBtnSearchClick();
  ASSERT_EQ(form.DataRows(), 6);

  fake::PeerFault slow;
  slow.path = "api/sys/getBaseWeightPage";
  slow.served = true;
  slow.delayMs = 200;
  slow.times = 1;
  fake_->AddFault(slow);
  const size_t sent = test::RequestsAt(*fake_, "api/sys/getBaseWeightPage").size();
  QStringList shown;
  QString waitLine;
  bool busy = false;
  bool looked = false;
  onPump = [&] {
    if (looked || test::RequestsAt(*fake_, "api/sys/getBaseWeightPage").size() == sent) return;
    looked = true;
    for (int r = 0; r < form.DataRows(); ++r)
      for (int c = 0; c < kListColumnCount; ++c)
        if (!Cell(form, r, c).isEmpty()) shown << Cell(form, r, c);
    const auto* line = form.findChild<QLabel*>(QStringLiteral("lbl_wait"));
    waitLine = line && !line->isHidden() ? line->text() : QString();
    busy =
        QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  };
  form.SBtnSearch->click();
  ASSERT_TRUE(looked);
  EXPECT_TRUE(shown.isEmpty()) << shown.join(QStringLiteral(" ")).toStdString();
  EXPECT_FALSE(waitLine.isEmpty());
  EXPECT_TRUE(busy);
  EXPECT_EQ(form.DataRows(), 6);
  const auto* line = form.findChild<QLabel*>(QStringLiteral("lbl_wait"));
  EXPECT_TRUE(!line || line->isHidden());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(RecordListTest, FiltersGoIntoTheQuery) {
  auto form = Open();
  struct Case {
    const char* plate;
    const char* pageSize;
    const char* card;
    const char* plateKey;
    int sentPageSize;
    const char* nfcId;
  } cases[] = {
      {"闽A10000", "20", "", "carNo", 20, nullptr},
      {"A100", "abc", "", "carNoLike", 500, nullptr},
      {"", "", "0012345678", nullptr, 500, "00BC614E"},
      {"", "500", "123456789", nullptr, 500, nullptr},    // 9 digits: no card
      {"", "500", "12345678901", nullptr, 500, nullptr},  // 11 digits: no card
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plate) + "|" + c.pageSize + "|" + c.card);
    form->edt_carNo->setText(QString::fromUtf8(c.plate));
    form->edt_pageSize->setText(QString::fromUtf8(c.pageSize));
    form->edt_nfcUUid->setText(QString::fromUtf8(c.card));
    form->ckb1->setChecked(true);
    form->ckb2->setChecked(true);
    form->SBtnSearchClick();
    const ordered_json q = LastQuery();
    EXPECT_EQ(q["pageSize"], c.sentPageSize);
    EXPECT_EQ(q.value("tFlag", ""), "2");
    if (c.plateKey) {
      EXPECT_EQ(q.value(c.plateKey, ""), c.plate);
    }
    EXPECT_EQ(q.contains("nfcId"), c.nfcId != nullptr);
    if (c.nfcId) {
      EXPECT_EQ(q["nfcId"], c.nfcId);
    }
    EXPECT_EQ(form->Edt_nfcId->text().toStdString(), c.nfcId ? c.nfcId : "");
  }
  form->edt_arriveType->setCurrentText(QStringLiteral("40外船过磅"));
  form->ckb_invalid->setChecked(true);
  form->SBtnSearchClick();
  EXPECT_EQ(LastQuery().value("arriveType", ""), "40外船过磅");
  EXPECT_FALSE(LastQuery().contains("tMark"));

  form->SBtnClearClick();
  EXPECT_FALSE(form->ckb1->isChecked() || form->ckb2->isChecked() ||
               form->ckb_invalid->isChecked());
  EXPECT_EQ(form->edt_arriveType->currentIndex(), 0);
  EXPECT_EQ(form->edt_loadometerNo->text(), QString());
  EXPECT_EQ(form->DTPorderdate->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString(),
            Day(1));
}

TEST_F(RecordListTest, ReturnSearchesFromThePlateAndUsesATypedCardOnce) {
  auto form = Open();
  const size_t before = fake_->Journal().size();
  QTest::keyClick(form->edt_carNo, Qt::Key_Return);  // blank plate: nothing
  EXPECT_EQ(fake_->Journal().size(), before);
  form->edt_carNo->setText(QStringLiteral("闽A10000"));
  QTest::keyClick(form->edt_carNo, Qt::Key_Return);
  EXPECT_EQ(LastQuery().value("carNo", ""), "闽A10000");

  form->edt_nfcUUid->setText(QStringLiteral("0012345678"));
  QTest::keyClick(form->edt_pageSize, Qt::Key_Return);
  EXPECT_EQ(LastQuery().value("nfcId", ""), "00BC614E");
  EXPECT_EQ(form->edt_nfcUUid->text(), QString());
  const size_t after = fake_->Journal().size();
  QTest::keyClick(form->edt_nfcUUid, Qt::Key_Return);  // the card was used
  EXPECT_EQ(fake_->Journal().size(), after);
}

TEST_F(RecordListTest, BadRepliesLeaveOneBlankRowAndAUsableGrid) {
  auto form = OpenAll();
  ASSERT_EQ(form->DataRows(), 6);
  struct Case {
    const char* body;
    const char* log;
    const char* logged;
  } cases[] = {
      {R"({"code":500,"msg":"查询失败"})", "FailLog_", "查询失败"},
      {"<html>garbage", "FailLog_", "reply is not JSON"},
      {R"({"code":"abc"})", "FailLog_", R"({"code":"abc"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake_->ClearFaults();
    fake_->AddFault(BodyFault("api/sys/getBaseWeightPage", c.body, 1));
    form->SBtnSearchClick();
    EXPECT_EQ(form->DataRows(), 1);
    EXPECT_TRUE(form->StoredRow(0)[kColId].empty());
    EXPECT_EQ(Cell(*form, 1, kColNet), QStringLiteral("0"));
    EXPECT_NE(Log(c.log).find(c.logged), std::string::npos);
    // The blank row offers nothing to void or reprint.
    form->VoidRow(0);
    form->ReprintRow(0, kListPrintOut);
    EXPECT_TRUE(op_.shown.empty());
    EXPECT_TRUE(reprinted_.empty());
  }
  fake_->ClearFaults();
  fake_->AddFault(BodyFault("api/sys/getBaseWeightPage", R"({"code":0,"data":{"list":[]}})", 1));
  form->SBtnSearchClick();
  EXPECT_EQ(form->DataRows(), 0);

  std::string many = R"({"code":0,"data":{"list":[)";
  for (int i = 0; i < 500; ++i)
    many += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(1000 + i) +
            R"(","arriveNo":"N)" + std::to_string(i) + R"(","tFlag":"2","realQuantity":"1.5"})";
  many += "]}}";
  fake_->AddFault(BodyFault("api/sys/getBaseWeightPage", many, 1));
  form->SBtnSearchClick();
  ASSERT_EQ(form->DataRows(), 500);
  EXPECT_EQ(Cell(*form, 499, kColRowNo), QStringLiteral("500"));
  EXPECT_EQ(Cell(*form, 500, kColNet), QStringLiteral("750"));
  // Still usable: the search goes on answering.
  form->SBtnSearchClick();
  EXPECT_EQ(form->DataRows(), 6);
}

TEST_F(RecordListTest, VoidsOnlyOldOpenRecordsAfterQuestionAndPassword) {
  auto form = OpenAll();
  const int old = RowOf(*form, "JC1");
  ASSERT_GE(old, 0);
  // Nothing is asked for yesterday's record, another flow's or one that left.
  for (const char* no : {"JC2", "JC5", "JC3"}) form->VoidRow(RowOf(*form, no));
  EXPECT_TRUE(op_.shown.empty());

  op_.answers = {"no"};
  form->VoidRow(old);
  op_.answers = {"yes", "refused"};
  form->VoidRow(old);
  EXPECT_EQ(fake_->Weights()[0]["tFlag"], "1");

  // The real double click on the first weight.
  op_.shown.clear();
  const QModelIndex firstWeight = form->AdvGrid1->model()->index(old, kColArriveWeight);
  form->AdvGrid1->scrollTo(firstWeight);
  const QRect cell = form->AdvGrid1->visualRect(firstWeight);
  QTest::mouseClick(form->AdvGrid1->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(form->AdvGrid1->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(op_.shown, (std::vector<std::string>{"是否确认 该入场数据作废？（请输入密码）",
                                                 "password", "作废成功！"}));
  EXPECT_EQ(fake_->Weights()[0]["tFlag"], "0");
  EXPECT_EQ(form->StoredRow(old)[kColFlag], "-2");
  EXPECT_EQ(Cell(*form, old, kColStatus), QStringLiteral("已删除"));
  EXPECT_EQ(Button(*form, old, kColButton1), QString());
  EXPECT_EQ(Button(*form, old, kColButton2), QStringLiteral("补打二维码"));
  // Voided once is voided.
  op_.shown.clear();
  form->VoidRow(old);
  EXPECT_TRUE(op_.shown.empty());

  // A refusal shows the back office's reason.
  fake_->AddFault(BodyFault("api/sys/deleteArriveWeight", R"({"code":500,"msg":"单据已结算"})"));
  form->VoidRow(RowOf(*form, "JC6"));
  EXPECT_EQ(op_.shown.back(), "作废失败！单据已结算");
  EXPECT_EQ(Cell(*form, RowOf(*form, "JC6"), kColStatus), QStringLiteral("在场"));
}

// The void asks the operator password as the main window does: not at all
// where the site switched it off.
TEST_F(RecordListTest, VoidAsksThePasswordOnlyWhereTheSiteWantsIt) {
  struct Case {
    const char* operatePWD;
    bool asked;
  };
  // The back office refuses each void, so every case finds the record open.
  fake_->AddFault(BodyFault("api/sys/deleteArriveWeight", R"({"code":500,"msg":"单据已结算"})"));
  auto form = OpenAll();
  const int old = RowOf(*form, "JC1");
  for (const Case& c : {Case{"0", false}, Case{" 0 ", false}, Case{"1", true}, Case{"", true}}) {
    SCOPED_TRACE(c.operatePWD);
    bo_->FindBaseConfig("operatePWD")->configName = c.operatePWD;
    op_.shown.clear();
    op_.answers = {"yes", "ok"};
    form->VoidRow(old);
    std::vector<std::string> expected{"是否确认 该入场数据作废？（请输入密码）"};
    if (c.asked) expected.emplace_back("password");
    expected.emplace_back("作废失败！单据已结算");
    EXPECT_EQ(op_.shown, expected);
  }
}

TEST_F(RecordListTest, ReprintsByButtonAndBySpreadsheetKey) {
  auto form = OpenAll();
  const int left = RowOf(*form, "JC3");
  // Beside the drawn button the cell only takes the row; on its edge it prints.
  ClickCell(*form, left, kColButton2, -65);
  EXPECT_TRUE(reprinted_.empty());
  ClickCell(*form, left, kColButton2, 55);
  EXPECT_EQ(reprinted_, std::vector<std::string>{"3 JC3 PrintOut"});
  EXPECT_EQ(form->AdvGrid1->currentIndex().row(), left);
  EXPECT_TRUE(op_.shown.empty());
  // A row without a button prints nothing from its button cells.
  fake_->AddFault(
      BodyFault("api/sys/getBaseWeightPage",
                R"({"code":0,"data":{"list":[{"id":"9","arriveNo":"JC9","tFlag":"0"}]}})", 1));
  form->SBtnSearchClick();
  ClickCell(*form, 0, kColButton1);
  EXPECT_EQ(reprinted_.size(), 1u);
  form->SBtnSearchClick();

  form->AdvGrid1->setCurrentIndex(form->AdvGrid1->model()->index(RowOf(*form, "JC1"), kColCarNo));
  QTest::keyClick(form->AdvGrid1, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(reprinted_.back(), "1 JC1 ExcelOut");

  reprintAnswer_ = false;
  ClickCell(*form, left, kColButton1);
  EXPECT_EQ(op_.shown, std::vector<std::string>{"补打失败！"});

  // A record the back office no longer finds is not printed from the grid.
  reprintAnswer_ = true;
  fake_->AddFault(BodyFault("api/sys/getBaseWeightPage", R"({"code":0,"data":{"list":[]}})"));
  const size_t printed = reprinted_.size();
  form->ReprintRow(left, kListPrintOut);
  EXPECT_EQ(reprinted_.size(), printed);
  EXPECT_EQ(op_.shown.back(), "补打失败！");
}

TEST_F(RecordListTest, PlateKeyboardWithoutItsCheckAndColumnLayoutKeptAcrossOpenings) {
  auto form = Open();
  form->edt_carNo->setText(QStringLiteral("A1"));
  op_.answers = {" 闽B54321 "};
  QTest::mouseClick(form->BtnCarNo_XG, Qt::LeftButton);
  EXPECT_EQ(op_.shown.back(), "plate A1");
  EXPECT_EQ(form->edt_carNo->text(), QStringLiteral("闽B54321"));
  QTest::mouseClick(form->BtnCarNo_XG, Qt::LeftButton);  // cancelled
  EXPECT_EQ(form->edt_carNo->text(), QStringLiteral("闽B54321"));

  form->AdvGrid1->setColumnWidth(kColCarNo, 163);
  form->reject();
  auto again = Open();
  EXPECT_EQ(again->AdvGrid1->columnWidth(kColCarNo), 163);
  EXPECT_TRUE(again->AdvGrid1->isColumnHidden(kColId));
}

// A day of ten thousand records: the window keeps running while the list is
// asked for, read, filled and drawn. A heartbeat on the window's thread marks
// each moment it ran; the longest pause between two beats is how long the
// lane's readings, plate events and barrier would have waited.
TEST_F(RecordListTest, TenThousandRecordsNeverHoldTheWindow) {
  // Short records: what is looked at is the window, not reading the reply,
  // which takes a worker thread long under a sanitizer.
  std::string many = R"({"code":0,"data":{"list":[)";
  for (int i = 0; i < 10000; ++i) {
    many += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(100000 + i) +
            R"(","arriveNo":"JC20261218)" + std::to_string(10000 + i) +
            R"(","carNo":"闽A12345","arriveType":"30销售提货","tFlag":")" + (i % 3 ? "2" : "1") +
            R"(","tMark":"0","realQuantity":"20.25"})";
  }
  many += "]}}";
  // Pumped as the kiosk pumps its back office's waits.
  UnitScalora bo(SystemTime(), *log_, QtEventPump(), tmp_.path());
  bo.SetServer(fake_->BaseUrl(), "Admin", password_, false);
  BaseWeightListPorts ports{bo, op_, [](const TSCBaseWeight&, std::string_view) { return true; },
                            tmp_.path() / "bin" / "Gridswidth.ini", nullptr};
  TFrmBaseWeightList form(nullptr, &ports);
  form.show();
  QApplication::processEvents();
  form.edt_pageSize->setText(QStringLiteral("10000"));

  // The reply is held at the back office, once it has the request, until a
  // timer of the window's thread lets it go: the records come only if the
  // window kept running while it waited for them. A window that blocked
  // would get them when the hold runs out, and its timer would fire only
  // after they were shown.
  auto released = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> asked{false};
  fake_->SetFaultHook(
      [&](const std::string& path, const std::string&) -> std::optional<fake::PeerFault> {
        if (path != "api/sys/getBaseWeightPage" || asked.exchange(true)) return std::nullopt;
        fake::PeerFault held = BodyFault(path, many, 1);
        held.delayMs = 20000;
        held.release = released;
        return held;
      });
  bool letGoWhileWaiting = false;
  QTimer letGo;
  letGo.setInterval(1);
  QObject::connect(&letGo, &QTimer::timeout, [&] {
    if (!asked || released->load()) return;
    letGoWhileWaiting = form.DataRows() != 10000 && !form.lbl_queryFailed->isVisible();
    released->store(true);
  });

  WindowHold hold;
  hold.Start();
  letGo.start();
  form.SBtnSearch->click();
  while (form.DataRows() != 10000 && !form.lbl_queryFailed->isVisible() && hold.ElapsedMs() < 30000)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  form.AdvGrid1->verticalScrollBar()->setValue(form.AdvGrid1->verticalScrollBar()->maximum() / 2);
  form.repaint();
  QApplication::processEvents();
  const qint64 longest = hold.StopMs();
  letGo.stop();
  fake_->SetFaultHook(nullptr);

  EXPECT_TRUE(letGoWhileWaiting) << "the window's thread ran nothing while the list loaded";
  ASSERT_EQ(form.DataRows(), 10000);
  EXPECT_EQ(Cell(form, 9999, kColRowNo), QStringLiteral("10000"));
  EXPECT_EQ(Button(form, 9999, kColButton2), QStringLiteral("补打二维码"));
  // The buttons are drawn: no widget a row.
  EXPECT_TRUE(form.AdvGrid1->viewport()->findChildren<QWidget*>().isEmpty());
  // The figure is for the reader; the bench measures it where it is quiet.
  std::cout << "longest hold of the window's thread: " << longest << " ms\n";

  // A closed list keeps no records.
  form.reject();
  EXPECT_EQ(form.DataRows(), 0);
}

// A query that fails says so over the grid, and why, rather than leaving an
// empty grid without a word; the next query that succeeds takes it away.
TEST_F(RecordListTest, AFailedQuerySaysWhy) {
  auto form = OpenAll();
  ASSERT_EQ(form->DataRows(), 6);
  EXPECT_FALSE(form->lbl_queryFailed->isVisible());
  auto held = std::make_shared<std::atomic<bool>>(false);
  fake::PeerFault slow;
  slow.path = "api/sys/getBaseWeightPage";
  slow.delayMs = 30000;
  slow.release = held;
  slow.times = 1;
  fake::PeerFault dropped;
  dropped.path = "api/sys/getBaseWeightPage";
  dropped.drop = true;
  dropped.times = 1;
  fake::PeerFault html;
  html.path = "api/sys/getBaseWeightPage";
  html.html = true;
  html.times = 1;
  struct Case {
    fake::PeerFault fault;
    bool shortWait;
    const char* told;  // what the line starts with
  } cases[] = {
      {slow, true, "查询失败：后台没有回复（Read timed out.）"},
      {dropped, false, "查询失败：后台没有回复（"},
      {html, false, "查询失败：后台回复有误（"},
      {BodyFault("api/sys/getBaseWeightPage", R"({"code":500,"msg":"查询条件有误"})", 1), false,
       "查询失败：查询条件有误"},
  };
  const auto readTimeout = bo_->Connection().Profile().readTimeout;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    fake_->ClearFaults();
    fake_->AddFault(c.fault);
    // Only the case that waits for the time-out gets a short one.
    bo_->Connection().MutableProfile().readTimeout =
        c.shortWait ? std::chrono::milliseconds(300) : readTimeout;
    form->SBtnSearchClick();
    held->store(true);
    EXPECT_EQ(form->DataRows(), 1);
    EXPECT_TRUE(form->lbl_queryFailed->isVisible());
    EXPECT_TRUE(form->lbl_queryFailed->text().startsWith(QString::fromUtf8(c.told)))
        << form->lbl_queryFailed->text().toStdString();
    // It lies over the rows, where the records would be.
    EXPECT_TRUE(
        form->AdvGrid1->viewport()->geometry().intersects(form->lbl_queryFailed->geometry()));
  }
  bo_->Connection().MutableProfile().readTimeout = readTimeout;
  fake_->ClearFaults();
  form->SBtnSearchClick();
  EXPECT_EQ(form->DataRows(), 6);
  EXPECT_FALSE(form->lbl_queryFailed->isVisible());
}

}  // namespace
}  // namespace velmar
