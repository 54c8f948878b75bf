// What a finger on the kiosk's touch screen needs of the forms, offscreen:
// a tick box that takes a tap anywhere on it, tile names that fit their
// tile, scroll bars a finger can drag, and a record list whose row numbers
// and captions stay readable.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTest>
#include <memory>
#include <string>

#include "kiosk/forms/TilePicker.h"
#include "kiosk/forms/UFrmBaseWeightList.h"
#include "kiosk/forms/UFrmNFCShip.h"
#include "tests/kiosk/forms/CardFakes.h"
#include "tests/kiosk/forms/FormsApp.h"

namespace velmar {
namespace {

class TouchSizesTest : public ::testing::Test {
 protected:
  void SetUp() override { test::FormsApp(); }
};

TEST_F(TouchSizesTest, TheTareBoxTakesATapAnywhereOnIt) {
  test::CardSite site;
  TFrmNFCShip form(nullptr, site.Clients(), site.host);
  form.show();
  QApplication::processEvents();
  QCheckBox* box = form.ckb_tareWeigh;
  ASSERT_TRUE(box->isChecked());
  for (const QPoint at : {QPoint(box->width() - 5, box->height() / 2), QPoint(box->width() / 2, 3),
                          QPoint(8, box->height() - 4)}) {
    const bool before = box->isChecked();
    QTest::mouseClick(box, Qt::LeftButton, {}, at);
    EXPECT_NE(box->isChecked(), before) << at.x() << "," << at.y();
  }
  QStyleOptionButton option;
  option.initFrom(box);
  EXPECT_GE(box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).width(), 20);
}

TEST_F(TouchSizesTest, TileNamesFitTheirTile) {
  TTilePicker tiles(nullptr, QStringLiteral("AdvLV1"), 1220);
  const QRect inner = QRect(QPoint(0, 0), tiles.TileSize()).adjusted(2, 2, -2, -2);
  for (const char* name : {"一", "长江号", "长江之星", "长江之星二号", "中远海运长江之星二号",
                           "中远海运长江之星二号散货船", "COSCO SHIPPING STAR 2"}) {
    SCOPED_TRACE(name);
    const QString text = QString::fromUtf8(name);
    const TileTextLayout layout = LayTileText(inner, text);
    const QRect needed = QFontMetrics(layout.font).boundingRect(layout.rect, layout.flags, text);
    EXPECT_TRUE(inner.contains(needed)) << needed.width() << "x" << needed.height() << " in "
                                        << inner.width() << "x" << inner.height();
  }
}

TEST_F(TouchSizesTest, ScrollBarsAreAFingerWide) {
  TTilePicker tiles(nullptr, QStringLiteral("AdvLV1"), 1220);
  TFrmBaseWeightList list(nullptr, nullptr);
  for (QAbstractScrollArea* area :
       std::initializer_list<QAbstractScrollArea*>{&tiles, list.AdvGrid1}) {
    SCOPED_TRACE(area->objectName().toStdString());
    EXPECT_GE(area->verticalScrollBar()->sizeHint().width(), 40);
  }
  EXPECT_GE(list.AdvGrid1->horizontalScrollBar()->sizeHint().height(), 40);
  // The tiles keep eight to a row beside the wider bar.
  EXPECT_LE(8 * tiles.TileSize().width() + tiles.verticalScrollBar()->sizeHint().width(), 1220);
}

TEST_F(TouchSizesTest, RecordListKeepsItsRowNumbersAndCaptionsInView) {
  TFrmBaseWeightList list(nullptr, nullptr);
  ListPage page;
  for (int i = 0; i < 30; ++i) {
    ListRow row{};
    row[kColId] = std::to_string(i + 1);
    row[kColArriveNo] = "JC20261215" + std::to_string(10001 + i);
    row[kColArriveType] = "22二期原料收料";
    row[kColFlag] = "1";
    row[kColMark] = "0";
    page.rows.push_back(row);
  }
  list.Fill(page);
  list.show();
  QApplication::processEvents();
  QTableView* grid = list.AdvGrid1;

  // Every shown caption fits its column at the grid's header type.
  const QFontMetrics header(grid->horizontalHeader()->font());
  for (int c = 0; c < grid->model()->columnCount(); ++c) {
    if (grid->isColumnHidden(c)) continue;
    const QString caption = grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_LE(header.horizontalAdvance(caption) + 8, grid->columnWidth(c)) << caption.toStdString();
  }

  // So does a weighing number and a flow in its cells.
  const QFontMetrics cells(grid->font());
  for (int c : {static_cast<int>(kColArriveNo), static_cast<int>(kColArriveType)}) {
    const QString text = grid->model()->index(0, c).data().toString();
    EXPECT_LE(cells.horizontalAdvance(text) + 8, grid->columnWidth(c)) << text.toStdString();
  }
  // The fixed row numbers lie beside their rows.
  auto* fixedView = grid->findChild<QTableView*>(QStringLiteral("AdvGrid1Fixed"));
  ASSERT_NE(fixedView, nullptr);
  EXPECT_EQ(fixedView->horizontalHeader()->height(), grid->horizontalHeader()->height());

  // Scrolled to its right end, the row numbers still show at the left.
  grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
  QApplication::processEvents();
  ASSERT_GT(grid->horizontalScrollBar()->maximum(), 0);
  auto* fixed = grid->findChild<QTableView*>(QStringLiteral("AdvGrid1Fixed"));
  ASSERT_NE(fixed, nullptr);
  EXPECT_TRUE(fixed->isVisible());
  const QModelIndex first = fixed->model()->index(0, kColRowNo);
  EXPECT_EQ(first.data().toString(), QStringLiteral("1"));
  const QRect cell = fixed->visualRect(first);
  EXPECT_TRUE(fixed->viewport()->rect().contains(cell.center()));
  EXPECT_LE(fixed->mapTo(grid, QPoint(0, 0)).x(), grid->frameWidth() + 2);
  // It scrolls down with the grid.
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
  QApplication::processEvents();
  EXPECT_EQ(fixed->verticalScrollBar()->value(), grid->verticalScrollBar()->value());
}

}  // namespace
}  // namespace velmar
