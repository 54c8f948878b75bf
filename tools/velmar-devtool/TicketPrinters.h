#pragma once
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitInternalTransfer_Fields.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"
#include "tools/velmar-devtool/Devtool.h"

namespace devtool {

// `velmar-devtool ticket PRINTER --record JSON [--record2 JSON] [--text T] ...`:
// each family of tickets registers its printers here from its own
// cmd_ticket_<family>.cpp; RunTicket has already prepared the environment.
struct TicketCall {
  const Args& args;
  velmar::TicketEnvironment& env;      // output to --out/--pdf, settings from --settings
  std::filesystem::path excelDir;      // --excel-dir, else AppDir()/Excel
  std::string record;                  // --record
  std::optional<std::string> record2;  // --record2, when given
  std::string text;                    // --text, "" when absent
  std::string mode = "PrintOut";
};

// What a printer left behind: its result and the message it set on its
// source record.
struct TicketPrinted {
  bool ok = false;
  std::string message;
};

// nullopt: bad input, the reason already on stderr (exit 2).
using TicketHandler = std::function<std::optional<TicketPrinted>(const TicketCall&)>;

bool RegisterTicketPrinter(std::string name, TicketHandler handler);

// text as a JSON object; nullopt after saying why on stderr.
inline std::optional<velmar::ordered_json> TicketJson(const std::string& text, const char* what) {
  std::string why;
  auto j = velmar::ParseJsonObject(text, &why);
  if (!j) std::cerr << what << " must be a JSON object: " << why << "\n";
  return j;
}

// An own back-office record (the weighing or its detail) from its field
// names; false after saying why.
template <class Rec>
bool ReadOwnRecord(const std::string& text, const char* what, Rec& r) {
  auto j = TicketJson(text, what);
  if (!j) return false;
  velmar::ForEachTextField(r, [&](const char* key, std::string& field) {
    if (const velmar::ordered_json* v = velmar::JsonMember(*j, key)) field = velmar::JsonAsText(v);
  });
  return true;
}

// A partner record from its field names; false after saying why.
template <class R>
bool ReadPartnerRecord(const std::string& text, const char* what,
                       const velmar::FieldTable<R>& table, R& r) {
  auto j = TicketJson(text, what);
  if (!j) return false;
  velmar::FieldsFromNames(r, *j, table);
  return true;
}

}  // namespace devtool
