#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar {

// A rectangle on the sheet in points, measured from the sheet's top-left corner.
struct PtRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// What a ticket printer needs of the spreadsheet program: one ticket sheet,
// filled from a template. Rows and columns count from 1. Every operation that
// can fail reports it through its result; nothing throws.
class TicketSheet {
 public:
  virtual ~TicketSheet() = default;

  // Opens a copy of the template and keeps only its worksheet "sheet1"
  // (name compared without regard to case). The template file stays as it is.
  virtual bool Open(const std::filesystem::path& templateFile, std::string& error) = 0;
  // The cell's value as text ("" for an empty cell).
  virtual std::string Cell(int row, int col) const = 0;
  // Writes the text as a string value, never as a formula; "" clears the cell.
  virtual void SetCell(int row, int col, std::string_view text) = 0;
  // 0 hides the row.
  virtual void SetRowHeight(int row, double points) = 0;
  // Position and size of the range between two cells.
  virtual PtRect Range(int row1, int col1, int row2, int col2) const = 0;
  // Number of columns of the merge area the cell belongs to (1 when unmerged).
  virtual int MergeColumns(int row, int col) const = 0;
  // Size of a picture file as the spreadsheet program inserts it (96 dpi).
  virtual std::optional<std::pair<double, double>> PictureSize(
      const std::filesystem::path& file) const = 0;
  // Places a copy of the picture at the rectangle; the file may go afterwards.
  virtual bool AddPicture(const std::filesystem::path& file, const PtRect& at,
                          std::string& error) = 0;
  // Writes the filled workbook.
  virtual bool Save(const std::filesystem::path& file, std::string& error) = 0;
};

}  // namespace velmar
