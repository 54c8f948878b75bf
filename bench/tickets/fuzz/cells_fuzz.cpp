// Whatever text a record carries, the filled sheet stays well-formed XML:
// each input is written into a few cells of a small template, the workbook
// saved, and its worksheet read back by expat, a strict reader independent
// of our writer. The text must also read back as the cell sanitiser makes it.
#include <expat.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "kiosk/tickets/XlsxSheet.h"

namespace velmar {
// The fuzzer writes its own template; the built-in set is not linked in.
std::string_view BuiltInTicketTemplates() { return ""; }
}  // namespace velmar

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "velmar-cells-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    std::string error;
    auto layouts = velmar::ParseTicketTemplates(
        "template t\ncolumns 12 22\nrows 6\ntitle A1 公司\ntext B3 旧值\n", error);
    if (layouts.empty() ||
        !velmar::WriteTicketTemplate(layouts[0], fs::path(tmpl) / "t.xlsx", error))
      std::abort();
    std::atexit([] { fs::remove_all(Folder()); });
    return fs::path(tmpl);
  }();
  return dir;
}

std::string SheetXml(const fs::path& xlsx) {
  int err = 0;
  zip_t* z = zip_open(xlsx.c_str(), ZIP_RDONLY, &err);
  if (!z) std::abort();
  zip_stat_t st;
  std::string out;
  if (zip_stat(z, "xl/worksheets/sheet1.xml", 0, &st) != 0) std::abort();
  zip_file_t* f = zip_fopen(z, "xl/worksheets/sheet1.xml", 0);
  out.resize(st.size);
  if (zip_fread(f, out.data(), out.size()) != static_cast<zip_int64_t>(out.size())) std::abort();
  zip_fclose(f);
  zip_discard(z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const fs::path& dir = Folder();
  velmar::XlsxSheet sheet;
  std::string error;
  if (!sheet.Open(dir / "t.xlsx", error)) std::abort();
  sheet.SetCell(3, 2, text);                      // over a template value
  sheet.SetCell(5, 1, text.substr(0, size / 2));  // a new cell, cut anywhere
  sheet.SetCell(40, 3, text.substr(size / 2));    // a new row
  if (!sheet.Save(dir / "out.xlsx", error)) std::abort();

  std::string xml = SheetXml(dir / "out.xlsx");
  XML_Parser p = XML_ParserCreate(nullptr);
  if (XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR) {
    std::fprintf(stderr, "sheet not well-formed: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
    std::abort();
  }
  XML_ParserFree(p);

  velmar::XlsxSheet back;
  if (!back.Open(dir / "out.xlsx", error)) std::abort();
  std::string want = velmar::XmlCellText(text);
  std::string got = back.Cell(3, 2);
  if (got != want) {
    std::fprintf(stderr, "cell text changed on the way\n");
    std::abort();
  }
  return 0;
}
