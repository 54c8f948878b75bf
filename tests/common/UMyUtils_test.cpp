/*
 * Checks the settings store, the grid layout store, the grid keys and the edit-key rules without
 * any window. SettingValue and GridColWidths work on ini files in temporary folders, and the tests
 * compare the whole file text, so a change in line order or letter case fails them. GridKeyDown
 * sits on top of the layout store: it turns keys into GridColWidths modes, cursor moves, copies or
 * searches, and reports through a sink. FakeGrid and RecordingSink stand at the two ends and keep
 * what was done to them for the checks.
 */
#include "common/UMyUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "common/UMyUtils_grid.h"
#include "common/UMyUtils_keyfilter.h"
#include "common/velmarLogUnit.h"
#include "tests/support/TempDir.h"

using namespace velmar;
using velmar::test::ReadFile;
using velmar::test::TempDir;
using velmar::test::WriteFile;

namespace {

// A grid held in plain vectors; row 0 and column 0 are fixed like a
// classic string grid's headers.
class FakeGrid : public GridControl {
 public:
  // A width or height of 0 means hidden; the vector sizes give the column and row counts. The
  // accessors use at(), so an index outside the grid throws instead of reading stray memory.
  std::vector<int> widths;
  std::vector<int> heights;
  // The footer rows are counted from the bottom and are part of heights, so footer = 1 with six
  // rows makes row 5 the footer.
  int fixedRows = 1, fixedCols = 1, footer = 0;
  int row = 1, col = 1;
  bool editing = false, resizable = false;
  int copies = 0, searches = 0;

  FakeGrid(std::vector<int> w, std::vector<int> h) : widths(std::move(w)), heights(std::move(h)) {}
  int ColCount() const override { return static_cast<int>(widths.size()); }
  int ColWidth(int c) const override { return widths.at(c); }
  void SetColWidth(int c, int w) override { widths.at(c) = w; }
  void SetUserResizable(bool on) override { resizable = on; }
  int RowCount() const override { return static_cast<int>(heights.size()); }
  int FixedRows() const override { return fixedRows; }
  int FixedCols() const override { return fixedCols; }
  int FooterRows() const override { return footer; }
  int RowHeight(int r) const override { return heights.at(r); }
  int Row() const override { return row; }
  int Col() const override { return col; }
  void SetRow(int r) override { row = r; }
  void SetCol(int c) override { col = c; }
  bool IsEditing() const override { return editing; }
  void CopySelection() override { ++copies; }
  void ShowSearchBar() override { ++searches; }
};

// Copies each caption and text into strings, because the views passed in need not outlive the
// call.
struct RecordingSink : GridUiSink {
  struct Shown {
    std::string caption, text;
    Icon icon;
  };
  std::vector<Shown> shown;
  std::vector<std::filesystem::path> revealed;
  void Message(std::string_view caption, std::string_view text, Icon icon) override {
    shown.push_back({std::string(caption), std::string(text), icon});
  }
  void RevealFile(const std::filesystem::path& f) override { revealed.push_back(f); }
};

}  // namespace

// ------------------------------------------------------------ key store

TEST(SettingValue, WritesUpperCaseNamesAndReadsTrimmedValues) {
  TempDir tmp;
  const auto file = tmp / "bin/FormLayout.ini";
  std::string v = "10.1.1.5:8080";
  // The value is passed by reference because one parameter serves both directions: it is the input
  // of a write and the output of a read. The bin folder does not exist yet and is made by the
  // write.
  ASSERT_TRUE(SettingValue(file, "FrmMain_scalora", "serverUrl", v, kSettingWrite));
  EXPECT_EQ(ReadFile(file), "[FRMMAIN_SCALORA]\nSERVERURL=10.1.1.5:8080\n");
  struct stat st {};
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // holds the back-office login

  WriteFile(file, "[FRMMAIN_SCALORA]\nSERVERURL=  padded value \t\nEMPTY=\n");
  // The preset texts tell an empty value from a missing one: EMPTY= returns true and clears the
  // string, while a missing key or form returns false and leaves the string as it was.
  std::string out = "untouched";
  EXPECT_TRUE(SettingValue(file, "frmmain_scalora", "serverurl", out, kSettingRead));
  EXPECT_EQ(out, "padded value");
  EXPECT_TRUE(SettingValue(file, "FRMMAIN_SCALORA", "EMPTY", out, kSettingRead));
  EXPECT_EQ(out, "");
  out = "kept";
  EXPECT_FALSE(SettingValue(file, "FRMMAIN_SCALORA", "missing", out, kSettingRead));
  EXPECT_FALSE(SettingValue(file, "NOFORM", "serverurl", out, kSettingRead));
  EXPECT_EQ(out, "kept");

  // Modes outside read, write and delete are refused, and the next check shows that they leave the
  // file untouched.
  for (int mode : {-1, 3, 4, 5}) EXPECT_FALSE(SettingValue(file, "X", "Y", out, mode)) << mode;
  EXPECT_EQ(ReadFile(file), "[FRMMAIN_SCALORA]\nSERVERURL=  padded value \t\nEMPTY=\n");
}

TEST(SettingValue, DeletingOneKeyDropsTheWholeFormAtItsNextRead) {
  TempDir tmp;
  const auto file = tmp / "bin/FormLayout.ini";
  WriteFile(file, "[FRMA]\nX=1\nY=2\n[FRMB]\nZ=3\n");
  std::string v;
  EXPECT_FALSE(SettingValue(file, "FrmA", "nokey", v, kSettingDelete));
  // Deleting x removes its line and adds a mark at the end of the form's section. The mark dooms
  // the whole form: the next read of any of its keys erases the section and returns false, even
  // for Y, which was still stored. Other forms are left alone.
  ASSERT_TRUE(SettingValue(file, "FrmA", "x", v, kSettingDelete));
  EXPECT_EQ(ReadFile(file), "[FRMA]\nY=2\n!@#DelFlag=!@#123\n[FRMB]\nZ=3\n");

  v = "before";
  EXPECT_FALSE(SettingValue(file, "FrmA", "y", v, kSettingRead));
  EXPECT_EQ(v, "before");
  EXPECT_EQ(ReadFile(file), "[FRMB]\nZ=3\n");
  EXPECT_TRUE(SettingValue(file, "FrmB", "z", v, kSettingRead));
  EXPECT_EQ(v, "3");
}

TEST(SettingValue, DefaultFileIsBelowTheProgramFolder) {
  TempDir tmp;
  // The overload without a file finds its folder through this variable.
  setenv("VELMAR_APP_DIR", tmp.path().c_str(), 1);
  std::string v = "1";
  EXPECT_TRUE(SettingValue("FrmMain", "logDebug", v, kSettingWrite));
  EXPECT_EQ(FormLayoutPath(), tmp / "bin/FormLayout.ini");
  EXPECT_EQ(GridsWidthPath(), tmp / "bin/Gridswidth.ini");
  EXPECT_EQ(ReadFile(tmp / "bin/FormLayout.ini"), "[FRMMAIN]\nLOGDEBUG=1\n");
  // Only EXPECT checks stand between setenv and here. A failing ASSERT would return early and
  // leave the variable set for the tests that follow.
  unsetenv("VELMAR_APP_DIR");
}

TEST(SettingValue, BrokenStoreGivesFalseAndALogLineAndKeepsTheFile) {
  TempDir tmp;
  // The log is shared by the whole program, so the test points it at its own folder to be able to
  // find the line.
  InitLog(tmp / "Log", DebugLayout::Kiosk);
  // A folder where the store should be: it cannot be read, and must not be replaced.
  const auto file = tmp / "bin/FormLayout.ini";
  std::filesystem::create_directories(file / "kept");
  std::string v = "x";
  EXPECT_FALSE(SettingValue(file, "FrmMain", "user", v, kSettingRead));
  EXPECT_FALSE(SettingValue(file, "FrmMain", "user", v, kSettingWrite));
  EXPECT_FALSE(SettingValue(file, "FrmMain", "user", v, kSettingDelete));
  EXPECT_TRUE(std::filesystem::is_directory(file / "kept"));
  // The log file's name goes on after "ErrorLog_", so the folder is searched by prefix; rfind with
  // position 0 matches only at the start of the name.
  bool logged = false;
  for (auto& e : std::filesystem::directory_iterator(tmp / "Log"))
    if (e.path().filename().string().rfind("ErrorLog_", 0) == 0)
      logged = ReadFile(e.path()).find("FormLayout.ini") != std::string::npos;
  EXPECT_TRUE(logged);
  // Moves the shared log away from this test's folder before tmp goes out of scope, so that later
  // tests do not log into it.
  InitLog(std::filesystem::temp_directory_path() / "velmar-test-unused", DebugLayout::Kiosk);
}

// ------------------------------------------------------------ grid layouts

TEST(GridColWidths, SaveLoadAndDeleteANamedLayout) {
  TempDir tmp;
  const auto file = tmp / "bin/Gridswidth.ini";
  FakeGrid saved({30, 80, 0, 120}, {20, 20});
  EXPECT_FALSE(GridColWidths(file, saved, kGridLoadNamed, "weights"));  // nothing stored yet
  // A named layout is stored under its upper-case name, so "Weights", "weights" and "WEIGHTS" are
  // the same layout.
  ASSERT_TRUE(GridColWidths(file, saved, kGridSaveNamed, "Weights"));
  EXPECT_EQ(ReadFile(file), "[WEIGHTS]\nColcount=4\nColwidths=30,80,0,120\n");

  // Hidden columns stay hidden; a stored 0 keeps the current width.
  FakeGrid other({10, 0, 10, 10}, {20});
  ASSERT_TRUE(GridColWidths(file, other, kGridLoadNamed, "weights"));
  // Column by column: 10 becomes 30, the hidden 0 ignores the stored 80, the stored 0 leaves 10,
  // and 10 becomes 120.
  EXPECT_EQ(other.widths, (std::vector<int>{30, 0, 10, 120}));

  // Three columns against a stored Colcount of 4: nothing is applied, yet the result is true. True
  // means that the layout was found, not that any width changed.
  FakeGrid narrower({10, 10, 10}, {20});
  EXPECT_TRUE(GridColWidths(file, narrower, kGridLoadNamed, "WEIGHTS"));
  EXPECT_EQ(narrower.widths, (std::vector<int>{10, 10, 10}));

  EXPECT_FALSE(GridColWidths(file, saved, kGridDeleteNamed, "nosuch"));
  // Deleting replaces the section's content with a mark. The next load still returns true but only
  // erases the section; the load after that finds nothing and returns false.
  ASSERT_TRUE(GridColWidths(file, saved, kGridDeleteNamed, "weights"));
  EXPECT_EQ(ReadFile(file), "[WEIGHTS]\nDelFlag=1\n");
  EXPECT_TRUE(GridColWidths(file, other, kGridLoadNamed, "weights"));  // erases the marked layout
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_FALSE(GridColWidths(file, other, kGridLoadNamed, "weights"));
}

TEST(GridColWidths, StoredWidthsTable) {
  TempDir tmp;
  const auto file = tmp / "Gridswidth.ini";
  // stored is the body of the section, before the grid's widths ahead of the load, and after what
  // they must be then.
  struct Case {
    const char* stored;
    std::vector<int> before, after;
  };
  // Entries are matched by position. Text that is no number, an empty entry or a 0 keeps the
  // current width; missing entries leave the rest alone and surplus ones are ignored. A Colcount
  // that is not the grid's own count, such as 12 or abc, blocks the whole layout. DelFlag=0 is no
  // delete mark.
  const Case cases[] = {
      {"Colcount=3\nColwidths=80,0,120", {50, 50, 50}, {80, 50, 120}},
      {"Colcount= 3 \nColwidths= 80,x,,", {50, 50, 50}, {80, 50, 50}},
      {"Colcount=3\nColwidths=90", {50, 50, 50}, {90, 50, 50}},
      {"Colcount=3\nColwidths=1,2,3,4,5", {50, 50, 50}, {1, 2, 3}},
      {"Colcount=12\nColwidths=1,2,3", {50, 50, 50}, {50, 50, 50}},
      {"Colcount=abc\nColwidths=1,2,3", {50, 50, 50}, {50, 50, 50}},
      {"Colcount=3\nColwidths=1,2,3\nDelFlag=0", {50, 50, 50}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The default layout has a fixed lower-case section, so the name passed below plays no part.
    WriteFile(file, std::string("[default]\n") + c.stored + "\n");
    FakeGrid g(c.before, {20});
    EXPECT_TRUE(GridColWidths(file, g, kGridLoadDefault, "ignored"));
    EXPECT_EQ(g.widths, c.after);
  }
}

TEST(GridColWidths, SectionsByModeAndResizeSwitch) {
  TempDir tmp;
  const auto file = tmp / "Gridswidth.ini";
  FakeGrid g({40, 60}, {20});
  // The public section is fixed too: "mine" appears nowhere in the file. Loading the default
  // layout afterwards fails because only [public] was written.
  ASSERT_TRUE(GridColWidths(file, g, kGridSavePublic, "mine"));
  EXPECT_EQ(ReadFile(file), "[public]\nColcount=2\nColwidths=40,60\n");
  EXPECT_TRUE(GridColWidths(file, g, kGridLoadPublic, "mine"));
  EXPECT_FALSE(GridColWidths(file, g, kGridLoadDefault, "mine"));
  EXPECT_FALSE(GridColWidths(file, g, 7, "mine"));

  // With the file gone, any write by the resize modes would show: they switch the grid and must
  // not create a store.
  std::filesystem::remove(file);
  EXPECT_TRUE(GridColWidths(file, g, kGridResizeOn, "mine"));
  EXPECT_TRUE(g.resizable);
  EXPECT_TRUE(GridColWidths(file, g, kGridResizeOff, "mine"));
  EXPECT_FALSE(g.resizable);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// ------------------------------------------------------------ grid keys

TEST(GridKeyDown, AltHotKeysDriveTheLayoutStoreAndTellTheOperator) {
  TempDir tmp;
  const auto file = tmp / "bin/Gridswidth.ini";
  FakeGrid g({20, 70, 90}, {20, 20});
  RecordingSink ui;
  // GridKeyDown takes the key by reference and may set it to 0. The lambda works on its own copy
  // and returns what is left of it.
  auto press = [&](int key, unsigned shift) {
    GridKeyDown(file, g, key, shift, "list", ui);
    return key;
  };
  using Icon = GridUiSink::Icon;
  // The order of the presses is the test, since each one depends on the file left by the one
  // before. The first load finds no file and gives an error; after the save, the widths are
  // spoiled and loaded back.
  press('R', kAlt);
  press('S', kAlt);
  g.widths = {20, 5, 5};
  press('r', kAlt);
  EXPECT_EQ(g.widths, (std::vector<int>{20, 70, 90}));
  press(kKeyDelete, kAlt);
  // The load after a delete reports success although it only erases the marked section, which is
  // why the Alt+D that follows reports a failure.
  press('R', kAlt);  // drops the deleted layout
  press('D', kAlt);
  press('O', kAlt);
  EXPECT_TRUE(g.resizable);
  // Stops the test here when the count is wrong, as the loop below indexes expected, which has
  // seven entries, by position in shown.
  ASSERT_EQ(ui.shown.size(), 7u);
  const std::pair<const char*, Icon> expected[] = {{"ini文件不存在或当前配置不存在！", Icon::Error},
                                                   {"设置配置成功！", Icon::Warning},
                                                   {"读取配置成功！", Icon::Warning},
                                                   {"删除配置成功！", Icon::Warning},
                                                   {"读取配置成功！", Icon::Warning},
                                                   {"删除当前配置失败！", Icon::Error},
                                                   {"开启可变列宽！", Icon::Warning}};
  for (size_t i = 0; i < ui.shown.size(); ++i) {
    EXPECT_EQ(ui.shown[i].caption, "提示");
    EXPECT_EQ(ui.shown[i].text, expected[i].first) << i;
    EXPECT_EQ(ui.shown[i].icon, expected[i].second) << i;
  }

  // Alt+P hands the file to the sink, leaves the key as it was and shows no message: the count is
  // still 7 further down.
  EXPECT_EQ(press('P', kAlt), 'P');
  ASSERT_EQ(ui.revealed.size(), 1u);
  EXPECT_EQ(ui.revealed[0], file);

  // Letters without Alt or Ctrl do nothing.
  press('S', kShift);
  press('C', 0);
  EXPECT_EQ(ui.shown.size(), 7u);
  EXPECT_EQ(g.copies, 0);
  // Copy and search belong to Ctrl, while the layout keys belong to Alt; each press here must
  // count exactly once.
  press('C', kCtrl);
  press('F', kCtrl);
  EXPECT_EQ(g.copies, 1);
  EXPECT_EQ(g.searches, 1);
}

TEST(GridKeyDown, ArrowsSkipHiddenColumnsAndRowsAndTurnRoundAtTheEnds) {
  // Columns: 0 fixed, 1 visible, 2 hidden, 3 visible, 4 hidden.
  // Rows: 0 fixed, 1 hidden, 2 visible, 3 hidden, 4 visible, 5 footer.
  struct Case {
    // row and col are the starting cell. wantKey is 0 when the grid used the key up, otherwise the
    // key itself, left for whoever handles it next.
    const char* what;
    int key, row, col;
    bool editing;
    int footer;
    int wantRow, wantCol, wantKey;
  };
  // Right from column 1 passes hidden 2 and lands on 3. From 3 the only column ahead is hidden 4,
  // the last one, so the move turns round and ends on 3 again. Down from row 4 enters row 5, but
  // with one footer row it stays on 4. While a cell is being edited, Left goes to the editor
  // unchanged, but Up still moves the row.
  const Case cases[] = {
      {"right skips hidden column", kKeyRight, 2, 1, false, 0, 2, 3, 0},
      {"right turns round at the hidden last column", kKeyRight, 2, 3, false, 0, 2, 3, 0},
      {"left skips hidden column", kKeyLeft, 2, 3, false, 0, 2, 1, 0},
      {"left stops at the first non-fixed column", kKeyLeft, 2, 1, false, 0, 2, 1, 0},
      {"left while editing is the editor's", kKeyLeft, 2, 3, true, 0, 2, 3, kKeyLeft},
      {"up turns round at hidden first row", kKeyUp, 2, 1, false, 0, 2, 1, 0},
      {"up skips hidden row", kKeyUp, 4, 1, false, 0, 2, 1, 0},
      {"down skips hidden row", kKeyDown, 2, 1, false, 0, 4, 1, 0},
      {"down moves into the last row", kKeyDown, 4, 1, false, 0, 5, 1, 0},
      {"down stops above the footer", kKeyDown, 4, 1, false, 1, 4, 1, 0},
      {"up while editing still moves", kKeyUp, 4, 1, true, 0, 2, 1, 0},
      {"other keys pass", 65, 2, 1, false, 0, 2, 1, 65},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeGrid g({20, 50, 0, 50, 0}, {20, 0, 20, 0, 20, 20});
    g.row = c.row;
    g.col = c.col;
    g.editing = c.editing;
    g.footer = c.footer;
    RecordingSink ui;
    int key = c.key;
    // Shift and Ctrl are held in every case to show that they do not stop the arrows.
    GridKeyDown(tmp / "g.ini", g, key, kShift | kCtrl, "x", ui);
    EXPECT_EQ(g.row, c.wantRow);
    EXPECT_EQ(g.col, c.wantCol);
    EXPECT_EQ(key, c.wantKey);
  }
  // Every column hidden: the cursor stays and nothing hangs.
  FakeGrid blind({20, 0, 0}, {20, 20});
  // No column can be reached in either direction, so a search that kept turning round until it
  // found a visible one would never end.
  RecordingSink ui;
  int key = kKeyRight;
  GridKeyDown(tmp / "g.ini", blind, key, 0, "x", ui);
  EXPECT_EQ(blind.col, 1);
}

TEST(ClampGridCursor, BringsTheCursorBackIntoTheGrid) {
  FakeGrid g({20, 50, 50}, {20, 20, 20});
  // Row 7 lies outside the three rows and goes back to the first non-fixed row, 1, not to the
  // nearest row, 2. Row and column are handled separately: column 2 is valid and stays.
  g.row = 7;
  g.col = 2;
  ClampGridCursor(g);
  EXPECT_EQ(g.row, 1);
  EXPECT_EQ(g.col, 2);
  g.row = 2;
  // Valid columns are 0 to 2, so 3 is the first one outside; this time the row is kept.
  g.col = 3;
  ClampGridCursor(g);
  EXPECT_EQ(g.row, 2);
  EXPECT_EQ(g.col, 1);
}

// ------------------------------------------------------------ key filter

TEST(FilterEditKey, Rules) {
  // selStart and selEnd bound the selected part of text that ch would replace; when they are equal
  // they give the cursor position.
  struct Case {
    int type;
    const char* text;
    int selStart, selEnd;
    char32_t ch;
    bool accept;
  };
  // The rules look at the text as it would be after the key. In "1234" a point at 1 gives "1.234",
  // too many decimals for type 4, while at 2 it gives "12.34". In "-12" a minus over the selected
  // minus is fine, but a second one is not. A point over "-1" would leave ".2" and is refused.
  // Type 7 still takes the fifth decimal and refuses the sixth. A 5 typed into "12.34" at 1 gives
  // "152.34", which keeps two decimals.
  const Case cases[] = {
      // Control characters and the apostrophe, whatever the type.
      {4, "12.34", 5, 5, U'\b', true},
      {99, "", 0, 0, U'\'', false},
      {99, "", 0, 0, U'#', true},
      // Codes.
      {0, "AB", 2, 2, U'c', true},
      {0, "AB", 2, 2, U'#', false},
      {0, "AB", 2, 2, U'中', false},
      {0, "AB", 2, 2, U'_', true},
      {0, "AB", 0, 0, U'-', false},
      {1, "", 0, 0, U'.', false},
      {1, "a", 1, 1, U'.', true},
      {1, "", 0, 0, U'中', true},
      {20, "AB", 0, 0, U'_', false},
      // Integer: "." never.
      {2, "12", 2, 2, U'.', false},
      {2, "", 0, 0, U'.', false},
      {2, "12", 1, 1, U'5', true},
      {2, "12", 2, 2, U'a', false},
      // Minus only in front and only once.
      {4, "12", 0, 0, U'-', true},
      {4, "12", 1, 1, U'-', false},
      {4, "-12", 0, 0, U'-', false},
      {4, "-12", 0, 1, U'-', true},
      // Decimal point.
      {4, "12.34", 5, 5, U'.', false},
      {4, "12.34", 2, 3, U'.', true},  // replaces the selected "."
      {4, "12", 2, 2, U'.', true},
      {4, "1234", 1, 1, U'.', false},  // would leave three decimals
      {4, "1234", 2, 2, U'.', true},
      {4, "-12", 0, 2, U'.', false},
      {22, "12", 2, 2, U'.', false},
      // Digits after the point.
      {4, "12.34", 5, 5, U'5', false},
      {4, "12.34", 1, 1, U'5', true},
      {4, "12.34", 4, 5, U'5', true},
      {4, "12.3", 4, 4, U'5', true},
      {7, "1.2345", 6, 6, U'6', true},
      {7, "1.23456", 7, 7, U'7', false},
      {3, " 1.2 ", 4, 4, U'3', false},  // the text is trimmed first
      {24, "12.34", 5, 5, U'5', false},
  };
  // The character is printed as its code number, so control characters stay readable in a failure
  // message.
  for (const Case& c : cases) {
    EXPECT_EQ(FilterEditKey(c.text, c.selStart, c.selEnd, c.ch, c.type), c.accept)
        << "type " << c.type << " text '" << c.text << "' sel " << c.selStart << "," << c.selEnd
        << " char " << static_cast<unsigned>(c.ch);
  }
}

// A whole text, as a paste or an input method hands it over, under the rule
// its keys follow.
TEST(FilterEditText, TakesWhatTheKeysCouldHaveTyped) {
  struct Case {
    int type;
    const char* text;
    bool accept;
  };
  // The emoji literal is split because a hex escape takes in every hex digit after it: "\x8000"
  // would be read as one character. A tab is refused here, although FilterEditKey lets control
  // characters such as backspace through. Empty text is accepted, so a field can be cleared.
  const Case cases[] = {
      {2, "", true},
      {2, "900", true},
      {2,
       "9\xF0\x9F\x98\x80"
       "00",
       false},  // an emoji between the digits
      {2, "9.0", false},
      {2, "9\t00", false},  // a control character is a key, never text
      {4, "-12.34", true},
      {4, "1-2", false},  // the minus only in front
      {4, "12.345", false},
      {4, "1.2.3", false},
      {0, "AB_1", true},
      {0, "_AB", false},
      {1, "中文", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FilterEditText(c.text, c.type), c.accept)
        << "type " << c.type << " '" << c.text << "'";
}
