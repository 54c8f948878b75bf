/*
 * Sends key events to Qt widgets and checks what the attached filters do to the widget, the layout
 * file, the clipboard and the messages. Each test calls App() first, since no widget can be built
 * before a QApplication exists, then makes a table or line edit and attaches a filter. Layout
 * files go into a temporary folder, and a recording sink takes the place of message boxes.
 */
#include "common/qt/UMyUtils_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "common/UMyUtils_keyfilter.h"
#include "tests/support/TempDir.h"

using namespace velmar;
using velmar::test::ReadFile;
using velmar::test::TempDir;

namespace {

// Builds the one QApplication on the first call and returns the same one afterwards. The arguments
// are static because QApplication holds a reference to argc and uses argv for its whole life.
QApplication& App() {
  static int argc = 1;
  static char name[] = "UMyUtils_qt_test";
  static char* argv[] = {name, nullptr};
  // The platform plugin is picked while QApplication is constructed, so this has to come first;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct RecordingSink : GridUiSink {
  std::vector<std::string> texts;
  void Message(std::string_view, std::string_view text, Icon) override { texts.emplace_back(text); }
  void RevealFile(const std::filesystem::path&) override {}
};

// Rows "r<row>c<col>"; column 1 hidden.
std::unique_ptr<QTableWidget> MakeTable(int rows, int cols) {
  auto t = std::make_unique<QTableWidget>(rows, cols);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      t->setItem(r, c, new QTableWidgetItem(QString("r%1c%2").arg(r).arg(c)));
  // A hidden column reports width 0, which is how the 0 gets into the stored widths.
  t->setColumnHidden(1, true);
  t->show();
  return t;
}

}  // namespace

TEST(GridKeyFilterQt, KeysReachTheLayoutStoreAndTheCursor) {
  App();
  TempDir tmp;
  auto table = MakeTable(3, 4);
  RecordingSink ui;
  auto* filter = new GridKeyFilter(table.get(), "list", nullptr, &ui, tmp / "Gridswidth.ini");
  table->setColumnWidth(0, 41);
  table->setColumnWidth(2, 62);
  table->setColumnWidth(3, 83);

  QTest::keyClick(table.get(), Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(ReadFile(tmp / "Gridswidth.ini"), "[LIST]\nColcount=4\nColwidths=41,0,62,83\n");
  // Spoils the width so that the 41 seen after Alt+R can only come from the file.
  table->setColumnWidth(0, 10);
  QTest::keyClick(table.get(), Qt::Key_R, Qt::AltModifier);
  EXPECT_EQ(table->columnWidth(0), 41);
  EXPECT_TRUE(table->isColumnHidden(1));
  ASSERT_EQ(ui.texts, (std::vector<std::string>{"设置配置成功！", "读取配置成功！"}));

  QTest::keyClick(table.get(), Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

  // The arrow skips the hidden column.
  table->setCurrentCell(1, 0);
  QTest::keyClick(table.get(), Qt::Key_Right);
  EXPECT_EQ(filter->Grid().Col(), 2);
  QTest::keyClick(table.get(), Qt::Key_Left);
  EXPECT_EQ(table->currentColumn(), 0);
  table->setRowHidden(2, true);
  QTest::keyClick(table.get(), Qt::Key_Down);
  EXPECT_EQ(table->currentRow(), 1);  // turned round at the hidden last row
}

TEST(GridKeyFilterQt, CtrlCCopiesTheWholeSelection) {
  App();
  TempDir tmp;
  auto table = MakeTable(3, 4);
  RecordingSink ui;
  new GridKeyFilter(table.get(), "list", nullptr, &ui, tmp / "Gridswidth.ini");
  // The current cell comes first: setting it resets the selection, so the other order would leave
  // one cell instead of the 2 x 2 block.
  table->setCurrentCell(0, 2);
  table->setRangeSelected(QTableWidgetSelectionRange(0, 2, 1, 3), true);
  QTest::keyClick(table.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "r0c2\tr0c3\nr1c2\tr1c3");
}

TEST(GridSearchBarQt, SearchesTheCurrentColumnInTheOrderShown) {
  App();
  QTableWidget table(4, 2);
  const char* plates[] = {"苏A12345", "浙B77777", "苏A99999", "沪C00001"};
  for (int r = 0; r < 4; ++r) {
    table.setItem(r, 0, new QTableWidgetItem(QString::number(r)));
    table.setItem(r, 1, new QTableWidgetItem(QString::fromUtf8(plates[r])));
  }
  // Descending order puts 苏A99999 in row 0, then 苏A12345, 浙B77777 and 沪C00001.
  table.sortItems(1, Qt::DescendingOrder);  // view order differs from insertion order
  GridSearchBar bar(&table);
  TempDir tmp;
  RecordingSink ui;
  new GridKeyFilter(&table, "list", &bar, &ui, tmp / "g.ini");
  table.show();
  table.setCurrentCell(0, 1);
  QTest::keyClick(&table, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(bar.isVisible());

  QTest::keyClicks(bar.Edit(), "a9");
  EXPECT_EQ(table.currentItem()->text().toStdString(), "苏A99999");
  ASSERT_TRUE(bar.Find(true, true));  // next "a9": only one, wraps to itself
  EXPECT_EQ(table.currentItem()->text().toStdString(), "苏A99999");
  bar.Edit()->setText("苏");
  // Searching on from 苏A99999 must move to the other plate with the same first character, 苏A12345.
  ASSERT_TRUE(bar.Find(true, true));
  const QString other = table.currentItem()->text();
  EXPECT_NE(other.toStdString(), "苏A99999");
  EXPECT_TRUE(other.startsWith(QString::fromUtf8("苏")));
  // The column searched is the current one: "0" is only in column 0.
  bar.Edit()->setText("0");
  table.setCurrentCell(0, 1);
  // In column 1 only 沪C00001 contains a 0, so landing there shows that the cell "0" in column 0
  // was passed over.
  ASSERT_TRUE(bar.Find(true, false));
  EXPECT_EQ(table.currentItem()->text().toStdString(), "沪C00001");
}

TEST(EditKeyFilterQt, TypedTextFollowsTheRule) {
  App();
  struct Case {
    int type;
    const char* typed;
    const char* result;
  };
  const Case cases[] = {
      {4, "12.345", "12.34"},    {4, "-1-2.3.4", "-12.34"}, {2, "1.5", "15"},
      {0, "ab'c d_-", "abcd_-"}, {1, "_x.y", "x.y"},
  };
  // Each key is judged against the text so far: in "-1-2.3.4" the second minus and the second
  // point are dropped, leaving "-12.34".
  for (const Case& c : cases) {
    QLineEdit edit;
    new EditKeyFilter(&edit, c.type);
    QTest::keyClicks(&edit, c.typed);
    EXPECT_EQ(edit.text().toStdString(), c.result) << c.typed;
  }
  // A digit typed before the "." of a full number is still taken.
  QLineEdit edit;
  new EditKeyFilter(&edit, 4);
  QTest::keyClicks(&edit, "12.34");
  edit.setCursorPosition(0);
  QTest::keyClicks(&edit, "9");
  EXPECT_EQ(edit.text().toStdString(), "912.34");
}
