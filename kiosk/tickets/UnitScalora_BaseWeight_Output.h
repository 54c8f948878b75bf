#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// What happens to a filled ticket: shown in the spreadsheet program and left
// open ("Excelout", "out"), shown as a print preview ("Preview"), or printed
// once (anything else; callers pass "PrintOut").
enum class TicketMode { Show, Preview, Print };

// The mode of a caller's text, compared without regard to case.
TicketMode ParseTicketMode(std::string_view mode);

// Where filled tickets go. The kiosk uses LibreOfficeOutput; tests and the
// devtool put their own in its place.
class TicketOutput {
 public:
  virtual ~TicketOutput() = default;
  // Whether the spreadsheet program can be started at all.
  virtual bool Available() = 0;
  // Hands the filled workbook on; returns after printing, after the preview
  // was closed, or once the workbook is shown. caption names the ticket.
  virtual bool Deliver(TicketMode mode, const std::filesystem::path& workbook,
                       std::string_view printer, std::string_view caption, std::string& error) = 0;
};

// Shows the PDF of a ticket in a modal preview; returns when it is closed.
// The Qt shell supplies it; false when nothing could be shown.
using TicketPreviewHook =
    std::function<bool(const std::filesystem::path& pdf, const std::string& caption)>;

struct LibreOfficeOptions {
  std::string soffice = "soffice";  // name looked up on PATH, or a path
  std::string lp = "lp";
  std::chrono::milliseconds timeout{
      120000};  // a stuck conversion or spooler must not hold the lane
  TicketPreviewHook preview;
};

// Output through LibreOffice (headless conversion to PDF, Calc for showing)
// and the CUPS command lp. Conversions use a private LibreOffice profile that
// lives as long as this object, so two outputs never share one.
class LibreOfficeOutput : public TicketOutput {
 public:
  explicit LibreOfficeOutput(LibreOfficeOptions options = {});
  ~LibreOfficeOutput() override;
  LibreOfficeOutput(const LibreOfficeOutput&) = delete;
  LibreOfficeOutput& operator=(const LibreOfficeOutput&) = delete;

  bool Available() override;
  bool Deliver(TicketMode mode, const std::filesystem::path& workbook, std::string_view printer,
               std::string_view caption, std::string& error) override;

  // Converts the workbook into outDir/<stem>.pdf.
  bool ConvertToPdf(const std::filesystem::path& workbook, const std::filesystem::path& outDir,
                    std::filesystem::path& pdf, std::string& error);
  // Sends the PDF to the printer (the default printer when the name is blank).
  bool PrintPdf(const std::filesystem::path& pdf, std::string_view printer,
                std::string_view caption, std::string& error);

  LibreOfficeOptions& Options() { return options_; }

 private:
  bool EnsureProfile(std::string& error);

  LibreOfficeOptions options_;
  std::filesystem::path profile_;
};

// A folder only this user can enter, below the system's temporary folder.
std::optional<std::filesystem::path> MakePrivateDir(std::string_view prefix);

// The program found on PATH (or the name itself when it holds a "/").
std::optional<std::filesystem::path> FindProgram(std::string_view name);

struct ProgramResult {
  int status = -1;  // exit status; -1 when it could not start, was killed or timed out
  bool timedOut = false;
  std::string output;  // standard output and error, for the logs
};

// Runs a program from an argument list (no shell) and waits at most timeout;
// a program that overruns is killed with its process group.
ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// Starts a program from an argument list that outlives the caller.
bool StartDetached(const std::vector<std::string>& argv, std::string& error);

}  // namespace velmar
