// The ticket printers against a recording sheet: what each writes where, the
// heading rules, the checks, the QR picture, and how failures end.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <tuple>

#include "kiosk/partners/UnitInternalTransfer_Tickets_Weighing.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"
#include "tests/kiosk/tickets/TicketDoubles.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
// The own printers together with those beside an internal-transfer record.
using Printers = InternalWeighingTicketPrinters;
using test::LocalTime;
using test::RecordingOutput;
using test::RecordingSheet;
using test::SheetProxy;
using test::TempDir;

// Drives the ticket printers in process and compares what they did with tables of expected cells,
// QR texts and deliveries. The fixture builds one environment whose callbacks lead back to its own
// members: settings, print time, QR drawing, sheet and output. A printer call therefore leaves its
// trace in sheet, qrCalls and output, and the tests read it after the call returns. Those
// recorders are shared by successive calls, so Reset has to run between prints whose traces must
// not mix. The tests at the end call the value, goods and PDF helpers directly, without the
// fixture.
const char* kTemplates[] = {"进场过磅单", "出场过磅单", "销售收料单", "销售提货单",
                            "仓库调拨单", "复检过磅单", "内转毛重单", "内转过磅单",
                            "车毛重单",   "船毛重单",   "船过磅单"};

// The blanks around the plate and the NFC id are there to be trimmed: the tickets must show them
// without. The message "old" and the result 0 are stale values that a printer has to replace with
// an empty text and -1.
TSCBaseWeight Weight() {
  TSCBaseWeight r;
  r.carNo = " 苏A12345 ";
  r.arriveNo = "A1";
  r.arriveWeighTime = "2021-07-07 08:00:00";
  r.arriveWeighAmount = "30.5";
  r.leaveWeighTime = "2021-07-07 08:15:30";
  r.leaveWeighAmount = "12";
  r.realQuantity = "18.5";
  r.nfcId = " 0A1B2C3D ";
  r.nfcUuid = "U1";
  r.note = "备注";
  r.loadometerNo1 = "1";
  r.loadometerNo2 = "2";
  r.externalCode = "E9";
  r.printTime = "2021-07-07 08:30:00";
  r.message = "old";
  r.result = 0;
  return r;
}

// The theoretical weight is a thousand times what the ticket shows: "1234" is printed as 1.234 on
// the receipt.
TSCBaseWeightDetail GoodsLine() {
  TSCBaseWeightDetail d;
  d.orderNo = "O1";
  d.goodsName = "螺纹钢";
  d.inWarehouseName = "一号库";
  d.supplierName = "供应商甲";
  d.richardWeight = "1234";
  d.quantity = "3";
  d.carType = "1";
  d.carNo = "苏A12345";
  d.shipNo = "船A";
  d.outOrderNo = "OUT1";
  d.customerName = "客户乙";
  d.outWarehouseName = "二号库";
  return d;
}

// The second line repeats the first one's goods, with an order number that differs only in case,
// and must count once. The weight is thus (500 + 250) / 1000 = 0.75, not 1.25. The name with a
// space in it comes out in double quotes.
const char* kGoodsReply =
    R"({"code":0,"data":{"list":[{"goodsName2":"螺纹钢","outOrderNo":"OUT1","richardWeight":"500"},)"
    R"({"goodsName2":"螺纹钢","outOrderNo":"out1","richardWeight":"500"},)"
    R"({"goodsName2":"盘 螺","outOrderNo":"OUT2","richardWeight":"250"}]}})";

// Impurities is divided by 1000 for the ticket, so "1500" is printed as 1.5.
TITWhInsideWeigh Inside() {
  TITWhInsideWeigh w;
  w.InWeighNo = "N7";
  w.goodsName = "废钢";
  w.loadName = "一厂";
  w.loadName2 = "二厂";
  w.Impurities = "1500";
  w.remark = "急";
  return w;
}

// The ids all differ, so the QR text "DI,D5,W1,WN" shows which field went to which place.
TITWhWeigh Delivery() {
  TITWhWeigh w;
  w.consignorName = "货主丙";
  w.deliverNo = "D5";
  w.deliverId = "DI";
  w.id = "W1";
  w.weighNo = "WN";
  return w;
}

// The two goods names appear on the ticket as one text joined by a space.
TITWhDeliveryDetails ShipDetail() {
  TITWhDeliveryDetails d;
  d.deliverNo = "D5";
  d.shipNo = "船A";
  d.consignorName = "货主丙";
  d.placeName = "码头";
  d.goodsName = "铁矿";
  d.goodsName2 = "粉";
  d.remark = "无";
  d.id = "S9";
  return d;
}

// The environment refers to the sheet, output, clock and log of the fixture. The printers are
// declared last, so they are destroyed before anything they refer to.
class TicketMembers : public ::testing::Test {
 protected:
  void SetUp() override {
    // One byte is enough for a template here: the printers check that the file exists, and the
    // recording sheet does not read it.
    for (const char* name : kTemplates)
      test::WriteFile(tmp / "Excel" / (std::string(name) + ".xlsx"), "x");
    log = std::make_unique<LogUnit>(tmp / "Log");
    TicketEnvironment env(time, *log);
    // A code that is not in the map reads as an empty text, which is how a test leaves a setting
    // unset.
    env.setting = [this](std::string_view code) {
      auto it = settings.find(std::string(code));
      return it == settings.end() ? std::string() : it->second;
    };
    env.serverPrintTime = [this] {
      ++serverCalls;
      return serverTime;
    };
    // Writes a real file, because the recording sheet refuses a picture whose file does not exist.
    // With qrWorks off, the call is still recorded but no file appears and the result is false.
    env.saveQr = [this](const fs::path& f, std::string_view text, int w, int h) {
      qrCalls.push_back({f, std::string(text), w, h});
      if (qrWorks) test::WriteFile(f, "BM");
      return qrWorks;
    };
    env.newSheet = [this] { return std::make_unique<SheetProxy>(&sheet); };
    env.output = &output;
    printers = std::make_unique<Printers>(env, tmp / "Excel");
  }
  // Puts back the sheet with its default sizes and forgets deliveries and QR calls. Settings,
  // serverTime, serverCalls, qrWorks, the output's two switches and the log files stay as they
  // are, so a test that changes one has to set it back itself.
  void Reset() {
    sheet = RecordingSheet();
    output.deliveries.clear();
    qrCalls.clear();
  }
  // Directory order is not defined, so the joined text is fit for searching and for counting
  // lines, not for checking which entry came first.
  std::string ErrorLogText() {
    std::string all;
    for (auto& e : fs::directory_iterator(tmp / "Log"))
      if (e.path().filename().string().rfind("ErrorLog_", 0) == 0) all += test::ReadFile(e.path());
    return all;
  }

  struct QrCall {
    // The path is kept because the file itself is gone once the printer returns.
    fs::path file;
    std::string text;
    int width, height;
  };
  TempDir tmp;
  RecordingSheet sheet;
  RecordingOutput output;
  // Both switches are on by default: the company line is printed and internal-transfer tickets
  // carry their QR picture.
  std::map<std::string, std::string> settings{{"printSubTitle", "1"},
                                              {"qrcodeInternalTransfer", "1"}};
  std::string serverTime = "2024-05-06 07:08:09";
  int serverCalls = 0;
  bool qrWorks = true;
  std::vector<QrCall> qrCalls;
  // A fixed local clock makes the fallback print time and the seconds in the QR file name
  // predictable.
  ManualTimeSource time{LocalTime(2024, 1, 2, 3, 4, 5)};
  std::unique_ptr<LogUnit> log;
  std::unique_ptr<Printers> printers;
};

using Cells = std::vector<std::tuple<int, int, std::string>>;
// The print time set in Weight(), which saves these tickets from asking for one.
const std::string PT = "2021-07-07 08:30:00";
const std::string P = "苏A12345";

TEST_F(TicketMembers, EachPrinterWritesItsCellsAndQrTextInOrder) {
  struct Case {
    std::string name;
    std::function<bool(Printers&, TSCBaseWeight&)> print;
    // The expected writes in the order they are made. Row heights are not part of it; hidden rows
    // are listed apart.
    Cells cells;
    std::string qr;  // empty: no QR picture
    std::vector<int> hidden;
  };
  TSCBaseWeightDetail goods = GoodsLine();
  TITWhInsideWeigh inside = Inside();
  TITWhWeigh delivery = Delivery();
  TITWhDeliveryDetails ship = ShipDetail();
  // The print time comes first because the printer writes it before the other cells, and the
  // comparison respects order.
  Cells arrive = {{13, 2, PT},      {3, 2, "A1"}, {4, 2, P}, {5, 2, "2021-07-07 08:00:00"},
                  {6, 2, "30.5吨"}, {7, 2, "1"}};
  // The two gross tickets add the leaving weight in (8, 2), here without the unit that the
  // arriving weight has.
  Cells gross = arrive;
  gross.push_back({8, 2, "12"});
  // The weighbridge cell puts the leaving one first and the arriving one in brackets: "2 (1) ",
  // followed by the note on the leaving, pickup and transfer tickets but not on the recheck and
  // receipt tickets. Tickets with a QR picture have its fields listed in order after the cells.
  // The internal ticket still writes the impurities 1.5 into row 10, although that row ends up
  // hidden.
  const Case cases[] = {
      {"进场过磅单",
       [](auto& p, auto& r) { return p.PrintArriveTicket("PrintOut", "", &r); },
       arrive,
       "A1," + P + ",30.5,1",
       {}},
      {"出场过磅单",
       [](auto& p, auto& r) { return p.PrintLeaveTicket("PrintOut", "", &r); },
       {{3, 2, "A1"},
        {4, 2, "2021-07-07 08:15:30"},
        {6, 2, P},
        {13, 2, PT},
        {8, 2, "30.5吨"},
        {9, 2, "12吨"},
        {10, 2, "18.5吨"},
        {11, 2, "2 (1) 备注"},
        {12, 2, ""}},
       "",
       {}},
      {"复检过磅单",
       [](auto& p, auto& r) { return p.PrintRecheckTicket("PrintOut", "", &r); },
       {{13, 2, PT},
        {3, 2, "A1"},
        {4, 2, "2021-07-07 08:15:30"},
        {6, 2, P},
        {8, 2, "30.5吨"},
        {9, 2, "12吨"},
        {10, 2, "18.5吨"},
        {11, 2, "2 (1) "},
        {12, 2, ""}},
       "",
       {}},
      {"销售收料单",
       [&](auto& p, auto& r) { return p.PrintSalesReceiptTicket("PrintOut", "", &r, &goods); },
       {{14, 2, PT},
        {3, 2, "O1"},
        {4, 2, "2021-07-07 08:00:00"},
        {5, 2, "一号库"},
        {5, 5, P},
        {6, 2, "供应商甲"},
        {7, 2, "螺纹钢"},
        {8, 2, "30.5"},
        {9, 2, "12"},
        {8, 5, "18.5"},
        {9, 5, "1.234"},
        {10, 2, "3"},
        {10, 4, "备注"},
        {11, 2, "备注"},
        {12, 2, "2 (1) "}},
       "",
       {}},
      {"销售提货单",
       [&](auto& p, auto& r) {
         return p.PrintSalesPickupTicket("PrintOut", "", &r, &goods, kGoodsReply);
       },
       {{16, 2, PT},
        {3, 2, "A1"},
        {4, 2, "2021-07-07 08:15:30"},
        {6, 2, "船A " + P},
        {7, 2, "螺纹钢,\"盘 螺\""},
        {8, 2, "30.5吨"},
        {9, 2, "12吨"},
        {10, 2, "18.5吨"},
        {11, 2, "0.75吨"},
        {12, 2, "2 (1) 备注"},
        {13, 2, "OUT1"},
        {14, 2, "客户乙"}},
       "",
       {}},
      {"仓库调拨单",
       [&](auto& p, auto& r) {
         // Given the same reply, this ticket differs from the pickup ticket in cell (14, 2) alone,
         // which holds the outgoing warehouse and not the customer.
         return p.PrintTransferTicket("PrintOut", "", &r, &goods, kGoodsReply);
       },
       {{16, 2, PT},
        {3, 2, "A1"},
        {4, 2, "2021-07-07 08:15:30"},
        {6, 2, "船A " + P},
        {7, 2, "螺纹钢,\"盘 螺\""},
        {8, 2, "30.5吨"},
        {9, 2, "12吨"},
        {10, 2, "18.5吨"},
        {11, 2, "0.75吨"},
        {12, 2, "2 (1) 备注"},
        {13, 2, "OUT1"},
        {14, 2, "二号库"}},
       "",
       {}},
      {"内转毛重单",
       [](auto& p, auto& r) { return p.PrintInternalGrossTicket("PrintOut", "", &r); },
       gross,
       "A1," + P + ",30.5,12,E9,0A1B2C3D,U1,1",
       {}},
      {"船毛重单",
       [](auto& p, auto& r) { return p.PrintShipGrossTicket("PrintOut", "", &r); },
       gross,
       "A1," + P + ",30.5,12,E9,0A1B2C3D,U1,1",
       {}},
      {"内转过磅单",
       [&](auto& p, auto& r) { return p.PrintInternalTicket("PrintOut", "", &r, &inside); },
       {{13, 2, PT},
        {3, 2, "N7"},
        {4, 2, "2021-07-07 08:00"},
        {5, 2, P},
        {5, 4, "一厂"},
        {6, 2, "废钢"},
        {6, 4, "18.5"},
        {7, 2, "30.5"},
        {7, 4, "12"},
        {8, 2, "18.5"},
        {9, 1, "供应:"},
        {9, 2, "一厂"},
        {11, 1, "备注:"},
        {11, 2, "急"},
        {10, 2, "1.5"},
        {10, 4, "二厂"},
        {12, 2, "2"}},
       "A1," + P + ",30.5,12,N7,0A1B2C3D,U1,2",
       {10}},
      {"车毛重单",
       [&](auto& p, auto& r) { return p.PrintCarGrossTicket("PrintOut", "", &r, &delivery); },
       {{13, 2, PT},
        {3, 2, "A1"},
        {4, 2, P},
        {5, 2, "货主丙"},
        {6, 2, "30.5"},
        {7, 2, "1"},
        {9, 2, "D5"}},
       "A1," + P + ",30.5,1,DI,D5,W1,WN",
       {}},
      {"船过磅单",
       [&](auto& p, auto& r) { return p.PrintShipTicket("PrintOut", "", &r, &ship); },
       {{3, 2, "D5"},
        {4, 2, "2021-07-07 08:00:00"},
        {5, 2, "船A " + P},
        {6, 2, "货主丙"},
        {6, 5, "码头"},
        {7, 2, "铁矿 粉"},
        {8, 2, "30.5"},
        {9, 2, "12"},
        {8, 5, "18.5"},
        {9, 5, ""},
        {10, 2, "无"},
        {11, 2, "2"}},
       "A1," + P + ",30.5,12,S9,0A1B2C3D,U1,2",
       {}},
  };
  // Kept as a lambda so that the same table can run a second time under another locale.
  auto printAll = [&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Reset();
      // A new record for each case, since a printer overwrites the message and the result.
      TSCBaseWeight r = Weight();
      ASSERT_TRUE(c.print(*printers, r)) << r.message;
      EXPECT_EQ(r.message, "");
      // The result is -1 after success as well as after a refused ticket, so the returned bool is
      // what tells them apart.
      EXPECT_EQ(r.result, -1);
      EXPECT_EQ(sheet.opened.filename().string(), c.name + ".xlsx");
      Cells written;
      for (auto& w : sheet.Writes()) written.emplace_back(w.row, w.col, w.text);
      // Compares the whole list, so an extra, missing or reordered write fails, even one that
      // leaves the same final cells.
      EXPECT_EQ(written, c.cells);
      if (c.qr.empty()) {
        EXPECT_TRUE(qrCalls.empty());
      } else {
        // An assertion, not an expectation, because the next lines index the first call.
        ASSERT_EQ(qrCalls.size(), 1u);
        EXPECT_EQ(qrCalls[0].text, c.qr);
        EXPECT_EQ(qrCalls[0].width, 32);
        EXPECT_EQ(sheet.Pictures().size(), 1u);
        EXPECT_FALSE(fs::exists(qrCalls[0].file)) << "the QR file outlives the ticket";
      }
      for (int row : c.hidden) EXPECT_TRUE(sheet.Hidden(row)) << row;
      ASSERT_EQ(output.deliveries.size(), 1u);
      EXPECT_EQ(output.deliveries[0].mode, TicketMode::Print);
      EXPECT_EQ(output.deliveries[0].caption, c.name);
      // Recorded during delivery: the workbook has to be saved before the output is handed its
      // path.
      EXPECT_TRUE(output.deliveries[0].workbookExisted);
    }
  };
  printAll();
  // The kiosk takes its locale from the desktop: a comma there must not turn
  // "30.5" into 30 or 1.234 into "1,234" on a ticket.
  test::CommaDecimalLocale comma;
  // If the locale were not in force, the second pass would repeat the first and prove nothing, so
  // the test stops here.
  ASSERT_TRUE(comma.active()) << "localedef could not build a comma-decimal locale";
  SCOPED_TRACE("comma-decimal locale");
  printAll();
}

// Each case starts from a template with an old company name in row 1 and the title in row 2, then
// looks at where the company, the title and the reprint mark end up.
TEST_F(TicketMembers, HeadingRules) {
  struct Case {
    std::string what;
    std::function<bool(Printers&, TSCBaseWeight&)> print;
    // The first two go into the settings printSubTitle and printCompany, the third into the
    // record's reprintMark.
    std::string subtitle, company, reprint;
    std::string a1, a2;
    bool row2Hidden;
  };
  TITWhInsideWeigh inside = Inside();
  TITWhWeigh delivery = Delivery();
  TITWhDeliveryDetails ship = ShipDetail();
  TSCBaseWeightDetail goods = GoodsLine();
  auto arrive = [](auto& p, auto& r) {
    return p.PrintArriveTicket("PrintOut", "", &r);
  };  // title moves up
  auto car = [&](auto& p, auto& r) {
    return p.PrintCarGrossTicket("PrintOut", "", &r, &delivery);
  };  // title moves up, row 2 hidden
  auto internal = [&](auto& p, auto& r) {
    return p.PrintInternalTicket("PrintOut", "", &r, &inside);
  };  // company line, row 2 hidden
  auto leave = [](auto& p, auto& r) {
    return p.PrintLeaveTicket("PrintOut", "", &r);
  };  // company line, row 2 emptied
  auto recheck = [](auto& p, auto& r) {
    return p.PrintRecheckTicket("PrintOut", "", &r);
  };  // company line, mark in row 2
  auto receipt = [&](auto& p, auto& r) {
    return p.PrintSalesReceiptTicket("PrintOut", "", &r, &goods);
  };
  auto shipTicket = [&](auto& p, auto& r) { return p.PrintShipTicket("PrintOut", "", &r, &ship); };
  // The setting is trimmed, so " 1 " switches the company line on, and a company of blanks counts
  // as none. For the arrival ticket with "0", the title moves to row 1 and the mark stays alone in
  // row 2; with "1", the company takes row 1 and the title keeps row 2. Where row 2 is hidden, the
  // mark has to join row 1 or it would not be seen.
  const Case cases[] = {
      {"title moves up: subtitle 0, reprint: title moves up, mark alone below", arrive, "0", "公司",
       "补打", "标题", "（补打）", false},
      {"title moves up: subtitle on: company line", arrive, "1", "公司", "", "公司", "标题", false},
      {"title moves up: subtitle on, no company: template kept", arrive, " 1 ", "  ", "补打",
       "旧公司", "标题（补打）", false},
      {"title moves up, row 2 hidden: subtitle 0, reprint: mark on the moved title, row 2 hidden",
       car, "0", "公司", "补打", "标题（补打）", "", true},
      {"company line, row 2 hidden: subtitle 0: company, then row 2 cleared and hidden", internal,
       "0", "公司", "补打", "公司（补打）", "", true},
      {"company line, row 2 hidden: subtitle on: company, mark below", internal, "1", "公司",
       "补打", "公司", "标题（补打）", false},
      {"company line, row 2 emptied: subtitle 0: cleared but shown", leave, "0", "公司", "补打",
       "公司（补打）", "", false},
      {"company line, mark in row 2: subtitle 0: mark into the emptied row 2", recheck, "0", "公司",
       "补打", "公司", "（补打）", false},
      {"receipt marks with half-width brackets", receipt, "1", "", "补打", "旧公司", "标题(补打)",
       false},
      {"ship ticket leaves the heading alone", shipTicket, "0", "公司", "补打", "旧公司", "标题",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // Has to follow Reset, which replaces the whole sheet and would drop these template texts.
    sheet.cells[{1, 1}] = "旧公司";
    sheet.cells[{2, 1}] = "标题";
    settings["printSubTitle"] = c.subtitle;
    settings["printCompany"] = c.company;
    TSCBaseWeight r = Weight();
    r.reprintMark = c.reprint;
    ASSERT_TRUE(c.print(*printers, r));
    EXPECT_EQ(sheet.Cell(1, 1), c.a1);
    EXPECT_EQ(sheet.Cell(2, 1), c.a2);
    EXPECT_EQ(sheet.Hidden(2), c.row2Hidden);
  }
}

// A refused ticket reports all its problems at once: each failed check appends its text, and no
// sheet is opened or output used.
TEST_F(TicketMembers, ChecksCollectTheirTextsAndStartNothing) {
  struct Case {
    std::string what;
    std::string plate, number;
    bool templatePresent;
    // Selects the internal weighing ticket, whose text for a missing number differs from the
    // arrival ticket's.
    bool internalTicket;
    std::string message;
  };
  const Case cases[] = {
      {"plate and number empty", " ", "", true, false, "没有车牌号,没有称重序号,"},
      {"number empty on a weighing ticket", "苏A1", " ", true, true, "没有称重单号,"},
      {"template missing", "苏A1", "A1", false, false, "没有进场过磅单的Excel模板！"},
      {"all three", "", "", false, true, "没有车牌号,没有称重单号,没有内转过磅单的Excel模板！"},
  };
  TITWhInsideWeigh inside = Inside();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // The name must be that of the ticket printed below, since the check looks for the template
    // file with that name.
    std::string name = c.internalTicket ? "内转过磅单" : "进场过磅单";
    fs::path templ = tmp / "Excel" / (name + ".xlsx");
    if (c.templatePresent)
      test::WriteFile(templ, "x");
    else
      fs::remove(templ);
    TSCBaseWeight r = Weight();
    r.carNo = c.plate;
    r.arriveNo = c.number;
    bool ok = c.internalTicket ? printers->PrintInternalTicket("PrintOut", "", &r, &inside)
                               : printers->PrintArriveTicket("PrintOut", "", &r);
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.result, -1);
    EXPECT_TRUE(sheet.opened.empty());
    EXPECT_TRUE(output.deliveries.empty());
    // Puts the template back, so that the next case and the null calls below do not fail for a
    // missing file.
    test::WriteFile(templ, "x");
  }
  // Without a record there is nowhere to put a message, so false is the whole answer. A missing
  // second record is refused in the same way.
  EXPECT_FALSE(printers->PrintArriveTicket("PrintOut", "", nullptr));
  TSCBaseWeight r = Weight();
  EXPECT_FALSE(printers->PrintInternalTicket("PrintOut", "", &r, nullptr));
}

TEST_F(TicketMembers, ModesAndTheModeSetting) {
  struct Case {
    std::string setting, mode;
    TicketMode expected;
  };
  // Modes are compared without regard to case, and an unknown one prints. The setting overrides
  // the caller when it says ExcelOut, in whatever case; "Preview" as a setting has no effect, so
  // PrintOut still prints.
  const Case cases[] = {
      {"", "PrintOut", TicketMode::Print},        {"", "preview", TicketMode::Preview},
      {"", "EXCELOUT", TicketMode::Show},         {"", "Out", TicketMode::Show},
      {"eXcElOuT", "PrintOut", TicketMode::Show}, {"Preview", "PrintOut", TicketMode::Print},
      {"", "anything", TicketMode::Print}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + "/" + c.mode);
    Reset();
    settings["printMode"] = c.setting;
    TSCBaseWeight r = Weight();
    ASSERT_TRUE(printers->PrintRecheckTicket(c.mode, "  ", &r));
    ASSERT_EQ(output.deliveries.size(), 1u);
    EXPECT_EQ(output.deliveries[0].mode, c.expected);
    // The printer name reaches the output as it was given; a name of blanks is not trimmed on the
    // way.
    EXPECT_EQ(output.deliveries[0].printer, "  ");
  }
}

TEST_F(TicketMembers, FailuresAfterTheChecks) {
  // The spreadsheet program cannot be started: the record says so.
  output.available = false;
  TSCBaseWeight r = Weight();
  EXPECT_FALSE(printers->PrintArriveTicket("PrintOut", "", &r));
  EXPECT_EQ(r.message, "创建Excel对象失败！请确认已经安装EXCEL!");
  // The output is asked whether it is available before the template is opened.
  EXPECT_TRUE(sheet.opened.empty());
  // Reset does not touch this switch, so it is set back by hand.
  output.available = true;

  // A template without "sheet1": false, empty message, one error-log line.
  Reset();
  sheet.openFails = true;
  r = Weight();
  EXPECT_FALSE(printers->PrintArriveTicket("PrintOut", "", &r));
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.result, -1);
  EXPECT_TRUE(output.deliveries.empty());
  // The caller gets just false and an empty message here, so the log has to name both the ticket
  // and the cause.
  std::string errors = ErrorLogText();
  EXPECT_NE(errors.find("进场过磅单"), std::string::npos);
  EXPECT_NE(errors.find("sheet1"), std::string::npos);

  // Printing fails: the same, with the output's cause.
  Reset();
  output.deliverResult = false;
  r = Weight();
  EXPECT_FALSE(printers->PrintLeaveTicket("PrintOut", "", &r));
  EXPECT_EQ(r.message, "");
  errors = ErrorLogText();
  EXPECT_NE(errors.find("出场过磅单"), std::string::npos);
  EXPECT_NE(errors.find("no such printer"), std::string::npos);
  // One line for the sheet that would not open and one for the failed delivery. The unavailable
  // output adds none, as its text went into the record.
  size_t lines = 0;
  for (char ch : errors) lines += ch == '\n';
  EXPECT_EQ(lines, 2u);
}

// The print time is taken from the record, then from the back office, then from the local clock,
// each used when the one before is blank.
TEST_F(TicketMembers, PrintTimeSources) {
  TITWhInsideWeigh inside = Inside();
  TSCBaseWeight r = Weight();
  r.printTime = "  ";
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r));
  EXPECT_EQ(sheet.Cell(13, 2), "2024-05-06 07:08:09");
  EXPECT_EQ(serverCalls, 1);

  Reset();
  // The back office answers with nothing, as opposed to not being asked, so the fixed clock
  // supplies the time.
  serverTime = "";
  r = Weight();
  r.printTime = "";
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r));
  EXPECT_EQ(sheet.Cell(13, 2), "2024-01-02 03:04:05");

  // The internal-transfer weighing ticket never asks the back office.
  Reset();
  serverTime = "2024-05-06 07:08:09";
  // The two arrival tickets above have already raised the counter.
  serverCalls = 0;
  r = Weight();
  r.printTime = "";
  ASSERT_TRUE(printers->PrintInternalTicket("PrintOut", "", &r, &inside));
  EXPECT_EQ(sheet.Cell(13, 2), "2024-01-02 03:04:05");
  EXPECT_EQ(serverCalls, 0);
}

TEST_F(TicketMembers, QrPictureGeometryAndSwitch) {
  // An area 60 points wide and 90 high: a 54-point square 5 points in.
  sheet.colWidths = {{1, 20}, {2, 20}, {3, 20}};
  sheet.rowHeight = 15;
  TSCBaseWeight r = Weight();
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r));
  ASSERT_EQ(sheet.Pictures().size(), 1u);
  PtRect p = sheet.Pictures()[0];
  // The side is the smaller of width and height less 6: min(60, 90) - 6 = 54. The area starts at
  // row 15, below 14 rows of 15 points, so the top is 210 + 5 = 215. The spare height is not used
  // to centre the picture.
  EXPECT_DOUBLE_EQ(p.left, 5);
  EXPECT_DOUBLE_EQ(p.top, 14 * 15 + 5);
  EXPECT_DOUBLE_EQ(p.width, 54);
  EXPECT_DOUBLE_EQ(p.height, 54);

  // Wider than high: the height decides.
  Reset();
  // Reset has dropped the narrow columns, so the area is now 3 x 100 = 300 points wide and 6 x 10
  // = 60 high, which again gives 54. The picture stays 5 points from the left and is not centred.
  sheet.colWidth = 100;
  sheet.rowHeight = 10;
  r = Weight();
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r));
  p = sheet.Pictures().at(0);
  EXPECT_DOUBLE_EQ(p.width, 54);
  EXPECT_DOUBLE_EQ(p.left, 5);

  // The switch governs only the internal-transfer members.
  for (std::string value : {"0", "", " 1"}) {
    SCOPED_TRACE("switch '" + value + "'");
    Reset();
    settings["qrcodeInternalTransfer"] = value;
    r = Weight();
    ASSERT_TRUE(printers->PrintInternalGrossTicket("PrintOut", "", &r));
    EXPECT_TRUE(qrCalls.empty());
    EXPECT_TRUE(sheet.Pictures().empty());
    // Rows 15 to 20 are the picture's place; without it they are hidden, so the ticket has no
    // blank gap at its end.
    for (int row = 15; row <= 20; ++row) EXPECT_TRUE(sheet.Hidden(row)) << row;
    Reset();
    r = Weight();
    ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r));
    EXPECT_EQ(sheet.Pictures().size(), 1u);
  }

  // A picture that cannot be drawn: the ticket goes on without it.
  Reset();
  qrWorks = false;
  r = Weight();
  EXPECT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r));
  EXPECT_TRUE(sheet.Pictures().empty());
}

// The weighing number becomes part of the QR file's name, so path separators, dots in a row and
// other special characters in it must not reach the file system.
TEST_F(TicketMembers, QrFileNameCannotLeaveItsPrivateFolder) {
  for (std::string number : {"../../x", "/etc/passwd", "..", "A 1/\\:*?"}) {
    SCOPED_TRACE(number);
    Reset();
    TSCBaseWeight r = Weight();
    r.arriveNo = number;
    ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r));
    ASSERT_EQ(qrCalls.size(), 1u);
    // The recorded path is all that is left to examine, because folder and file are deleted before
    // the printer returns.
    fs::path f = qrCalls[0].file;
    std::string name = f.filename().string();
    EXPECT_EQ(name.find(".."), std::string::npos);
    EXPECT_EQ(
        name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_."),
        std::string::npos);
    // The folder made for the picture lies directly in the system's temporary folder, and the file
    // directly in that one.
    EXPECT_EQ(f.parent_path().parent_path(), fs::temp_directory_path());
    EXPECT_NE(f.parent_path(), tmp / "Excel");
    EXPECT_FALSE(fs::exists(f.parent_path())) << "the private folder is removed after the ticket";
  }
  // Whole seconds of the local clock counted as UTC (2024-01-02 03:04:05).
  EXPECT_EQ(SafeFileName("A-1_b"), "A-1_b");
  TSCBaseWeight r = Weight();
  Reset();
  ASSERT_TRUE(printers->PrintArriveTicket("PrintOut", "", &r));
  // The name is the cleaned number, a hyphen and the seconds since 1970: 1704153600 for midnight
  // of 2024-01-02, plus 3 x 3600 + 4 x 60 + 5 = 11045, gives 1704164645.
  EXPECT_EQ(qrCalls.at(0).file.filename().string(), "A1-1704164645.bmp");
}

// This ticket chooses between two places for its picture by asking how many columns the cell C4 is
// merged over.
TEST_F(TicketMembers, CarGrossTicketPlacesItsQrByTheTemplate) {
  TITWhWeigh delivery = Delivery();
  sheet.colWidth = 60;
  sheet.rowHeight = 20;
  // C4 merged over three columns: picture in C4:E7 (180 x 80), centred across.
  sheet.mergeColumns[{4, 3}] = 3;
  TSCBaseWeight r = Weight();
  ASSERT_TRUE(printers->PrintCarGrossTicket("PrintOut", "", &r, &delivery));
  PtRect p = sheet.Pictures().at(0);
  // Four rows of 20 points are 80 high, less than the 180 of the three columns, so the side is 80
  // - 6 = 74.
  EXPECT_DOUBLE_EQ(p.width, 74);
  EXPECT_DOUBLE_EQ(p.left, 120 + 53);  // 120 + trunc((180 - 74) / 2)
  EXPECT_DOUBLE_EQ(p.top, 60 + 5);
  // With the picture beside the cells, the rows at the end have nothing to show and are hidden.
  for (int row = 15; row <= 20; ++row) EXPECT_TRUE(sheet.Hidden(row)) << row;

  // Unmerged: rows 15 to 20, columns A to C (180 x 120), centred down.
  Reset();
  // The sizes are set anew because Reset restored the defaults; it also removed the merge, which
  // is what sends the picture to the end of the ticket.
  sheet.colWidth = 60;
  sheet.rowHeight = 20;
  sheet.rowHeights = {{15, 40}, {16, 40}, {17, 40}, {18, 40}, {19, 40}, {20, 40}};
  r = Weight();
  ASSERT_TRUE(printers->PrintCarGrossTicket("PrintOut", "", &r, &delivery));
  p = sheet.Pictures().at(0);
  // Here the width is the smaller side: 180 - 6 = 174, while the six rows of 40 points give 240 of
  // height to centre in.
  EXPECT_DOUBLE_EQ(p.width, 174);
  EXPECT_DOUBLE_EQ(p.left, 5);
  EXPECT_DOUBLE_EQ(p.top, 14 * 20 + 33);  // 280 + trunc((240 - 174) / 2)
  EXPECT_FALSE(sheet.Hidden(15));
}

TEST_F(TicketMembers, TemplateAdaptationsAndValueRules) {
  // A unit line in (8,1) moves the leaving ticket's weights down one row;
  // printTimeLen cuts the leaving time.
  sheet.cells[{8, 1}] = "单位:";
  settings["printTimeLen"] = "16";
  TSCBaseWeight r = Weight();
  ASSERT_TRUE(printers->PrintLeaveTicket("PrintOut", "", &r));
  EXPECT_EQ(sheet.Cell(4, 2), "2021-07-07 08:15");
  // The print time moves too, from row 13 to row 14, and the empty cell usually in row 12 is now
  // row 13. Rows above the unit line, such as the leaving time in row 4, stay in place.
  EXPECT_EQ(sheet.Cell(14, 2), PT);
  EXPECT_EQ(sheet.Cell(9, 2), "30.5吨");
  EXPECT_EQ(sheet.Cell(13, 2), "");
  EXPECT_EQ(sheet.Cell(8, 2), "");

  // A setting that is not a whole number keeps 19 characters.
  Reset();
  // The setting outlives Reset, so this replaces the 16 from above.
  settings["printTimeLen"] = "16.5";
  r = Weight();
  ASSERT_TRUE(printers->PrintRecheckTicket("PrintOut", "", &r));
  EXPECT_EQ(sheet.Cell(4, 2), "2021-07-07 08:15:30");

  // Equal weights put the leaving weight first; a non-number counts as 0.
  Reset();
  r = Weight();
  r.arriveWeighAmount = "12.00000";
  r.leaveWeighAmount = "12";
  r.realQuantity = "abc";
  ASSERT_TRUE(printers->PrintRecheckTicket("PrintOut", "", &r));
  EXPECT_EQ(sheet.Cell(8, 2), "12吨");
  EXPECT_EQ(sheet.Cell(10, 2), "0吨");
  Reset();
  r = Weight();
  // The heavier weight goes into row 8 whichever weighing it came from, so a truck that leaves
  // loaded shows its leaving weight there.
  r.arriveWeighAmount = "12";
  r.leaveWeighAmount = "30.5";
  ASSERT_TRUE(printers->PrintRecheckTicket("PrintOut", "", &r));
  EXPECT_EQ(sheet.Cell(8, 2), "30.5吨");
  EXPECT_EQ(sheet.Cell(9, 2), "12吨");

  // The internal weighing ticket: missing number, net beside a "净重:" label.
  Reset();
  // The label already fills the cell where the net weight would go, so the printer keeps it and
  // writes the weight one column to the right.
  sheet.cells[{6, 4}] = "净重:";
  TITWhInsideWeigh inside = Inside();
  // A blank transfer number is replaced by a marker followed by the arrival number A1, so the
  // ticket can still be traced.
  inside.InWeighNo = "  ";
  inside.Impurities = "0";
  r = Weight();
  ASSERT_TRUE(printers->PrintInternalTicket("PrintOut", "", &r, &inside));
  EXPECT_EQ(sheet.Cell(3, 2), "【缺失】A1");
  EXPECT_EQ(sheet.Cell(6, 5), "18.5");
  EXPECT_EQ(sheet.Cell(6, 4), "净重:");
  EXPECT_EQ(sheet.Cell(10, 2), "");

  // Receipt: quantity 0 leaves the template's cell, no theoretical weight empties it.
  Reset();
  TSCBaseWeightDetail goods = GoodsLine();
  // The two zeros are treated differently: a zero quantity writes nothing, so the template's own
  // text survives, while a zero theoretical weight overwrites its cell with an empty text.
  goods.quantity = "0";
  goods.richardWeight = "0";
  sheet.cells[{10, 2}] = "件";
  r = Weight();
  ASSERT_TRUE(printers->PrintSalesReceiptTicket("PrintOut", "", &r, &goods));
  EXPECT_EQ(sheet.Cell(10, 2), "件");
  EXPECT_EQ(sheet.Cell(9, 5), "");
}

TEST_F(TicketMembers, ReceiptLogoSitsInTheFirstCell) {
  fs::path logo = tmp / "Excel" / "dravikLogo.png";
  test::WriteFile(logo, "png");
  // The logo is set after the printers were built; they look at the environment when a ticket is
  // printed, so the change takes effect.
  printers->Environment().logoFile = logo;
  sheet.pictureSize = {90, 30};
  TSCBaseWeightDetail goods = GoodsLine();
  for (std::string mark : {"", "补打"}) {
    SCOPED_TRACE(mark);
    Reset();
    // Set again because Reset replaced the sheet, and with it the size given before the loop.
    sheet.pictureSize = {90, 30};
    TSCBaseWeight r = Weight();
    r.reprintMark = mark;
    ASSERT_TRUE(printers->PrintSalesReceiptTicket("PrintOut", "", &r, &goods));
    ASSERT_EQ(sheet.Pictures().size(), 1u);
    PtRect p = sheet.Pictures()[0];
    // The logo keeps its own 90 x 30 size, although the default cell is 48 x 15. It starts 13
    // points in, or 3 when a reprint mark lengthens the heading.
    EXPECT_DOUBLE_EQ(p.left, mark.empty() ? 13 : 3);
    EXPECT_DOUBLE_EQ(p.top, 0);
    EXPECT_DOUBLE_EQ(p.width, 90);
    EXPECT_DOUBLE_EQ(p.height, 30);
  }
  // Unlike the QR picture, the logo is a lasting file that the printer must not delete.
  EXPECT_TRUE(fs::exists(logo));
}

TEST(PickupGoods, GoodsTextAndTheoreticalWeight) {
  TSCBaseWeightDetail d;
  // The fallback: when the reply yields no weight, this 700 is used and shown as 0.7.
  d.richardWeight = "700";
  struct Case {
    std::string reply, goods, weight;
  };
  // "A" and "a" under the same order are one line, so 500 gives 0.5 and not 1. Names with a quote
  // or a comma are put in quotes, with inner quotes doubled. A single empty name becomes a pair of
  // quotes, while an empty one at the end of a longer list leaves just the comma. An unreadable or
  // empty reply gives no goods text and the fallback weight.
  const Case cases[] = {
      {R"({"data":{"list":[{"goodsName2":"A","outOrderNo":"O1","richardWeight":"500"},)"
       R"({"goodsName2":"a","outOrderNo":"O1","richardWeight":"500"}]}})",
       "A", "0.5"},
      {R"({"data":{"list":[{"goodsName2":"","outOrderNo":" "}]}})", "\"\"", "0.7"},
      {R"({"data":{"list":[{"goodsName2":"x\"y"},{"goodsName2":"p,q"},{"goodsName2":""}]}})",
       "\"x\"\"y\",\"p,q\",", "0.7"},
      {"not json", "", "0.7"},
      {R"({"data":{}})", "", "0.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    PickupGoods g = PickupGoodsOf(c.reply, d);
    EXPECT_EQ(g.goodsText, c.goods);
    EXPECT_EQ(g.theoreticalWeight, c.weight);
  }
}

TEST(TicketValues, NumbersAndTexts) {
  // Weights are rounded to four decimals, and trailing zeros are dropped, as in the next line.
  EXPECT_EQ(TicketWeight("12.34567"), "12.3457");
  EXPECT_EQ(TicketWeight(" 30.50 "), "30.5");
  // Hexadecimal, infinity and exponent forms, which the C library's strtod would accept, count as
  // no number and give 0.
  EXPECT_EQ(TicketWeight("0x10"), "0");
  EXPECT_EQ(TicketWeight("inf"), "0");
  // Rounds to zero and must not keep its minus sign as "-0".
  EXPECT_EQ(TicketWeight("-0.00001"), "0");
  EXPECT_EQ(FormatDecimals(0.001234, 5), "0.00123");
  // The double nearest to 2.675 lies slightly below it, so plain printf rounding would give 2.67.
  // The ticket has to round as the decimal text reads.
  EXPECT_EQ(FormatDecimals(2.675, 2), "2.68");
  EXPECT_EQ(TicketWeight("1.00005"), "1.0001");
  EXPECT_EQ(TicketWeight("--1"), "0");
  EXPECT_EQ(TicketWeight("1e5"), "0");
  // Counts characters, not bytes: the first one takes three bytes in UTF-8, and a cut after two
  // bytes would break it.
  EXPECT_EQ(FirstChars("苏A12345", 2), "苏A");
  EXPECT_EQ(FirstChars("abc", -1), "");
}

// Only a PDF with a page goes to the spooler: a converter that could not
// read the sheet may still write a file.
TEST(TicketPdf, OnlyAPdfWithAPageCounts) {
  TempDir tmp;
  // The file needs the %PDF header and a page object. The page tree's /Type/Pages must not be
  // taken for a page, and blanks or a line end around /Page must not hide one.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"not a pdf /Type /Page", false},
      {"%PDF-1.4\n%%EOF\n", false},
      {"%PDF-1.4\n1 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n%%EOF", false},
      {"%PDF-1.4\n2 0 obj<</Type/Page/Parent 1 0 R>>endobj\n%%EOF", true},
      {"%PDF-1.7\n2 0 obj<</Type /Page\n/Parent 1 0 R>>endobj", true},
  };
  for (const auto& [bytes, pages] : cases) {
    test::WriteFile(tmp / "t.pdf", bytes);
    EXPECT_EQ(PdfHasPages(tmp / "t.pdf"), pages) << bytes;
  }
  // A file that does not exist counts as a PDF without pages and raises no error.
  EXPECT_FALSE(PdfHasPages(tmp / "missing.pdf"));
}

}  // namespace
}  // namespace velmar
