/*
 * Keeps a page of weighing records for a table view, and draws and handles the reprint buttons
 * inside its cells. SetRows stores the rows and works out one byte of button bits per row, and
 * data makes cell texts on demand and offers a button's caption under kButtonRole. The delegate
 * reads that caption both to paint and to test a click, so the drawn and the pressable buttons
 * follow the same bits. A press is remembered in down_ and reported through the callback at the
 * release. rows_ and buttons_ run in parallel and must keep equal length.
 */
#include "kiosk/forms/UFrmBaseWeightList_Grid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBrush>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <utility>

#include "kiosk/forms/VelmarDialog.h"

namespace velmar {

namespace {

// ButtonRect and paint both build the button from this size; were they to differ, clicks would
// miss what is drawn.
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 22;
constexpr int kButtonPixels = 14;

bool IsButtonColumn(int col) { return col == kColButton1 || col == kColButton2; }

}  // namespace

BaseWeightListModel::BaseWeightListModel(QObject* parent) : QAbstractTableModel(parent) {
  footerFont_.setBold(true);
}

void BaseWeightListModel::SetRows(std::vector<ListRow> rows, std::string netSum) {
  beginResetModel();
  rows_ = std::move(rows);
  buttons_.assign(rows_.size(), 0);
  // Flag "1" gives bits 3 (front and end button) and flag "2" gives 7, with the left caption
  // added. A flag without a caption leaves 0, so no button.
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const std::string_view flag = rows_[r][kColFlag];
    if (ListButtonCaption(flag).empty()) continue;
    buttons_[r] = kFrontButton | kEndButton;
    if (ListButtonCaption(flag) == ListButtonCaption("2")) buttons_[r] |= kLeftCaption;
  }
  buttons_.shrink_to_fit();
  netSum_ = netSum.empty() ? "0" : std::move(netSum);
  // Raised before endResetModel, so whatever reacts to the reset already reads the new page
  // number.
  ++page_;
  endResetModel();
}

// A row outside the data, the footer included, is ignored. The page count stays as it is, because
// no row changes its number.
void BaseWeightListModel::SetVoided(int row, const ListRow& voided) {
  if (row < 0 || row >= DataRows()) return;
  rows_[static_cast<std::size_t>(row)] = voided;
  // Clearing the front bit turns 3 into 2; the caption bit is untouched.
  buttons_[static_cast<std::size_t>(row)] &= static_cast<std::uint8_t>(~kFrontButton);
  emit dataChanged(index(row, 0), index(row, kListColumnCount - 1));
}

// The extra row is the footer, so an empty list still reports one row.
int BaseWeightListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : DataRows() + 1;
}

int BaseWeightListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kListColumnCount;
}

QVariant BaseWeightListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  const int col = index.column();
  // The footer's row number is one past the end of rows_, so it must be answered before the vector
  // is indexed.
  if (row == DataRows()) {
    if (role == Qt::FontRole) return footerFont_;
    if (role != Qt::DisplayRole) return {};
    if (col == kColCarNo) return QStringLiteral("合计:");
    if (col == kColNet) return Q(netSum_);
    return {};
  }
  if (row < 0 || row > DataRows()) return {};
  const ListRow& stored = rows_[static_cast<std::size_t>(row)];
  switch (role) {
    case Qt::DisplayRole:
      // The number comes from the row's position, counted from 1, and not from the stored cell.
      if (col == kColRowNo) return ListRowBlank(stored) ? QString() : QString::number(row + 1);
      return Q(ListDisplayText(stored, col));
    case Qt::TextAlignmentRole:
      if (col == kColRowNo) return static_cast<int>(Qt::AlignCenter);
      return {};
    case kButtonRole: {
      if (!IsButtonColumn(col)) return {};
      const std::uint8_t shown = col == kColButton1 ? kFrontButton : kEndButton;
      if (!(buttons_[static_cast<std::size_t>(row)] & shown)) return {};
      // The caption the row had when it was filled: a voided row keeps its
      // reprint at the end.
      const bool left = buttons_[static_cast<std::size_t>(row)] & kLeftCaption;
      return Q(ListButtonCaption(left ? "2" : "1"));
    }
    default:
      return {};
  }
}

QVariant BaseWeightListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kListColumnCount)
    return QAbstractTableModel::headerData(section, orientation, role);
  if (role == Qt::DisplayRole)
    return Q(BaseWeightListColumns()[static_cast<std::size_t>(section)].caption);
  if (role == Qt::ForegroundRole) {
    if (IsRedCaption(section)) return QBrush(Qt::red);
    if (IsBlueCaption(section)) return QBrush(Qt::blue);
  }
  return {};
}

Qt::ItemFlags BaseWeightListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // The footer can't be selected, which keeps it from being taken for a record.
  if (index.row() == DataRows()) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

BaseWeightListDelegate::BaseWeightListDelegate(QObject* parent, Pressed pressed)
    : QStyledItemDelegate(parent), pressed_(std::move(pressed)) {}

// Cut to the cell, so in a narrow column the clickable area ends where the cell does. A 140 pixel
// column leaves 10 pixels free on either side of the button.
QRect BaseWeightListDelegate::ButtonRect(const QRect& cell) {
  QRect button(0, 0, kButtonWidth, kButtonHeight);
  button.moveCenter(cell.center());
  return button & cell;
}

void BaseWeightListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  QStyledItemDelegate::paint(p, option, index);
  const int col = index.column();
  const QString caption = index.data(BaseWeightListModel::kButtonRole).toString();
  if (!caption.isEmpty()) {
    QStyleOptionButton button;
    // Full size here, unlike ButtonRect: the clip below cuts the overhang, and the caption stays
    // centred on the cell.
    button.rect = QRect(0, 0, kButtonWidth, kButtonHeight);
    button.rect.moveCenter(option.rect.center());
    button.text = caption;
    button.palette = option.palette;
    button.state =
        QStyle::State_Enabled |
        (down_.isValid() && down_ == index ? QStyle::State_Sunken : QStyle::State_Raised);
    p->save();
    p->setClipRect(option.rect);
    p->setFont(KioskFont(kButtonPixels));
    // Taken after setFont, so that the style measures the caption in the font it is drawn with.
    button.fontMetrics = p->fontMetrics();
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, p, view);
    p->restore();
  }
  if (col != kColArriveNo && col != kColFirstWeight && col != kColButton2) return;
  p->save();
  p->setPen(QPen(Qt::black, 1));
  const QRect r = option.rect;
  p->drawLine(r.right() - 1, r.top(), r.right() - 1, r.bottom());
  p->restore();
}

// Press and double click on a button set down_; the release clears it and calls pressed_ if it
// lands on the same button. Other events go to the base class.
bool BaseWeightListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                         const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick)
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  const auto* mouse = static_cast<const QMouseEvent*>(event);
  const bool onButton = mouse->button() == Qt::LeftButton &&
                        !index.data(BaseWeightListModel::kButtonRole).toString().isEmpty() &&
                        ButtonRect(option.rect).contains(mouse->position().toPoint());
  auto* view = qobject_cast<QAbstractItemView*>(parent());
  if (type == QEvent::MouseButtonRelease && down_.isValid()) {
    const bool hit = onButton && down_ == index;
    // Asked for while down_ still names the cell; the repaint comes later, when down_ is cleared,
    // and draws the button raised.
    if (view) view->update(down_);
    down_ = QPersistentModelIndex();
    // The press may fill the list anew: the row and column are taken first.
    const int row = index.row();
    const int col = index.column();
    // Releasing over another cell or beside the button cancels the press.
    if (hit && pressed_) pressed_(row, col);
    return true;
  }
  // The second click of a fast pair arrives as a double click, so it counts as a press too and its
  // release calls pressed_ again.
  if (type != QEvent::MouseButtonRelease && onButton) {
    down_ = index;
    return true;
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace velmar
