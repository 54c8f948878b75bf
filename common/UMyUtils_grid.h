#pragma once
#include <filesystem>
#include <string_view>

namespace velmar {

// The column side of a record grid, as the layout store sees it.
class GridColumns {
 public:
  virtual ~GridColumns() = default;
  virtual int ColCount() const = 0;
  virtual int ColWidth(int col) const = 0;  // 0 = hidden column
  virtual void SetColWidth(int col, int width) = 0;
  virtual void SetUserResizable(bool on) = 0;  // may the user drag column borders
};

// The cursor side of a record grid. Fixed rows/columns are the headers at the
// top and left; footer rows sit at the bottom (0 for most grids).
class GridCursor {
 public:
  virtual ~GridCursor() = default;
  virtual int RowCount() const = 0;
  virtual int ColCount() const = 0;
  virtual int FixedRows() const = 0;
  virtual int FixedCols() const = 0;
  virtual int FooterRows() const = 0;
  virtual int RowHeight(int row) const = 0;  // 0 = hidden row
  virtual int ColWidth(int col) const = 0;   // 0 = hidden column
  virtual int Row() const = 0;
  virtual int Col() const = 0;
  virtual void SetRow(int row) = 0;
  virtual void SetCol(int col) = 0;
  virtual bool IsEditing() const = 0;  // a cell editor is open
};

// Everything the key handler drives on a grid.
class GridControl : public GridColumns, public GridCursor {
 public:
  using GridCursor::ColCount;
  using GridCursor::ColWidth;
  virtual void CopySelection() = 0;  // selected cells to the clipboard
  virtual void ShowSearchBar() = 0;
};

// What the key handler shows to the operator; the GUI supplies it.
class GridUiSink {
 public:
  enum class Icon { Warning, Error };
  virtual ~GridUiSink() = default;
  virtual void Message(std::string_view caption, std::string_view text, Icon icon) = 0;
  // Shows the file in the desktop's file manager.
  virtual void RevealFile(const std::filesystem::path& file) = 0;
};

// Modes of GridColWidths.
enum GridLayoutMode {
  kGridLoadDefault = 0,
  kGridLoadPublic = 1,
  kGridSavePublic = 2,
  kGridLoadNamed = 3,
  kGridSaveNamed = 4,
  kGridDeleteNamed = 5,
  kGridResizeOn = 10,
  kGridResizeOff = 11,
};

// The column-width store in Gridswidth.ini (section "default", "public" or
// the upper-cased layout name). Load modes are true whenever the section
// existed, even when the column count did not match.
bool GridColWidths(GridColumns& grid, int mode, std::string_view layoutName);
bool GridColWidths(const std::filesystem::path& file, GridColumns& grid, int mode,
                   std::string_view layoutName);

// Shift state bits, as the key handler receives them.
enum ShiftState : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

// Windows key codes the handler knows.
enum GridKey : int {
  kKeyDelete = 46,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
};

// Key-down handler of the record grid: Alt hot keys for the layout store,
// Ctrl+C copy, Ctrl+F search bar, arrow keys that skip hidden columns and
// rows. Sets key to 0 when it consumed it.
void GridKeyDown(GridControl& grid, int& key, unsigned shift, std::string_view layoutName,
                 GridUiSink& ui);
void GridKeyDown(const std::filesystem::path& file, GridControl& grid, int& key, unsigned shift,
                 std::string_view layoutName, GridUiSink& ui);

// Puts the current cell back inside the grid after rows or columns went away.
void ClampGridCursor(GridCursor& grid);

}  // namespace velmar
