// Ticket commands: print a ticket into files, list a workbook's cells, write
// the template set.
#include <iostream>
#include <nlohmann/json.hpp>

#include "common/AppPaths.h"
#include "common/velmarQRCode.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"
#include "tools/velmar-devtool/Devtool.h"

namespace {

namespace fs = std::filesystem;
using velmar::TITWhDeliveryDetails;
using velmar::TITWhInsideWeigh;
using velmar::TITWhWeigh;

#define VELMAR_FIELD(name) f(#name, r.name)

template <class F>
void Fields(TITWhInsideWeigh& r, F&& f) {
  VELMAR_FIELD(msg); VELMAR_FIELD(idCard); VELMAR_FIELD(carNo); VELMAR_FIELD(id); VELMAR_FIELD(InWeighNo);
  VELMAR_FIELD(InGrossWeigh); VELMAR_FIELD(InGrossWeighTime); VELMAR_FIELD(InTareWeigh);
  VELMAR_FIELD(InTareWeighTime); VELMAR_FIELD(InNetWeigh); VELMAR_FIELD(Impurities); VELMAR_FIELD(flag);
  VELMAR_FIELD(mark); VELMAR_FIELD(mark2); VELMAR_FIELD(goodsId); VELMAR_FIELD(goodsName); VELMAR_FIELD(loadId);
  VELMAR_FIELD(loadName); VELMAR_FIELD(loadId2); VELMAR_FIELD(loadName2); VELMAR_FIELD(weighPerson);
  VELMAR_FIELD(employeeId); VELMAR_FIELD(weighPerson2); VELMAR_FIELD(employeeId2); VELMAR_FIELD(remark);
  VELMAR_FIELD(createTime);
}

template <class F>
void Fields(TITWhWeigh& r, F&& f) {
  VELMAR_FIELD(msg); VELMAR_FIELD(printTime); VELMAR_FIELD(reprintMark); VELMAR_FIELD(deliverId); VELMAR_FIELD(id);
  VELMAR_FIELD(weighNo); VELMAR_FIELD(arriveWeigh); VELMAR_FIELD(arriveWeighTime); VELMAR_FIELD(leaveWeigh);
  VELMAR_FIELD(leaveWeighTime); VELMAR_FIELD(netWeigh); VELMAR_FIELD(Impurities); VELMAR_FIELD(flag);
  VELMAR_FIELD(mark); VELMAR_FIELD(weighPerson); VELMAR_FIELD(weighPerson2); VELMAR_FIELD(employeeId);
  VELMAR_FIELD(employeeId2); VELMAR_FIELD(gpsPicture); VELMAR_FIELD(deliverNo); VELMAR_FIELD(carNumber);
  VELMAR_FIELD(supplierId); VELMAR_FIELD(supplierName); VELMAR_FIELD(consignorId); VELMAR_FIELD(consignorName);
  VELMAR_FIELD(placeId); VELMAR_FIELD(placeName); VELMAR_FIELD(goodsId); VELMAR_FIELD(goodsName);
  VELMAR_FIELD(goodsName2); VELMAR_FIELD(goodsClass); VELMAR_FIELD(goodsSpec); VELMAR_FIELD(goodsSpec2);
  VELMAR_FIELD(model1); VELMAR_FIELD(model2); VELMAR_FIELD(remark);
}

template <class F>
void Fields(TITWhDeliveryDetails& r, F&& f) {
  VELMAR_FIELD(msg); VELMAR_FIELD(id); VELMAR_FIELD(carNo); VELMAR_FIELD(deliverId); VELMAR_FIELD(deliverNo);
  VELMAR_FIELD(shipNo); VELMAR_FIELD(consignorId); VELMAR_FIELD(consignorName); VELMAR_FIELD(goodsId);
  VELMAR_FIELD(goodsName); VELMAR_FIELD(goodsName2); VELMAR_FIELD(grossWeight); VELMAR_FIELD(tareWeight);
  VELMAR_FIELD(netWeigh); VELMAR_FIELD(placeId); VELMAR_FIELD(placeName); VELMAR_FIELD(idCard); VELMAR_FIELD(isPut);
  VELMAR_FIELD(remark); VELMAR_FIELD(flag); VELMAR_FIELD(mark); VELMAR_FIELD(driver); VELMAR_FIELD(driverTel);
  VELMAR_FIELD(planStartDate); VELMAR_FIELD(planEndDate); VELMAR_FIELD(accessId);
}

#undef VELMAR_FIELD

std::string AsText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// Fills a record from a JSON object whose keys are its field names; false
// (with the reason on stderr) when the text is not such an object.
template <class Rec, class Visit>
bool FromJson(const std::string& text, Rec& r, Visit&& visit, const char* what) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) {
    std::cerr << what << " must be a JSON object\n";
    return false;
  }
  visit(r, [&](const char* key, std::string& field) {
    auto it = j.find(key);
    if (it != j.end()) field = AsText(*it);
  });
  return true;
}

// The output step of the devtool: the filled workbook (and its PDF) go to files.
class FileOutput : public velmar::TicketOutput {
 public:
  FileOutput(fs::path out, std::optional<fs::path> pdf) : out_(std::move(out)), pdf_(std::move(pdf)) {}
  bool Available() override { return true; }
  bool Deliver(velmar::TicketMode, const fs::path& workbook, std::string_view, std::string_view,
               std::string& error) override {
    std::error_code ec;
    fs::copy_file(workbook, out_, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error = "cannot write " + out_.string() + ": " + ec.message();
      return false;
    }
    if (!pdf_) return true;
    velmar::LibreOfficeOutput lo;
    fs::path made;
    if (!lo.ConvertToPdf(workbook, workbook.parent_path(), made, error)) return false;
    fs::copy_file(made, *pdf_, fs::copy_options::overwrite_existing, ec);
    if (ec) error = "cannot write " + pdf_->string() + ": " + ec.message();
    return !ec;
  }

 private:
  fs::path out_;
  std::optional<fs::path> pdf_;
};

int RunTicket(const devtool::Args& a) {
  if (a.positional.size() != 1 || !a.Get("record") || !a.Get("out")) return devtool::kUsage;
  const std::string printer = a.positional[0];
  velmar::TSCBaseWeight weight;
  auto visitWeight = [](velmar::TSCBaseWeight& r, auto&& f) { velmar::ForEachTextField(r, f); };
  if (!FromJson(*a.Get("record"), weight, visitWeight, "--record")) return devtool::kUsage;

  std::map<std::string, std::string> settings;
  if (auto s = a.Get("settings")) {
    auto j = nlohmann::json::parse(*s, nullptr, false);
    if (!j.is_object()) {
      std::cerr << "--settings must be a JSON object\n";
      return devtool::kUsage;
    }
    for (auto& [k, v] : j.items()) settings[k] = AsText(v);
  }
  fs::path excelDir = a.Get("excel-dir") ? fs::path(*a.Get("excel-dir")) : velmar::AppDir() / "Excel";
  std::optional<fs::path> pdf;
  if (auto p = a.Get("pdf")) pdf = fs::path(*p);
  FileOutput output(*a.Get("out"), pdf);

  velmar::TicketEnvironment env;
  env.setting = [&settings](std::string_view code) {
    auto it = settings.find(std::string(code));
    return it == settings.end() ? std::string() : it->second;
  };
  env.saveQr = [](const fs::path& f, std::string_view t, int w, int h) { return velmar::SaveQRCodeBitmap(f, t, w, h); };
  env.newSheet = [] { return std::make_unique<velmar::XlsxSheet>(); };
  env.output = &output;
  env.logoFile = excelDir / "dravikLogo.png";
  velmar::LogUnit log(velmar::AppDir() / "Log");
  env.log = &log;
  velmar::TicketPrinters p(env, excelDir);

  const std::string record2 = a.Get("record2").value_or("{}");
  const std::string text = a.Get("text").value_or("");
  const std::string mode = "PrintOut";
  bool ok = false;
  if (printer == "PrintArriveTicket") {
    ok = p.PrintArriveTicket(mode, "", &weight);
  } else if (printer == "PrintLeaveTicket") {
    ok = p.PrintLeaveTicket(mode, "", &weight);
  } else if (printer == "PrintRecheckTicket") {
    ok = p.PrintRecheckTicket(mode, "", &weight);
  } else if (printer == "PrintSalesReceiptTicket" || printer == "PrintSalesPickupTicket" ||
             printer == "PrintTransferTicket") {
    velmar::TSCBaseWeightDetail d;
    auto visit = [](velmar::TSCBaseWeightDetail& r, auto&& f) { velmar::ForEachTextField(r, f); };
    if (!FromJson(record2, d, visit, "--record2")) return devtool::kUsage;
    if (printer == "PrintSalesReceiptTicket") ok = p.PrintSalesReceiptTicket(mode, "", &weight, &d);
    else if (printer == "PrintSalesPickupTicket") ok = p.PrintSalesPickupTicket(mode, "", &weight, &d, text);
    else ok = p.PrintTransferTicket(mode, "", &weight, &d, text);
  } else if (printer == "PrintInternalGrossTicket" || printer == "PrintInternalTicket") {
    TITWhInsideWeigh w;
    auto visit = [](TITWhInsideWeigh& r, auto&& f) { Fields(r, f); };
    if (!FromJson(record2, w, visit, "--record2")) return devtool::kUsage;
    ok = printer == "PrintInternalTicket" ? p.PrintInternalTicket(mode, "", &weight, &w)
                                          : p.PrintInternalGrossTicket(mode, "", &weight, &w);
  } else if (printer == "PrintCarGrossTicket") {
    TITWhWeigh w;
    auto visit = [](TITWhWeigh& r, auto&& f) { Fields(r, f); };
    if (!FromJson(record2, w, visit, "--record2")) return devtool::kUsage;
    ok = p.PrintCarGrossTicket(mode, "", &weight, &w);
  } else if (printer == "PrintShipGrossTicket" || printer == "PrintShipTicket") {
    TITWhDeliveryDetails d;
    auto visit = [](TITWhDeliveryDetails& r, auto&& f) { Fields(r, f); };
    if (!FromJson(record2, d, visit, "--record2")) return devtool::kUsage;
    ok = printer == "PrintShipTicket" ? p.PrintShipTicket(mode, "", &weight, &d)
                                      : p.PrintShipGrossTicket(mode, "", &weight, &d);
  } else {
    std::cerr << "unknown printer " << printer << "\n";
    return devtool::kUsage;
  }
  std::cout << weight.message << "\n";
  return ok ? devtool::kOk : devtool::kFalse;
}

std::string Points(double v) { return velmar::FormatDecimals(v, 2); }

int RunXlsxCells(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  velmar::XlsxSheet sheet;
  std::string error;
  if (!sheet.Open(a.positional[0], error)) {
    std::cerr << error << "\n";
    return devtool::kFalse;
  }
  for (auto& c : sheet.NonEmptyCells()) std::cout << c.row << "," << c.col << "\t" << c.text << "\n";
  for (int r : sheet.HiddenRows()) std::cout << "hidden " << r << "\n";
  for (auto& p : sheet.Pictures())
    std::cout << "picture " << Points(p.left) << "," << Points(p.top) << "," << Points(p.width) << ","
              << Points(p.height) << "\n";
  return devtool::kOk;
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

const bool registered =
    devtool::Register({"ticket",
                       "ticket PRINTER --record JSON [--record2 JSON] [--text T] [--excel-dir DIR] "
                       "[--settings JSON] --out FILE.xlsx [--pdf FILE.pdf]  (PRINTER: PrintArriveTicket, ...)",
                       {"record", "record2", "text", "excel-dir", "settings", "out", "pdf"},
                       RunTicket}) &&
    devtool::Register({"xlsx-cells",
                       "xlsx-cells FILE  (ROW,COL<TAB>TEXT per cell of sheet1, hidden rows, pictures in points)",
                       {},
                       RunXlsxCells}) &&
    devtool::Register({"make-templates", "make-templates DIR  (writes the ticket template set)", {}, RunMakeTemplates});

}  // namespace
