#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "kiosk/tickets/Programs.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"
#include "kiosk/tickets/WarmOffice.h"

namespace velmar {

struct LibreOfficeOptions {
  std::string soffice = "soffice";  // name looked up on PATH, or a path
  std::string lp = "lp";
  // A stuck conversion or spooler must not hold the lane longer.
  std::chrono::milliseconds timeout{120000};
  TicketPreviewHook preview;
  // Below the program folder: the warm instance ("warm") and the workbooks
  // Calc shows ("shown", each with its own profile, kept until that Calc has
  // ended). Empty: AppDir()/Office.
  std::filesystem::path officeDir;
  // Convert through a LibreOffice kept running for the folder; a cold
  // conversion remains the fallback.
  bool warm = false;
  // The kiosk ends the warm instance with itself; the devtool leaves it for
  // its next call.
  bool stopWarmWithOutput = false;
  std::string python = "/usr/bin/python3";  // the warm instance's bridge
  std::chrono::milliseconds warmStartTimeout{60000};
  std::chrono::milliseconds warmConvertTimeout{30000};
  // When the warm instance is replaced: see WarmOfficeOptions.
  int warmMaxConversions = WarmOfficeOptions{}.maxConversions;
  std::uint64_t warmMemoryCeiling = WarmOfficeOptions{}.memoryCeiling;
  std::function<void()> warmAfterRequest;    // tests: see WarmOfficeOptions::afterRequest
  std::function<void()> warmBeforeTakeover;  // tests: see WarmOfficeOptions::beforeTakeover
};

// Output through LibreOffice (PDF conversion, Calc for showing) and the CUPS
// command lp. Conversions are serialised: two tickets at once both print,
// one after the other.
class LibreOfficeOutput : public TicketOutput {
 public:
  explicit LibreOfficeOutput(LibreOfficeOptions options = {});
  ~LibreOfficeOutput() override;
  LibreOfficeOutput(const LibreOfficeOutput&) = delete;
  LibreOfficeOutput& operator=(const LibreOfficeOutput&) = delete;

  bool Available(TicketMode mode) override;
  bool Deliver(TicketMode mode, const std::filesystem::path& workbook, std::string_view printer,
               std::string_view caption, std::string& error) override;

  // Converts the workbook into outDir/<stem>.pdf: through the warm instance
  // when there is one, else (or when it fails) by a cold LibreOffice start.
  bool ConvertToPdf(const std::filesystem::path& workbook, const std::filesystem::path& outDir,
                    std::filesystem::path& pdf, std::string& error);
  // Sends the PDF to the printer (the default printer when the name is blank).
  bool PrintPdf(const std::filesystem::path& pdf, std::string_view printer,
                std::string_view caption, std::string& error);

  // The warm instance of the folder (null unless options.warm); the kiosk
  // starts it in the background when it starts.
  WarmOffice* Warm() { return warm_.get(); }

  LibreOfficeOptions& Options() { return options_; }

 private:
  bool EnsureProfile(std::string& error);
  bool ColdConvert(const std::filesystem::path& workbook, const std::filesystem::path& outDir,
                   const std::filesystem::path& pdf, std::chrono::milliseconds budget,
                   std::string& error);
  bool Show(const std::filesystem::path& workbook, std::string& error);
  // Removes the shown workbooks whose Calc has ended.
  void SweepShown();

  LibreOfficeOptions options_;
  std::filesystem::path profile_;
  std::unique_ptr<WarmOffice> warm_;
  std::mutex convertMutex_;
  std::mutex showMutex_;
};

// Whether the file is a PDF with at least one page; a sheet the converter
// could not read comes out without any.
bool PdfHasPages(const std::filesystem::path& pdf);

}  // namespace velmar
