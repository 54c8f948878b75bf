/*
 * Prints one ticket by filling a private copy of an Excel template and handing it to an output.
 * RunTicket is the entry: it checks the record, settles the print time and then runs the fill
 * steps in a fixed order, each acting on the one TicketSheet that the earlier steps have changed.
 * What differs between tickets comes in as data (TicketMember, HeadingRule, QrRule, CellList), and
 * the outside world comes in through TicketEnvironment. A fill step that can fail returns false
 * with the cause in an error text, which ends the fill and goes to the log.
 */
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "common/DecimalText.h"

namespace velmar {

namespace fs = std::filesystem;

double TicketNumber(std::string_view text) { return DecimalOr(TrimText(text)); }

std::string FormatDecimals(double value, int decimals) { return FormatDecimal(value, decimals); }

std::string TicketWeight(std::string_view text) { return FormatDecimals(TicketNumber(text), 4); }

// Cuts only between characters: for "京A12345" and n = 2 the loop takes 3 bytes and then 1, so the
// result is "京A".
std::string FirstChars(std::string_view s, int n) {
  if (n <= 0) return "";
  size_t i = 0;
  int count = 0;
  while (i < s.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length of the sequence. A byte that cannot start one
    // counts as a single character, so the loop still moves on.
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 1;
    // A sequence cut off at the end of the text would step past it, hence the limit.
    i = std::min(s.size(), i + len);
    ++count;
  }
  return std::string(s.substr(0, i));
}

// The values fill HeadingRule by position, so they must follow its field order. Here row 2 stays
// visible after its title moved up, and the mark stands there alone.
HeadingRule HeadingTitleMovesUp() { return {true, true, true, false, 2, "（补打）"}; }
// Row 2 is hidden when the subtitle is "0", so the mark has to go to row 1 to be seen.
HeadingRule HeadingTitleMovesUpRow2Hidden() { return {true, true, true, true, 1, "（补打）"}; }
HeadingRule HeadingCompanyRow2Hidden() { return {true, false, false, true, 1, "（补打）"}; }
HeadingRule HeadingCompanyRow2Emptied() { return {true, false, false, false, 1, "（补打）"}; }
HeadingRule HeadingCompanyMarkInRow2() { return {true, false, false, false, 2, "（补打）"}; }
// Without the company step the subtitle setting is not read, so the mark goes to row 2 whatever
// markRowOnZero says.
HeadingRule HeadingMarkOnly() { return {false, false, false, false, 2, "（补打）"}; }

std::string SafeFileName(std::string_view number) {
  std::string out;
  // isalnum takes no negative values, hence the cast for bytes above 0x7F. "AB/12 3" becomes
  // "AB123".
  for (char c : number)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') out += c;
  return out.empty() ? "ticket" : out;
}

namespace {

std::chrono::system_clock::time_point Now(const TicketEnvironment& env) { return env.time.Now(); }

std::string LocalStamp(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Local wall-clock time counted as if it were UTC, in whole seconds.
long long LocalSeconds(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // timegm reads the local fields as UTC, so the number follows the wall clock and not the real
  // epoch.
  return static_cast<long long>(timegm(&tm));
}

// An environment without a settings callback reads as empty, which is neither the "0" nor the "1"
// the rules test for.
std::string Setting(const TicketEnvironment& env, std::string_view code) {
  return env.setting ? env.setting(code) : std::string();
}

void WriteHeading(TicketSheet& sheet, const HeadingRule& rule, const TicketSource& src,
                  const TicketEnvironment& env) {
  bool subtitleZero = false;
  if (rule.companyStep) {
    subtitleZero = TrimText(Setting(env, "printSubTitle")) == "0";
    std::string company = TrimText(Setting(env, "printCompany"));
    auto subtitleAction = [&] {
      // The title must be copied up before the next line empties (2,1).
      if (rule.moveOnZero) sheet.SetCell(1, 1, sheet.Cell(2, 1));
      sheet.SetCell(2, 1, "");
      if (rule.hideRow2) sheet.SetRowHeight(2, 0);
    };
    if (rule.subtitleFirst) {
      // With the subtitle rule first, the company is written only if the subtitle is not "0";
      // otherwise it would overwrite the title just moved to (1,1).
      if (subtitleZero)
        subtitleAction();
      else if (!company.empty())
        sheet.SetCell(1, 1, company);
    } else {
      if (!company.empty()) sheet.SetCell(1, 1, company);
      if (subtitleZero) subtitleAction();
    }
  }
  if (src.reprintMark == "补打") {
    // The mark is appended last, to whatever text the steps above left in that cell.
    int row = subtitleZero ? rule.markRowOnZero : 2;
    sheet.SetCell(row, 1, sheet.Cell(row, 1) + rule.mark);
  }
}

// Runs the operations in list order, so a later write to the same cell wins.
void Apply(TicketSheet& sheet, const CellList& cells) {
  for (const CellOp& op : cells) {
    if (op.kind == CellOp::Kind::HideRow)
      sheet.SetRowHeight(op.row, 0);
    else
      sheet.SetCell(op.row, op.col, op.text);
  }
}

bool PlaceQr(TicketSheet& sheet, const QrRule& qr, const std::string& text, const TicketSource& src,
             const fs::path& workDir, const TicketEnvironment& env, std::string& error) {
  // Switched off, the QR rows are hidden and the ticket still counts as filled.
  if (qr.switched && Setting(env, "qrcodeInternalTransfer") != "1") {
    for (int r = qr.area.row1; r <= qr.area.row2; ++r) sheet.SetRowHeight(r, 0);
    return true;
  }
  CellArea area = qr.area;
  // Rows are hidden before the area is measured, because hidden rows count as height 0 in
  // XlsxSheet::Range.
  if (qr.byMerge && sheet.MergeColumns(qr.mergeRow, qr.mergeCol) > 1) {
    area = qr.mergedArea;
    for (int r = qr.hideFrom; r <= qr.hideTo; ++r) sheet.SetRowHeight(r, 0);
  }
  // The weighing number comes from the back office: only safe characters go
  // into the name, and the file lives in this call's private folder.
  fs::path file =
      workDir / (SafeFileName(src.number) + "-" + std::to_string(LocalSeconds(Now(env))) + ".bmp");
  // The callback's result is not used; whether the file exists decides below.
  if (env.saveQr) env.saveQr(file, text, 32, 32);
  std::error_code ec;
  if (!fs::exists(file, ec)) return true;  // no picture, the ticket goes on
  PtRect a = sheet.Range(area.row1, area.col1, area.row2, area.col2);
  PtRect pic{a.left + 5, a.top + 5, 0, 0};
  // The square follows the shorter side, less 6 points. An area 100 wide and 60 high gives a side
  // of 54, and centring moves it 23 points in from the left.
  if (a.height <= a.width) {
    pic.width = pic.height = a.height - 6;
    if (qr.centred) pic.left = a.left + std::trunc((a.width - pic.width) / 2);
  } else {
    pic.width = pic.height = a.width - 6;
    if (qr.centred) pic.top = a.top + std::trunc((a.height - pic.height) / 2);
  }
  bool ok = sheet.AddPicture(file, pic, error);
  fs::remove(file, ec);
  return ok;
}

bool PlaceLogo(TicketSheet& sheet, const TicketSource& src, const TicketEnvironment& env,
               std::string& error) {
  std::error_code ec;
  // A missing logo is no error, but a logo file that is there and cannot be measured stops the
  // ticket.
  if (env.logoFile.empty() || !fs::exists(env.logoFile, ec)) return true;
  auto size = sheet.PictureSize(env.logoFile);
  if (!size) {
    error = "the logo " + env.logoFile.string() + " is not a picture";
    return false;
  }
  PtRect cell = sheet.Range(1, 1, 1, 1);
  // On a reprint the logo sits 10 points further left than on a first print.
  PtRect at{cell.left + (src.reprintMark == "补打" ? 3 : 13), cell.top, size->first, size->second};
  return sheet.AddPicture(env.logoFile, at, error);
}

// Path separators become "_", so the caption stays one file name inside the private folder: "A/B"
// gives "A_B.xlsx".
std::string WorkbookName(const std::string& caption) {
  std::string name;
  for (char c : caption) name += (c == '/' || c == '\\') ? '_' : c;
  return (name.empty() ? "ticket" : name) + ".xlsx";
}

// Removes the call's private folder however the call ends.
struct WorkDir {
  fs::path path;
  ~WorkDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

// The caller must point src.message and src.result at live objects, as both are written without a
// test.
bool RunTicket(const TicketMember& m, TicketSource& src, std::string_view callerMode,
               std::string_view printer, const TicketEnvironment& env) {
  std::string& message = *src.message;
  // The site's setting overrides the caller's mode.
  std::string mode(callerMode);
  if (EqualsNoCase(Setting(env, "printMode"), "ExcelOut")) mode = "ExcelOut";

  // Not printed until the output step says so.
  *src.result = -1;
  message.clear();

  // A ticket without a plate, its number or its template is refused
  // before any work, with every reason in the message.
  fs::path templ = m.folder / (m.ticketName + ".xlsx");
  std::error_code ec;
  if (src.plate.empty()) message += "没有车牌号,";
  if (!m.missingNumberText.empty() && src.number.empty()) message += m.missingNumberText;
  if (!fs::exists(templ, ec)) message += "没有" + m.ticketName + "的Excel模板！";
  if (!TrimText(message).empty()) return false;

  // The record's time, else the back office's, else the local clock.
  std::string printTime = src.printTime;
  if (printTime.empty() && m.printTime == PrintTimeRule::BackOffice && env.serverPrintTime)
    printTime = TrimText(env.serverPrintTime());
  if (printTime.empty()) printTime = LocalStamp(Now(env));

  std::string qrText;
  if (m.qr)
    for (size_t i = 0; i < m.qr->fields.size(); ++i) qrText += (i ? "," : "") + m.qr->fields[i];

  // Without the spreadsheet program nothing can be printed or shown.
  if (!env.output || !env.output->Available(ParseTicketMode(mode)) || !env.newSheet) {
    message = std::string(kExcelStartFailed);
    return false;
  }

  // Fill a private copy of the template and hand it to the output; any
  // failure on the way ends below.
  if (env.pump) env.pump();
  if (env.busy) env.busy(true);
  std::string error;
  // The steps sit in a lambda so that each early return still reaches busy(false) and the error
  // log below.
  bool ok = [&] {
    // Declared before the sheet, so the folder is removed after the sheet is gone. The workbook
    // goes with it, so Deliver has to be finished with the file when it returns.
    WorkDir work;
    auto dir = MakePrivateDir("velmar-ticket-");
    if (!dir) {
      error = "cannot create a private working folder";
      return false;
    }
    work.path = *dir;
    std::unique_ptr<TicketSheet> sheet = env.newSheet();
    if (!sheet->Open(templ, error)) return false;
    Apply(*sheet, m.beforeHeading);
    if (m.heading) WriteHeading(*sheet, *m.heading, src, env);
    if (m.logo && !PlaceLogo(*sheet, src, env, error)) return false;
    // The member's cells come after the heading, since the callback may read labels from the
    // sheet, and before the QR picture, since rows they hide change the measured area.
    if (m.cells) Apply(*sheet, m.cells(*sheet, printTime));
    if (m.qr && !PlaceQr(*sheet, *m.qr, qrText, src, work.path, env, error)) return false;
    fs::path workbook = work.path / WorkbookName(m.caption);
    if (!sheet->Save(workbook, error)) return false;
    // Deliver is given only the filled copy, so the output is told the template's path beforehand.
    env.output->FilledFrom(templ);
    return env.output->Deliver(ParseTicketMode(mode), workbook, printer, m.caption, error);
  }();
  if (env.busy) env.busy(false);
  if (!ok) {
    // The record's message stays empty, as callers expect; the cause goes to the error log.
    std::string line = "打印" + m.caption + "失败：" + error;
    env.log.ErrorLog(line);
  }
  return ok;
}

}  // namespace velmar
