#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiosk/tickets/ImageSize.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sheet.h"

namespace velmar {

// The sheet on a real .xlsx file (OOXML package read and written in memory).
class XlsxSheet : public TicketSheet {
 public:
  XlsxSheet();
  ~XlsxSheet() override;
  XlsxSheet(const XlsxSheet&) = delete;
  XlsxSheet& operator=(const XlsxSheet&) = delete;

  bool Open(const std::filesystem::path& templateFile, std::string& error) override;
  std::string Cell(int row, int col) const override;
  void SetCell(int row, int col, std::string_view text) override;
  void SetRowHeight(int row, double points) override;
  PtRect Range(int row1, int col1, int row2, int col2) const override;
  int MergeColumns(int row, int col) const override;
  std::optional<std::pair<double, double>> PictureSize(
      const std::filesystem::path& file) const override;
  bool AddPicture(const std::filesystem::path& file, const PtRect& at, std::string& error) override;
  bool Save(const std::filesystem::path& file, std::string& error) override;

  // Reading side, for checking a filled workbook.
  struct CellText {
    int row;
    int col;
    std::string text;
  };
  std::vector<CellText> NonEmptyCells() const;
  std::vector<int> HiddenRows() const;
  std::vector<PtRect> Pictures() const;
  std::vector<std::string> SheetNames() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The text as a cell can hold it: characters XML 1.0 forbids are dropped (a
// vertical tab, CR LF and a lone CR become a line feed) and bytes that are not
// UTF-8 become U+FFFD.
std::string XmlCellText(std::string_view text);

// "A1" style column letters and back; 0 when the letters are not a column.
std::string ColumnLetters(int col);
int ColumnNumber(std::string_view letters);
// "C4" -> (4, 3); nullopt when the text is not a cell address.
std::optional<std::pair<int, int>> ParseCellRef(std::string_view ref);

}  // namespace velmar
