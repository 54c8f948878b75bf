/*
 * Builds the weighing tickets of the kiosk and hands them to the shared ticket sequence. A print
 * method rejects missing records, takes a trimmed snapshot of the weighing in WeighValues, and
 * builds a TicketMember whose cells function fills the sheet once the sequence supplies sheet and
 * print time. RunWeighingTicket then joins that member with plate, number, print time and reprint
 * mark, and passes pointers through which message and result reach the caller's record. Pick-up
 * and transfer tickets also read the goods-line reply for goods text and theoretical weight.
 * TicketEnvironmentOf ties the sequence to the back-office connection and the output.
 */
#include "kiosk/tickets/UnitScalora_BaseWeight_Tickets.h"

#include <nlohmann/json.hpp>

#include "common/velmarQRCode.h"
#include "kiosk/backoffice/UnitScalora.h"

namespace velmar {

namespace fs = std::filesystem;

namespace {

// A whole number as the setting gives it, or the fallback.
int WholeNumber(std::string_view text, int fallback) {
  // At most nine characters, sign included, keep the value within int, so std::stoi below cannot
  // overflow.
  if (text.empty() || text.size() > 9) return fallback;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // A sign alone has no digits, and std::stoi would throw on it.
  if (i == text.size()) return fallback;
  for (size_t k = i; k < text.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return fallback;
  return std::stoi(std::string(text));
}

// Joins the values with commas, CSV fashion: a value holding a blank, control character, comma or
// quote is put in quotes and its inner quotes are doubled. The values A and B 1 give A,"B 1".
std::string GoodsCommaText(const std::vector<std::string>& values) {
  // One empty value becomes a pair of quotes, which keeps it apart from an empty list, whose text
  // is empty.
  if (values.size() == 1 && values[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& v = values[i];
    bool quote = false;
    // The bytes are read as unsigned so that those of Chinese names in UTF-8 do not count as below
    // the blank and force quotes.
    for (unsigned char c : v)
      if (c <= ' ' || c == ',' || c == '"') quote = true;
    if (i) out += ",";
    if (!quote) {
      out += v;
      continue;
    }
    out += '"';
    for (char c : v) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

// Gross, tare and net weight, the weighbridge (with the note or not) and an
// emptied line below it, from the given row down.
void AddWeightCells(CellList& c, const WeighValues& v, int row, bool withNote) {
  // Takes five rows: from row 8, gross is in 8, tare in 9, net in 10, the weighbridge in 11 and
  // the emptied line in 12. Callers put the print time in the row after these.
  c.insert(c.end(),
           {CellOp::Write(row, 2, v.grossW + kTon), CellOp::Write(row + 1, 2, v.tareW + kTon),
            CellOp::Write(row + 2, 2, v.netW + kTon), CellOp::Write(row + 3, 2, v.Bridge(withNote)),
            CellOp::Write(row + 4, 2, "")});
}

// Common to the pick-up and the transfer ticket; transfer only selects which name goes into row
// 14. The reply is evaluated here, before the cells function is made, so that function keeps no
// view into the caller's text.
TicketMember PickupMember(std::string name, const fs::path& folder, const WeighValues& v,
                          const TSCBaseWeightDetail& d, std::string_view reply, bool transfer) {
  TicketMember m = WeighingMember(std::move(name), folder, kNoSerial, HeadingCompanyMarkInRow2());
  std::string ship;
  // The ship number is printed before the plate only for carType "1", and not when it merely
  // repeats the plate in other letter case.
  if (d.carType == "1" && !d.carNo.empty() && !d.shipNo.empty() && !EqualsNoCase(d.shipNo, d.carNo))
    ship = d.shipNo;
  PickupGoods goods = PickupGoodsOf(reply, d);
  std::string last = transfer ? d.outWarehouseName : d.customerName;
  // Everything is captured by value, because the member is returned and its cells function runs
  // after the locals here are gone.
  m.cells = [v, ship, goods, out = d.outOrderNo, last](const TicketSheet&,
                                                       const std::string& printTime) {
    return CellList{
        CellOp::Write(16, 2, printTime),
        CellOp::Write(3, 2, v.arriveNo),
        CellOp::Write(4, 2, v.leaveWeighTime),
        CellOp::Write(6, 2, ship.empty() ? v.carNo : ship + " " + v.carNo),
        CellOp::Write(7, 2, goods.goodsText),
        CellOp::Write(8, 2, v.grossW + kTon),
        CellOp::Write(9, 2, v.tareW + kTon),
        CellOp::Write(10, 2, v.netW + kTon),
        CellOp::Write(11, 2, goods.theoreticalWeight == "0" ? "" : goods.theoreticalWeight + kTon),
        CellOp::Write(12, 2, v.Bridge(true)),
        CellOp::Write(13, 2, out),
        CellOp::Write(14, 2, last)};
  };
  return m;
}

}  // namespace

TicketMember WeighingMember(std::string name, fs::path folder, std::string missingNumber,
                            std::optional<HeadingRule> heading) {
  TicketMember m;
  // The caption is copied first; the next line moves name away.
  m.caption = name;
  m.ticketName = std::move(name);
  m.folder = std::move(folder);
  m.missingNumberText = std::move(missingNumber);
  m.heading = std::move(heading);
  return m;
}

CellList ArrivalCells(const WeighValues& v, const std::string& printTime) {
  return {CellOp::Write(13, 2, printTime),        CellOp::Write(3, 2, v.arriveNo),
          CellOp::Write(4, 2, v.carNo),           CellOp::Write(5, 2, v.arriveWeighTime),
          CellOp::Write(6, 2, v.arrivalW + kTon), CellOp::Write(7, 2, v.loadometerNo1)};
}

// withLeaving changes the sheet and the QR code together: it adds the leaving weight in row 8,
// extends the QR fields from four to eight and sets the rule's switched flag.
TicketMember ArriveLikeMember(std::string name, const fs::path& folder, const WeighValues& v,
                              bool withLeaving) {
  TicketMember m = WeighingMember(std::move(name), folder, kNoSerial, HeadingTitleMovesUp());
  m.cells = [v, withLeaving](const TicketSheet&, const std::string& printTime) {
    CellList c = ArrivalCells(v, printTime);
    if (withLeaving) c.push_back(CellOp::Write(8, 2, v.leavingW));
    return c;
  };
  QrRule qr;
  qr.area = {15, 1, 20, 3};
  if (withLeaving) {
    qr.fields = {v.arriveNo,     v.carNo, v.arrivalW, v.leavingW,
                 v.externalCode, v.nfcId, v.nfcUuid,  v.loadometerNo1};
    qr.switched = true;
  } else {
    qr.fields = {v.arriveNo, v.carNo, v.arrivalW, v.loadometerNo1};
  }
  m.qr = qr;
  return m;
}

// Collects distinct goods names and adds up the weight of distinct orders, both compared without
// regard to case and kept in order of first appearance. A reply that is not valid JSON or lacks
// the data.list array counts as having no lines, which leaves the goods text empty and takes the
// weight from detail.
PickupGoods PickupGoodsOf(std::string_view detailReply, const TSCBaseWeightDetail& detail) {
  std::vector<std::string> goods;
  std::vector<std::string> seenOrders;
  double sum = 0;
  // With exceptions turned off, malformed text gives a discarded value, which fails the is_object
  // test below.
  auto reply = nlohmann::json::parse(detailReply, nullptr, false);
  const nlohmann::json* list = nullptr;
  if (reply.is_object() && reply.contains("data") && reply["data"].is_object() &&
      reply["data"].contains("list") && reply["data"]["list"].is_array())
    list = &reply["data"]["list"];
  if (list) {
    for (const auto& item : *list) {
      TSCBaseWeightDetail line;
      BaseWeightDetailFromJson(line, item);
      bool seen = false;
      for (auto& g : goods) seen = seen || EqualsNoCase(g, line.goodsName2);
      if (!seen) goods.push_back(line.goodsName2);
      // An order's weight counts once, from its first line, and lines without an order number add
      // nothing. Lines A 12000, A 12000 and B 8500 give 12 + 8.5 = 20.5.
      if (!TrimText(line.outOrderNo).empty()) {
        bool orderSeen = false;
        for (auto& o : seenOrders) orderSeen = orderSeen || EqualsNoCase(o, line.outOrderNo);
        if (!orderSeen) {
          seenOrders.push_back(line.outOrderNo);
          sum += TicketNumber(line.richardWeight) * 0.001;
        }
      }
    }
  }
  PickupGoods out;
  out.goodsText = goods.empty() ? "" : GoodsCommaText(goods);
  // Without a positive sum from the list, the weight of the single detail record is used, scaled
  // by the same 0.001.
  out.theoreticalWeight = sum > 0 ? FormatDecimals(sum, 4)
                                  : FormatDecimals(TicketNumber(detail.richardWeight) * 0.001, 4);
  return out;
}

// The fallback reads the member excelDir_, not the parameter, which has been moved from by then.
// This relies on excelDir_ being declared before internalExcelDir_ in the class.
TicketPrinters::TicketPrinters(TicketEnvironment env, fs::path excelDir, fs::path internalExcelDir)
    : env_(std::move(env)),
      excelDir_(std::move(excelDir)),
      internalExcelDir_(internalExcelDir.empty() ? excelDir_ : std::move(internalExcelDir)) {}

bool RunWeighingTicket(const TicketMember& member, TSCBaseWeight& weight, std::string_view mode,
                       std::string_view printer, const TicketEnvironment& env) {
  TicketSource src;
  src.plate = TrimText(weight.carNo);
  src.number = TrimText(weight.arriveNo);
  src.printTime = TrimText(weight.printTime);
  src.reprintMark = TrimText(weight.reprintMark);
  // These point into the caller's record, so weight must outlive the run; the texts above are
  // trimmed copies.
  src.message = &weight.message;
  src.result = &weight.result;
  return RunTicket(member, src, mode, printer, env);
}

bool TicketPrinters::Run(const TicketMember& member, TSCBaseWeight& weight, std::string_view mode,
                         std::string_view printer) {
  return RunWeighingTicket(member, weight, mode, printer, env_);
}

bool TicketPrinters::PrintArriveTicket(std::string_view mode, std::string_view printer,
                                       TSCBaseWeight* weight) {
  // Without a record there is nowhere to put a message, so false is all the caller gets.
  if (!weight) return false;
  WeighValues v(*weight);
  return Run(ArriveLikeMember("进场过磅单", excelDir_, v, false), *weight, mode, printer);
}

bool TicketPrinters::PrintLeaveTicket(std::string_view mode, std::string_view printer,
                                      TSCBaseWeight* weight) {
  if (!weight) return false;
  WeighValues v(*weight);
  TicketMember m = WeighingMember("出场过磅单", excelDir_, kNoSerial, HeadingCompanyRow2Emptied());
  // The setting printTimeLen limits how many characters of the leaving time are printed; 19
  // applies when there is no settings function or the text is not a whole number.
  int timeLen = WholeNumber(env_.setting ? env_.setting("printTimeLen") : "", 19);
  m.cells = [v, timeLen](const TicketSheet& sheet, const std::string& printTime) {
    CellList c = {CellOp::Write(3, 2, v.arriveNo),
                  CellOp::Write(4, 2, FirstChars(v.leaveWeighTime, timeLen)),
                  CellOp::Write(6, 2, v.carNo)};
    // Templates with a unit line in row 8 print the weights one row lower.
    const int down = EqualsNoCase(sheet.Cell(8, 1), "单位:") ? 1 : 0;
    // The print time moves along with the weights: they fill rows 8 to 12 with the time in 13, or
    // rows 9 to 13 with the time in 14. Shifting only one of them would make the cells collide.
    c.push_back(CellOp::Write(13 + down, 2, printTime));
    AddWeightCells(c, v, 8 + down, true);
    return c;
  };
  return Run(m, *weight, mode, printer);
}

// Unlike the leaving ticket, it uses fixed rows whatever the template holds, and prints the
// weighbridge without the note.
bool TicketPrinters::PrintRecheckTicket(std::string_view mode, std::string_view printer,
                                        TSCBaseWeight* weight) {
  if (!weight) return false;
  WeighValues v(*weight);
  TicketMember m = WeighingMember("复检过磅单", excelDir_, kNoSerial, HeadingCompanyMarkInRow2());
  int timeLen = WholeNumber(env_.setting ? env_.setting("printTimeLen") : "", 19);
  m.cells = [v, timeLen](const TicketSheet&, const std::string& printTime) {
    CellList c = {CellOp::Write(13, 2, printTime), CellOp::Write(3, 2, v.arriveNo),
                  CellOp::Write(4, 2, FirstChars(v.leaveWeighTime, timeLen)),
                  CellOp::Write(6, 2, v.carNo)};
    AddWeightCells(c, v, 8, false);
    return c;
  };
  return Run(m, *weight, mode, printer);
}

bool TicketPrinters::PrintSalesReceiptTicket(std::string_view mode, std::string_view printer,
                                             TSCBaseWeight* weight,
                                             const TSCBaseWeightDetail* detail) {
  if (!weight || !detail) return false;
  WeighValues v(*weight);
  HeadingRule h = HeadingCompanyRow2Hidden();
  // Changes this ticket's own copy of the heading rule, so the mark has to be set before the rule
  // is handed to the member.
  h.mark = "(补打)";
  TicketMember m = WeighingMember("销售收料单", excelDir_, kNoSerial, h);
  m.logo = true;
  // The goods line is copied into the function, so it does not depend on the caller's pointer
  // later.
  m.cells = [v, d = *detail](const TicketSheet&, const std::string& printTime) {
    double richard = TicketNumber(d.richardWeight);
    CellList c = {CellOp::Write(14, 2, printTime),
                  CellOp::Write(3, 2, d.orderNo),
                  CellOp::Write(4, 2, v.arriveWeighTime),
                  CellOp::Write(5, 2, d.inWarehouseName),
                  CellOp::Write(5, 5, v.carNo),
                  CellOp::Write(6, 2, d.supplierName),
                  CellOp::Write(7, 2, d.goodsName),
                  CellOp::Write(8, 2, v.grossW),
                  CellOp::Write(9, 2, v.tareW),
                  CellOp::Write(8, 5, v.netW),
                  CellOp::Write(9, 5, richard > 0 ? FormatDecimals(richard * 0.001, 5) : "")};
    // For a zero quantity the cell is not written at all, so it keeps what the template has there.
    if (TicketNumber(d.quantity) != 0) c.push_back(CellOp::Write(10, 2, d.quantity));
    c.push_back(CellOp::Write(10, 4, v.note));
    c.push_back(CellOp::Write(11, 2, v.note));
    // The note already has cells of its own in rows 10 and 11, so the weighbridge text leaves it
    // out.
    c.push_back(CellOp::Write(12, 2, v.Bridge(false)));
    return c;
  };
  return Run(m, *weight, mode, printer);
}

bool TicketPrinters::PrintSalesPickupTicket(std::string_view mode, std::string_view printer,
                                            TSCBaseWeight* weight,
                                            const TSCBaseWeightDetail* detail,
                                            std::string_view detailReply) {
  if (!weight || !detail) return false;
  WeighValues v(*weight);
  return Run(PickupMember("销售提货单", excelDir_, v, *detail, detailReply, false), *weight, mode,
             printer);
}

bool TicketPrinters::PrintTransferTicket(std::string_view mode, std::string_view printer,
                                         TSCBaseWeight* weight, const TSCBaseWeightDetail* detail,
                                         std::string_view detailReply) {
  if (!weight || !detail) return false;
  WeighValues v(*weight);
  return Run(PickupMember("仓库调拨单", excelDir_, v, *detail, detailReply, true), *weight, mode,
             printer);
}

// The functions hold references to bo, and the environment holds a pointer to output, so both must
// outlive the environment and each printer that keeps a copy. Settings and print time are asked
// for at each call, while the logo path is taken once, here.
TicketEnvironment TicketEnvironmentOf(UnitScalora& bo, TicketOutput& output) {
  TicketEnvironment env(bo.Time(), bo.Log());
  env.setting = [&bo](std::string_view code) {
    const TSCBaseConfig* c = bo.FindBaseConfig(code);
    // An unknown code gives an empty text, which WholeNumber turns into its fallback.
    return c ? c->configName : std::string();
  };
  env.serverPrintTime = [&bo] {
    std::string t;
    bo.GetPrintTime(t);
    return t;
  };
  env.saveQr = [](const fs::path& file, std::string_view text, int w, int h) {
    return SaveQRCodeBitmap(file, text, w, h);
  };
  env.newSheet = [] { return std::make_unique<XlsxSheet>(); };
  env.output = &output;
  env.logoFile = bo.LogoFile();
  return env;
}

}  // namespace velmar
