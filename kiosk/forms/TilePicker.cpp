#include "kiosk/forms/TilePicker.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScroller>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "kiosk/forms/TilePicker_Rules.h"
#include "kiosk/forms/VelmarDialog.h"

namespace velmar {

class TileDelegate : public QStyledItemDelegate {
 public:
  TileDelegate(QObject* parent, QSize size) : QStyledItemDelegate(parent), size_(size) {}
  void Resize(QSize size, double scale) {
    size_ = size;
    scale_ = scale;
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return size_; }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QRect r = option.rect;
    const QRect inner = r.adjusted(2, 2, -2, -2);
    const bool selected = option.state & QStyle::State_Selected;
    p->save();
    p->fillRect(r, Qt::white);
    if (selected) {
      p->fillRect(inner, QColor(0, 0, 255));
    } else {
      p->setPen(Qt::black);
      p->drawRect(r.adjusted(1, 1, -2, -2));
      p->fillRect(inner, Qt::white);
    }
    const QString text = index.data(Qt::DisplayRole).toString().trimmed();
    const TileTextLayout layout = LayTileText(inner, text, scale_);
    p->setFont(layout.font);
    p->setPen(selected ? Qt::red : Qt::black);
    p->setClipRect(inner);
    p->drawText(layout.rect, layout.flags, text);
    p->restore();
  }

 private:
  QSize size_;
  double scale_ = 1.0;
};

TileTextLayout LayTileText(const QRect& inner, const QString& text, double scale) {
  const TileType type = TileTypeFor(text.toStdString());
  TileTextLayout layout;
  layout.font = QFont(QStringLiteral("Noto Sans CJK SC"));
  layout.font.setPointSizeF(type.points * scale);
  layout.font.setBold(true);
  const int top = static_cast<int>(std::lround(type.top * scale));
  const int indent = static_cast<int>(std::lround(10 * scale));
  layout.rect =
      QRect(inner.left() + indent, inner.top() + top, inner.width() - indent, inner.height() - top);
  // A name longer than a tile is wide goes on in the next line rather than
  // past the tile's edge; a short one stays on its line.
  layout.flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
  return layout;
}

TTilePicker::TTilePicker(QWidget* parent, const QString& name, int width)
    : QListWidget(parent), designWidth_(width) {
  setObjectName(name);
  setViewMode(QListView::IconMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSpacing(0);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  FingerScrollBars(this);
  delegate_ = new TileDelegate(this, QSize());
  setItemDelegate(delegate_);
  // A finger drags the rows; a tap still chooses.
  QScroller::grabGesture(viewport(), QScroller::TouchGesture);
  resize(width, kTileRowHeight);
  SizeTiles();
}

void TTilePicker::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  SizeTiles();
}

void TTilePicker::SizeTiles() {
  // A form shrunk to a small screen shrinks the tiles with it: as many rows
  // as it was given room for, eight to a row. Room for the scroll bar is
  // kept, so a long list keeps eight to a row.
  const double scale = static_cast<double>(width()) / designWidth_;
  const int rows = std::max(1, static_cast<int>(std::lround(height() / (kTileRowHeight * scale))));
  const int scrollBar = verticalScrollBar()->sizeHint().width();
  const QSize tile((width() - scrollBar) / kTilesPerRow, height() / rows);
  if (tile == gridSize()) return;
  setGridSize(tile);
  delegate_->Resize(tile, scale);
  for (int i = 0; i < count(); ++i) item(i)->setSizeHint(tile);
}

QSize TTilePicker::TileSize() const { return gridSize(); }

void TTilePicker::SetTiles(const std::vector<std::string>& texts) {
  clear();
  for (const std::string& t : texts) {
    auto* item = new QListWidgetItem(QString::fromStdString(t), this);
    item->setSizeHint(gridSize());
  }
  clearSelection();
  setCurrentRow(-1);
}

int TTilePicker::Chosen() const {
  const auto items = selectedItems();
  return items.isEmpty() ? -1 : row(items.front());
}

void TTilePicker::mouseReleaseEvent(QMouseEvent* event) {
  // A click beside the tiles chooses none, as the desktop's list did.
  if (!itemAt(event->position().toPoint())) clearSelection();
  QListWidget::mouseReleaseEvent(event);
  emit chosen(Chosen());
}

}  // namespace velmar
