#pragma once
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kiosk/tickets/LibreOfficeOutput.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sheet.h"
#include "tests/support/TempDir.h"

namespace velmar::test {

// A sheet that records what the printer does to it. Every column is
// colWidth points wide and every row rowHeight high unless set otherwise.
class RecordingSheet : public TicketSheet {
 public:
  struct Op {
    enum Kind { Write, Height, Picture } kind;
    int row = 0, col = 0;
    std::string text;
    double height = 0;
    PtRect rect;
  };

  std::map<std::pair<int, int>, std::string> cells;  // template contents, then what was written
  std::map<int, double> rowHeights;
  std::map<int, double> colWidths;
  double rowHeight = 15, colWidth = 48;
  std::map<std::pair<int, int>, int> mergeColumns;
  std::pair<double, double> pictureSize{120, 40};
  bool openFails = false;
  std::filesystem::path opened;
  std::vector<Op> ops;

  bool Open(const std::filesystem::path& t, std::string& error) override {
    opened = t;
    if (openFails) error = "the template has no worksheet named \"sheet1\"";
    return !openFails;
  }
  std::string Cell(int row, int col) const override {
    auto it = cells.find({row, col});
    return it == cells.end() ? "" : it->second;
  }
  void SetCell(int row, int col, std::string_view text) override {
    ops.push_back({Op::Write, row, col, std::string(text), 0, {}});
    cells[{row, col}] = std::string(text);
  }
  void SetRowHeight(int row, double points) override {
    ops.push_back({Op::Height, row, 0, {}, points, {}});
    rowHeights[row] = points;
  }
  double RowH(int r) const {
    auto it = rowHeights.find(r);
    return it == rowHeights.end() ? rowHeight : it->second;
  }
  double ColW(int c) const {
    auto it = colWidths.find(c);
    return it == colWidths.end() ? colWidth : it->second;
  }
  PtRect Range(int r1, int c1, int r2, int c2) const override {
    PtRect r;
    for (int c = 1; c < c1; ++c) r.left += ColW(c);
    for (int rr = 1; rr < r1; ++rr) r.top += RowH(rr);
    for (int c = c1; c <= c2; ++c) r.width += ColW(c);
    for (int rr = r1; rr <= r2; ++rr) r.height += RowH(rr);
    return r;
  }
  int MergeColumns(int row, int col) const override {
    auto it = mergeColumns.find({row, col});
    return it == mergeColumns.end() ? 1 : it->second;
  }
  std::optional<std::pair<double, double>> PictureSize(
      const std::filesystem::path&) const override {
    return pictureSize;
  }
  bool AddPicture(const std::filesystem::path& file, const PtRect& at,
                  std::string& error) override {
    if (!std::filesystem::exists(file)) {
      error = "no picture file";
      return false;
    }
    ops.push_back({Op::Picture, 0, 0, file.string(), 0, at});
    return true;
  }
  bool Save(const std::filesystem::path& file, std::string&) override {
    std::ofstream(file) << "workbook";
    return true;
  }

  std::vector<Op> Writes() const {
    std::vector<Op> out;
    for (auto& o : ops)
      if (o.kind == Op::Write) out.push_back(o);
    return out;
  }
  std::vector<PtRect> Pictures() const {
    std::vector<PtRect> out;
    for (auto& o : ops)
      if (o.kind == Op::Picture) out.push_back(o.rect);
    return out;
  }
  bool Hidden(int row) const {
    auto it = rowHeights.find(row);
    return it != rowHeights.end() && it->second == 0;
  }
};

// An output that only records what it was handed.
class RecordingOutput : public TicketOutput {
 public:
  struct Delivery {
    TicketMode mode;
    std::string printer;
    std::string caption;
    bool workbookExisted;
    std::string templ;  // the file name the output was told it was filled from
  };
  bool available = true;
  bool deliverResult = true;
  std::vector<Delivery> deliveries;

  bool Available(TicketMode) override { return available; }
  void FilledFrom(const std::filesystem::path& templ) override {
    filledFrom_ = templ.filename().string();
  }
  bool Deliver(TicketMode mode, const std::filesystem::path& workbook, std::string_view printer,
               std::string_view caption, std::string& error) override {
    deliveries.push_back({mode, std::string(printer), std::string(caption),
                          std::filesystem::exists(workbook), filledFrom_});
    filledFrom_.clear();
    if (!deliverResult) error = "lp could not print the ticket: no such printer";
    return deliverResult;
  }

 private:
  std::string filledFrom_;
};

}  // namespace velmar::test

namespace velmar::test {

// Hands the printer a sheet that forwards to one the test keeps, so what was
// recorded outlives the printer call.
class SheetProxy : public TicketSheet {
 public:
  explicit SheetProxy(RecordingSheet* s) : s_(s) {}
  bool Open(const std::filesystem::path& t, std::string& e) override { return s_->Open(t, e); }
  std::string Cell(int r, int c) const override { return s_->Cell(r, c); }
  void SetCell(int r, int c, std::string_view t) override { s_->SetCell(r, c, t); }
  void SetRowHeight(int r, double p) override { s_->SetRowHeight(r, p); }
  PtRect Range(int r1, int c1, int r2, int c2) const override { return s_->Range(r1, c1, r2, c2); }
  int MergeColumns(int r, int c) const override { return s_->MergeColumns(r, c); }
  std::optional<std::pair<double, double>> PictureSize(
      const std::filesystem::path& f) const override {
    return s_->PictureSize(f);
  }
  bool AddPicture(const std::filesystem::path& f, const PtRect& at, std::string& e) override {
    return s_->AddPicture(f, at, e);
  }
  bool Save(const std::filesystem::path& f, std::string& e) override { return s_->Save(f, e); }

 private:
  RecordingSheet* s_;
};

// Options of the LibreOffice tests: the warm instance they share (its folder
// comes from the suite, see VELMAR_OFFICE_TEST_APP); run alone, a test
// converts cold.
inline LibreOfficeOptions SharedOfficeOptions() {
  LibreOfficeOptions o;
  if (const char* app = std::getenv("VELMAR_OFFICE_TEST_APP"); app && *app) {
    o.officeDir = std::filesystem::path(app) / "Office";
    o.warm = true;
  }
  return o;
}

// The processes of a LibreOffice instance: its launcher and what runs below it.
inline std::vector<pid_t> OfficeProcesses(pid_t launcher) {
  std::vector<pid_t> tree{launcher};
  for (size_t i = 0; i < tree.size(); ++i) {
    std::error_code ec;
    const auto tasks = "/proc/" + std::to_string(tree[i]) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      const std::string children = ReadFile(task.path() / "children");
      for (size_t at = 0; at < children.size();) {
        size_t end = children.find(' ', at);
        if (end == std::string::npos) end = children.size();
        if (end > at) tree.push_back(static_cast<pid_t>(std::stol(children.substr(at, end - at))));
        at = end + 1;
      }
    }
  }
  return tree;
}

// A fake spooler `lp` first on PATH while the object lives: it writes one
// argument a line to binDir/lp.args and keeps the PDF as binDir/printed.pdf;
// a command line holding "broken" makes it fail as lp does for an unknown
// printer.
class FakeSpooler {
 public:
  explicit FakeSpooler(const std::filesystem::path& binDir) {
    std::filesystem::create_directories(binDir);
    WriteFile(binDir / "lp",
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$dir/lp.args\"; last=$a; done\n"
              "case \"$*\" in *broken*) echo 'lp: The printer or class does not exist.' >&2; exit "
              "1;; esac\n"
              "cp \"$last\" \"$dir/printed.pdf\"\n");
    std::filesystem::permissions(binDir / "lp", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (binDir.string() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeSpooler() { setenv("PATH", oldPath_.c_str(), 1); }
  FakeSpooler(const FakeSpooler&) = delete;
  FakeSpooler& operator=(const FakeSpooler&) = delete;

 private:
  std::string oldPath_;
};

}  // namespace velmar::test
