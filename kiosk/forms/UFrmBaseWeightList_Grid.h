#pragma once
#include <QAbstractTableModel>
#include <QFont>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kiosk/forms/UFrmBaseWeightList_Rules.h"

// The record list's grid. A day can hold many thousand records: the model
// keeps them as the back office sent them and makes a cell's text only when
// the view asks for it, and the delegate draws the reprint buttons, so
// filling and painting cost what the screen shows, not what the list holds.
namespace velmar {

class BaseWeightListModel : public QAbstractTableModel {
 public:
  // The caption of the reprint button a button cell shows; empty: none.
  static constexpr int kButtonRole = Qt::UserRole + 1;

  explicit BaseWeightListModel(QObject* parent = nullptr);

  // The rows of a page and the sum of their net weights; the footer row
  // follows them. Each row's buttons follow its state as sent.
  void SetRows(std::vector<ListRow> rows, std::string netSum);
  int DataRows() const { return static_cast<int>(rows_.size()); }
  const ListRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  // Counts the pages set: a row number stays valid only within one page.
  std::uint64_t Page() const { return page_; }
  // A row voided by the back office: it shows its new state and loses the
  // front button; the one at the row's end stays.
  void SetVoided(int row, const ListRow& voided);
  // Type of the footer row.
  void SetFooterFont(const QFont& font) { footerFont_ = font; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  static constexpr std::uint8_t kFrontButton = 1;
  static constexpr std::uint8_t kEndButton = 2;
  static constexpr std::uint8_t kLeftCaption = 4;  // the record had left when it was filled
  std::vector<ListRow> rows_;
  std::vector<std::uint8_t> buttons_;  // which of a row's two buttons it shows, and their caption
  std::string netSum_ = "0";
  QFont footerFont_;
  std::uint64_t page_ = 0;
};

// Black cell borders, with a second line right of the columns that close a
// group (the arrival number, the first weight and the buttons), and the
// reprint buttons drawn in their cells. A click on a drawn button is handed
// to pressed with the cell's row and column; a click beside it in the cell
// only selects the row, as a click beside a real button would.
class BaseWeightListDelegate : public QStyledItemDelegate {
 public:
  using Pressed = std::function<void(int row, int col)>;
  BaseWeightListDelegate(QObject* parent, Pressed pressed = {});

  // Where the button of a cell lies: 120 by 22 pixels, centred.
  static QRect ButtonRect(const QRect& cell);

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  Pressed pressed_;
  QPersistentModelIndex down_;  // the button held down, drawn sunken
};

}  // namespace velmar
