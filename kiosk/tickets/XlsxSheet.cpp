/*
 * Opens an .xlsx template in memory, cuts it down to the worksheet "sheet1", and lets a caller
 * read and fill cells, set row heights, measure ranges and place pictures. Open must succeed
 * first: it reads the package, drops the other sheets, parses the kept one into a pugixml tree,
 * and fills in missing addresses and default sizes that later lookups rely on. Cell edits go to
 * that tree, and Save turns it back into a package part before writing the file. The same state
 * serves as the geometry for the drawing code, with sizes in points.
 */
#include "kiosk/tickets/XlsxSheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "common/AsciiText.h"
#include "common/DecimalText.h"
#include "kiosk/tickets/XlsxDrawing.h"
#include "kiosk/tickets/XlsxPackage.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

// Column width in characters -> points, with the 7-pixel digit of the default font.
double ColumnCharsToPoints(double chars) {
  // The 18/256 added is about half a pixel, so the floor rounds to the nearest pixel. For 10
  // characters, 2578 / 256 * 7 = 70.49 gives 70 pixels, and at 0.75 point each 52.5 points.
  double px = std::floor((256.0 * chars + std::floor(128.0 / 7.0)) / 256.0 * 7.0);
  return px * 0.75;
}

std::string FormatDouble(double v) { return FormatDecimal(v, 4); }

// pugixml reads numbers with strtod, which follows the process locale.
double NumberAttr(const pugi::xml_attribute& a, double fallback = 0) {
  // A missing attribute has an empty value, which is no number, so it gives the fallback too.
  return DecimalOr(a.value(), fallback);
}

}  // namespace

// ASCII is filtered character by character; longer sequences are decoded only to check them and
// are then copied unchanged.
std::string XmlCellText(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      // A vertical tab is how some editors paste a line break, and XML reads
      // CR LF and a lone CR as a line feed anyway; the other C0 controls but
      // tab have no XML form.
      if (b0 == '\v' || b0 == '\n') {
        out += '\n';
      } else if (b0 == '\r') {
        // CR LF must give a single line feed, so its LF is skipped here and the CR by the shared
        // step below: "a\r\nb" becomes "a\nb".
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else if (b0 >= 0x20 || b0 == '\t') {
        out += static_cast<char>(b0);
      }
      ++i;
      continue;
    }
    // The length and smallest code point of the sequence b0 starts.
    size_t len = 0;
    char32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07, min = 0x10000;
    }
    // Adds six bits per continuation byte and stops at the first byte that is not one. E2 82 AC
    // gives 2, then 130, then 8364 (U+20AC), which is above the minimum 0x800. For a stray
    // continuation byte len is still 0, so the loop is skipped and the check fails.
    size_t got = 1;
    while (len && got < len && i + got < text.size() &&
           (static_cast<unsigned char>(text[i + got]) & 0xC0) == 0x80) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + got]) & 0x3F);
      ++got;
    }
    // The minimum rejects overlong forms such as C0 80; surrogates and values above 10FFFF are not
    // valid in UTF-8 either.
    bool valid =
        len && got == len && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!valid) {
      // Bytes that are not UTF-8 cannot be written as they are; one
      // replacement character per byte keeps the rest of the text.
      out += kReplacement;
      // Passes one byte only, so a good character right after a broken sequence is still found.
      ++i;
      continue;
    }
    // U+FFFE and U+FFFF are well-formed UTF-8 but forbidden in XML, so they vanish without a
    // replacement.
    if (cp != 0xFFFE && cp != 0xFFFF) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

// Base 26 without a zero digit, hence the col - 1 before each division. 28 gives B and leaves 1,
// which gives A, so "AB"; 26 gives "Z". Zero or less gives an empty string.
std::string ColumnLetters(int col) {
  std::string s;
  while (col > 0) {
    int r = (col - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + r));
    col = (col - 1) / 26;
  }
  return s;
}

// Three letters reach the last column, XFD (16384), and the limit keeps n far from overflow. Lower
// case is accepted. "ZZZ" still gives 18278, so the result can lie beyond the sheet's width.
int ColumnNumber(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return 0;
  int n = 0;
  for (char c : letters) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u < 'A' || u > 'Z') return 0;
    n = n * 26 + (u - 'A' + 1);
  }
  return n;
}

// Absolute marks are skipped, so "$C$4" gives (4, 3) just as "C4" does.
std::optional<std::pair<int, int>> ParseCellRef(std::string_view ref) {
  size_t i = 0;
  while (i < ref.size() && ref[i] == '$') ++i;
  size_t start = i;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) ++i;
  int col = ColumnNumber(ref.substr(start, i - start));
  if (i < ref.size() && ref[i] == '$') ++i;
  if (col == 0 || i >= ref.size()) return std::nullopt;
  int row = 0;
  for (; i < ref.size(); ++i) {
    // The size is tested before the multiplication, so row cannot overflow an int. A character
    // other than a digit, such as the colon of a range, makes the whole address invalid.
    if (!std::isdigit(static_cast<unsigned char>(ref[i])) || row > 10000000) return std::nullopt;
    row = row * 10 + (ref[i] - '0');
  }
  if (row == 0) return std::nullopt;
  return std::make_pair(row, col);
}

// The state of one workbook. The tree in sheet is the working copy of the part named by sheetPart,
// whose bytes in pkg stay stale until Save. Node handles from the const methods still allow
// changes to the tree.
struct XlsxSheet::Impl : SheetGeometry {
  XlsxPackage pkg;
  std::string sheetPart;
  pugi::xml_document sheet;
  // Indexed by the number a shared-string cell stores, so empty items need an entry as well.
  std::vector<std::string> shared;
  std::vector<std::string> sheetNames;
  double defaultRowHeight = 15.0;
  double defaultColPoints = 48.0;
  // Set as the last step of Open, so that the editing methods refuse a workbook that failed to
  // load.
  bool open = false;

  pugi::xml_node Root() const { return sheet.child("worksheet"); }
  XlsxDrawing Drawing() { return XlsxDrawing(pkg, sheetPart, Root(), *this); }
  pugi::xml_node SheetData() const { return Root().child("sheetData"); }

  // Creates nothing: a missing row is a null node, from which pugixml lets callers go on reading.
  pugi::xml_node FindRow(int row) const {
    for (auto r : SheetData().children("row"))
      if (r.attribute("r").as_int() == row) return r;
    return {};
  }
  // Finds or creates the row, keeping the rows in ascending order as the format requires: with
  // rows 1 and 5 present, row 3 is inserted before 5.
  pugi::xml_node RowFor(int row) {
    // The format fixes the order of a worksheet's children: sheetData comes after cols, which
    // comes after sheetFormatPr.
    pugi::xml_node data = SheetData();
    if (!data)
      data = Root().insert_child_after(
          "sheetData", Root().child("cols") ? Root().child("cols") : Root().child("sheetFormatPr"));
    pugi::xml_node before;
    for (auto r : data.children("row")) {
      int n = r.attribute("r").as_int();
      if (n == row) return r;
      if (n > row) {
        before = r;
        break;
      }
    }
    pugi::xml_node r = before ? data.insert_child_before("row", before) : data.append_child("row");
    r.append_attribute("r") = row;
    return r;
  }
  pugi::xml_node FindCell(int row, int col) const {
    pugi::xml_node r = FindRow(row);
    std::string ref = ColumnLetters(col) + std::to_string(row);
    for (auto c : r.children("c"))
      if (c.attribute("r").value() == ref) return c;
    return {};
  }
  // One col element can cover several columns: min 2 and max 4 describe B to D.
  pugi::xml_node ColFor(int col) const {
    for (auto c : Root().child("cols").children("col"))
      if (c.attribute("min").as_int() <= col && col <= c.attribute("max").as_int()) return c;
    return {};
  }
  pugi::xml_node CellFor(int row, int col) {
    pugi::xml_node r = RowFor(row);
    // spans is an optional hint naming the columns the row uses; a new cell could fall outside it.
    r.remove_attribute("spans");
    std::string ref = ColumnLetters(col) + std::to_string(row);
    pugi::xml_node before;
    for (auto c : r.children("c")) {
      if (c.attribute("r").value() == ref) return c;
      auto pos = ParseCellRef(c.attribute("r").value());
      // Compares column numbers, because as text "AA" would sort before "B".
      if (pos && pos->second > col) {
        before = c;
        break;
      }
    }
    pugi::xml_node c = before ? r.insert_child_before("c", before) : r.append_child("c");
    c.append_attribute("r") = ref.c_str();
    // A new cell takes the row's or the column's format, as the spreadsheet program does.
    const char* style = nullptr;
    // The row's format counts only when customFormat says it is applied; otherwise the column's is
    // taken, if it has one.
    if (r.attribute("customFormat").as_bool() && r.attribute("s"))
      style = r.attribute("s").value();
    else if (auto cd = ColFor(col); cd && cd.attribute("style"))
      style = cd.attribute("style").value();
    if (style) c.append_attribute("s") = style;
    return c;
  }

  double RowHeight(int row) const {
    pugi::xml_node r = FindRow(row);
    if (!r) return defaultRowHeight;
    // Tested before ht, since a hidden row can still carry the height it had when visible.
    if (r.attribute("hidden").as_bool()) return 0;
    if (r.attribute("ht")) return NumberAttr(r.attribute("ht"));
    return defaultRowHeight;
  }
  double ColWidth(int col) const {
    pugi::xml_node c = ColFor(col);
    if (!c) return defaultColPoints;
    if (c.attribute("hidden").as_bool()) return 0;
    if (c.attribute("width")) return ColumnCharsToPoints(NumberAttr(c.attribute("width")));
    return defaultColPoints;
  }
  // Adds up the rows above, so row 1 starts at 0 and hidden rows take no space.
  double RowTop(int row) const override {
    double y = 0;
    for (int r = 1; r < row; ++r) y += RowHeight(r);
    return y;
  }
  double ColLeft(int col) const override {
    double x = 0;
    for (int c = 1; c < col; ++c) x += ColWidth(c);
    return x;
  }
  // The column (or row) holding a coordinate, and the offset into it.
  std::pair<int, double> ColAt(double x) const override {
    // A border belongs to the column after it, and hidden columns are passed over because they
    // have no width. With all columns at 48 points, x = 100 gives column 3 and offset 4. The walk
    // ends at 16384, the last column, so the offset can then exceed the width.
    int c = 1;
    double left = 0;
    while (c < 16384) {
      double w = ColWidth(c);
      if (x < left + w) break;
      left += w;
      ++c;
    }
    return {c, x - left};
  }
  std::pair<int, double> RowAt(double y) const override {
    int r = 1;
    double top = 0;
    while (r < 1048576) {
      double h = RowHeight(r);
      if (y < top + h) break;
      top += h;
      ++r;
      // Each RowHeight call searches the row list again, so this cap bounds the time a far
      // coordinate can take. The offset then holds all that remains.
      if (r > 100000) break;
    }
    return {r, y - top};
  }

  std::string CellValue(pugi::xml_node c) const {
    if (!c) return "";
    std::string t = c.attribute("t").value();
    // Plain text sits in one t, rich text in several r runs with a t each; joining both drops only
    // the formatting.
    auto runs = [](pugi::xml_node si) {
      std::string s = si.child("t").text().get();
      for (auto r : si.children("r")) s += r.child("t").text().get();
      return s;
    };
    if (t == "s") {
      // A missing index becomes the largest unsigned value, which fails the range check and yields
      // an empty text.
      size_t i = c.child("v").text().as_uint(~0u);
      return i < shared.size() ? shared[i] : "";
    }
    if (t == "inlineStr") return runs(c.child("is"));
    if (t == "b") return c.child("v").text().as_int() ? "TRUE" : "FALSE";
    // Numbers and formula results come back as the file stores them, without the cell's number
    // format.
    return c.child("v").text().get();
  }

  // Rows and cells written without their address get one, so lookups can rely on it.
  void NormaliseAddresses() {
    // Counting goes on from the last address seen: a cell without one after B4 becomes C4, and a
    // row without one after row 4 becomes row 5.
    int row = 0;
    for (auto r : SheetData().children("row")) {
      if (r.attribute("r"))
        row = r.attribute("r").as_int();
      else
        r.append_attribute("r") = ++row;
      int col = 0;
      for (auto c : r.children("c")) {
        if (auto pos = ParseCellRef(c.attribute("r").value())) {
          col = pos->second;
          continue;
        }
        // An address that does not parse has to go first, or the cell would end up with two r
        // attributes.
        c.remove_attribute("r");
        c.prepend_attribute("r") = (ColumnLetters(++col) + std::to_string(row)).c_str();
      }
    }
  }

  void ReadFormat() {
    pugi::xml_node f = Root().child("sheetFormatPr");
    defaultRowHeight = NumberAttr(f.attribute("defaultRowHeight"), 15.0);
    if (f.attribute("defaultColWidth")) {
      defaultColPoints = ColumnCharsToPoints(NumberAttr(f.attribute("defaultColWidth")));
    } else {
      // The width is the characters at 7 pixels plus 5 of padding, rounded up to a multiple of 8
      // pixels. The usual 8 characters give 61, so 64 pixels or 48 points.
      double base = NumberAttr(f.attribute("baseColWidth"), 8.0);
      defaultColPoints = std::ceil((base * 7.0 + 5.0) / 8.0) * 8.0 * 0.75;
    }
  }

  // Keeps the worksheet "sheet1" and drops every other sheet, as the printers delete them.
  bool KeepTicketSheet(std::string& error) {
    // Both documents are edited as local copies and stored near the end. The checks that can fail
    // come before the first removal, so an error leaves the package as it was read.
    pugi::xml_document wb, rels;
    if (!pkg.Load("xl/workbook.xml", wb) || !pkg.Load("xl/_rels/workbook.xml.rels", rels)) {
      error = "not a workbook (xl/workbook.xml missing)";
      return false;
    }
    pugi::xml_node sheets = wb.child("workbook").child("sheets");
    // Counts all the sheets, kept or not, because defined names refer to sheets by this position.
    int keptIndex = -1, index = 0;
    std::string keptId;
    // Collected first and removed later, since removing a node would break the loop that is
    // standing on it.
    std::vector<pugi::xml_node> drop;
    for (auto s : sheets.children("sheet")) {
      sheetNames.push_back(s.attribute("name").value());
      // The first match in any letter case is kept; a second one would be dropped like the others.
      if (keptIndex < 0 && EqualsNoCase(s.attribute("name").value(), "sheet1")) {
        keptIndex = index;
        keptId = s.attribute("r:id").value();
      } else {
        drop.push_back(s);
      }
      ++index;
    }
    if (keptIndex < 0) {
      error = "the template has no worksheet named \"sheet1\"";
      return false;
    }
    auto relsRoot = rels.child("Relationships");
    // Follows a relationship id to the name of its part; an unknown id gives an empty string.
    auto targetOf = [&](const std::string& id) -> std::string {
      for (auto r : relsRoot.children("Relationship"))
        if (id == r.attribute("Id").value())
          return ResolveTarget("xl/workbook.xml", r.attribute("Target").value());
      return "";
    };
    sheetPart = targetOf(keptId);
    if (sheetPart.empty() || !pkg.Part(sheetPart)) {
      error = "the worksheet \"sheet1\" has no content";
      return false;
    }
    // A sheet is known to the package in several places: the part, its relationships, its content
    // type, the workbook's relationship and the sheet list. All must go together, or one would
    // point to a part that is gone.
    for (auto s : drop) {
      std::string id = s.attribute("r:id").value();
      std::string part = targetOf(id);
      if (!part.empty()) {
        pkg.RemovePart(part);
        pkg.RemovePart(RelsPathOf(part));
        pkg.RemoveContentTypeOverride(part);
      }
      for (auto r : relsRoot.children("Relationship"))
        if (id == r.attribute("Id").value()) {
          relsRoot.remove_child(r);
          break;
        }
      sheets.remove_child(s);
    }
    // Names scoped to a dropped sheet go; the kept sheet is now the first.
    if (auto names = wb.child("workbook").child("definedNames")) {
      std::vector<pugi::xml_node> gone;
      for (auto n : names.children("definedName")) {
        if (!n.attribute("localSheetId")) continue;
        // With "sheet1" third in the template, a name with localSheetId 2 gets 0, and those with 0
        // or 1 are removed. Names without the attribute belong to the whole workbook and stay.
        if (n.attribute("localSheetId").as_int() == keptIndex)
          n.attribute("localSheetId") = 0;
        else
          gone.push_back(n);
      }
      for (auto n : gone) names.remove_child(n);
      if (!names.first_child()) wb.child("workbook").remove_child(names);
    }
    // Both attributes are positions in the old sheet list; without them the view falls back to the
    // first sheet.
    for (auto v : wb.child("workbook").child("bookViews").children("workbookView")) {
      v.remove_attribute("activeTab");
      v.remove_attribute("firstSheet");
    }
    // The calculation chain names sheets by position; the program rebuilds it.
    for (auto r : relsRoot.children("Relationship")) {
      std::string type = r.attribute("Type").value();
      // Only the end of the type is compared, so the namespace before it does not matter. The size
      // test comes first because the subtraction would wrap on a shorter text.
      if (type.size() >= 9 && type.compare(type.size() - 9, 9, "calcChain") == 0) {
        std::string part = ResolveTarget("xl/workbook.xml", r.attribute("Target").value());
        pkg.RemovePart(part);
        pkg.RemoveContentTypeOverride(part);
        relsRoot.remove_child(r);
        break;
      }
    }
    // Without these two calls the package would still list the removed sheets.
    pkg.SetPart("xl/workbook.xml", XmlText(wb));
    pkg.SetPart("xl/_rels/workbook.xml.rels", XmlText(rels));
    for (auto r : relsRoot.children("Relationship")) {
      std::string type = r.attribute("Type").value();
      if (type.size() >= 13 && type.compare(type.size() - 13, 13, "sharedStrings") == 0) {
        pugi::xml_document sst;
        if (pkg.Load(ResolveTarget("xl/workbook.xml", r.attribute("Target").value()), sst)) {
          // Appends an entry for every item, even an empty one, to keep the positions the cells
          // refer to.
          for (auto si : sst.child("sst").children("si")) {
            std::string s = si.child("t").text().get();
            for (auto run : si.children("r")) s += run.child("t").text().get();
            shared.push_back(s);
          }
        }
      }
    }
    return true;
  }
};

XlsxSheet::XlsxSheet() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
XlsxSheet::~XlsxSheet() = default;

// Starts from a fresh Impl, so a failed Open also discards the workbook opened before.
// KeepTicketSheet has to run before the parse because it finds the sheet's part.
bool XlsxSheet::Open(const fs::path& templateFile, std::string& error) {
  impl_ = std::make_unique<Impl>();
  if (!impl_->pkg.Read(templateFile, error)) return false;
  if (!impl_->KeepTicketSheet(error)) return false;
  const std::string* data = impl_->pkg.Part(impl_->sheetPart);
  // The extra flag keeps white space that is an element's only content, so a cell holding a single
  // space is not read as empty.
  if (!impl_->sheet.load_buffer(data->data(), data->size(),
                                pugi::parse_default | pugi::parse_ws_pcdata_single) ||
      !impl_->Root()) {
    error = "the worksheet \"sheet1\" cannot be read";
    return false;
  }
  impl_->NormaliseAddresses();
  impl_->ReadFormat();
  impl_->open = true;
  return true;
}

std::string XlsxSheet::Cell(int row, int col) const {
  return impl_->CellValue(impl_->FindCell(row, col));
}

// Replaces value and formula but keeps the cell's style. Empty text clears an existing cell and
// never creates one.
void XlsxSheet::SetCell(int row, int col, std::string_view text) {
  if (!impl_->open || row < 1 || col < 1) return;
  pugi::xml_node c = text.empty() ? impl_->FindCell(row, col) : impl_->CellFor(row, col);
  if (!c) return;
  while (c.first_child()) c.remove_child(c.first_child());
  c.remove_attribute("t");
  // cm and vm are metadata indexes that belonged to the old content.
  c.remove_attribute("cm");
  c.remove_attribute("vm");
  if (text.empty()) return;
  // Storing the text in the cell itself leaves the shared string table untouched. Digits are
  // stored as text too.
  c.append_attribute("t") = "inlineStr";
  auto t = c.append_child("is").append_child("t");
  // Without this, readers may trim leading and trailing spaces.
  t.append_attribute("xml:space") = "preserve";
  // XmlCellText also drops NUL characters, so c_str() cannot cut the text short.
  t.text().set(XmlCellText(text).c_str());
}

// customHeight marks the height as set by hand, so the spreadsheet program does not fit it to the
// text. Zero or less hides the row, and a later positive height shows it again.
void XlsxSheet::SetRowHeight(int row, double points) {
  if (!impl_->open || row < 1) return;
  pugi::xml_node r = impl_->RowFor(row);
  auto set = [&](const char* name, const std::string& v) {
    if (!r.attribute(name)) r.append_attribute(name);
    r.attribute(name) = v.c_str();
  };
  set("ht", FormatDouble(points));
  set("customHeight", "1");
  if (points <= 0)
    set("hidden", "1");
  else
    r.remove_attribute("hidden");
}

// The corners may come in any order and both ends are included. With default sizes of 15 and 48
// points, rows 2 to 3 and columns 1 to 2 give top 15, left 0, width 96 and height 30.
PtRect XlsxSheet::Range(int row1, int col1, int row2, int col2) const {
  int r1 = std::min(row1, row2), r2 = std::max(row1, row2);
  int c1 = std::min(col1, col2), c2 = std::max(col1, col2);
  PtRect r;
  r.left = impl_->ColLeft(c1);
  r.top = impl_->RowTop(r1);
  for (int c = c1; c <= c2; ++c) r.width += impl_->ColWidth(c);
  for (int rr = r1; rr <= r2; ++rr) r.height += impl_->RowHeight(rr);
  return r;
}

// Any cell inside a merged range gets its full width: for B2:D2, row 2 and column 3 give 4 - 2 + 1
// = 3. A cell outside all ranges counts as one column.
int XlsxSheet::MergeColumns(int row, int col) const {
  for (auto m : impl_->Root().child("mergeCells").children("mergeCell")) {
    std::string ref = m.attribute("ref").value();
    size_t colon = ref.find(':');
    if (colon == std::string::npos) continue;
    auto a = ParseCellRef(ref.substr(0, colon));
    auto b = ParseCellRef(ref.substr(colon + 1));
    if (!a || !b) continue;
    if (a->first <= row && row <= b->first && a->second <= col && col <= b->second)
      return b->second - a->second + 1;
  }
  return 1;
}

std::optional<std::pair<double, double>> XlsxSheet::PictureSize(const fs::path& file) const {
  std::ifstream in(file, std::ios::binary);
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A shorter file ends the read early, so the buffer is cut to the bytes that arrived.
  head.resize(static_cast<size_t>(in.gcount()));
  auto px = ImagePixelSize(head);
  if (!px) return std::nullopt;
  // Pixels count as 96 per inch: 200 by 100 pixels become 150 by 75 points.
  return std::make_pair(px->first * 0.75, px->second * 0.75);
}

bool XlsxSheet::AddPicture(const fs::path& file, const PtRect& at, std::string& error) {
  if (!impl_->open) {
    error = "no workbook is open";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  auto kind = ImageKindOf(bytes);
  // The stream is in a failed state here when the file could not be opened.
  if (!in || !kind) {
    error = "cannot read the picture " + file.string();
    return false;
  }
  return impl_->Drawing().AddPicture(bytes, *kind, at, error);
}

bool XlsxSheet::Save(const fs::path& file, std::string& error) {
  if (!impl_->open) {
    error = "no workbook is open";
    return false;
  }
  // Cell and row edits live only in the tree until this call. The workbook stays open and can be
  // changed and saved again.
  impl_->pkg.SetPart(impl_->sheetPart, XmlText(impl_->sheet));
  return impl_->pkg.Write(file, error);
}

std::vector<XlsxSheet::CellText> XlsxSheet::NonEmptyCells() const {
  std::vector<CellText> out;
  for (auto r : impl_->SheetData().children("row"))
    for (auto c : r.children("c")) {
      std::string v = impl_->CellValue(c);
      auto pos = ParseCellRef(c.attribute("r").value());
      // Cells that carry only a style have no text and are left out.
      if (!v.empty() && pos) out.push_back({pos->first, pos->second, v});
    }
  return out;
}

std::vector<int> XlsxSheet::HiddenRows() const {
  std::vector<int> out;
  // Looks only at rows present in the file, and counts a height of zero as hidden even without the
  // hidden flag.
  for (auto r : impl_->SheetData().children("row"))
    if (r.attribute("hidden").as_bool() ||
        (r.attribute("ht") && NumberAttr(r.attribute("ht")) <= 0))
      out.push_back(r.attribute("r").as_int());
  return out;
}

// Drawing() is not const, but unique_ptr does not pass constness on to Impl, so a const method may
// call it.
std::vector<PtRect> XlsxSheet::Pictures() const { return impl_->Drawing().Pictures(); }

// Parses the stored workbook part again, so after Open it shows the kept sheet alone, as Save
// would write it.
std::vector<std::string> XlsxSheet::SheetNames() const {
  pugi::xml_document wb;
  std::vector<std::string> out;
  if (!impl_->pkg.Load("xl/workbook.xml", wb)) return out;
  for (auto s : wb.child("workbook").child("sheets").children("sheet"))
    out.push_back(s.attribute("name").value());
  return out;
}

}  // namespace velmar
