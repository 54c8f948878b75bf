// The .xlsx sheet layer and the template set, on real workbook files.
#include <gtest/gtest.h>

#include <expat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <charconv>
#include <cstdint>

#include "common/velmarQRCode.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"
#include "kiosk/tickets/XlsxPackage.h"
#include "kiosk/tickets/XlsxSheet.h"
#include "tests/kiosk/tickets/TicketDoubles.h"
#include "tests/support/TempDir.h"
#include "tests/support/TicketTemplates.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string PartOf(const fs::path& xlsx, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(xlsx.c_str(), ZIP_RDONLY, &err);
  if (!z) return "";
  std::string out;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    out.resize(st.size);
    zip_fread(f, out.data(), out.size());
    zip_fclose(f);
  }
  zip_discard(z);
  return out;
}

// What a strict XML reader (expat, as independent of our writer as
// LibreOffice is) says of a part: "" when it is well-formed.
std::string XmlError(const std::string& xml) {
  XML_Parser p = XML_ParserCreate(nullptr);
  std::string error;
  if (XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR)
    error = XML_ErrorString(XML_GetErrorCode(p));
  XML_ParserFree(p);
  return error;
}

TicketTemplateLayout Layout(std::string_view text) {
  std::string error;
  auto layouts = ParseTicketTemplates(text, error);
  EXPECT_EQ(error, "");
  return layouts.empty() ? TicketTemplateLayout{} : layouts[0];
}

const char* kSample =
    "template 样张\n"
    "columns 12 22 10\n"
    "height 20\n"
    "row 2 30\n"
    "rows 8\n"
    "merge C4:E7\n"
    "title A1 公司\n"
    "label A3 单位:\n"
    "text B3 旧值\n";

TEST(TicketSheet, OpensACopyKeepingOnlySheet1) {
  TempDir tmp;
  std::string error;
  fs::path templ = tmp / "样张.xlsx";
  ASSERT_TRUE(WriteTicketTemplate(Layout(kSample), templ, error)) << error;
  std::string before = test::ReadFile(templ);

  XlsxSheet sheet;
  ASSERT_TRUE(sheet.Open(templ, error)) << error;
  EXPECT_EQ(sheet.Cell(1, 1), "公司");  // shared strings
  EXPECT_EQ(sheet.Cell(3, 1), "单位:");
  sheet.SetCell(3, 2, "=SUM(A1:A2)");
  sheet.SetCell(1, 1, "");
  sheet.SetCell(9, 4, "新 值 & <x>");
  fs::path out = tmp / "out.xlsx";
  ASSERT_TRUE(sheet.Save(out, error)) << error;
  EXPECT_EQ(test::ReadFile(templ), before) << "the template itself is never changed";

  XlsxSheet back;
  ASSERT_TRUE(back.Open(out, error)) << error;
  EXPECT_EQ(back.SheetNames(), std::vector<std::string>{"sheet1"});
  EXPECT_EQ(back.Cell(3, 2), "=SUM(A1:A2)");
  EXPECT_EQ(back.Cell(1, 1), "");
  EXPECT_EQ(back.Cell(9, 4), "新 值 & <x>");
  std::string xml = PartOf(out, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(xml.find("<f>"), std::string::npos) << "written values are never formulas";
  EXPECT_EQ(PartOf(out, "xl/worksheets/sheet2.xml"), "");
  std::string wb = PartOf(out, "xl/workbook.xml");
  EXPECT_NE(wb.find("_xlnm.Print_Area"), std::string::npos);
  EXPECT_NE(wb.find("localSheetId=\"0\""), std::string::npos);
}

// A pasted remark may hold characters XML 1.0 cannot carry; one of them used
// to make the whole sheet unreadable, so the ticket printed without its values.
TEST(TicketSheet, CellTextsKeepTheSheetWellFormed) {
  TempDir tmp;
  std::string error;
  fs::path templ = tmp / "t.xlsx";
  ASSERT_TRUE(WriteTicketTemplate(Layout(kSample), templ, error)) << error;
  struct Case {
    std::string written;
    std::string read;
  };
  const std::vector<Case> cases = {
      {"上\v下", "上\n下"},  // a vertical tab breaks the line
      {std::string("a\x01\x08\x0C\x1F"
                   "b"),
       "ab"},  // other C0 controls go
      {std::string("x\0y", 3), "xy"},
      {"tab\tline\nend", "tab\tline\nend"},  // what XML allows stays
      {"a\r\nb\rc\r\v", "a\nb\nc\n\n"},      // line ends as an XML reader sees them
      {"\xEF\xBF\xBE\xEF\xBF\xBF"
       "z",
       "z"},  // U+FFFE, U+FFFF
      {"\xC3(\xFF"
       "q",
       "\xEF\xBF\xBD(\xEF\xBF\xBDq"},  // bytes that are not UTF-8
      {"\xED\xA0\x80"
       "s",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDs"},  // an encoded surrogate
      {"苏A12345 😀", "苏A12345 😀"},
  };
  XlsxSheet sheet;
  ASSERT_TRUE(sheet.Open(templ, error)) << error;
  for (size_t i = 0; i < cases.size(); ++i)
    sheet.SetCell(20 + static_cast<int>(i), 2, cases[i].written);
  fs::path out = tmp / "out.xlsx";
  ASSERT_TRUE(sheet.Save(out, error)) << error;

  EXPECT_EQ(XmlError(PartOf(out, "xl/worksheets/sheet1.xml")), "");
  XlsxSheet back;
  ASSERT_TRUE(back.Open(out, error)) << error;
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(back.Cell(20 + static_cast<int>(i), 2), cases[i].read) << "case " << i;
}

TEST(TicketSheet, FindsSheet1WhereverItIsAndRefusesWithoutIt) {
  TempDir tmp;
  std::string error;
  fs::path templ = tmp / "t.xlsx";
  ASSERT_TRUE(WriteTicketTemplate(Layout(kSample), templ, error));
  // Rename the sheets in the workbook part: "说明" first is not possible here,
  // so swap the names and check "Sheet1" is found without regard to case.
  std::string wb = PartOf(templ, "xl/workbook.xml");
  auto rewrite = [&](const std::string& from, const std::string& to) {
    std::string w = wb;
    w.replace(w.find(from), from.size(), to);
    int err = 0;
    zip_t* z = zip_open(templ.c_str(), 0, &err);
    zip_source_t* src = zip_source_buffer(z, w.data(), w.size(), 0);
    zip_file_add(z, "xl/workbook.xml", src, ZIP_FL_OVERWRITE);
    zip_close(z);
  };
  rewrite("name=\"sheet1\"", "name=\"Sheet1\"");
  XlsxSheet sheet;
  EXPECT_TRUE(sheet.Open(templ, error)) << error;
  rewrite("name=\"sheet1\"", "name=\"过磅单\"");
  XlsxSheet none;
  EXPECT_FALSE(none.Open(templ, error));
  EXPECT_NE(error.find("sheet1"), std::string::npos);
  XlsxSheet missing;
  EXPECT_FALSE(missing.Open(tmp / "nothing.xlsx", error));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSheetTestSanitized =
    true;  // their shadow memory needs no bound on the address space
#else
constexpr bool kSheetTestSanitized = false;
#endif

// Sets the uncompressed size that both the zip's central directory and the
// entry's local header give for one entry; answers the size it had, 0 when
// the entry was not found in both places.
uint32_t ClaimSize(const fs::path& zipFile, const std::string& entry, uint32_t claim) {
  std::string b = test::ReadFile(zipFile);
  const auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
  };
  uint32_t was = 0;
  int found = 0;
  const auto patch = [&](size_t at) {
    was = 0;
    for (int i = 3; i >= 0; --i) was = was << 8 | static_cast<uint8_t>(b[at + i]);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(claim >> (8 * i) & 0xFF);
    ++found;
  };
  for (size_t at = 0; at + 46 < b.size(); ++at) {
    if (b.compare(at, 4, "PK\x01\x02") == 0 && b.compare(at + 46, u16(at + 28), entry) == 0 &&
        u16(at + 28) == entry.size())
      patch(at + 24);
    else if (b.compare(at, 4, "PK\x03\x04") == 0 && u16(at + 26) == entry.size() &&
             b.compare(at + 30, entry.size(), entry) == 0)
      patch(at + 22);
  }
  test::WriteFile(zipFile, b);
  return found == 2 ? was : 0;
}

// Opens the template in a child whose address space is bounded to what it
// uses now and 256 MiB more: an open that believed a claim of gigabytes
// would die there. 0 when the child saw the template refused.
int OpenRefusedInBoundedChild(const fs::path& templ) {
  pid_t child = fork();
  if (child == 0) {
    long pages = 0;
    std::string statm = test::ReadFile("/proc/self/statm");
    std::from_chars(statm.data(), statm.data() + statm.size(), pages);
    const rlim_t bound = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         (rlim_t{256} << 20);
    rlimit limit{bound, bound};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    // Whatever happens, the child goes no further than this: it is a copy
    // of the test, temporary folder and all.
    try {
      XlsxSheet sheet;
      std::string error;
      _exit(sheet.Open(templ, error) ? 3 : 0);
    } catch (...) {
      _exit(5);
    }
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A template whose zip directory claims other than its sheet holds is
// refused with a message naming the file, and a claim of gigabytes is never
// believed: nothing that large is set aside before a byte is read. The
// printer then fails its ticket as for any template it cannot open.
TEST(TicketSheet, RefusesATemplateClaimingOtherThanItHolds) {
  TempDir tmp;
  std::string error;
  ASSERT_TRUE(test::CopyTicketTemplates(tmp / "Excel", error)) << error;
  const fs::path intact = tmp / "Excel" / "进场过磅单.xlsx";
  const std::string sheetPart = "xl/worksheets/sheet1.xml";
  const auto real = static_cast<uint32_t>(PartOf(intact, sheetPart).size());
  ASSERT_GT(real, 100u);
  struct Case {
    const char* name;
    uint32_t claim;
  };
  const Case cases[] = {{"about 4 GiB", 0xFFFFFFF0u},
                        {"just over the bound", static_cast<uint32_t>(kMaxTemplatePartBytes + 1)},
                        {"a little more than it holds", real + 100},
                        {"a little less than it holds", real - 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path templ = tmp / (std::string(c.name) + ".xlsx");
    fs::copy_file(intact, templ);
    ASSERT_EQ(ClaimSize(templ, sheetPart, c.claim), real);
    if (!kSheetTestSanitized) {
      EXPECT_EQ(OpenRefusedInBoundedChild(templ), 0);
    }
    XlsxSheet sheet;
    EXPECT_FALSE(sheet.Open(templ, error));
    EXPECT_NE(error.find(templ.string()), std::string::npos) << error;
    EXPECT_NE(error.find(sheetPart), std::string::npos) << error;
  }

  // Through a printer: no ticket, the record's message left to the caller's
  // failure text, the refusal with the file in the error log.
  fs::copy_file(tmp / "about 4 GiB.xlsx", intact, fs::copy_options::overwrite_existing);
  LogUnit log(tmp / "Log");
  TicketEnvironment env(SystemTime(), log);
  env.setting = [](std::string_view) { return std::string(); };
  env.saveQr = [](const fs::path& f, std::string_view text, int w, int h) {
    return SaveQRCodeBitmap(f, text, w, h);
  };
  env.newSheet = [] { return std::make_unique<XlsxSheet>(); };
  test::RecordingOutput output;
  env.output = &output;
  TicketPrinters printers(env, tmp / "Excel");
  TSCBaseWeight r;
  r.carNo = "苏A12345";
  r.arriveNo = "A1";
  EXPECT_FALSE(printers.PrintArriveTicket("PrintOut", "", &r));
  EXPECT_EQ(r.message, "");
  EXPECT_TRUE(output.deliveries.empty());
  std::string logged;
  for (const auto& e : fs::directory_iterator(tmp / "Log"))
    if (e.path().filename().string().starts_with("ErrorLog_")) logged += test::ReadFile(e.path());
  EXPECT_NE(logged.find(intact.string()), std::string::npos) << logged;
}

TEST(TicketSheet, GeometryRowsMergesAndPictures) {
  TempDir tmp;
  std::string error;
  fs::path templ = tmp / "t.xlsx";
  ASSERT_TRUE(WriteTicketTemplate(Layout(kSample), templ, error));
  XlsxSheet sheet;
  ASSERT_TRUE(sheet.Open(templ, error));
  // Column widths as the spreadsheet program shows them: 12 characters are
  // 89 pixels (66.75 points), 22 are 159 (119.25); columns beyond the list
  // have the standard 64 pixels (48 points).
  PtRect r = sheet.Range(2, 1, 3, 2);
  EXPECT_DOUBLE_EQ(r.left, 0);
  EXPECT_DOUBLE_EQ(r.top, 20);
  EXPECT_DOUBLE_EQ(r.width, 66.75 + 119.25);
  EXPECT_DOUBLE_EQ(r.height, 50);
  EXPECT_DOUBLE_EQ(sheet.Range(1, 5, 1, 5).width, 48);
  EXPECT_DOUBLE_EQ(sheet.Range(1, 5, 1, 5).left, 66.75 + 119.25 + 56.25 + 48);

  sheet.SetRowHeight(2, 0);
  sheet.SetRowHeight(12, 0);
  EXPECT_DOUBLE_EQ(sheet.Range(2, 1, 3, 1).height, 20);
  EXPECT_DOUBLE_EQ(sheet.Range(4, 1, 4, 1).top, 40);

  EXPECT_EQ(sheet.MergeColumns(4, 3), 3);
  EXPECT_EQ(sheet.MergeColumns(7, 5), 3);
  EXPECT_EQ(sheet.MergeColumns(4, 2), 1);

  fs::path qr = tmp / "q.bmp";
  ASSERT_TRUE(SaveQRCodeBitmap(qr, "A1,苏A12345", 32, 32));
  auto size = sheet.PictureSize(qr);
  ASSERT_TRUE(size);
  EXPECT_GT(size->first, 0);
  PtRect at{191, 45.5, 54, 54};
  ASSERT_TRUE(sheet.AddPicture(qr, at, error)) << error;
  ASSERT_TRUE(sheet.AddPicture(qr, PtRect{5, 5, 20, 30}, error)) << error;
  EXPECT_FALSE(sheet.AddPicture(tmp / "none.bmp", at, error));
  fs::path out = tmp / "out.xlsx";
  ASSERT_TRUE(sheet.Save(out, error)) << error;

  XlsxSheet back;
  ASSERT_TRUE(back.Open(out, error));
  EXPECT_EQ(back.HiddenRows(), (std::vector<int>{2, 12}));
  auto pics = back.Pictures();
  ASSERT_EQ(pics.size(), 2u);
  EXPECT_NEAR(pics[0].left, 191, 0.01);
  EXPECT_NEAR(pics[0].top, 45.5, 0.01);
  EXPECT_NEAR(pics[0].width, 54, 0.01);
  EXPECT_NEAR(pics[1].height, 30, 0.01);
}

TEST(TicketTemplates, TheBuiltInSetHasEveryTicketKind) {
  TempDir tmp;
  std::string error;
  ASSERT_TRUE(WriteTicketTemplates(tmp.path(), error)) << error;
  const char* kinds[] = {"进场过磅单", "出场过磅单", "销售收料单", "销售提货单", "仓库调拨单",
                         "复检过磅单", "内转毛重单", "内转过磅单", "车毛重单",   "船毛重单",
                         "船过磅单",   "废不锈钢单", "废钢评铁单", "班次皮重",   "外船毛重单",
                         "外船过磅单", "内船毛重单", "内船过磅单", "发料过磅单"};
  for (const char* k : kinds) {
    SCOPED_TRACE(k);
    XlsxSheet s;
    ASSERT_TRUE(s.Open(tmp / (std::string(k) + ".xlsx"), error)) << error;
    EXPECT_FALSE(s.Cell(1, 1).empty());
    EXPECT_FALSE(s.Cell(2, 1).empty());
  }
  // The labels the printers adapt to are set the way the default layout needs.
  XlsxSheet car, leave, internal;
  ASSERT_TRUE(car.Open(tmp / "车毛重单.xlsx", error));
  EXPECT_GT(car.MergeColumns(4, 3), 1);
  ASSERT_TRUE(leave.Open(tmp / "出场过磅单.xlsx", error));
  EXPECT_NE(leave.Cell(8, 1), "单位:");
  ASSERT_TRUE(internal.Open(tmp / "内转过磅单.xlsx", error));
  EXPECT_NE(internal.Cell(6, 4), "净重:");
}

TEST(TicketTemplates, DescriptionErrorsNameTheLine) {
  std::string error;
  EXPECT_TRUE(ParseTicketTemplates("template a\nlabel Z0 x\n", error).empty());
  EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
  EXPECT_TRUE(ParseTicketTemplates("columns 1 2\n", error).empty());
  EXPECT_EQ(error.rfind("line 1:", 0), 0u) << error;
  EXPECT_TRUE(ParseTicketTemplates("template a\nmerge A1\n", error).empty());
}

}  // namespace
}  // namespace velmar
