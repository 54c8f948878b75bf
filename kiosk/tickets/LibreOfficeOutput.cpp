/*
 * Delivers a filled ticket workbook by opening it in Calc, or by converting it to PDF and passing
 * that to the preview hook or to lp. Deliver picks the route; ConvertToPdf tries the warm instance
 * first when there is one, then a cold start on a private profile, and checks that the PDF has
 * pages. Shown workbooks live on in folders of their own, each with a calc.pid file that
 * SweepShown reads to tell which can go. Conversions and shows hold separate mutexes, so a long
 * conversion does not hold up a show.
 */
#include "kiosk/tickets/LibreOfficeOutput.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "common/AppPaths.h"
#include "kiosk/tickets/Programs.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string Tail(const std::string& s, size_t n = 400) {
  return s.size() <= n ? s : s.substr(s.size() - n);
}

}  // namespace

bool PdfHasPages(const fs::path& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and so fails this header test.
  if (bytes.rfind("%PDF-", 0) != 0) return false;
  // A page object is "/Type /Page" (blanks optional) not followed by the "s"
  // of the page tree.
  for (size_t at = bytes.find("/Type"); at != std::string::npos; at = bytes.find("/Type", at + 5)) {
    size_t i = at + 5;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    // In "/Type /Pages" the byte after "/Page" is "s", so a page tree alone does not count.
    if (bytes.compare(i, 5, "/Page") == 0 && (i + 5 >= bytes.size() || bytes[i + 5] != 's'))
      return true;
  }
  return false;
}

LibreOfficeOutput::LibreOfficeOutput(LibreOfficeOptions options) : options_(std::move(options)) {
  if (options_.officeDir.empty()) options_.officeDir = AppDir() / "Office";
  if (options_.warm) {
    WarmOfficeOptions w;
    w.dir = options_.officeDir / "warm";
    w.soffice = options_.soffice;
    w.python = options_.python;
    w.startTimeout = options_.warmStartTimeout;
    w.convertTimeout = options_.warmConvertTimeout;
    w.maxConversions = options_.warmMaxConversions;
    w.memoryCeiling = options_.warmMemoryCeiling;
    w.afterRequest = options_.warmAfterRequest;
    w.beforeTakeover = options_.warmBeforeTakeover;
    warm_ = std::make_unique<WarmOffice>(std::move(w));
  }
}

LibreOfficeOutput::~LibreOfficeOutput() {
  if (warm_ && options_.stopWarmWithOutput) warm_->Stop();
  std::error_code ec;
  if (!profile_.empty()) fs::remove_all(profile_, ec);
  // Folders whose Calc is still running stay, because Calc outlives this object.
  SweepShown();
}

bool LibreOfficeOutput::Available(TicketMode mode) {
  // Calc cannot show a workbook without a display; started anyway it would
  // stay behind without a window while the ticket counted as shown.
  if (mode == TicketMode::Show && !HasDisplay()) return false;
  return FindProgram(options_.soffice).has_value();
}

void LibreOfficeOutput::SweepShown() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(options_.officeDir / "shown", ec)) {
    std::ifstream in(entry.path() / "calc.pid");
    // A missing or unreadable calc.pid leaves pid at 0, which ProcessRunning reports as ended, so
    // a half-made folder is removed too.
    long pid = 0;
    in >> pid;
    if (!ProcessRunning(static_cast<pid_t>(pid))) fs::remove_all(entry.path(), ec);
  }
}

// The profile is made on the first cold conversion and reused until the destructor removes it; the
// caller holds convertMutex_.
bool LibreOfficeOutput::EnsureProfile(std::string& error) {
  if (!profile_.empty()) return true;
  auto dir = MakePrivateDir("velmar-lo-");
  if (!dir) {
    error = "cannot create a private LibreOffice profile folder";
    return false;
  }
  profile_ = *dir;
  return true;
}

bool LibreOfficeOutput::ColdConvert(const fs::path& workbook, const fs::path& outDir,
                                    const fs::path& pdf, std::chrono::milliseconds budget,
                                    std::string& error) {
  if (!EnsureProfile(error)) return false;
  auto soffice = FindProgram(options_.soffice);
  if (!soffice) {
    error = "LibreOffice (" + options_.soffice + ") not found";
    return false;
  }
  std::error_code ec;
  // An old PDF of the same name has to go first, or the check after the run would take it for the
  // new result.
  fs::remove(pdf, ec);
  ProgramResult r =
      RunProgram({soffice->string(), "-env:UserInstallation=" + FileUrl(profile_), "--headless",
                  "--norestore", "--nologo", "--nolockcheck", "--convert-to", "pdf", "--outdir",
                  outDir.string(), workbook.string()},
                 budget);
  if (r.timedOut) {
    error = "LibreOffice did not finish the conversion in time";
    return false;
  }
  // soffice can exit with 0 without writing anything, so the file itself must exist too.
  if (r.status != 0 || !fs::is_regular_file(pdf, ec)) {
    error = "LibreOffice could not convert the ticket (status " + std::to_string(r.status) +
            "): " + Tail(r.output);
    return false;
  }
  return true;
}

bool LibreOfficeOutput::ConvertToPdf(const fs::path& workbook, const fs::path& outDir,
                                     fs::path& pdf, std::string& error) {
  // One conversion at a time: the cold profile and the warm bridge each
  // serve one.
  std::lock_guard lock(convertMutex_);
  // The clock starts once the lock is held, so waiting for another ticket costs nothing. Both
  // attempts share it: with 120 s and a warm attempt that fails after 30 s, the cold start gets 90
  // s.
  auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  // soffice picks the output name itself from the workbook's stem, so this must match it:
  // ticket.xlsx becomes ticket.pdf.
  pdf = outDir / (workbook.stem().string() + ".pdf");
  bool converted = false;
  std::string warmError;
  if (warm_) {
    converted = warm_->Convert(workbook, pdf, options_.timeout, warmError);
  }
  if (!converted) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error = "LibreOffice did not finish the conversion in time";
      return false;
    }
    if (!ColdConvert(workbook, outDir, pdf, left, error)) {
      if (!warmError.empty()) error += " (warm instance: " + warmError + ")";
      return false;
    }
  }
  // Checked for both routes; a warm PDF without pages ends in an error, with no cold retry.
  if (!PdfHasPages(pdf)) {
    error = "LibreOffice made an empty PDF of the ticket";
    return false;
  }
  return true;
}

bool LibreOfficeOutput::PrintPdf(const fs::path& pdf, std::string_view printer,
                                 std::string_view caption, std::string& error) {
  std::vector<std::string> argv = {options_.lp};
  std::string name = Trim(printer);
  if (!name.empty()) {
    argv.push_back("-d");
    argv.push_back(name);
  }
  argv.insert(argv.end(), {"-n", "1"});
  if (!caption.empty()) {
    argv.push_back("-t");
    argv.push_back(std::string(caption));
  }
  argv.push_back(pdf.string());
  ProgramResult r = RunProgram(argv, options_.timeout);
  // A time-out leaves status at -1, so this test covers it too.
  if (r.status != 0) {
    error = "lp could not print the ticket" + std::string(r.timedOut ? " (time-out)" : "") + ": " +
            Tail(r.output);
    return false;
  }
  return true;
}

bool LibreOfficeOutput::Show(const fs::path& workbook, std::string& error) {
  std::lock_guard lock(showMutex_);
  // Workbooks whose Calc has been closed are not needed any more.
  SweepShown();
  auto soffice = FindProgram(options_.soffice);
  if (!soffice) {
    error = "LibreOffice (" + options_.soffice + ") not found";
    return false;
  }
  // The workbook stays with the user while Calc shows it: it gets a folder
  // of its own, and Calc a profile of its own so conversions never talk to
  // that instance.
  std::error_code ec;
  fs::path shownDir = options_.officeDir / "shown";
  fs::create_directories(shownDir, ec);
  std::string tmpl = (shownDir / "XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl then holds the real folder name.
  if (ec || !mkdtemp(tmpl.data())) {
    error = "cannot create a folder for the shown ticket below " + shownDir.string();
    return false;
  }
  fs::path keep = tmpl;
  fs::path shown = keep / workbook.filename();
  fs::copy_file(workbook, shown, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    // The message is taken before remove_all overwrites ec.
    error = "cannot keep the shown ticket: " + ec.message();
    fs::remove_all(keep, ec);
    return false;
  }
  fs::create_directories(keep / "profile", ec);
  pid_t calc = 0;
  if (!StartDetached({soffice->string(), "-env:UserInstallation=" + FileUrl(keep / "profile"),
                      "--calc", "--norestore", "--nologo", shown.string()},
                     error, &calc)) {
    fs::remove_all(keep, ec);
    return false;
  }
  // Until this is written the folder looks ended to SweepShown; showMutex_ keeps another Show from
  // sweeping it in between.
  std::ofstream(keep / "calc.pid") << calc << "\n";
  return true;
}

bool LibreOfficeOutput::Deliver(TicketMode mode, const fs::path& workbook, std::string_view printer,
                                std::string_view caption, std::string& error) {
  if (mode == TicketMode::Show) return Show(workbook, error);
  fs::path pdf;
  // The PDF lands beside the workbook, so that folder must be writable, and the PDF is left there
  // afterwards.
  if (!ConvertToPdf(workbook, workbook.parent_path(), pdf, error)) return false;
  if (mode == TicketMode::Preview) {
    // Options() lets the hook be set after construction, so it is tested at each preview.
    if (!options_.preview) {
      error = "no preview window is available";
      return false;
    }
    if (!options_.preview(pdf, std::string(caption))) {
      error = "the preview could not be shown";
      return false;
    }
    return true;
  }
  return PrintPdf(pdf, printer, caption, error);
}

}  // namespace velmar
