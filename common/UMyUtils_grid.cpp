/*
 * Keeps the column widths of grids in ini sections and turns key presses into layout, copy, search
 * and cursor actions. GridKeyDown sends the Alt layout keys through GridColWidths, which maps the
 * mode to a section, loads, saves or deletes it, and reports success for the message shown. The
 * arrow keys use Step to find the next visible row or column. The grid and the operator are
 * reached only through abstract interfaces, so this code needs no GUI toolkit.
 */
#include "common/UMyUtils_grid.h"

#include <charconv>
#include <string>
#include <system_error>

#include "common/IniFile.h"
#include "common/UMyUtils.h"
#include "common/velmarLogUnit.h"

namespace velmar {

namespace {

constexpr std::string_view kCaption = "提示";

// Whole text as a decimal integer, else the default (StrToIntDef).
int ToIntDef(std::string_view s, int def) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it cannot use: "80px" gives 80 but leaves p short of
  // the end, so def is returned. A number too large for int fails through ec.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return def;
  return v;
}

std::string SectionFor(int mode, std::string_view layoutName) {
  switch (mode) {
    case kGridLoadDefault:
      return "default";
    case kGridLoadPublic:
    case kGridSavePublic:
      return "public";
    default:
      return AsciiUpper(layoutName);
  }
}

bool GridsWidthFail(const IniFile& ini) {
  ErrorLog("Gridswidth store: " +
           (ini.LastError().empty() ? ini.Path().string() + ": cannot be used" : ini.LastError()));
  return false;
}

bool Load(IniFile& ini, const std::string& section, GridColumns& grid) {
  if (!ini.SectionExists(section)) return false;
  const int count = ToIntDef(TrimBlanks(ini.ReadString(section, "Colcount")), 0);
  const std::string widths(TrimBlanks(ini.ReadString(section, "Colwidths")));
  // A section left by kGridDeleteNamed holds just this flag. The first load after the delete
  // erases it and returns true without touching the grid; the next load finds no section and
  // returns false.
  if (TrimBlanks(ini.ReadString(section, "DelFlag", "0")) != "0") {
    if (!ini.EraseSection(section)) GridsWidthFail(ini);
    return true;
  }
  // Widths are stored by position, so with another column count they would land on the wrong
  // columns.
  if (grid.ColCount() != count) return true;
  std::string_view rest = widths;
  // With three columns, "80,,120" sets column 0 to 80 and column 2 to 120, while column 1 keeps
  // its width. A list that is too short leaves the remaining columns alone.
  for (int col = 0; col < count && !rest.empty(); ++col) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const int w = ToIntDef(item, 0);
    // Hidden columns stay hidden; a bad or empty entry keeps the width.
    if (w > 0 && grid.ColWidth(col) != 0) grid.SetColWidth(col, w);
  }
  return true;
}

// Hidden columns are written as 0 to keep the positions aligned: widths 80, hidden, 120 become
// Colcount 3 and Colwidths "80,0,120".
bool Save(IniFile& ini, const std::string& section, const GridColumns& grid) {
  std::string widths;
  for (int col = 0; col < grid.ColCount(); ++col) {
    if (col) widths += ',';
    widths += std::to_string(grid.ColWidth(col));
  }
  return (ini.WriteString(section, "Colcount", std::to_string(grid.ColCount())) &&
          ini.WriteString(section, "Colwidths", widths)) ||
         GridsWidthFail(ini);
}

// One step of the cursor along rows or columns, from pos towards dir, within
// [lo, hi]; hidden lines (size 0) are skipped, turning round at the end. A
// grid whose lines are all hidden keeps its position.
template <class Size>
int Step(int pos, int dir, int lo, int hi, Size size) {
  if (hi < lo || (dir < 0 ? pos <= lo : pos >= hi)) return pos;
  int p = pos + dir;
  // With lo 1, hi 4 and column 3 hidden, a step right from 2 lands on 4. If 4 is hidden instead, a
  // step right from 3 turns round there and ends on 3 again. The guard allows two passes over the
  // range, which ends the loop when no line is visible.
  for (int guard = 2 * (hi - lo + 1); guard > 0 && size(p) == 0; --guard) {
    if (dir < 0 && p <= lo)
      dir = 1;
    else if (dir > 0 && p >= hi)
      dir = -1;
    p += dir;
  }
  return size(p) == 0 ? pos : p;
}

}  // namespace

bool GridColWidths(GridColumns& grid, int mode, std::string_view layoutName) {
  return GridColWidths(GridsWidthPath(), grid, mode, layoutName);
}

bool GridColWidths(const std::filesystem::path& file, GridColumns& grid, int mode,
                   std::string_view layoutName) {
  // Handled before any file work, so switching column dragging works without a usable store.
  if (mode == kGridResizeOn || mode == kGridResizeOff) {
    grid.SetUserResizable(mode == kGridResizeOn);
    return true;
  }
  if (mode < kGridLoadDefault || mode > kGridDeleteNamed) return false;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    ErrorLog("Gridswidth store: cannot create " + file.parent_path().string() + ": " +
             ec.message());
    return false;
  }
  IniFile ini(file);
  if (ini.Unreadable()) return GridsWidthFail(ini);
  const std::string section = SectionFor(mode, layoutName);
  switch (mode) {
    case kGridLoadDefault:
    case kGridLoadPublic:
    case kGridLoadNamed:
      return Load(ini, section, grid);
    case kGridSavePublic:
    case kGridSaveNamed:
      return Save(ini, section, grid);
    case kGridDeleteNamed:
      if (!ini.SectionExists(section)) return false;
      // The order matters: erasing first drops the old widths, and writing the flag then creates
      // the section anew. The other way round the flag would be erased too.
      return (ini.EraseSection(section) && ini.WriteString(section, "DelFlag", "1")) ||
             GridsWidthFail(ini);
  }
  return false;
}

void GridKeyDown(GridControl& grid, int& key, unsigned shift, std::string_view layoutName,
                 GridUiSink& ui) {
  GridKeyDown(GridsWidthPath(), grid, key, shift, layoutName, ui);
}

void GridKeyDown(const std::filesystem::path& file, GridControl& grid, int& key, unsigned shift,
                 std::string_view layoutName, GridUiSink& ui) {
  // Runs one layout mode and shows the text that fits its result.
  auto layout = [&](int mode, std::string_view ok, std::string_view failed) {
    if (GridColWidths(file, grid, mode, layoutName))
      ui.Message(kCaption, ok, GridUiSink::Icon::Warning);
    else
      ui.Message(kCaption, failed, GridUiSink::Icon::Error);
  };
  if (shift & kAlt) {
    switch (key) {
      case 'O':
      case 'o':
        layout(kGridResizeOn, "开启可变列宽！", "开启失败！");
        break;
      case 'R':
      case 'r':
        layout(kGridLoadNamed, "读取配置成功！", "ini文件不存在或当前配置不存在！");
        break;
      case 'S':
      case 'W':
      case 's':
      case 'w':
        layout(kGridSaveNamed, "设置配置成功！", "设置当前配置失败！");
        break;
      case kKeyDelete:
      case 'D':
      case 'd':
        layout(kGridDeleteNamed, "删除配置成功！", "删除当前配置失败！");
        break;
      case 'P':
        // Made absolute because a bare file name has no parent folder that a file manager could
        // open.
        ui.RevealFile(std::filesystem::absolute(file));
        break;
    }
  }
  // Tested apart from Alt, so with both held both blocks run. The hot keys leave key as it is;
  // only the arrow cases below set it to 0.
  if (shift & kCtrl) {
    if (key == 'C' || key == 'c')
      grid.CopySelection();
    else if (key == 'F')
      grid.ShowSearchBar();
  }

  const GridCursor& cur = grid;
  switch (key) {
    case kKeyLeft:
    case kKeyRight:
      // While a cell is being edited, left and right belong to the text caret, so key stays set
      // for the editor. Up and down change the row even then.
      if (grid.IsEditing()) break;
      grid.SetCol(Step(cur.Col(), key == kKeyLeft ? -1 : 1, cur.FixedCols(), cur.ColCount() - 1,
                       [&](int c) { return cur.ColWidth(c); }));
      key = 0;
      break;
    case kKeyUp:
    case kKeyDown:
      // Footer rows are kept out of reach: with 10 rows and 1 footer row the last row the cursor
      // can enter is 8.
      grid.SetRow(Step(cur.Row(), key == kKeyUp ? -1 : 1, cur.FixedRows(),
                       cur.RowCount() - 1 - cur.FooterRows(),
                       [&](int r) { return cur.RowHeight(r); }));
      key = 0;
      break;
  }
}

// A position past the end goes to the first row or column after the headers, not to the last one:
// with 5 rows left, row 7 becomes FixedRows(). A position still inside is not touched.
void ClampGridCursor(GridCursor& grid) {
  if (grid.Row() > grid.RowCount() - 1) grid.SetRow(grid.FixedRows());
  if (grid.Col() > grid.ColCount() - 1) grid.SetCol(grid.FixedCols());
}

}  // namespace velmar
