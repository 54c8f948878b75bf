#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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
  // Whether the spreadsheet program can be started for the mode.
  virtual bool Available(TicketMode mode) = 0;
  // Hands the filled workbook on; returns after printing, after the preview
  // was closed, or once the workbook is shown. caption names the ticket.
  virtual bool Deliver(TicketMode mode, const std::filesystem::path& workbook,
                       std::string_view printer, std::string_view caption, std::string& error) = 0;
  // The template the workbook handed on next was filled from (the caption
  // need not name it). Outputs that have no use for it ignore it.
  virtual void FilledFrom(const std::filesystem::path& /*templ*/) {}
};

// Shows the PDF of a ticket in a modal preview; returns when it is closed.
// The Qt shell supplies it; false when nothing could be shown.
using TicketPreviewHook =
    std::function<bool(const std::filesystem::path& pdf, const std::string& caption)>;

}  // namespace velmar
