/*
 * Turns a line-based text description of weighing tickets into spreadsheet template files, one
 * workbook per template. The text is parsed into layouts, each layout is rendered as worksheet XML
 * strings, and those strings are packed as named parts into a zip archive. Cell styles and texts
 * are referred to by position, so the style table, the shared strings and the sheets must agree on
 * their numbering. Failures come back as a false or empty result with a message in the error
 * string.
 */
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <pugixml.hpp>
#include <sstream>

#include "common/DecimalText.h"
#include "kiosk/tickets/XlsxSheet.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

// Works one character at a time, so an ampersand it has just written is not escaped again. Single
// quotes pass through, which suits attributes delimited by double quotes as they are here. Bytes
// of multi-byte UTF-8 characters match no case and are copied as they are.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Num(double v) { return FormatDecimal(v, 8); }

// Splits at the first colon and wants a cell reference on both sides, so a lone "A1" is refused.
bool ValidRange(const std::string& ref) {
  size_t colon = ref.find(':');
  return colon != std::string::npos && ParseCellRef(ref.substr(0, colon)) &&
         ParseCellRef(ref.substr(colon + 1));
}

constexpr const char* kFont = "Noto Sans CJK SC";

// The four cellXfs entries are addressed by position from WriteTicketTemplate: 0 plain text, 1
// title (bold 16), 2 subtitle (bold 13), 3 label (plain font, right-aligned). Inserting or
// reordering an entry means changing the style numbers there, and the count attributes must follow
// the lists. The fontId values likewise index the fonts list from 0.
std::string StylesXml() {
  std::string f = Escape(kFont);
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
             "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
             "<fonts count=\"3\">"
             "<font><sz val=\"11\"/><name val=\"") +
         f + "\"/><family val=\"2\"/></font><font><b/><sz val=\"16\"/><name val=\"" + f +
         "\"/><family val=\"2\"/></font><font><b/><sz val=\"13\"/><name val=\"" + f +
         "\"/><family val=\"2\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"4\">"
         "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"><alignment "
         "vertical=\"center\"/></xf>"
         "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
         "applyAlignment=\"1\">"
         "<alignment horizontal=\"center\" vertical=\"center\"/></xf>"
         "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
         "applyAlignment=\"1\">"
         "<alignment horizontal=\"center\" vertical=\"center\"/></xf>"
         "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
         "applyAlignment=\"1\">"
         "<alignment horizontal=\"right\" vertical=\"center\"/></xf>"
         "</cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
         "builtinId=\"0\"/></cellStyles>"
         "</styleSheet>";
}

// Collects the workbook's parts in memory, each a path inside the archive with its content, and
// writes them in one go.
struct Package {
  std::vector<std::pair<std::string, std::string>> parts;
  void Add(std::string name, std::string data) {
    parts.emplace_back(std::move(name), std::move(data));
  }
  bool Write(const fs::path& file, std::string& error) const {
    int err = 0;
    // An existing file is replaced rather than extended, so no part of an earlier workbook
    // survives in the new one.
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) {
      error = "cannot create " + file.string();
      return false;
    }
    for (auto& p : parts) {
      // The last argument 0 leaves the buffer owned by this object. libzip reads it only in
      // zip_close, so the strings in parts must stay unchanged until then; looping by reference
      // matters, since a copy would be gone too early.
      zip_source_t* src = zip_source_buffer(z, p.second.data(), p.second.size(), 0);
      if (!src || zip_file_add(z, p.first.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
        // zip_file_add takes over the source only when it succeeds, so after a failure it has to
        // be freed here. zip_discard then drops the archive without writing it.
        if (src) zip_source_free(src);
        zip_discard(z);
        error = "cannot write " + file.string();
        return false;
      }
    }
    // The parts are actually written here, so errors such as a full disk surface at this point. A
    // failed zip_close leaves the handle open, hence the discard.
    if (zip_close(z) != 0) {
      error = "cannot write " + file.string();
      zip_discard(z);
      return false;
    }
    return true;
  }
};

}  // namespace

// Reads one instruction per line; every instruction applies to the most recent "template" line.
// The first bad line ends the parse and yields an empty result with a message. A description
// without templates also yields an empty result but sets no error, so callers have to look at
// both.
std::vector<TicketTemplateLayout> ParseTicketTemplates(std::string_view description,
                                                       std::string& error) {
  std::vector<TicketTemplateLayout> out;
  std::istringstream in{std::string(description)};
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNo) + ": " + why;
    out.clear();
    return out;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // getline strips only the line feed; without this, text with Windows line ends would carry a
    // carriage return into names and cell texts.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    // A # starts a comment only as the first visible character; further along it is ordinary text.
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream ls(line.substr(start));
    std::string word;
    ls >> word;
    std::string rest;
    std::getline(ls, rest);
    size_t rs = rest.find_first_not_of(" \t");
    rest = rs == std::string::npos ? "" : rest.substr(rs);
    if (word == "template") {
      if (rest.empty()) return fail("template without a name");
      out.push_back({});
      out.back().name = rest;
      continue;
    }
    // Guards the back() below, which needs at least one template.
    if (out.empty()) return fail("\"" + word + "\" before the first template");
    TicketTemplateLayout& t = out.back();
    std::istringstream rv(rest);
    if (word == "columns") {
      // Reading stops at the first token that is not a number. A further "columns" line appends to
      // the widths already there.
      double w;
      while (rv >> w) t.columnWidths.push_back(w);
      if (t.columnWidths.empty()) return fail("columns without widths");
    } else if (word == "height") {
      if (!(rv >> t.rowHeight)) return fail("height wants points");
    } else if (word == "row") {
      int r;
      double h;
      // Rows count from 1. A later line for the same row replaces the earlier height.
      if (!(rv >> r >> h) || r < 1) return fail("row wants a row number and points");
      t.rowHeights[r] = h;
    } else if (word == "rows") {
      if (!(rv >> t.rows) || t.rows < 1) return fail("rows wants a number");
    } else if (word == "merge") {
      if (!ValidRange(rest)) return fail("merge wants a range such as A1:E1");
      t.merges.push_back(rest);
    } else if (word == "note") {
      t.notes.push_back(rest);
    } else if (word == "title" || word == "subtitle" || word == "label" || word == "text") {
      // The first token is the cell and the remainder is its text, inner spaces included: "label
      // B3 Gross weight" puts "Gross weight" in B3. The text may be empty.
      std::string ref, text;
      rv >> ref;
      std::getline(rv, text);
      size_t ts = text.find_first_not_of(" \t");
      text = ts == std::string::npos ? "" : text.substr(ts);
      auto pos = ParseCellRef(ref);
      if (!pos) return fail("\"" + ref + "\" is not a cell such as B3");
      auto kind = word == "title"      ? TicketTemplateLayout::Kind::Title
                  : word == "subtitle" ? TicketTemplateLayout::Kind::Subtitle
                  : word == "label"    ? TicketTemplateLayout::Kind::Label
                                       : TicketTemplateLayout::Kind::Text;
      t.items.push_back({kind, pos->first, pos->second, text});
    } else {
      return fail("unknown word \"" + word + "\"");
    }
  }
  return out;
}

bool WriteTicketTemplate(const TicketTemplateLayout& layout, const fs::path& file,
                         std::string& error) {
  std::vector<std::string> strings;
  // Returns the zero-based index of a text in the shared string table, adding it on first use.
  // Cells store this index, so entries must never be moved or removed once handed out.
  auto sst = [&](const std::string& s) {
    for (size_t i = 0; i < strings.size(); ++i)
      if (strings[i] == s) return i;
    strings.push_back(s);
    return strings.size() - 1;
  };
  // An item below the declared rows extends the sheet: rows 10 with an item in row 12 gives 12.
  // Row heights and merges do not extend it.
  int lastRow = layout.rows;
  for (auto& it : layout.items) lastRow = std::max(lastRow, it.row);
  // Taken from the widths alone, and at least 1 so that there is a column letter even without a
  // "columns" line.
  int lastCol = std::max<int>(1, static_cast<int>(layout.columnWidths.size()));

  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
      "<dimension ref=\"A1:" +
      ColumnLetters(lastCol) + std::to_string(lastRow) +
      "\"/>"
      "<sheetViews><sheetView workbookViewId=\"0\" tabSelected=\"1\"/></sheetViews>"
      "<sheetFormatPr defaultRowHeight=\"" +
      Num(layout.rowHeight) + "\" customHeight=\"1\"/>";
  if (!layout.columnWidths.empty()) {
    sheet += "<cols>";
    // For a width of 10 this gives 75 / 7 = 10.714..., cut down to a whole 1/256: 2742 / 256 =
    // 10.7109375.
    for (size_t i = 0; i < layout.columnWidths.size(); ++i) {
      // Stored widths carry the cell padding of 5 pixels (7-pixel digits).
      double stored = std::floor((layout.columnWidths[i] * 7.0 + 5.0) / 7.0 * 256.0) / 256.0;
      sheet += "<col min=\"" + std::to_string(i + 1) + "\" max=\"" + std::to_string(i + 1) +
               "\" width=\"" + Num(stored) + "\" customWidth=\"1\"/>";
    }
    sheet += "</cols>";
  }
  sheet += "<sheetData>";
  // Rows without items are written as well, because each carries its own height.
  for (int r = 1; r <= lastRow; ++r) {
    auto h = layout.rowHeights.find(r);
    double height = h == layout.rowHeights.end() ? layout.rowHeight : h->second;
    sheet += "<row r=\"" + std::to_string(r) + "\" ht=\"" + Num(height) + "\" customHeight=\"1\">";
    std::vector<const TicketTemplateLayout::Item*> cells;
    for (auto& it : layout.items)
      if (it.row == r) cells.push_back(&it);
    // The file format expects the cells of a row in column order, while the description may list
    // them in any order.
    std::sort(cells.begin(), cells.end(), [](auto* a, auto* b) { return a->col < b->col; });
    for (auto* it : cells) {
      // Positions in the cellXfs list of StylesXml.
      int style = it->kind == TicketTemplateLayout::Kind::Title      ? 1
                  : it->kind == TicketTemplateLayout::Kind::Subtitle ? 2
                  : it->kind == TicketTemplateLayout::Kind::Label    ? 3
                                                                     : 0;
      // With t="s" the value is an index into the shared strings, not the text itself. A label in
      // B3 becomes r="B3" s="3".
      sheet += "<c r=\"" + ColumnLetters(it->col) + std::to_string(r) + "\" s=\"" +
               std::to_string(style) + "\" t=\"s\"><v>" + std::to_string(sst(it->text)) +
               "</v></c>";
    }
    sheet += "</row>";
  }
  sheet += "</sheetData>";
  // The element is left out when there are no merges, since the format does not allow an empty
  // one. It has to stand between sheetData and pageMargins.
  if (!layout.merges.empty()) {
    sheet += "<mergeCells count=\"" + std::to_string(layout.merges.size()) + "\">";
    for (auto& m : layout.merges) sheet += "<mergeCell ref=\"" + m + "\"/>";
    sheet += "</mergeCells>";
  }
  // Fitting to one page wide and high takes effect only together with the fitToPage flag set in
  // sheetPr above.
  sheet +=
      "<pageMargins left=\"0.4\" right=\"0.4\" top=\"0.4\" bottom=\"0.4\" header=\"0.2\" "
      "footer=\"0.2\"/>"
      "<pageSetup paperSize=\"9\" orientation=\"portrait\" fitToWidth=\"1\" fitToHeight=\"1\"/>"
      "</worksheet>";

  std::string notes =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  // The fixed first line tells readers that only sheet1 is filled and the other sheets are removed
  // before printing, so the layout's own notes start at A2.
  std::vector<std::string> noteLines = {
      "本工作簿为过磅单模板：系统只填写 sheet1，打印前删除其余工作表。"};
  noteLines.insert(noteLines.end(), layout.notes.begin(), layout.notes.end());
  for (size_t i = 0; i < noteLines.size(); ++i)
    notes += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) +
             "\" t=\"s\"><v>" + std::to_string(sst(noteLines[i])) + "</v></c></row>";
  notes += "</sheetData></worksheet>";

  // Must come after both sheets are built, as each of them adds texts through sst.
  std::string shared =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
      std::to_string(strings.size()) + "\" uniqueCount=\"" + std::to_string(strings.size()) + "\">";
  // Written in index order. The texts are escaped here and nowhere earlier, and xml:space keeps
  // their leading and trailing spaces.
  for (auto& s : strings) shared += "<si><t xml:space=\"preserve\">" + Escape(s) + "</t></si>";
  shared += "</sst>";

  // Five columns and twelve rows give sheet1!$A$1:$E$12.
  std::string area = "sheet1!$A$1:$" + ColumnLetters(lastCol) + "$" + std::to_string(lastRow);
  Package p;
  // Every part added below needs a matching content type here, by extension or by its own path; a
  // renamed part must be changed in both places and in the relationships.
  p.Add(
      "[Content_Types].xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "</Types>");
  p.Add(
      "_rels/.rels",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/></Relationships>");
  // The name sheet1 is the one TicketSheet::Open looks for. The r:id values are resolved through
  // workbook.xml.rels, and localSheetId counts the sheets from 0, tying the print area to the
  // first.
  p.Add("xl/workbook.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
        "<sheet name=\"sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
        "<sheet name=\"说明\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
        "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">" +
            Escape(area) + "</definedName></definedNames></workbook>");
  p.Add(
      "xl/_rels/workbook.xml.rels",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet2.xml\"/>"
      "<Relationship Id=\"rId3\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/>"
      "<Relationship Id=\"rId4\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
      "Target=\"sharedStrings.xml\"/></Relationships>");
  p.Add("xl/styles.xml", StylesXml());
  p.Add("xl/sharedStrings.xml", shared);
  p.Add("xl/worksheets/sheet1.xml", sheet);
  p.Add("xl/worksheets/sheet2.xml", notes);
  return p.Write(file, error);
}

// Writes each built-in template as its name plus ".xlsx" and stops at the first failure, leaving
// the files already written in place.
bool WriteTicketTemplates(const fs::path& dir, std::string& error) {
  auto layouts = ParseTicketTemplates(BuiltInTicketTemplates(), error);
  if (layouts.empty()) {
    // Keeps the parser's message when there is one and covers the case of a description without
    // templates.
    if (error.empty()) error = "the template description is empty";
    return false;
  }
  std::error_code ec;
  // The error code is not examined: if the directory cannot be made, writing the first workbook
  // into it fails and reports that.
  fs::create_directories(dir, ec);
  for (auto& s : layouts)
    if (!WriteTicketTemplate(s, dir / (s.name + ".xlsx"), error)) return false;
  return true;
}

}  // namespace velmar
