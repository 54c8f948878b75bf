#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// One ticket template as the readable description gives it
// (kiosk/tickets/templates/ticket-templates.txt).
struct TicketTemplateLayout {
  enum class Kind { Title, Subtitle, Label, Text };
  struct Item {
    Kind kind;
    int row;
    int col;
    std::string text;
  };
  std::string name;                  // file name without ".xlsx"
  std::vector<double> columnWidths;  // characters, from column A
  double rowHeight = 20;
  std::map<int, double> rowHeights;
  int rows = 0;
  std::vector<std::string> merges;  // "A1:E1"
  std::vector<Item> items;
  std::vector<std::string> notes;
};

// Parses the description; on a bad line, error names the line and the result is empty.
std::vector<TicketTemplateLayout> ParseTicketTemplates(std::string_view description,
                                                       std::string& error);

// Writes one template as an .xlsx workbook with the sheets "sheet1" and "说明".
bool WriteTicketTemplate(const TicketTemplateLayout& layout, const std::filesystem::path& file,
                         std::string& error);

// The description built into the program.
std::string_view BuiltInTicketTemplates();

// Writes the built-in template set into the folder (created when missing).
bool WriteTicketTemplates(const std::filesystem::path& dir, std::string& error);

}  // namespace velmar
