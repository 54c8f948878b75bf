// End to end: every printer fills its template from the built-in set,
// LibreOffice renders it, a fake lp first on PATH records the job, and the
// printed PDF is read back (poppler) and its QR code decoded (zxing-cpp).
#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "common/velmarQRCode.h"
#include "kiosk/partners/UnitInternalTransfer_Tickets_Weighing.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"
#include "tests/kiosk/tickets/TicketDoubles.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
// The own printers together with those beside an internal-transfer record.
using Printers = InternalWeighingTicketPrinters;
using test::TempDir;

// Splits at line feeds and drops the one that ends the text: "a\n\nb\n" gives "a", "", "b", and
// empty text gives an empty vector. The argument counts and args.back() in the tests below depend
// on there being no empty element at the end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed runs to the end of the text; start then becomes size + 1 and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The QR code on the first page, or "" when none could be read.
std::string DecodeQr(const fs::path& pdf, const fs::path& work) {
  fs::path base = work / "page";
  // With -singlefile the page number is left out of the output name, so the image is exactly base
  // + ".pgm"; -gray makes it one byte per pixel, as the parser below expects.
  ProgramResult r = RunProgram({"pdftoppm", "-r", "200", "-gray", "-singlefile", "-f", "1", "-l",
                                "1", pdf.string(), base.string()},
                               std::chrono::seconds(60));
  if (r.status != 0) return "";
  std::string pgm = test::ReadFile(base.string() + ".pgm");
  // "P5" width height maxval, then one byte per pixel.
  size_t pos = 0;
  // Reads one header field, skipping white space and "#" comment lines before it. It leaves pos on
  // the white space that follows the field, which the step to the pixels relies on.
  auto token = [&] {
    while (pos < pgm.size() &&
           (std::isspace(static_cast<unsigned char>(pgm[pos])) || pgm[pos] == '#')) {
      if (pgm[pos] == '#')
        pos = pgm.find('\n', pos);
      else
        ++pos;
    }
    size_t s = pos;
    while (pos < pgm.size() && !std::isspace(static_cast<unsigned char>(pgm[pos]))) ++pos;
    return pgm.substr(s, pos - s);
  };
  if (token() != "P5") return "";
  // The two declarators are evaluated left to right, so width is read before height, as the format
  // orders them.
  int w = std::stoi(token()), h = std::stoi(token());
  token();
  // Exactly one white-space byte ends the header. Skipping a run of them could swallow dark pixels
  // whose values happen to be white-space codes.
  ++pos;
  // The view takes a bare pointer, so a short file must be turned away first. The cast makes the
  // product a size_t instead of an int.
  if (pgm.size() < pos + static_cast<size_t>(w) * h) return "";
  ZXing::ImageView view(reinterpret_cast<const uint8_t*>(pgm.data() + pos), w, h,
                        ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return "";
  // The raw bytes: the printers encode UTF-8 behind a byte-order mark.
  const auto& bytes = result.bytes();
  std::string text(bytes.begin(), bytes.end());
  // rfind with position 0 tests only the start of the text. Without dropping these three bytes, no
  // decoded code would equal the plain strings in the cases.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text = text.substr(3);
  return text;
}

// The sample weighing, consistent in itself: 30.5 in, 12.25 out, 18.25 net. The two weighbridges
// differ, so a ticket that takes the wrong one shows. Tests take a new record for each print
// because the printers write their outcome into message.
TSCBaseWeight Weight() {
  TSCBaseWeight r;
  r.carNo = "苏A12345";
  r.arriveNo = "A20240101-7";
  r.arriveWeighTime = "2024-01-01 08:00:00";
  r.arriveWeighAmount = "30.5";
  r.leaveWeighTime = "2024-01-01 08:20:00";
  r.leaveWeighAmount = "12.25";
  r.realQuantity = "18.25";
  r.nfcId = "0A1B2C3D";
  r.nfcUuid = "U-77";
  r.loadometerNo1 = "1号磅";
  r.loadometerNo2 = "2号磅";
  r.externalCode = "EXT9";
  r.printTime = "2024-01-01 08:30:00";
  return r;
}

class TicketRender : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(WriteTicketTemplates(tmp / "Excel", error)) << error;
    fs::create_directories(tmp / "bin");
    spooler = std::make_unique<test::FakeSpooler>(tmp / "bin");
    // Appends its arguments, one per line, to soffice.args beside itself and ends without making
    // any file. Because it appends, a test that starts it repeatedly has to remove that file in
    // between.
    test::WriteFile(
        tmp / "bin" / "fake-soffice",
        "#!/bin/sh\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/soffice.args\"; done\n");
    fs::permissions(tmp / "bin" / "fake-soffice", fs::perms::owner_all);

    LibreOfficeOptions o = test::SharedOfficeOptions();
    if (o.officeDir.empty()) o.officeDir = tmp / "Office";
    // Stands in for the preview window: the copy gives the test a fixed path to read once the
    // print call has returned, and the caption is kept for comparison.
    o.preview = [this](const fs::path& pdf, const std::string& caption) {
      fs::copy_file(pdf, tmp / "preview.pdf", fs::copy_options::overwrite_existing);
      previewCaption = caption;
      return true;
    };
    output = std::make_unique<LibreOfficeOutput>(o);
    log = std::make_unique<LogUnit>(tmp / "Log");
    TicketEnvironment env(SystemTime(), *log);
    // Looks the code up at the time of the call, so a test may change settings after the printers
    // exist. A code that is not in the map reads as an empty string.
    env.setting = [this](std::string_view code) {
      auto it = settings.find(std::string(code));
      return it == settings.end() ? std::string() : it->second;
    };
    // No server time here; the arrival case still expects 08:30:00, which is the record's own
    // printTime.
    env.serverPrintTime = [] { return std::string(); };
    env.saveQr = [](const fs::path& f, std::string_view text, int w, int h) {
      return SaveQRCodeBitmap(f, text, w, h);
    };
    env.newSheet = [] { return std::make_unique<XlsxSheet>(); };
    // A raw pointer: output has to outlive printers. The member order sees to that, since printers
    // is declared last and so destroyed first.
    env.output = output.get();
    printers = std::make_unique<Printers>(env, tmp / "Excel");
  }

  // The "-" sends the text to standard output, where RunProgram collects it; -layout keeps texts
  // that stand side by side on one line.
  std::string PdfText(const fs::path& pdf) {
    return RunProgram({"pdftotext", "-layout", pdf.string(), "-"}, std::chrono::seconds(60)).output;
  }

  // Declared first so that it is destroyed last, after the members that work with files inside it.
  TempDir tmp;
  std::unique_ptr<test::FakeSpooler> spooler;
  std::map<std::string, std::string> settings{{"printSubTitle", "1"},
                                              {"qrcodeInternalTransfer", "1"}};
  std::string previewCaption;
  std::unique_ptr<LibreOfficeOutput> output;
  std::unique_ptr<LogUnit> log;
  std::unique_ptr<Printers> printers;
};

// One ticket kind and what it must show. The name is expected as the lp job title and as the
// workbook's file name. texts must not be empty, since texts[0] is also looked up in the workbook;
// an empty qr skips the decoding.
struct RenderCase {
  std::string name;
  std::function<bool(Printers&, const std::string& mode, TSCBaseWeight&)> print;
  std::vector<std::string> texts;
  std::string qr;
};
// Found by googletest through the argument's namespace; without it a failing case would be
// reported as a dump of the object's bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// The weight 1234 is expected as 1.234 on the receipt, a division by 1000. OUT-1 and the goods
// name match the entry in kGoodsReply, whose 500 becomes 0.5吨 on the pickup ticket in the same
// way.
TSCBaseWeightDetail GoodsLine() {
  TSCBaseWeightDetail d;
  d.orderNo = "ORD-5";
  d.goodsName = "螺纹钢";
  d.inWarehouseName = "一号库";
  d.supplierName = "供应商甲";
  d.richardWeight = "1234";
  d.outOrderNo = "OUT-1";
  d.customerName = "客户乙";
  d.outWarehouseName = "二号库";
  return d;
}
const char* kGoodsReply =
    R"({"code":0,"data":{"list":[{"goodsName2":"螺纹钢","outOrderNo":"OUT-1","richardWeight":"500"}]}})";

TITWhInsideWeigh Inside() {
  TITWhInsideWeigh w;
  w.InWeighNo = "IN-42";
  w.goodsName = "废钢";
  w.loadName = "一厂";
  return w;
}
TITWhWeigh Delivery() {
  TITWhWeigh w;
  w.consignorName = "货主丙";
  w.deliverNo = "DN-5";
  w.deliverId = "DI";
  w.id = "W1";
  w.weighNo = "WN-2";
  return w;
}
TITWhDeliveryDetails ShipDetail() {
  TITWhDeliveryDetails d;
  d.deliverNo = "DN-8";
  d.shipNo = "海星号";
  d.goodsName = "铁矿";
  d.id = "S9";
  return d;
}

// Built anew on each call, once for the parameterized suite and once for the workbook test. The
// strings are copied into the cases, so P and N may go out of scope. The texts may appear in any
// order on the page.
std::vector<RenderCase> Cases() {
  const std::string P = "苏A12345", N = "A20240101-7";
  return {
      {"进场过磅单",
       [](auto& p, auto& m, auto& r) { return p.PrintArriveTicket(m, "票据机", &r); },
       {N, P, "30.5吨", "1号磅", "2024-01-01 08:30:00"},
       N + "," + P + ",30.5,1号磅"},
      {"出场过磅单",
       [](auto& p, auto& m, auto& r) { return p.PrintLeaveTicket(m, "票据机", &r); },
       {N, P, "30.5吨", "12.25吨", "18.25吨", "2号磅 (1号磅)"},
       ""},
      {"销售收料单",
       [](auto& p, auto& m, auto& r) {
         // The detail lives only for this call; the printer gets its address, and each run starts
         // from an unchanged one.
         auto d = GoodsLine();
         return p.PrintSalesReceiptTicket(m, "票据机", &r, &d);
       },
       {"ORD-5", "一号库", "供应商甲", "1.234"},
       ""},
      {"销售提货单",
       [](auto& p, auto& m, auto& r) {
         auto d = GoodsLine();
         return p.PrintSalesPickupTicket(m, "票据机", &r, &d, kGoodsReply);
       },
       {N, "螺纹钢", "0.5吨", "OUT-1", "客户乙"},
       ""},
      {"仓库调拨单",
       [](auto& p, auto& m, auto& r) {
         auto d = GoodsLine();
         return p.PrintTransferTicket(m, "票据机", &r, &d, kGoodsReply);
       },
       {N, "螺纹钢", "二号库"},
       ""},
      {"复检过磅单",
       [](auto& p, auto& m, auto& r) { return p.PrintRecheckTicket(m, "票据机", &r); },
       {N, "30.5吨", "12.25吨"},
       ""},
      {"内转毛重单",
       [](auto& p, auto& m, auto& r) { return p.PrintInternalGrossTicket(m, "票据机", &r); },
       {N, P, "12.25"},
       N + "," + P + ",30.5,12.25,EXT9,0A1B2C3D,U-77,1号磅"},
      {"内转过磅单",
       [](auto& p, auto& m, auto& r) {
         // IN-42 from this record takes the fifth place in the QR code, where the gross tickets
         // carry EXT9, and the code ends with the second weighbridge instead of the first.
         auto w = Inside();
         return p.PrintInternalTicket(m, "票据机", &r, &w);
       },
       {"IN-42", "废钢", "供应:", "2024-01-01 08:00"},
       N + "," + P + ",30.5,12.25,IN-42,0A1B2C3D,U-77,2号磅"},
      {"车毛重单",
       [](auto& p, auto& m, auto& r) {
         // This QR code has no leaving weight: after 30.5 and the weighbridge come deliverId,
         // deliverNo, id and weighNo, that is DI, DN-5, W1, WN-2.
         auto w = Delivery();
         return p.PrintCarGrossTicket(m, "票据机", &r, &w);
       },
       {N, "货主丙", "DN-5"},
       N + "," + P + ",30.5,1号磅,DI,DN-5,W1,WN-2"},
      {"船毛重单",
       [](auto& p, auto& m, auto& r) { return p.PrintShipGrossTicket(m, "票据机", &r); },
       {N, P},
       N + "," + P + ",30.5,12.25,EXT9,0A1B2C3D,U-77,1号磅"},
      {"船过磅单",
       [](auto& p, auto& m, auto& r) {
         // The id S9 goes into the QR code, while the page shows the ship's name and the plate
         // together, separated by a space.
         auto d = ShipDetail();
         return p.PrintShipTicket(m, "票据机", &r, &d);
       },
       {"DN-8", "海星号 " + P, "铁矿"},
       N + "," + P + ",30.5,12.25,S9,0A1B2C3D,U-77,2号磅"},
  };
}

// Inheriting the fixture gives each case its own folder, so lp.args and printed.pdf come from that
// case's single print.
class PrintedTicket : public TicketRender, public ::testing::WithParamInterface<RenderCase> {};

TEST_P(PrintedTicket, PrintsThroughLpWithItsValuesAndQrCode) {
  const RenderCase& c = GetParam();
  TSCBaseWeight r = Weight();
  ASSERT_TRUE(c.print(*printers, "PrintOut", r)) << r.message;
  EXPECT_EQ(r.message, "");
  auto args = Lines(test::ReadFile(tmp / "bin" / "lp.args"));
  // Must be an ASSERT: the lines below index up to args[6], the file handed to lp after three
  // option pairs.
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
            (std::vector<std::string>{"-d", "票据机", "-n", "1", "-t", c.name}));
  EXPECT_EQ(fs::path(args[6]).extension(), ".pdf");
  EXPECT_FALSE(fs::exists(args[6])) << "the spooled PDF is not left behind";
  std::string text = PdfText(tmp / "bin" / "printed.pdf");
  for (const std::string& t : c.texts)
    EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  if (!c.qr.empty()) {
    EXPECT_EQ(DecodeQr(tmp / "bin" / "printed.pdf", tmp.path()), c.qr);
  }
}

// googletest allows only ASCII letters, digits and underscores in test names, so the index is used
// in place of the Chinese ticket name.
INSTANTIATE_TEST_SUITE_P(EveryPrinter, PrintedTicket, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return "ticket" + std::to_string(info.index); });

TEST_F(TicketRender, ShowLeavesTheFilledWorkbookWithCalc) {
  setenv("DISPLAY", ":99", 1);
  output->Options().soffice = (tmp / "bin" / "fake-soffice").string();
  for (const RenderCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Clears the previous round's arguments; otherwise the wait below would end at once on the old
    // workbook path. A missing file is no error here.
    fs::remove(tmp / "bin" / "soffice.args");
    TSCBaseWeight r = Weight();
    ASSERT_TRUE(c.print(*printers, "Excelout", r)) << r.message;
    // Calc is started detached; wait for it to have written its arguments.
    std::vector<std::string> args;
    // Waits at most 500 × 10 ms, about five seconds. The script writes line by line, so a read can
    // catch a partial list; the workbook path comes last and marks the list as complete.
    for (int i = 0; i < 500 && (args.empty() || args.back().find(".xlsx") == std::string::npos);
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      args = Lines(test::ReadFile(tmp / "bin" / "soffice.args"));
    }
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[0].rfind("-env:UserInstallation=file:///", 0), 0u);
    EXPECT_NE(std::find(args.begin(), args.end(), "--calc"), args.end());
    fs::path shown = args.back();
    EXPECT_EQ(shown.filename().string(), c.name + ".xlsx");
    XlsxSheet sheet;
    std::string error;
    ASSERT_TRUE(sheet.Open(shown, error)) << error;
    EXPECT_EQ(sheet.SheetNames(), std::vector<std::string>{"sheet1"});
    std::string all;
    for (auto& cell : sheet.NonEmptyCells()) all += cell.text + "\n";
    EXPECT_NE(all.find(c.texts[0]), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(tmp / "bin" / "lp.args")) << "showing prints nothing";
}

// The shown workbook and Calc's profile stay exactly as long as that Calc;
// nothing is left in the system's temporary folder.
TEST_F(TicketRender, ShownWorkbookGoesWithItsCalc) {
  setenv("DISPLAY", ":99", 1);
  test::WriteFile(tmp / "bin" / "held-soffice",
                  "#!/bin/sh\n"
                  "dir=$(dirname \"$0\")\n"
                  "for a in \"$@\"; do last=$a; done\n"
                  "printf '%s\\n' \"$last\" > \"$dir/shown.path\"\n"
                  "while [ -e \"$dir/hold\" ]; do sleep 0.05; done\n");
  fs::permissions(tmp / "bin" / "held-soffice", fs::perms::owner_all);
  // Has to exist before the program starts, or the script's loop would end immediately and there
  // would be no open Calc to test against.
  test::WriteFile(tmp / "bin" / "hold", "");
  output->Options().soffice = (tmp / "bin" / "held-soffice").string();
  TSCBaseWeight r = Weight();
  ASSERT_TRUE(printers->PrintArriveTicket("out", "", &r)) << r.message;
  std::string shown;
  // The file may be absent or still empty on early tries; both count as not shown yet and are
  // tried again.
  for (int i = 0; i < 500 && shown.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shown = Lines(test::ReadFile(tmp / "bin" / "shown.path")).empty()
                ? ""
                : Lines(test::ReadFile(tmp / "bin" / "shown.path"))[0];
  }
  ASSERT_FALSE(shown.empty());
  fs::path folder = fs::path(shown).parent_path();
  EXPECT_EQ(folder.parent_path(), output->Options().officeDir / "shown");
  // Read while the script is still held, so the number belongs to a live process.
  pid_t calc = std::stoi(test::ReadFile(folder / "calc.pid"));

  // Another ticket while Calc still shows the first: the first stays.
  r = Weight();
  ASSERT_TRUE(printers->PrintRecheckTicket("out", "", &r)) << r.message;
  EXPECT_TRUE(fs::exists(shown));

  // Releases both held programs, as the second ticket started one too; only the first is waited
  // for, up to about ten seconds.
  fs::remove(tmp / "bin" / "hold");
  for (int i = 0; i < 1000 && ProcessRunning(calc); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(ProcessRunning(calc));
  // printers goes first because it still points at output. The folder is checked only after both
  // are gone.
  printers.reset();
  output.reset();
  EXPECT_FALSE(fs::exists(folder)) << "closed Calc: its workbook and profile go";
}

// Without a display Calc cannot show anything: the spreadsheet program
// counts as missing and nothing is started.
TEST_F(TicketRender, ShowWithoutADisplayFailsWithTheStartText) {
  // Both variables have to go, since either X11 or Wayland would count as a display.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // The program itself is present and executable, so the failure can only come from the missing
  // display, and the absent soffice.args at the end shows it was not run.
  output->Options().soffice = (tmp / "bin" / "fake-soffice").string();
  TSCBaseWeight r = Weight();
  EXPECT_FALSE(printers->PrintArriveTicket("Excelout", "", &r));
  EXPECT_EQ(r.message, "创建Excel对象失败！请确认已经安装EXCEL!");
  // The setting wins over the mode passed in: a call with "PrintOut" now fails just as showing
  // does. Its spelling in capitals also shows that case does not matter.
  settings["printMode"] = "EXCELOUT";
  r = Weight();
  EXPECT_FALSE(printers->PrintArriveTicket("PrintOut", "", &r));
  EXPECT_EQ(r.message, "创建Excel对象失败！请确认已经安装EXCEL!");
  EXPECT_FALSE(fs::exists(tmp / "bin" / "soffice.args"));
}

TEST_F(TicketRender, PreviewHandsThePdfToTheWindow) {
  settings["printSubTitle"] = "0";
  TSCBaseWeight r = Weight();
  // The mark is expected on the page in full-width brackets, while the QR code stays the same as
  // that of a first print.
  r.reprintMark = "补打";
  ASSERT_TRUE(printers->PrintArriveTicket("Preview", "", &r));
  EXPECT_EQ(previewCaption, "进场过磅单");
  std::string text = PdfText(tmp / "preview.pdf");
  EXPECT_NE(text.find("（补打）"), std::string::npos) << text;
  EXPECT_EQ(DecodeQr(tmp / "preview.pdf", tmp.path()), "A20240101-7,苏A12345,30.5,1号磅");
  EXPECT_FALSE(fs::exists(tmp / "bin" / "lp.args"));
}

TEST_F(TicketRender, DefaultPrinterAndPrintFailures) {
  // A blank printer name prints on the default printer: no -d.
  TSCBaseWeight r = Weight();
  ASSERT_TRUE(printers->PrintRecheckTicket("PrintOut", "   ", &r));
  auto args = Lines(test::ReadFile(tmp / "bin" / "lp.args"));
  EXPECT_EQ(std::find(args.begin(), args.end(), "-d"), args.end());

  // The spooler refuses: false, no message, the cause in the error log.
  r = Weight();
  // The fake lp refuses this printer name; its "does not exist" is what the log is searched for
  // below.
  EXPECT_FALSE(printers->PrintRecheckTicket("PrintOut", "broken", &r));
  EXPECT_EQ(r.message, "");
  std::string errors;
  // Joins the error logs by name prefix, so the test does not depend on the rest of the file name.
  for (auto& e : fs::directory_iterator(tmp / "Log"))
    if (e.path().filename().string().rfind("ErrorLog_", 0) == 0) errors += test::ReadFile(e.path());
  EXPECT_NE(errors.find("复检过磅单"), std::string::npos);
  EXPECT_NE(errors.find("does not exist"), std::string::npos);

  // A converter that makes a PDF without pages (as of a sheet it could not
  // read) prints nothing.
  test::WriteFile(tmp / "bin" / "blank-soffice",
                  "#!/bin/sh\n"
                  "while [ $# -gt 0 ]; do\n"
                  "  case $1 in --outdir) out=$2; shift;; esac; last=$1; shift\n"
                  "done\n"
                  "name=$(basename \"$last\" .xlsx)\n"
                  "printf '%%PDF-1.4\\n1 0 obj<</Type /Pages /Kids []>>endobj\\n%%%%EOF\\n' "
                  "> \"$out/$name.pdf\"\n");
  fs::permissions(tmp / "bin" / "blank-soffice", fs::perms::owner_all);
  LibreOfficeOptions blankOptions;
  blankOptions.soffice = (tmp / "bin" / "blank-soffice").string();
  blankOptions.officeDir = tmp / "Office";
  LibreOfficeOutput blank(blankOptions);
  // blank is local to this test while printers is a fixture member, so the pointer has to be set
  // back before the test ends.
  printers->Environment().output = &blank;
  // The first print left this file behind; without removing it, its absence could not prove that
  // nothing was spooled.
  fs::remove(tmp / "bin" / "lp.args");
  r = Weight();
  EXPECT_FALSE(printers->PrintRecheckTicket("PrintOut", "", &r));
  EXPECT_FALSE(fs::exists(tmp / "bin" / "lp.args")) << "an empty PDF never reaches the spooler";
  printers->Environment().output = output.get();

  // No LibreOffice at all: the record says the spreadsheet program is missing.
  output->Options().soffice = (tmp / "bin" / "no-such-soffice").string();
  r = Weight();
  EXPECT_FALSE(printers->PrintRecheckTicket("PrintOut", "", &r));
  EXPECT_EQ(r.message, "创建Excel对象失败！请确认已经安装EXCEL!");
}

}  // namespace
}  // namespace velmar
