// Ticket commands: print a ticket into files, list a workbook's cells, write
// the template set. The own back office's printers register here; the
// partners' in cmd_ticket_<partner>.cpp.
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <variant>

#include "common/AppPaths.h"
#include "common/velmarQRCode.h"
#include "kiosk/partners/UnitInternalTransfer_Tickets_Weighing.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"
#include "tools/velmar-devtool/Devtool.h"
#include "tools/velmar-devtool/TicketPrinters.h"

namespace devtool {

namespace {

// A function-local static is built on first use. That matters because printers register from
// static initialisers, whose order across source files is unspecified; a namespace-scope map could
// still be unconstructed when the first registration arrives.
std::map<std::string, TicketHandler>& TicketPrinterTable() {
  static std::map<std::string, TicketHandler> table;
  return table;
}

}  // namespace

// Assigning through operator[] makes a later registration under the same name replace the earlier
// one. The constant true lets a caller use the call as a static initialiser.
bool RegisterTicketPrinter(std::string name, TicketHandler handler) {
  TicketPrinterTable()[std::move(name)] = std::move(handler);
  return true;
}

}  // namespace devtool

namespace {

namespace fs = std::filesystem;
using devtool::TicketCall;
using devtool::TicketPrinted;
using velmar::TITWhDeliveryDetails;
using velmar::TITWhInsideWeigh;
using velmar::TITWhWeigh;
using velmar::TSCBaseWeight;

// Strings lose their JSON quotes, null becomes empty text, and the rest keeps its JSON spelling,
// so 5 gives "5" and true gives "true".
std::string AsText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// The output step of the devtool: the filled workbook (and its PDF) go to files.
class FileOutput : public velmar::TicketOutput {
 public:
  FileOutput(fs::path out, std::optional<fs::path> pdf)
      : out_(std::move(out)), pdf_(std::move(pdf)) {}
  bool Available(velmar::TicketMode) override { return true; }
  // The workbook copy comes first, so out_ stays in place even when the PDF step fails and the
  // result is false.
  bool Deliver(velmar::TicketMode, const fs::path& workbook, std::string_view, std::string_view,
               std::string& error) override {
    // With an error_code, copy_file reports a failed copy here instead of throwing through the
    // printer that called Deliver.
    std::error_code ec;
    fs::copy_file(workbook, out_, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "cannot write " + out_.string() + ": " + ec.message();
      return false;
    }
    if (!pdf_) return true;
    // The warm instance of the program folder, started when none runs and
    // left running for the next call.
    velmar::LibreOfficeOptions o;
    o.warm = true;
    velmar::LibreOfficeOutput lo(o);
    fs::path made;
    // The PDF is made in the workbook's own folder under a path returned in made; the copy below
    // then puts it where the caller asked.
    if (!lo.ConvertToPdf(workbook, workbook.parent_path(), made, error)) return false;
    fs::copy_file(made, *pdf_, fs::copy_options::overwrite_existing, ec);
    if (ec) error = "cannot write " + pdf_->string() + ": " + ec.message();
    return !ec;
  }

 private:
  fs::path out_;
  std::optional<fs::path> pdf_;
};

using TicketPrinters = velmar::InternalWeighingTicketPrinters;
using velmar::TSCBaseWeightDetail;
using None = std::monostate;

// The record an own ticket takes beside the weighing, from --record2.
bool ReadSecond(const std::string&, None&) { return true; }
// OwnTicket picks among these overloads by the type of its Second, so a new kind of second record
// needs an overload here.
bool ReadSecond(const std::string& text, TSCBaseWeightDetail& r) {
  return devtool::ReadOwnRecord(text, "--record2", r);
}
// Partner records are read through a field table, which has to be the one for the type of r.
bool ReadSecond(const std::string& text, TITWhInsideWeigh& r) {
  return devtool::ReadPartnerRecord(text, "--record2", velmar::ITWhInsideWeighFields(), r);
}
bool ReadSecond(const std::string& text, TITWhWeigh& r) {
  return devtool::ReadPartnerRecord(text, "--record2", velmar::ITWhWeighFields(), r);
}
bool ReadSecond(const std::string& text, TITWhDeliveryDetails& r) {
  return devtool::ReadPartnerRecord(text, "--record2", velmar::ITWhDeliveryDetailsFields(), r);
}

// The own tickets: --record is the weighing, --record2 the record the
// ticket takes beside it (an empty one when left out).
template <class Second, class Print>
devtool::TicketHandler OwnTicket(Print print) {
  // print is captured by value because the handler is stored in the printer table and outlives the
  // call to OwnTicket. An empty result means a record could not be read, which RunTicket turns
  // into kUsage; a ticket that was tried and failed comes back with ok false and ends as kFalse.
  return [print](const TicketCall& c) -> std::optional<TicketPrinted> {
    TSCBaseWeight weight;
    Second second{};
    // Reading stops at the first bad record, so --record2 is not looked at when --record fails.
    if (!devtool::ReadOwnRecord(c.record, "--record", weight) ||
        !ReadSecond(c.record2.value_or("{}"), second))
      return std::nullopt;
    TicketPrinters p(c.env, c.excelDir);
    const bool ok = print(p, c, weight, second);
    // The message has to be taken after print has run, since the printer gets a pointer to weight
    // and leaves its message there.
    return TicketPrinted{ok, weight.message};
  };
}

// The lambda is called on the spot, so the own printers register during static initialisation.
// Each name is the text typed as PRINTER, and the template argument of OwnTicket must match the
// last parameter of the lambda beside it, because that record is passed on by reference.
const bool ownRegistered = [] {
  using devtool::RegisterTicketPrinter;
  RegisterTicketPrinter("PrintArriveTicket",
                        OwnTicket<None>([](TicketPrinters& p, const TicketCall& c, TSCBaseWeight& w,
                                           None&) { return p.PrintArriveTicket(c.mode, "", &w); }));
  RegisterTicketPrinter("PrintLeaveTicket",
                        OwnTicket<None>([](TicketPrinters& p, const TicketCall& c, TSCBaseWeight& w,
                                           None&) { return p.PrintLeaveTicket(c.mode, "", &w); }));
  RegisterTicketPrinter(
      "PrintRecheckTicket",
      OwnTicket<None>([](TicketPrinters& p, const TicketCall& c, TSCBaseWeight& w, None&) {
        return p.PrintRecheckTicket(c.mode, "", &w);
      }));
  RegisterTicketPrinter(
      "PrintSalesReceiptTicket",
      OwnTicket<TSCBaseWeightDetail>(
          [](TicketPrinters& p, const TicketCall& c, TSCBaseWeight& w, TSCBaseWeightDetail& d) {
            return p.PrintSalesReceiptTicket(c.mode, "", &w, &d);
          }));
  // Unlike the sales receipt, this ticket also takes the --text value, as the transfer ticket
  // below does.
  RegisterTicketPrinter(
      "PrintSalesPickupTicket",
      OwnTicket<TSCBaseWeightDetail>(
          [](TicketPrinters& p, const TicketCall& c, TSCBaseWeight& w, TSCBaseWeightDetail& d) {
            return p.PrintSalesPickupTicket(c.mode, "", &w, &d, c.text);
          }));
  RegisterTicketPrinter(
      "PrintTransferTicket",
      OwnTicket<TSCBaseWeightDetail>(
          [](TicketPrinters& p, const TicketCall& c, TSCBaseWeight& w, TSCBaseWeightDetail& d) {
            return p.PrintTransferTicket(c.mode, "", &w, &d, c.text);
          }));
  RegisterTicketPrinter("PrintInternalGrossTicket",
                        OwnTicket<TITWhInsideWeigh>([](TicketPrinters& p, const TicketCall& c,
                                                       TSCBaseWeight& w, TITWhInsideWeigh& i) {
                          return p.PrintInternalGrossTicket(c.mode, "", &w, &i);
                        }));
  RegisterTicketPrinter("PrintInternalTicket",
                        OwnTicket<TITWhInsideWeigh>([](TicketPrinters& p, const TicketCall& c,
                                                       TSCBaseWeight& w, TITWhInsideWeigh& i) {
                          return p.PrintInternalTicket(c.mode, "", &w, &i);
                        }));
  RegisterTicketPrinter("PrintCarGrossTicket",
                        OwnTicket<TITWhWeigh>([](TicketPrinters& p, const TicketCall& c,
                                                 TSCBaseWeight& w, TITWhWeigh& ww) {
                          return p.PrintCarGrossTicket(c.mode, "", &w, &ww);
                        }));
  RegisterTicketPrinter(
      "PrintShipGrossTicket",
      OwnTicket<TITWhDeliveryDetails>(
          [](TicketPrinters& p, const TicketCall& c, TSCBaseWeight& w, TITWhDeliveryDetails& d) {
            return p.PrintShipGrossTicket(c.mode, "", &w, &d);
          }));
  RegisterTicketPrinter("PrintShipTicket", OwnTicket<TITWhDeliveryDetails>(
                                               [](TicketPrinters& p, const TicketCall& c,
                                                  TSCBaseWeight& w, TITWhDeliveryDetails& d) {
                                                 return p.PrintShipTicket(c.mode, "", &w, &d);
                                               }));
  return true;
}();

// Checks the arguments, finds the handler by name, builds a TicketEnvironment from local objects
// and runs the handler once. The environment refers to settings, output and log without owning
// them, so they must live until the handler returns; declaring them before env ensures that.
int RunTicket(const devtool::Args& a) {
  if (a.positional.size() != 1 || !a.Get("record") || !a.Get("out")) return devtool::kUsage;
  const auto& printers = devtool::TicketPrinterTable();
  auto found = printers.find(a.positional[0]);
  if (found == printers.end()) {
    // A std::map keeps its keys sorted, so the known printers are listed in name order.
    std::cerr << "unknown printer " << a.positional[0] << "; known:";
    for (const auto& [name, handler] : printers) std::cerr << " " << name;
    std::cerr << "\n";
    return devtool::kUsage;
  }

  std::map<std::string, std::string> settings;
  if (auto s = a.Get("settings")) {
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object either,
    // so one test catches broken text as well as arrays and plain values.
    auto j = nlohmann::json::parse(*s, nullptr, false);
    if (!j.is_object()) {
      std::cerr << "--settings must be a JSON object\n";
      return devtool::kUsage;
    }
    for (auto& [k, v] : j.items()) settings[k] = AsText(v);
  }
  fs::path excelDir =
      a.Get("excel-dir") ? fs::path(*a.Get("excel-dir")) : velmar::AppDir() / "Excel";
  std::optional<fs::path> pdf;
  if (auto p = a.Get("pdf")) pdf = fs::path(*p);
  FileOutput output(*a.Get("out"), pdf);

  velmar::LogUnit log(velmar::AppDir() / "Log");
  velmar::TicketEnvironment env(velmar::SystemTime(), log);
  // The map is keyed by std::string, so the view is copied for the lookup. A code missing from
  // --settings gives empty text and no error.
  env.setting = [&settings](std::string_view code) {
    auto it = settings.find(std::string(code));
    return it == settings.end() ? std::string() : it->second;
  };
  env.saveQr = [](const fs::path& f, std::string_view t, int w, int h) {
    return velmar::SaveQRCodeBitmap(f, t, w, h);
  };
  env.newSheet = [] { return std::make_unique<velmar::XlsxSheet>(); };
  // This is what sends the ticket to the --out and --pdf files; env holds only a pointer to the
  // local object.
  env.output = &output;
  // The logo is looked for in the same folder, so --excel-dir moves it too.
  env.logoFile = excelDir / "dravikLogo.png";

  TicketCall call{a, env, excelDir, *a.Get("record"), a.Get("record2"), a.Get("text").value_or("")};
  // No value means unreadable records. Otherwise the message is printed whether or not the ticket
  // succeeded, and only the exit code tells the two apart.
  std::optional<TicketPrinted> printed = found->second(call);
  if (!printed) return devtool::kUsage;
  std::cout << printed->message << "\n";
  return printed->ok ? devtool::kOk : devtool::kFalse;
}

std::string Points(double v) { return velmar::FormatDecimals(v, 2); }

// The output is line based: the cells first, then "hidden N" for each hidden row, then the
// pictures as left, top, width and height with two decimals. A workbook that won't open prints
// nothing but its error on stderr.
int RunXlsxCells(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  velmar::XlsxSheet sheet;
  std::string error;
  if (!sheet.Open(a.positional[0], error)) {
    std::cerr << error << "\n";
    return devtool::kFalse;
  }
  for (auto& c : sheet.NonEmptyCells())
    std::cout << c.row << "," << c.col << "\t" << c.text << "\n";
  for (int r : sheet.HiddenRows()) std::cout << "hidden " << r << "\n";
  for (auto& p : sheet.Pictures())
    std::cout << "picture " << Points(p.left) << "," << Points(p.top) << "," << Points(p.width)
              << "," << Points(p.height) << "\n";
  return devtool::kOk;
}

// The warm LibreOffice of the program folder (AppDir()/Office/warm).
int RunOffice(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  velmar::LibreOfficeOptions o;
  o.warm = true;
  velmar::LibreOfficeOutput lo(o);
  const std::string& what = a.positional[0];
  if (what == "status") {
    // No pid means stopped and also gives kFalse, so a script can test the exit code alone.
    auto pid = lo.Warm()->Running();
    std::cout << (pid ? "running " + std::to_string(*pid) : std::string("stopped")) << "\n";
    return pid ? devtool::kOk : devtool::kFalse;
  }
  if (what == "start") {
    std::string error;
    if (!lo.Warm()->Start(error)) {
      std::cerr << error << "\n";
      return devtool::kFalse;
    }
    // The pid is asked for again after the start, and 0 is printed if the instance has already
    // gone.
    std::cout << "running " << lo.Warm()->Running().value_or(0) << "\n";
    return devtool::kOk;
  }
  if (what == "stop") {
    lo.Warm()->Stop();
    return devtool::kOk;
  }
  return devtool::kUsage;
}

int RunMakeTemplates(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  std::string error;
  if (!velmar::WriteTicketTemplates(a.positional[0], error)) {
    std::cerr << error << "\n";
    return devtool::kFalse;
  }
  return devtool::kOk;
}

// The && chain registers each command only if the one before it returned true. The list after each
// help text holds the options that the handler reads with Get, so keep the two in step when adding
// one.
const bool ticketRegistered =
    devtool::Register(
        {"ticket",
         "ticket PRINTER --record JSON [--record2 JSON] [--text T] [--excel-dir DIR] "
         "[--settings JSON] --out FILE.xlsx [--pdf FILE.pdf]  (prints the message the printer set; "
         "own tickets, e.g. PrintArriveTicket: --record the weighing, --record2 its detail or "
         "internal-transfer record; ITPrintScrapStainlessTicket, ITPrintScrapGradingTicket: "
         "--record the TITWhWeigh, --record2 the grading TITWhAccess with \"details\" (left out: "
         "no grading); ITPrintShiftTareTicket: --record the TITBaseClassWeigh; KT2Print*: --record "
         "the weighing, --record2 the TKT2WhDeliveryDetails (ship tickets) or TKT2WhInsideWeigh "
         "(optional for the inside gross ticket))",
         {"record", "record2", "text", "excel-dir", "settings", "out", "pdf"},
         RunTicket}) &&
    devtool::Register({"office",
                       "office start|stop|status  (the warm LibreOffice of the program folder; "
                       "status prints \"running PID\" or \"stopped\")",
                       {},
                       RunOffice}) &&
    devtool::Register(
        {"xlsx-cells",
         "xlsx-cells FILE  (ROW,COL<TAB>TEXT per cell of sheet1, hidden rows, pictures in points)",
         {},
         RunXlsxCells}) &&
    devtool::Register({"make-templates",
                       "make-templates DIR  (writes the ticket template set)",
                       {},
                       RunMakeTemplates});

}  // namespace
