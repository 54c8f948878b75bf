#include "kiosk/forms/TilePicker.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScroller>
#include <QStyledItemDelegate>

#include "kiosk/forms/TilePicker_Rules.h"
#include "kiosk/forms/VelmarDialog.h"

namespace velmar {
namespace {

class TileDelegate : public QStyledItemDelegate {
 public:
  TileDelegate(QObject* parent, QSize size) : QStyledItemDelegate(parent), size_(size) {}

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
    const TileTextLayout layout = LayTileText(inner, text);
    p->setFont(layout.font);
    p->setPen(selected ? Qt::red : Qt::black);
    p->setClipRect(inner);
    p->drawText(layout.rect, layout.flags, text);
    p->restore();
  }

 private:
  QSize size_;
};

}  // namespace

TileTextLayout LayTileText(const QRect& inner, const QString& text) {
  const TileType type = TileTypeFor(text.toStdString());
  TileTextLayout layout;
  layout.font = QFont(QStringLiteral("Noto Sans CJK SC"));
  layout.font.setPointSize(type.points);
  layout.font.setBold(true);
  layout.rect = QRect(inner.left() + 10, inner.top() + type.top, inner.width() - 10,
                      inner.height() - type.top);
  // A name longer than a tile is wide goes on in the next line rather than
  // past the tile's edge; a short one stays on its line.
  layout.flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
  return layout;
}

TTilePicker::TTilePicker(QWidget* parent, const QString& name, int width) : QListWidget(parent) {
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
  // Room for the scroll bar is kept, so a long list keeps eight to a row.
  const int scrollBar = verticalScrollBar()->sizeHint().width();
  const QSize tile((width - scrollBar) / kTilesPerRow, kTileRowHeight);
  setGridSize(tile);
  setItemDelegate(new TileDelegate(this, tile));
  // A finger drags the rows; a tap still chooses.
  QScroller::grabGesture(viewport(), QScroller::TouchGesture);
  resize(width, kTileRowHeight);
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
