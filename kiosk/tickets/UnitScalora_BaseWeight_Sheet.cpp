/*
 * Edits an .xlsx template in memory, without a spreadsheet program. Open unpacks the zip into a
 * list of named parts, cuts the workbook down to the sheet "sheet1" and parses that sheet into an
 * XML tree. Cell and row changes go to this tree, while pictures are added as parts with the
 * relationships and content types that tie them in. Positions are in points, summed from row
 * heights and column widths. Save turns the tree back into its part and writes a new zip; until
 * Open has succeeded, the changing methods do nothing or report an error.
 */
#include "kiosk/tickets/UnitScalora_BaseWeight_Sheet.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

namespace velmar {

namespace fs = std::filesystem;

namespace {

// Drawings measure in EMU: 914400 to the inch and 72 points to the inch make 12700 per point.
constexpr double kEmuPerPoint = 12700.0;
// DrawingPart compares the whole type string with this one, unlike KeepTicketSheet, which looks
// only at how a type ends.
constexpr const char* kRelDrawing =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
constexpr const char* kRelImage =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char* kNsRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Works byte by byte; the cast is needed because tolower takes no negative values.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Resolves a relationship target against the folder of the part that owns it.
std::string ResolveTarget(const std::string& ownerPart, const std::string& target) {
  // A leading slash means the package root. Part names are kept without it, so it is cut off.
  if (!target.empty() && target[0] == '/') return target.substr(1);
  // For the owner "xl/worksheets/sheet1.xml" and the target "../drawings/drawing1.xml" the ".."
  // removes "worksheets", which leaves "xl/drawings/drawing1.xml". An owner without a folder gives
  // an empty base.
  std::string base = ownerPart.substr(0, ownerPart.find_last_of('/') + 1);
  std::vector<std::string> parts;
  std::string joined = base + target;
  std::stringstream ss(joined);
  std::string seg;
  while (std::getline(ss, seg, '/')) {
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// The format fixes this place: "xl/worksheets/sheet1.xml" has its relationships in
// "xl/worksheets/_rels/sheet1.xml.rels".
std::string RelsPathOf(const std::string& part) {
  size_t slash = part.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + name + ".rels";
}

// Relative target of `part` seen from the folder of `owner` (both below the same root).
std::string RelativeTarget(const std::string& owner, const std::string& part) {
  std::string ownerDir = owner.substr(0, owner.find_last_of('/') + 1);
  if (part.rfind(ownerDir, 0) == 0) return part.substr(ownerDir.size());
  // Parts here sit one folder apart below "xl/".
  size_t slash = part.find('/');
  // Seen from "xl/drawings/drawing1.xml", the part "xl/media/velmar1.bmp" becomes
  // "../media/velmar1.bmp". This holds only while both folders lie directly below "xl/".
  return "../" + part.substr(slash + 1);
}

// Raw format adds no indents or line breaks, which could otherwise turn up as text. The parser
// drops the XML declaration, and save writes one again.
std::string XmlText(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// Column width in characters -> points, with the 7-pixel digit of the default font.
double ColumnCharsToPoints(double chars) {
  // A width of 10 gives floor(10.07 * 7) = 70 pixels, and 0.75 points per pixel makes 52.5 points.
  // The rounding down to whole pixels must stay, or positions summed over many columns drift.
  double px = std::floor((256.0 * chars + std::floor(128.0 / 7.0)) / 256.0 * 7.0);
  return px * 0.75;
}

// The fixed four decimals guarantee a point, so stripping zeros cannot eat into the whole number:
// 10 goes from "10.0000" over "10." to "10".
std::string FormatDouble(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Reads four bytes from `at` without a bounds test; the caller checks the size first.
uint32_t Le32(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
         (static_cast<uint8_t>(b[at + 2]) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}
uint32_t Be32(std::string_view b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint8_t>(b[at + 1]) << 16) | (static_cast<uint8_t>(b[at + 2]) << 8) |
         static_cast<uint8_t>(b[at + 3]);
}

struct ImageKind {
  std::string ext;
  std::string contentType;
};

// The leading bytes decide the kind, not the file name. The extension found here names the media
// part and its content type entry.
std::optional<ImageKind> KindOf(std::string_view b) {
  if (b.size() > 2 && b[0] == 'B' && b[1] == 'M') return ImageKind{"bmp", "image/bmp"};
  if (b.size() > 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
    return ImageKind{"png", "image/png"};
  if (b.size() > 3 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8)
    return ImageKind{"jpeg", "image/jpeg"};
  if (b.size() > 6 && b.substr(0, 3) == "GIF") return ImageKind{"gif", "image/gif"};
  return std::nullopt;
}

}  // namespace

// Makes a text fit for an XML text node: well-formed UTF-8 is copied, and the rest is dropped or
// replaced as noted at each step.
std::string XmlCellText(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      // A vertical tab is how some editors paste a line break; the other C0
      // controls but tab, line feed and carriage return have no XML form.
      if (b0 == '\v')
        out += '\n';
      else if (b0 >= 0x20 || b0 == '\t' || b0 == '\n' || b0 == '\r')
        out += static_cast<char>(b0);
      ++i;
      continue;
    }
    // The length and smallest code point of the sequence b0 starts.
    size_t len = 0;
    // `min` is the smallest code point that needs this many bytes; it serves to reject overlong
    // forms. A byte that matches no pattern leaves len at 0 and so ends as invalid.
    char32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07, min = 0x10000;
    }
    size_t got = 1;
    // Stops at the first byte that does not continue the sequence, or at the end of the text, so a
    // cut-off character leaves got below len.
    while (len && got < len && i + got < text.size() &&
           (static_cast<unsigned char>(text[i + got]) & 0xC0) == 0x80) {
      // Each further byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 = 0xE9.
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + got]) & 0x3F);
      ++got;
    }
    // Surrogates and values above 0x10FFFF are refused too. The overlong pair C0 AF decodes to
    // 0x2F, below 0x80, and ends as two replacement characters, one for each byte.
    bool valid =
        len && got == len && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!valid) {
      // Bytes that are not UTF-8 cannot be written as they are; one
      // replacement character per byte keeps the rest of the text.
      out += kReplacement;
      ++i;
      continue;
    }
    // These two are well-formed UTF-8 but not XML characters, so they are left out without a
    // replacement.
    if (cp != 0xFFFE && cp != 0xFFFF) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

// The letters have no zero digit, hence the col - 1. For 28 the loop yields "B", goes on with 1
// and puts "A" in front: "AB". A column below 1 gives an empty text.
std::string ColumnLetters(int col) {
  std::string s;
  while (col > 0) {
    int r = (col - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + r));
    col = (col - 1) / 26;
  }
  return s;
}

// The reverse of ColumnLetters: "AB" is 1 * 26 + 2 = 28. 0 means "not a column", and the limit of
// three letters keeps the number at 18278 or less.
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

// Returns the row first and the column second, so "$AB$12" gives (12, 28). A range such as "A1:B2"
// is refused, because the colon is not a digit.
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
    // The limit is tested before the next digit is added, which keeps the row from overflowing an
    // int.
    if (!std::isdigit(static_cast<unsigned char>(ref[i])) || row > 10000000) return std::nullopt;
    row = row * 10 + (ref[i] - '0');
  }
  if (row == 0) return std::nullopt;
  return std::make_pair(row, col);
}

// Reads the size from the header bytes without decoding the picture, so the start of the file is
// enough as long as it holds the header.
std::optional<std::pair<int, int>> ImagePixelSize(std::string_view b) {
  auto kind = KindOf(b);
  if (!kind) return std::nullopt;
  if (kind->ext == "bmp" && b.size() >= 26) {
    int32_t w = static_cast<int32_t>(Le32(b, 18));
    int32_t h = static_cast<int32_t>(Le32(b, 22));
    // A BMP stored from the top down carries a negative height.
    return std::make_pair(std::abs(w), std::abs(h));
  }
  if (kind->ext == "png" && b.size() >= 24)
    return std::make_pair(int(Be32(b, 16)), int(Be32(b, 20)));
  if (kind->ext == "gif" && b.size() >= 10)
    return std::make_pair(static_cast<uint8_t>(b[6]) | (static_cast<uint8_t>(b[7]) << 8),
                          static_cast<uint8_t>(b[8]) | (static_cast<uint8_t>(b[9]) << 8));
  if (kind->ext == "jpeg") {
    // Starts behind the two-byte start marker and goes from segment to segment until a frame
    // header gives the size.
    size_t i = 2;
    while (i + 9 < b.size()) {
      if (static_cast<uint8_t>(b[i]) != 0xFF) return std::nullopt;
      uint8_t marker = static_cast<uint8_t>(b[i + 1]);
      size_t len = (static_cast<uint8_t>(b[i + 2]) << 8) | static_cast<uint8_t>(b[i + 3]);
      // C4, C8 and CC lie in the range of the frame markers but do not start a frame, so their
      // bytes must not be read as a size.
      bool sof =
          marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) {
        // JPEG stores the height before the width, the other way round from the returned pair.
        int h = (static_cast<uint8_t>(b[i + 5]) << 8) | static_cast<uint8_t>(b[i + 6]);
        int w = (static_cast<uint8_t>(b[i + 7]) << 8) | static_cast<uint8_t>(b[i + 8]);
        return std::make_pair(w, h);
      }
      // The length counts its own two bytes but not the two of the marker, hence the extra 2.
      i += 2 + len;
    }
  }
  return std::nullopt;
}

// The open workbook. `parts` holds the package as bytes, and `sheet` is the parsed form of
// sheetPart that is being edited. The bytes of sheetPart are out of date after a change until Save
// writes the tree back.
struct XlsxSheet::Impl {
  // The package as (part name, bytes), in the order it was read.
  std::vector<std::pair<std::string, std::string>> parts;
  std::string sheetPart;
  pugi::xml_document sheet;
  // Shared strings by index, with rich text joined to plain text. They are only read: new texts go
  // into the cells themselves.
  std::vector<std::string> shared;
  std::vector<std::string> sheetNames;
  // Both defaults are in points and are replaced by ReadFormat when a sheet is opened.
  double defaultRowHeight = 15.0;
  double defaultColPoints = 48.0;
  bool open = false;

  // The pointer is good only until a part is added or removed, since the vector may then move its
  // entries.
  std::string* Part(const std::string& name) {
    for (auto& p : parts)
      if (p.first == name) return &p.second;
    return nullptr;
  }
  const std::string* Part(const std::string& name) const {
    for (auto& p : parts)
      if (p.first == name) return &p.second;
    return nullptr;
  }
  void SetPart(const std::string& name, std::string data) {
    if (auto* p = Part(name))
      *p = std::move(data);
    else
      parts.emplace_back(name, std::move(data));
  }
  void RemovePart(const std::string& name) {
    parts.erase(
        std::remove_if(parts.begin(), parts.end(), [&](auto& p) { return p.first == name; }),
        parts.end());
  }
  // False for a missing part as well as for one that does not parse. The whitespace option keeps a
  // text made only of blanks, which the default parse would drop.
  bool Load(const std::string& name, pugi::xml_document& doc) const {
    const std::string* p = Part(name);
    return p && doc.load_buffer(p->data(), p->size(),
                                pugi::parse_default | pugi::parse_ws_pcdata_single);
  }
  std::string UniqueName(const std::string& prefix, const std::string& ext) const {
    for (int i = 1;; ++i) {
      std::string n = prefix + std::to_string(i) + "." + ext;
      if (!Part(n)) return n;
    }
  }

  pugi::xml_node Root() const { return sheet.child("worksheet"); }
  pugi::xml_node SheetData() const { return Root().child("sheetData"); }

  // Gives an empty node when the row is not stored. pugixml lets callers go on reading from an
  // empty node, which is why FindCell needs no test.
  pugi::xml_node FindRow(int row) const {
    for (auto r : SheetData().children("row"))
      if (r.attribute("r").as_int() == row) return r;
    return {};
  }
  // Finds the row or creates it in its place. With rows 1 and 5 stored, row 3 is put before 5,
  // because the format wants rows in rising order.
  pugi::xml_node RowFor(int row) {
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
  // One col element can cover a run of columns, so the number is tested against min and max.
  pugi::xml_node ColFor(int col) const {
    for (auto c : Root().child("cols").children("col"))
      if (c.attribute("min").as_int() <= col && col <= c.attribute("max").as_int()) return c;
    return {};
  }
  pugi::xml_node CellFor(int row, int col) {
    pugi::xml_node r = RowFor(row);
    // `spans` is an optional hint about the columns a row uses. A new cell may lie outside it, so
    // it is dropped.
    r.remove_attribute("spans");
    std::string ref = ColumnLetters(col) + std::to_string(row);
    pugi::xml_node before;
    for (auto c : r.children("c")) {
      if (c.attribute("r").value() == ref) return c;
      // Columns are compared as numbers, since as text "AA" would come before "B".
      auto pos = ParseCellRef(c.attribute("r").value());
      if (pos && pos->second > col) {
        before = c;
        break;
      }
    }
    pugi::xml_node c = before ? r.insert_child_before("c", before) : r.append_child("c");
    c.append_attribute("r") = ref.c_str();
    // A new cell takes the row's or the column's format, as the spreadsheet program does.
    const char* style = nullptr;
    // The row's style counts only with customFormat set; failing that, the column's style is used.
    if (r.attribute("customFormat").as_bool() && r.attribute("s"))
      style = r.attribute("s").value();
    else if (auto cd = ColFor(col); cd && cd.attribute("style"))
      style = cd.attribute("style").value();
    if (style) c.append_attribute("s") = style;
    return c;
  }

  // In points. Hidden comes before a stored height, so a hidden row takes no room in positions,
  // ranges and picture places.
  double RowHeight(int row) const {
    pugi::xml_node r = FindRow(row);
    if (!r) return defaultRowHeight;
    if (r.attribute("hidden").as_bool()) return 0;
    if (r.attribute("ht")) return r.attribute("ht").as_double();
    return defaultRowHeight;
  }
  // Follows the same order as RowHeight, with the stored width converted from characters to
  // points.
  double ColWidth(int col) const {
    pugi::xml_node c = ColFor(col);
    if (!c) return defaultColPoints;
    if (c.attribute("hidden").as_bool()) return 0;
    if (c.attribute("width")) return ColumnCharsToPoints(c.attribute("width").as_double());
    return defaultColPoints;
  }
  // Top edge of the row, being the sum of the heights above it; row 1 starts at 0.
  double RowTop(int row) const {
    double y = 0;
    for (int r = 1; r < row; ++r) y += RowHeight(r);
    return y;
  }
  double ColLeft(int col) const {
    double x = 0;
    for (int c = 1; c < col; ++c) x += ColWidth(c);
    return x;
  }
  // The column (or row) holding a coordinate, and the offset into it.
  std::pair<int, double> ColAt(double x) const {
    // With columns of 48 points, 100 lies in column 3 with an offset of 4. Hidden columns have
    // width 0 and are passed over, and a position on a border belongs to the next visible column.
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
  std::pair<int, double> RowAt(double y) const {
    int r = 1;
    double top = 0;
    while (r < 1048576) {
      double h = RowHeight(r);
      if (y < top + h) break;
      top += h;
      ++r;
      // Bounds the walk, since each step searches the rows again through RowHeight.
      if (r > 100000) break;
    }
    return {r, y - top};
  }

  // The cell's value as text, by its type attribute. Numbers come back as stored, without the
  // number format.
  std::string CellValue(pugi::xml_node c) const {
    if (!c) return "";
    std::string t = c.attribute("t").value();
    auto runs = [](pugi::xml_node si) {
      std::string s = si.child("t").text().get();
      // Rich text is split into runs; their texts are joined and the formatting is lost.
      for (auto r : si.children("r")) s += r.child("t").text().get();
      return s;
    };
    if (t == "s") {
      // A missing index turns into the largest number, which fails the range test and reads as
      // empty.
      size_t i = c.child("v").text().as_uint(~0u);
      return i < shared.size() ? shared[i] : "";
    }
    if (t == "inlineStr") return runs(c.child("is"));
    if (t == "b") return c.child("v").text().as_int() ? "TRUE" : "FALSE";
    return c.child("v").text().get();
  }

  // Rows and cells written without their address get one, so lookups can rely on it.
  void NormaliseAddresses() {
    // An unnumbered row follows the one before it: after row 4 it becomes 5, and at the start it
    // becomes 1.
    int row = 0;
    for (auto r : SheetData().children("row")) {
      if (r.attribute("r"))
        row = r.attribute("r").as_int();
      else
        r.append_attribute("r") = ++row;
      int col = 0;
      for (auto c : r.children("c")) {
        // A readable address sets the count for the cells after it, so two bare cells behind A1
        // become B1 and C1.
        if (auto pos = ParseCellRef(c.attribute("r").value())) {
          col = pos->second;
          continue;
        }
        c.remove_attribute("r");
        c.prepend_attribute("r") = (ColumnLetters(++col) + std::to_string(row)).c_str();
      }
    }
  }

  void ReadFormat() {
    pugi::xml_node f = Root().child("sheetFormatPr");
    defaultRowHeight = f.attribute("defaultRowHeight").as_double(15.0);
    if (f.attribute("defaultColWidth")) {
      defaultColPoints = ColumnCharsToPoints(f.attribute("defaultColWidth").as_double());
    } else {
      double base = f.attribute("baseColWidth").as_double(8.0);
      // The usual base of 8 characters gives 8 * 7 + 5 = 61 pixels, rounded up to a multiple of 8:
      // 64 pixels, or 48 points.
      defaultColPoints = std::ceil((base * 7.0 + 5.0) / 8.0) * 8.0 * 0.75;
    }
  }

  // Reads the whole package into memory, so the template is closed again before anything is
  // changed and is never written to.
  bool ReadPackage(const fs::path& file, std::string& error) {
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    if (!z) {
      error = "cannot open workbook " + file.string();
      return false;
    }
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      if (zip_stat_index(z, i, 0, &st) != 0) continue;
      std::string name = st.name;
      // Folder entries have no content and are not parts.
      if (!name.empty() && name.back() == '/') continue;
      zip_file_t* f = zip_fopen_index(z, i, 0);
      if (!f) {
        zip_close(z);
        error = "cannot read " + name + " in " + file.string();
        return false;
      }
      std::string data(static_cast<size_t>(st.size), '\0');
      zip_int64_t got = data.empty() ? 0 : zip_fread(f, data.data(), data.size());
      zip_fclose(f);
      // A short read counts as failure, because a truncated part would otherwise go into the saved
      // copy.
      if (got != static_cast<zip_int64_t>(data.size())) {
        zip_close(z);
        error = "cannot read " + name + " in " + file.string();
        return false;
      }
      parts.emplace_back(std::move(name), std::move(data));
    }
    zip_discard(z);
    return true;
  }

  // PartName starts with a slash and the names in `parts` do not, hence the "/" in the comparison.
  // The entry has to go with its part, or the package would declare something it no longer holds.
  void RemoveContentTypeOverride(const std::string& part) {
    pugi::xml_document ct;
    if (!Load("[Content_Types].xml", ct)) return;
    for (auto o : ct.child("Types").children("Override"))
      if (o.attribute("PartName").value() == "/" + part) {
        ct.child("Types").remove_child(o);
        break;
      }
    SetPart("[Content_Types].xml", XmlText(ct));
  }
  void EnsureContentType(const std::string& part, const std::string& type) {
    pugi::xml_document ct;
    if (!Load("[Content_Types].xml", ct)) return;
    auto types = ct.child("Types");
    for (auto o : types.children("Override"))
      if (o.attribute("PartName").value() == "/" + part) return;
    // Reached only when the part has no entry yet; an existing one is kept with the type it has.
    auto o = types.append_child("Override");
    o.append_attribute("PartName") = ("/" + part).c_str();
    o.append_attribute("ContentType") = type.c_str();
    SetPart("[Content_Types].xml", XmlText(ct));
  }
  // Declares a type for all parts with this extension. `ext` must be in lower case, as only the
  // stored side is lowered before comparing.
  void EnsureDefaultType(const std::string& ext, const std::string& type) {
    pugi::xml_document ct;
    if (!Load("[Content_Types].xml", ct)) return;
    auto types = ct.child("Types");
    for (auto d : types.children("Default"))
      if (Lower(d.attribute("Extension").value()) == ext) return;
    auto d = types.prepend_child("Default");
    d.append_attribute("Extension") = ext.c_str();
    d.append_attribute("ContentType") = type.c_str();
    SetPart("[Content_Types].xml", XmlText(ct));
  }

  // Keeps the worksheet "sheet1" and drops every other sheet, as the printers delete them.
  bool KeepTicketSheet(std::string& error) {
    pugi::xml_document wb, rels;
    if (!Load("xl/workbook.xml", wb) || !Load("xl/_rels/workbook.xml.rels", rels)) {
      error = "not a workbook (xl/workbook.xml missing)";
      return false;
    }
    pugi::xml_node sheets = wb.child("workbook").child("sheets");
    int keptIndex = -1, index = 0;
    std::string keptId;
    std::vector<pugi::xml_node> drop;
    for (auto s : sheets.children("sheet")) {
      sheetNames.push_back(s.attribute("name").value());
      // The first sheet with this name in upper or lower case is kept. A later match is dropped
      // like the others.
      if (keptIndex < 0 && Lower(s.attribute("name").value()) == "sheet1") {
        keptIndex = index;
        keptId = s.attribute("r:id").value();
      } else {
        // Collected here and removed later, so the list is not changed while it is being walked.
        drop.push_back(s);
      }
      ++index;
    }
    if (keptIndex < 0) {
      error = "the template has no worksheet named \"sheet1\"";
      return false;
    }
    auto relsRoot = rels.child("Relationships");
    auto targetOf = [&](const std::string& id) -> std::string {
      // The workbook names a sheet by relationship id only; the relationship leads to the part.
      for (auto r : relsRoot.children("Relationship"))
        if (id == r.attribute("Id").value())
          return ResolveTarget("xl/workbook.xml", r.attribute("Target").value());
      return "";
    };
    sheetPart = targetOf(keptId);
    if (sheetPart.empty() || !Part(sheetPart)) {
      error = "the worksheet \"sheet1\" has no content";
      return false;
    }
    // A sheet is tied in at several places: its part, its relationships, its content type, the
    // workbook's relationship and the sheet list. All of them go together, so that nothing points
    // at a removed part.
    for (auto s : drop) {
      std::string id = s.attribute("r:id").value();
      std::string part = targetOf(id);
      if (!part.empty()) {
        RemovePart(part);
        RemovePart(RelsPathOf(part));
        RemoveContentTypeOverride(part);
      }
      for (auto r : relsRoot.children("Relationship"))
        if (id == r.attribute("Id").value()) {
          // The loop must end right after the removal, as its iterator stands on the removed node.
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
        // localSheetId is the sheet's old position counted from 0. If "sheet1" was third, names
        // with 2 become 0, names of the other sheets go, and names without the attribute stay.
        if (n.attribute("localSheetId").as_int() == keptIndex)
          n.attribute("localSheetId") = 0;
        else
          gone.push_back(n);
      }
      for (auto n : gone) names.remove_child(n);
      if (!names.first_child()) wb.child("workbook").remove_child(names);
    }
    for (auto v : wb.child("workbook").child("bookViews").children("workbookView")) {
      // Both are positions in the old sheet list. Without them the view falls back to the first
      // sheet, which is the kept one.
      v.remove_attribute("activeTab");
      v.remove_attribute("firstSheet");
    }
    // The calculation chain names sheets by position; the program rebuilds it.
    for (auto r : relsRoot.children("Relationship")) {
      std::string type = r.attribute("Type").value();
      // Only the end of the type is compared, so the namespace in front of it does not matter.
      if (type.size() >= 9 && type.compare(type.size() - 9, 9, "calcChain") == 0) {
        std::string part = ResolveTarget("xl/workbook.xml", r.attribute("Target").value());
        RemovePart(part);
        RemoveContentTypeOverride(part);
        relsRoot.remove_child(r);
        break;
      }
    }
    // The edited trees are local copies, so they must be stored back to take effect.
    SetPart("xl/workbook.xml", XmlText(wb));
    SetPart("xl/_rels/workbook.xml.rels", XmlText(rels));
    for (auto r : relsRoot.children("Relationship")) {
      std::string type = r.attribute("Type").value();
      if (type.size() >= 13 && type.compare(type.size() - 13, 13, "sharedStrings") == 0) {
        pugi::xml_document sst;
        // A workbook without shared strings is accepted and leaves the list empty.
        if (Load(ResolveTarget("xl/workbook.xml", r.attribute("Target").value()), sst)) {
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

  // The sheet's drawing part, created with its relationship when the sheet has none.
  std::string DrawingPart(bool create) {
    std::string relsPath = RelsPathOf(sheetPart);
    pugi::xml_document rels;
    if (Load(relsPath, rels)) {
      // A drawing the template already has is reused, so its pictures stay beside the new ones.
      for (auto r : rels.child("Relationships").children("Relationship"))
        if (std::string(r.attribute("Type").value()) == kRelDrawing)
          return ResolveTarget(sheetPart, r.attribute("Target").value());
    }
    // Lets a caller that only reads ask for the drawing without changing the package.
    if (!create) return "";
    if (!rels.child("Relationships")) {
      rels.reset();
      auto root = rels.append_child("Relationships");
      root.append_attribute("xmlns") =
          "http://schemas.openxmlformats.org/package/2006/relationships";
    }
    std::string drawing = UniqueName("xl/drawings/drawing", "xml");
    // A fixed id is enough: this point is reached only when the sheet has no drawing yet, and the
    // next call finds the relationship added here.
    std::string id = "rIdVelmarDrawing";
    auto rel = rels.child("Relationships").append_child("Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") = kRelDrawing;
    rel.append_attribute("Target") = RelativeTarget(sheetPart, drawing).c_str();
    SetPart(relsPath, XmlText(rels));
    SetPart(drawing,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<xdr:wsDr "
            "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"/>");
    EnsureContentType(drawing, "application/vnd.openxmlformats-officedocument.drawing+xml");
    // <drawing> belongs after the page set-up elements and before the legacy parts.
    auto root = Root();
    static const char* after[] = {"legacyDrawing",   "legacyDrawingHF", "drawingHF",
                                  "picture",         "oleObjects",      "controls",
                                  "webPublishItems", "tableParts",      "extLst"};
    pugi::xml_node before;
    // Finds the first of those later elements; with none present the drawing goes at the end.
    for (auto child : root.children()) {
      for (const char* name : after)
        if (std::strcmp(child.name(), name) == 0) before = child;
      if (before) break;
    }
    auto d = before ? root.insert_child_before("drawing", before) : root.append_child("drawing");
    // The r:id attribute needs its prefix declared on the worksheet.
    if (!root.attribute("xmlns:r")) root.append_attribute("xmlns:r") = kNsRel;
    d.append_attribute("r:id") = id.c_str();
    return drawing;
  }

  // Turns an anchor into points from the sheet's corner, the reverse of what AddPicture writes.
  PtRect AnchorRect(pugi::xml_node anchor) const {
    auto at = [&](pugi::xml_node m) {
      // Anchors count columns and rows from 0, this class from 1. With columns of 48 points,
      // column 1 and an offset of 63500 EMU give 48 + 5 = 53 points.
      int col = m.child("xdr:col").text().as_int() + 1;
      int row = m.child("xdr:row").text().as_int() + 1;
      double x = ColLeft(col) + m.child("xdr:colOff").text().as_llong() / kEmuPerPoint;
      double y = RowTop(row) + m.child("xdr:rowOff").text().as_llong() / kEmuPerPoint;
      return std::make_pair(x, y);
    };
    PtRect r;
    std::string kind = anchor.name();
    if (kind == "xdr:absoluteAnchor") {
      r.left = anchor.child("xdr:pos").attribute("x").as_llong() / kEmuPerPoint;
      r.top = anchor.child("xdr:pos").attribute("y").as_llong() / kEmuPerPoint;
    } else {
      auto [x, y] = at(anchor.child("xdr:from"));
      r.left = x;
      r.top = y;
    }
    // A two-cell anchor has no size of its own; it follows from the two corners. The other kinds
    // carry it in xdr:ext.
    if (kind == "xdr:twoCellAnchor") {
      auto [x2, y2] = at(anchor.child("xdr:to"));
      r.width = x2 - r.left;
      r.height = y2 - r.top;
    } else {
      r.width = anchor.child("xdr:ext").attribute("cx").as_llong() / kEmuPerPoint;
      r.height = anchor.child("xdr:ext").attribute("cy").as_llong() / kEmuPerPoint;
    }
    return r;
  }
};

XlsxSheet::XlsxSheet() : impl_(std::make_unique<Impl>()) {}
XlsxSheet::~XlsxSheet() = default;

bool XlsxSheet::Open(const fs::path& templateFile, std::string& error) {
  // Starts from an empty state, so nothing of an earlier workbook remains, and after a failure
  // `open` stays false.
  impl_ = std::make_unique<Impl>();
  if (!impl_->ReadPackage(templateFile, error)) return false;
  if (!impl_->KeepTicketSheet(error)) return false;
  const std::string* data = impl_->Part(impl_->sheetPart);
  if (!impl_->sheet.load_buffer(data->data(), data->size(),
                                pugi::parse_default | pugi::parse_ws_pcdata_single) ||
      !impl_->Root()) {
    error = "the worksheet \"sheet1\" cannot be read";
    return false;
  }
  // Must come before the first lookup, because FindRow and FindCell go by the addresses.
  impl_->NormaliseAddresses();
  impl_->ReadFormat();
  impl_->open = true;
  return true;
}

// A cell that is not stored reads as empty, the same as one without a value.
std::string XlsxSheet::Cell(int row, int col) const {
  return impl_->CellValue(impl_->FindCell(row, col));
}

void XlsxSheet::SetCell(int row, int col, std::string_view text) {
  if (!impl_->open || row < 1 || col < 1) return;
  // Clearing does not create a cell; there is nothing to clear when none is stored.
  pugi::xml_node c = text.empty() ? impl_->FindCell(row, col) : impl_->CellFor(row, col);
  if (!c) return;
  while (c.first_child()) c.remove_child(c.first_child());
  // Type and metadata belong to the old value, whose nodes, a formula included, are already gone.
  // The style attribute stays, so the cell keeps its format.
  c.remove_attribute("t");
  c.remove_attribute("cm");
  c.remove_attribute("vm");
  if (text.empty()) return;
  // The text is stored in the cell itself, which leaves the shared string table alone. Numbers are
  // written as text too.
  c.append_attribute("t") = "inlineStr";
  auto t = c.append_child("is").append_child("t");
  // Keeps blanks at the start and end of the text.
  t.append_attribute("xml:space") = "preserve";
  t.text().set(XmlCellText(text).c_str());
}

void XlsxSheet::SetRowHeight(int row, double points) {
  if (!impl_->open || row < 1) return;
  pugi::xml_node r = impl_->RowFor(row);
  auto set = [&](const char* name, const std::string& v) {
    // An attribute already there is reused, as a second one of the same name would make the XML
    // invalid.
    if (!r.attribute(name)) r.append_attribute(name);
    r.attribute(name) = v.c_str();
  };
  set("ht", FormatDouble(points));
  set("customHeight", "1");
  // Height 0 or less hides the row, and a positive height shows it again.
  if (points <= 0)
    set("hidden", "1");
  else
    r.remove_attribute("hidden");
}

PtRect XlsxSheet::Range(int row1, int col1, int row2, int col2) const {
  // The corners may come in either order.
  int r1 = std::min(row1, row2), r2 = std::max(row1, row2);
  int c1 = std::min(col1, col2), c2 = std::max(col1, col2);
  PtRect r;
  r.left = impl_->ColLeft(c1);
  r.top = impl_->RowTop(r1);
  for (int c = c1; c <= c2; ++c) r.width += impl_->ColWidth(c);
  for (int rr = r1; rr <= r2; ++rr) r.height += impl_->RowHeight(rr);
  return r;
}

// Width in columns of the merged area that holds the cell, or 1 when it is not merged. For "B3:D3"
// and the cell (3,3) this is 4 - 2 + 1 = 3.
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
  // Only the first 64 KB are read, so a JPEG's frame header must lie within them to be found.
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  auto px = ImagePixelSize(head);
  if (!px) return std::nullopt;
  // Pixels count as 1/96 inch, so 200 by 80 pixels become 150 by 60 points.
  return std::make_pair(px->first * 0.75, px->second * 0.75);
}

// Embeds the file's bytes, so the file may be deleted once this returns. The picture is tied in by
// a media part, a content type, a relationship of the drawing and an anchor that uses it.
bool XlsxSheet::AddPicture(const fs::path& file, const PtRect& at, std::string& error) {
  if (!impl_->open) {
    error = "no workbook is open";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  auto kind = KindOf(bytes);
  if (!in || !kind) {
    error = "cannot read the picture " + file.string();
    return false;
  }
  std::string drawing = impl_->DrawingPart(true);
  pugi::xml_document dr, drRels;
  if (!impl_->Load(drawing, dr)) {
    error = "cannot read the sheet's drawing";
    return false;
  }
  std::string drRelsPath = RelsPathOf(drawing);
  if (!impl_->Load(drRelsPath, drRels)) {
    drRels.reset();
    drRels.append_child("Relationships").append_attribute("xmlns") =
        "http://schemas.openxmlformats.org/package/2006/relationships";
  }
  // Takes a free number, so pictures already in the package are not overwritten.
  std::string media = impl_->UniqueName("xl/media/velmar", kind->ext);
  impl_->SetPart(media, bytes);
  impl_->EnsureDefaultType(kind->ext, kind->contentType);
  int relNo = 1;
  // Numbers the id by counting: with two relationships present the new one is rIdVelmarPic3. Ids
  // of earlier calls differ, as relationships are only ever added here.
  for (auto r : drRels.child("Relationships").children("Relationship")) (void)r, ++relNo;
  std::string relId = "rIdVelmarPic" + std::to_string(relNo);
  auto rel = drRels.child("Relationships").append_child("Relationship");
  rel.append_attribute("Id") = relId.c_str();
  rel.append_attribute("Type") = kRelImage;
  rel.append_attribute("Target") = RelativeTarget(drawing, media).c_str();

  pugi::xml_node root = dr.child("xdr:wsDr");
  int shapeId = 1;
  for (auto a : root.children()) (void)a, ++shapeId;
  // The anchor wants a cell and the offset into it, so the point is looked up with the row heights
  // and column widths as they are now.
  auto [col, colOff] = impl_->ColAt(at.left);
  auto [row, rowOff] = impl_->RowAt(at.top);
  auto emu = [](double pt) { return std::to_string(std::llround(pt * kEmuPerPoint)); };
  // Tied to one cell with a size of its own, so later changes to row heights do not stretch the
  // picture.
  auto anchor = root.append_child("xdr:oneCellAnchor");
  auto from = anchor.append_child("xdr:from");
  from.append_child("xdr:col").text().set(col - 1);
  from.append_child("xdr:colOff").text().set(emu(colOff).c_str());
  from.append_child("xdr:row").text().set(row - 1);
  from.append_child("xdr:rowOff").text().set(emu(rowOff).c_str());
  auto ext = anchor.append_child("xdr:ext");
  ext.append_attribute("cx") = emu(at.width).c_str();
  ext.append_attribute("cy") = emu(at.height).c_str();
  auto pic = anchor.append_child("xdr:pic");
  auto nv = pic.append_child("xdr:nvPicPr");
  auto cnv = nv.append_child("xdr:cNvPr");
  cnv.append_attribute("id") = shapeId + 1;
  cnv.append_attribute("name") = ("Picture " + std::to_string(shapeId)).c_str();
  // Aspect lock off: the printers size pictures freely.
  nv.append_child("xdr:cNvPicPr").append_child("a:picLocks").append_attribute("noChangeAspect") =
      "0";
  auto fill = pic.append_child("xdr:blipFill");
  auto blip = fill.append_child("a:blip");
  // Declared on the element itself, so it does not matter whether the template's drawing root has
  // the prefix.
  blip.append_attribute("xmlns:r") = kNsRel;
  blip.append_attribute("r:embed") = relId.c_str();
  fill.append_child("a:stretch").append_child("a:fillRect");
  auto sp = pic.append_child("xdr:spPr");
  auto xfrm = sp.append_child("a:xfrm");
  // Repeats the position and size, here measured from the sheet's corner instead of from a cell.
  auto off = xfrm.append_child("a:off");
  off.append_attribute("x") = emu(at.left).c_str();
  off.append_attribute("y") = emu(at.top).c_str();
  auto xext = xfrm.append_child("a:ext");
  xext.append_attribute("cx") = emu(at.width).c_str();
  xext.append_attribute("cy") = emu(at.height).c_str();
  auto geom = sp.append_child("a:prstGeom");
  geom.append_attribute("prst") = "rect";
  geom.append_child("a:avLst");
  anchor.append_child("xdr:clientData");
  // Both trees are local, so the picture is part of the package only after these two calls.
  impl_->SetPart(drawing, XmlText(dr));
  impl_->SetPart(drRelsPath, XmlText(drRels));
  return true;
}

bool XlsxSheet::Save(const fs::path& file, std::string& error) {
  if (!impl_->open) {
    error = "no workbook is open";
    return false;
  }
  // Brings the sheet's bytes up to date; cell and row changes exist only in the tree until here.
  impl_->SetPart(impl_->sheetPart, XmlText(impl_->sheet));
  int err = 0;
  // An existing file of that name is emptied first, so no old entries remain.
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) {
    error = "cannot create " + file.string();
    return false;
  }
  // [Content_Types].xml first, as the format's readers expect.
  std::vector<const std::pair<std::string, std::string>*> order;
  for (auto& p : impl_->parts)
    if (p.first == "[Content_Types].xml")
      order.insert(order.begin(), &p);
    else
      order.push_back(&p);
  for (auto* p : order) {
    // The last argument 0 leaves the buffer with `parts`. libzip reads it only in zip_close, so
    // the parts must not change before that.
    zip_source_t* src = zip_source_buffer(z, p->second.data(), p->second.size(), 0);
    if (!src || zip_file_add(z, p->first.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      // Once added, the source belongs to the archive; only one that was not added is freed here.
      if (src) zip_source_free(src);
      error = "cannot write " + p->first + " to " + file.string();
      zip_discard(z);
      return false;
    }
  }
  // The file is really written here. On failure the archive is still allocated, so its error text
  // is read first and then it is discarded.
  if (zip_close(z) != 0) {
    error = "cannot write " + file.string() + ": " + zip_strerror(z);
    zip_discard(z);
    return false;
  }
  return true;
}

// Lists cells in stored order, with values as CellValue gives them.
std::vector<XlsxSheet::CellText> XlsxSheet::NonEmptyCells() const {
  std::vector<CellText> out;
  for (auto r : impl_->SheetData().children("row"))
    for (auto c : r.children("c")) {
      std::string v = impl_->CellValue(c);
      auto pos = ParseCellRef(c.attribute("r").value());
      if (!v.empty() && pos) out.push_back({pos->first, pos->second, v});
    }
  return out;
}

std::vector<int> XlsxSheet::HiddenRows() const {
  std::vector<int> out;
  // A row counts as hidden by its flag or by a stored height of 0, since either one makes it
  // invisible.
  for (auto r : impl_->SheetData().children("row"))
    if (r.attribute("hidden").as_bool() ||
        (r.attribute("ht") && r.attribute("ht").as_double() <= 0))
      out.push_back(r.attribute("r").as_int());
  return out;
}

std::vector<PtRect> XlsxSheet::Pictures() const {
  std::vector<PtRect> out;
  // Asks without creating, so listing the pictures leaves the package unchanged.
  std::string drawing = impl_->DrawingPart(false);
  pugi::xml_document dr;
  if (drawing.empty() || !impl_->Load(drawing, dr)) return out;
  for (auto a : dr.child("xdr:wsDr").children()) {
    // Anchors can also hold shapes or charts, which are passed over.
    if (!a.child("xdr:pic")) continue;
    out.push_back(impl_->AnchorRect(a));
  }
  return out;
}

// Reads the workbook part as it stands now, so after Open the dropped sheets no longer appear.
std::vector<std::string> XlsxSheet::SheetNames() const {
  pugi::xml_document wb;
  std::vector<std::string> out;
  if (!impl_->Load("xl/workbook.xml", wb)) return out;
  for (auto s : wb.child("workbook").child("sheets").children("sheet"))
    out.push_back(s.attribute("name").value());
  return out;
}

}  // namespace velmar
