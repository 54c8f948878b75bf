/*
 * Connects the grid and edit rules to Qt widgets. GridKeyFilter catches key presses on a table
 * view, translates them and calls GridKeyDown, which acts on the view through QtGridAdapter and
 * reports through a sink. GridSearchBar finds and marks text in the view's current column.
 * EditKeyFilter checks single keys in a line edit, while EditTextRule checks its whole text. The
 * two filters and the rule are children of the widget they serve and are deleted with it.
 */
#include "common/qt/UMyUtils_qt.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <map>

#include "common/UMyUtils.h"
#include "common/UMyUtils_keyfilter.h"

namespace velmar {

// ---------------------------------------------------------------- adapter

QtGridAdapter::QtGridAdapter(QTableView* view, GridSearchBar* searchBar)
    : view_(view), searchBar_(searchBar) {}

// A view without a model counts as having no columns, so the range checks in ColWidth and
// SetColWidth turn every index away.
int QtGridAdapter::ColCount() const { return view_->model() ? view_->model()->columnCount() : 0; }

// Answers 0 for an index out of range as well as for a hidden column, so Step passes over both.
int QtGridAdapter::ColWidth(int col) const {
  if (col < 0 || col >= ColCount() || view_->isColumnHidden(col)) return 0;
  return view_->columnWidth(col);
}

void QtGridAdapter::SetColWidth(int col, int width) {
  if (col >= 0 && col < ColCount() && !view_->isColumnHidden(col))
    view_->setColumnWidth(col, width);
}

// Fixed stops only dragging by the user; SetColWidth can still change widths, so a stored layout
// loads in either state.
void QtGridAdapter::SetUserResizable(bool on) {
  view_->horizontalHeader()->setSectionResizeMode(on ? QHeaderView::Interactive
                                                     : QHeaderView::Fixed);
}

int QtGridAdapter::RowCount() const { return view_->model() ? view_->model()->rowCount() : 0; }

int QtGridAdapter::RowHeight(int row) const {
  if (row < 0 || row >= RowCount() || view_->isRowHidden(row)) return 0;
  return view_->rowHeight(row);
}

// Without a current cell the index is invalid, and both Row and Col give -1.
int QtGridAdapter::Row() const { return view_->currentIndex().row(); }
int QtGridAdapter::Col() const { return view_->currentIndex().column(); }

void QtGridAdapter::SetRow(int row) {
  if (!view_->model()) return;
  // Col() is -1 when there is no current cell, and an index built from that would be invalid, so
  // column 0 is used.
  view_->setCurrentIndex(view_->model()->index(row, std::max(Col(), 0)));
}

void QtGridAdapter::SetCol(int col) {
  if (!view_->model()) return;
  view_->setCurrentIndex(view_->model()->index(std::max(Row(), 0), col));
}

bool QtGridAdapter::IsEditing() const {
  // A cell editor is a child of the view that holds the focus.
  QWidget* f = QApplication::focusWidget();
  return f && f != view_ && view_->isAncestorOf(f);
}

// Selected cells as tab-separated lines, the form spreadsheets paste.
void QtGridAdapter::CopySelection() {
  if (!view_->selectionModel()) return;
  QModelIndexList cells = view_->selectionModel()->selectedIndexes();
  if (cells.isEmpty()) return;
  // selectedIndexes comes in no promised order; the nested maps sort the cells by row and then by
  // column. Unselected cells leave no gap: a row with columns 0 and 2 selected gives two fields.
  std::map<int, std::map<int, QString>> byRow;
  for (const QModelIndex& i : cells) byRow[i.row()][i.column()] = i.data().toString();
  QStringList lines;
  for (auto& [row, cols] : byRow) {
    QStringList fields;
    for (auto& [col, text] : cols) fields << text;
    lines << fields.join('\t');
  }
  QApplication::clipboard()->setText(lines.join('\n'));
}

void QtGridAdapter::ShowSearchBar() {
  if (searchBar_) searchBar_->Open();
}

// ---------------------------------------------------------------- messages

void QtGridUiSink::Message(std::string_view caption, std::string_view text, Icon icon) {
  QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Critical,
                  QString::fromUtf8(caption.data(), static_cast<int>(caption.size())),
                  QString::fromUtf8(text.data(), static_cast<int>(text.size())), QMessageBox::Ok,
                  parent_);
  // Blocks in its own event loop, so the key handler goes on only after the operator has closed
  // the box.
  box.exec();
}

void QtGridUiSink::RevealFile(const std::filesystem::path& file) {
  // Opens the folder that holds the file, not the file itself.
  QDesktopServices::openUrl(
      QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

// ---------------------------------------------------------------- keys

int WindowsKeyCode(const QKeyEvent& e) {
  // Qt gives letters their upper-case code with or without Shift, so GridKeyDown gets 'O' for
  // either case. A result of 0 means a key the handler does not know.
  const int k = e.key();
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;  // same codes as Windows
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return k;
  switch (k) {
    case Qt::Key_Delete:
      return kKeyDelete;
    case Qt::Key_Left:
      return kKeyLeft;
    case Qt::Key_Up:
      return kKeyUp;
    case Qt::Key_Right:
      return kKeyRight;
    case Qt::Key_Down:
      return kKeyDown;
  }
  return 0;
}

unsigned ShiftStateOf(const QKeyEvent& e) {
  unsigned s = 0;
  if (e.modifiers() & Qt::ShiftModifier) s |= kShift;
  if (e.modifiers() & Qt::AltModifier) s |= kAlt;
  if (e.modifiers() & Qt::ControlModifier) s |= kCtrl;
  return s;
}

// Without a sink of the caller's, messages go through the filter's own one, with the view as
// parent. A sink passed in is not owned and must outlive the filter. An empty layoutFile selects
// GridsWidthPath() at each key press.
GridKeyFilter::GridKeyFilter(QTableView* view, std::string layoutName, GridSearchBar* searchBar,
                             GridUiSink* ui, std::filesystem::path layoutFile)
    : QObject(view),
      view_(view),
      layoutName_(std::move(layoutName)),
      grid_(view, searchBar),
      ownSink_(view),
      ui_(ui ? ui : &ownSink_),
      layoutFile_(std::move(layoutFile)) {
  view->installEventFilter(this);
}

bool GridKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_ || event->type() != QEvent::KeyPress) return false;
  auto* ke = static_cast<QKeyEvent*>(event);
  int key = WindowsKeyCode(*ke);
  // Must come before the call: GridKeyDown also uses 0, to say that it consumed the key.
  if (!key) return false;
  const unsigned shift = ShiftStateOf(*ke);
  // Kept because GridKeyDown may set key to 0, while the hot key tests below need the original
  // code.
  const int pressed = key;
  GridKeyDown(layoutFile_.empty() ? GridsWidthPath() : layoutFile_, grid_, key, shift, layoutName_,
              *ui_);
  // True stops the event here, so the view does not move the cursor a second time.
  if (key == 0) return true;
  // The hot keys are the grid's own: the view must not also act on them
  // (its Ctrl+C would overwrite the copied selection with one cell).
  const bool altKey = pressed == kKeyDelete || pressed == 'O' || pressed == 'R' || pressed == 'S' ||
                      pressed == 'W' || pressed == 'D' || pressed == 'P';
  if ((shift & kAlt) && altKey) return true;
  return (shift & kCtrl) && (pressed == 'C' || pressed == 'F');
}

// ---------------------------------------------------------------- search bar

GridSearchBar::GridSearchBar(QTableView* view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName("GridSearchBar");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* close = new QToolButton(this);
  close->setObjectName("btnClose");
  close->setText("×");
  close->setToolTip("关闭");
  edit_ = new QLineEdit(this);
  edit_->setObjectName("edtFind");
  edit_->setToolTip("查找");
  auto* next = new QToolButton(this);
  next->setObjectName("btnFindNext");
  next->setText("查找下一个");
  next->setToolTip("查找\"当前列\"下一个");
  auto* prev = new QToolButton(this);
  prev->setObjectName("btnFindPrev");
  prev->setText("查找上一个");
  prev->setToolTip("查找\"当前列\"上一个");
  highlight_ = new QToolButton(this);
  highlight_->setObjectName("btnHighlight");
  highlight_->setText("匹配高亮");
  highlight_->setToolTip("匹配高亮");
  highlight_->setCheckable(true);
  for (QWidget* w :
       {static_cast<QWidget*>(close), static_cast<QWidget*>(edit_), static_cast<QWidget*>(next),
        static_cast<QWidget*>(prev), static_cast<QWidget*>(highlight_)})
    layout->addWidget(w);

  connect(close, &QToolButton::clicked, this, [this] {
    // Takes the marks away before hiding, as they are part of the view's selection and would
    // otherwise stay.
    Highlight(false);
    hide();
    view_->setFocus();
  });
  connect(edit_, &QLineEdit::textEdited, this, [this] {
    // The search starts at the current row itself, so typing further letters keeps a row that
    // still matches. Highlight comes second because moving the current cell normally replaces the
    // selection, which would wipe the marks.
    Find(true, false);
    if (highlight_->isChecked()) Highlight(true);
  });
  connect(edit_, &QLineEdit::returnPressed, this, [this] { Find(true, true); });
  connect(next, &QToolButton::clicked, this, [this] { Find(true, true); });
  connect(prev, &QToolButton::clicked, this, [this] { Find(false, true); });
  connect(highlight_, &QToolButton::toggled, this, [this](bool on) { Highlight(on); });
  hide();
}

void GridSearchBar::Open() {
  show();
  edit_->setFocus();
  // With the old text selected, the first key typed replaces it.
  edit_->selectAll();
}

bool GridSearchBar::Find(bool forward, bool next) {
  QAbstractItemModel* m = view_->model();
  const QString needle = edit_->text();
  if (!m || needle.isEmpty()) return false;
  const int rows = m->rowCount();
  const int col = std::max(view_->currentIndex().column(), 0);
  const int start = std::max(view_->currentIndex().row(), 0);
  // Going on to n == rows brings the search back to the starting row, so a sole match is found
  // again.
  for (int n = next ? 1 : 0; n <= rows; ++n) {
    // The added rows keeps the remainder from being negative: backwards from row 0 of 5, n = 1
    // gives -1, then 4, the last row.
    const int r = ((forward ? start + n : start - n) % rows + rows) % rows;
    // The cursor cannot usefully stand on a hidden row, so a match there is passed over.
    if (view_->isRowHidden(r)) continue;
    const QModelIndex i = m->index(r, col);
    if (i.data().toString().contains(needle, Qt::CaseInsensitive)) {
      view_->setCurrentIndex(i);
      view_->scrollTo(i);
      return true;
    }
  }
  return false;
}

// Marks matches by selecting them, so CopySelection would copy the marked cells. Turning it off
// clears the whole selection, including cells the operator selected by hand.
void GridSearchBar::Highlight(bool on) {
  QAbstractItemModel* m = view_->model();
  QItemSelectionModel* sel = view_->selectionModel();
  if (!m || !sel) return;
  if (!on) {
    sel->clearSelection();
    return;
  }
  const QString needle = edit_->text();
  const int col = std::max(view_->currentIndex().column(), 0);
  QItemSelection matches;
  // Every text contains the empty string, so without this test an empty search would mark the
  // whole column. As it is, the empty set just clears the selection.
  if (!needle.isEmpty())
    for (int r = 0; r < m->rowCount(); ++r) {
      const QModelIndex i = m->index(r, col);
      if (i.data().toString().contains(needle, Qt::CaseInsensitive)) matches.select(i, i);
    }
  sel->select(matches, QItemSelectionModel::ClearAndSelect);
}

// ---------------------------------------------------------------- edit filter

EditKeyFilter::EditKeyFilter(QLineEdit* edit, int inputType)
    : QObject(edit), edit_(edit), type_(inputType) {
  edit->installEventFilter(this);
}

// Returning true swallows the key before the line edit sees it; false lets it through.
bool EditKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edit_ || event->type() != QEvent::KeyPress) return false;
  const QString typed = static_cast<QKeyEvent*>(event)->text();
  // Keys such as the arrows carry no text and are left to the line edit.
  if (typed.isEmpty()) return false;
  // Decoded to UCS-4, so a character that takes two UTF-16 units is judged as one.
  const char32_t ch = typed.toUcs4().value(0);
  int start = edit_->cursorPosition(), end = start;
  if (edit_->hasSelectedText()) {
    start = edit_->selectionStart();
    end = edit_->selectionEnd();
  }
  return !FilterEditKey(edit_->text().toStdString(), start, end, ch, type_);
}

// ---------------------------------------------------------------- text rule

EditTextRule::EditTextRule(QLineEdit* edit, std::function<bool(const std::string&)> allowed)
    : QValidator(edit), allowed_(std::move(allowed)) {
  // A line edit has one validator at a time, so this takes the place of any set before.
  edit->setValidator(this);
}

QValidator::State EditTextRule::validate(QString& input, int&) const {
  // Invalid makes the line edit refuse the change at once, whether typed or pasted. So allowed_
  // must accept each partial text on the way to a full one, and must not be empty, since calling
  // an empty std::function throws.
  return allowed_(input.toStdString()) ? Acceptable : Invalid;
}

}  // namespace velmar
