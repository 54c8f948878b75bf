#pragma once
#include <QObject>
#include <QValidator>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "common/UMyUtils_grid.h"

class QLineEdit;
class QTableView;
class QToolButton;
class QKeyEvent;

namespace velmar {

class GridSearchBar;

// The grid helpers' view of a QTableView (a QTableWidget is one). Qt keeps
// its headers outside the cells, so there are no fixed or footer rows.
class QtGridAdapter : public GridControl {
 public:
  explicit QtGridAdapter(QTableView* view, GridSearchBar* searchBar = nullptr);

  int ColCount() const override;
  int ColWidth(int col) const override;
  void SetColWidth(int col, int width) override;
  void SetUserResizable(bool on) override;
  int RowCount() const override;
  int FixedRows() const override { return 0; }
  int FixedCols() const override { return 0; }
  int FooterRows() const override { return 0; }
  int RowHeight(int row) const override;
  int Row() const override;
  int Col() const override;
  void SetRow(int row) override;
  void SetCol(int col) override;
  bool IsEditing() const override;
  void CopySelection() override;
  void ShowSearchBar() override;

 private:
  QTableView* view_;
  GridSearchBar* searchBar_;
};

// Operator messages as message boxes with their caption; the layout file is
// shown by opening its folder in the desktop's file manager.
class QtGridUiSink : public GridUiSink {
 public:
  explicit QtGridUiSink(QWidget* parent) : parent_(parent) {}
  void Message(std::string_view caption, std::string_view text, Icon icon) override;
  void RevealFile(const std::filesystem::path& file) override;

 private:
  QWidget* parent_;
};

// Windows key code and shift state of a Qt key event, as GridKeyDown takes
// them; 0 for keys it does not know.
int WindowsKeyCode(const QKeyEvent& e);
unsigned ShiftStateOf(const QKeyEvent& e);

// Hands the key presses of a table view to GridKeyDown. Owned by the view.
class GridKeyFilter : public QObject {
  Q_OBJECT
 public:
  // ui == nullptr: message boxes over the view.
  GridKeyFilter(QTableView* view, std::string layoutName, GridSearchBar* searchBar = nullptr,
                GridUiSink* ui = nullptr, std::filesystem::path layoutFile = {});
  bool eventFilter(QObject* watched, QEvent* event) override;
  QtGridAdapter& Grid() { return grid_; }

 private:
  QTableView* view_;
  std::string layoutName_;
  QtGridAdapter grid_;
  QtGridUiSink ownSink_;
  GridUiSink* ui_;
  std::filesystem::path layoutFile_;
};

// The grid's search bar: searches the current column while typing, jumps to
// the found row in the order the view shows, no match case.
class GridSearchBar : public QWidget {
  Q_OBJECT
 public:
  explicit GridSearchBar(QTableView* view, QWidget* parent = nullptr);
  void Open();  // show and focus the search field
  QLineEdit* Edit() const { return edit_; }
  // Searches from the current row (from the next one when `next`) in the
  // direction given, wrapping round; true when a row was found.
  bool Find(bool forward, bool next);
  void Highlight(bool on);

 private:
  QTableView* view_;
  QLineEdit* edit_;
  QToolButton* highlight_;
};

// Applies FilterEditKey to what is typed into a line edit. Owned by the edit.
class EditKeyFilter : public QObject {
  Q_OBJECT
 public:
  EditKeyFilter(QLineEdit* edit, int inputType);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_;
  int type_;
};

// Holds a line edit to a rule over its whole text, however the text comes
// in: keys, a paste, an input method's commit, a drop. A change that leaves a
// text the rule refuses is refused whole, so no part of it lands unseen.
// Owned by the edit.
class EditTextRule : public QValidator {
  Q_OBJECT
 public:
  EditTextRule(QLineEdit* edit, std::function<bool(const std::string&)> allowed);
  State validate(QString& input, int& pos) const override;

 private:
  std::function<bool(const std::string&)> allowed_;
};

}  // namespace velmar
