#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/AsciiText.h"
#include "common/Clock.h"
#include "common/UnitContext.h"
#include "common/velmarLogUnit.h"
#include "kiosk/net/JsonReaders.h"  // TrimText
#include "kiosk/tickets/LibreOfficeOutput.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sheet.h"
#include "kiosk/tickets/XlsxSheet.h"

namespace velmar {

// ---- values as the tickets print them ----

// The text read as a number; 0 when it is not one.
double TicketNumber(std::string_view text);
// At most `decimals` decimals, no trailing zeros ("0.####" for 4).
std::string FormatDecimals(double value, int decimals);
// A weight text as "0.####".
std::string TicketWeight(std::string_view text);
// The first n characters (not bytes) of a UTF-8 text.
std::string FirstChars(std::string_view s, int n);

// ---- the members' data ----

// How rows 1 and 2 (company line and ticket title) are set.
struct HeadingRule {
  bool companyStep = true;    // false: only the reprint mark, appended to (2,1)
  bool subtitleFirst = true;  // subtitle rule before the company line
  bool moveOnZero = true;     // subtitle "0": (1,1) takes (2,1)'s text; else (2,1) is only emptied
  bool hideRow2 = false;      // subtitle "0" also hides row 2
  int markRowOnZero = 2;  // row of column 1 that takes the reprint mark when the subtitle is "0"
  std::string mark = "（补打）";
};
HeadingRule HeadingTitleMovesUp();
HeadingRule HeadingTitleMovesUpRow2Hidden();
HeadingRule HeadingCompanyRow2Hidden();
HeadingRule HeadingCompanyRow2Emptied();
HeadingRule HeadingCompanyMarkInRow2();
// Company and subtitle left alone; a reprint appends the mark to (2,1).
HeadingRule HeadingMarkOnly();

// One step of a member's cell list: write a text (an empty text clears the
// cell) or hide a row.
struct CellOp {
  enum class Kind { Write, HideRow };
  Kind kind = Kind::Write;
  int row = 0;
  int col = 0;
  std::string text;
  static CellOp Write(int row, int col, std::string text) {
    return {Kind::Write, row, col, std::move(text)};
  }
  static CellOp Hide(int row) { return {Kind::HideRow, row, 0, {}}; }
  bool operator==(const CellOp&) const = default;
};
using CellList = std::vector<CellOp>;

struct CellArea {
  int row1 = 0, col1 = 0, row2 = 0, col2 = 0;
};

struct QrRule {
  std::vector<std::string> fields;  // joined with "," for the QR text
  bool switched = false;            // only when the setting qrcodeInternalTransfer is "1"
  CellArea area;
  // A template whose cell (mergeRow, mergeCol) is merged over several columns
  // takes the picture in mergedArea and hides rows hideFrom to hideTo.
  bool byMerge = false;
  int mergeRow = 0, mergeCol = 0;
  CellArea mergedArea;
  int hideFrom = 0, hideTo = 0;
  bool centred = false;  // centre the square picture in the longer direction
};

enum class PrintTimeRule {
  BackOffice,  // the record's, else the back office's, else the local time
  Local,       // the record's, else the local time
};

// What one ticket printer is, beside the sequence every printer runs.
struct TicketMember {
  std::string ticketName;  // template ticketName + ".xlsx", missing-template text
  std::string caption;
  std::filesystem::path folder;   // template folder
  std::string missingNumberText;  // empty: the member has no number check
  PrintTimeRule printTime = PrintTimeRule::BackOffice;
  std::optional<HeadingRule> heading;  // nullopt: the heading step is left out
  CellList beforeHeading;
  bool logo = false;  // the logo file at (1,1) after the heading
  // The member's cells, given the sheet (for the labels it adapts to) and the print time.
  std::function<CellList(const TicketSheet& sheet, const std::string& printTime)> cells;
  std::optional<QrRule> qr;
};

// The source record as the sequence sees it, its texts already trimmed.
struct TicketSource {
  std::string plate;
  std::string number;
  std::string printTime;
  std::string reprintMark;
  std::string* message = nullptr;
  int* result = nullptr;
};

// Everything a printer call reads from outside the ticket. The time source
// and the log outlive the printers that hold the environment.
struct TicketEnvironment {
  TicketEnvironment(const TimeSource& time, LogUnit& log) : time(time), log(log) {}
  explicit TicketEnvironment(const UnitContext& ctx)
      : time(ctx.time), log(ctx.log), pump(ctx.pump) {}

  const TimeSource& time;  // the local print time when no other is had
  LogUnit& log;            // why a ticket could not be printed
  // The value (configName) of a back-office setting; "" when unknown.
  std::function<std::string(std::string_view code)> setting;
  // The back office's print time; "" when it cannot be had.
  std::function<std::string()> serverPrintTime;
  // Draws the QR picture file (SaveQRCodeBitmap).
  std::function<bool(const std::filesystem::path&, std::string_view, int, int)> saveQr;
  std::function<std::unique_ptr<TicketSheet>()> newSheet;
  TicketOutput* output = nullptr;
  std::filesystem::path logoFile;
  PumpHook pump;                   // lets pending window messages run
  std::function<void(bool)> busy;  // hourglass on (true) and off
};

// The text the record gets when the spreadsheet program cannot be started.
inline constexpr std::string_view kExcelStartFailed = "创建Excel对象失败！请确认已经安装EXCEL!";

// Runs the printing sequence for one member; true when the ticket was
// printed, previewed or shown.
bool RunTicket(const TicketMember& member, TicketSource& source, std::string_view mode,
               std::string_view printer, const TicketEnvironment& env);

// The weighing number with everything but ASCII letters, digits, "-" and "_"
// taken out, for use as a file name ("ticket" when nothing is left).
std::string SafeFileName(std::string_view number);

}  // namespace velmar
