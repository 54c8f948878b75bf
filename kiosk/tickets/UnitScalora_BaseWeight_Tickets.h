#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/backoffice/UnitScalora_BaseWeightDetail.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"

namespace velmar {

class UnitScalora;

// ---- what the weighing tickets share, here and beside the partner records ----

inline constexpr const char* kTon = "吨";
inline constexpr const char* kNoSerial = "没有称重序号,";
inline constexpr const char* kNoNumber = "没有称重单号,";

// The weighing record's values as every own ticket prints them.
struct WeighValues {
  std::string arriveNo, carNo, arriveWeighTime, leaveWeighTime, nfcId, nfcUuid, note, externalCode;
  std::string loadometerNo1, loadometerNo2;
  double arrival = 0, leaving = 0, net = 0;
  std::string arrivalW, leavingW, netW, grossW, tareW;

  explicit WeighValues(const TSCBaseWeight& r)
      : arriveNo(TrimText(r.arriveNo)),
        carNo(TrimText(r.carNo)),
        arriveWeighTime(TrimText(r.arriveWeighTime)),
        leaveWeighTime(TrimText(r.leaveWeighTime)),
        nfcId(TrimText(r.nfcId)),
        nfcUuid(TrimText(r.nfcUuid)),
        note(TrimText(r.note)),
        externalCode(TrimText(r.externalCode)),
        loadometerNo1(TrimText(r.loadometerNo1)),
        loadometerNo2(TrimText(r.loadometerNo2)),
        arrival(TicketNumber(r.arriveWeighAmount)),
        leaving(TicketNumber(r.leaveWeighAmount)),
        net(TicketNumber(r.realQuantity)) {
    arrivalW = FormatDecimals(arrival, 4);
    leavingW = FormatDecimals(leaving, 4);
    netW = FormatDecimals(net, 4);
    bool arrivalGross = arrival > leaving;
    grossW = arrivalGross ? arrivalW : leavingW;
    tareW = arrivalGross ? leavingW : arrivalW;
  }
  std::string Bridge(bool withNote) const {
    std::string s = loadometerNo2 + " (" + loadometerNo1 + ") ";
    if (withNote && !note.empty()) s += note;
    return s;
  }
};

// A member printing the weighing: its template name, folder, missing-number
// text and heading rule.
TicketMember WeighingMember(std::string name, std::filesystem::path folder,
                            std::string missingNumber, std::optional<HeadingRule> heading);
// The cells of a first weighing: print time, number, plate, arrival time and
// weight, weighbridge.
CellList ArrivalCells(const WeighValues& v, const std::string& printTime);
// Gross and tare ticket of a first weighing: the arrival ticket's cells and QR,
// and for the internal-transfer and ship gross tickets the leaving weight too.
TicketMember ArriveLikeMember(std::string name, const std::filesystem::path& folder,
                              const WeighValues& v, bool withLeaving);

// Runs the sequence for a member with the weighing as its source record:
// its plate, number, print time and reprint mark; its message and result are
// set.
bool RunWeighingTicket(const TicketMember& member, TSCBaseWeight& weight, std::string_view mode,
                       std::string_view printer, const TicketEnvironment& env);

// The ticket printers of the own back office's weighing records, alone or
// with a goods line; those beside an internal-transfer record build on this
// class with the partners (InternalWeighingTicketPrinters). Each takes the print
// mode ("PrintOut", "Preview", "Excelout"/"out"), the printer name (blank:
// the default printer) and the weighing record, whose message and result it
// sets; true when the ticket was printed, previewed or shown.
class TicketPrinters {
 public:
  // excelDir holds the templates; internalExcelDir those of the
  // internal-transfer weighing and ship weighing tickets (excelDir when empty).
  TicketPrinters(TicketEnvironment env, std::filesystem::path excelDir,
                 std::filesystem::path internalExcelDir = {});

  TicketEnvironment& Environment() { return env_; }
  const std::filesystem::path& ExcelDir() const { return excelDir_; }
  const std::filesystem::path& InternalTransferExcelDir() const { return internalExcelDir_; }

  bool PrintArriveTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight);
  bool PrintLeaveTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight);
  bool PrintSalesReceiptTicket(std::string_view mode, std::string_view printer,
                               TSCBaseWeight* weight, const TSCBaseWeightDetail* detail);
  // detailReply: the reply text of the goods-line query, whose "data"."list"
  // gives the goods and the theoretical weight.
  bool PrintSalesPickupTicket(std::string_view mode, std::string_view printer,
                              TSCBaseWeight* weight, const TSCBaseWeightDetail* detail,
                              std::string_view detailReply);
  bool PrintTransferTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight,
                           const TSCBaseWeightDetail* detail, std::string_view detailReply);
  bool PrintRecheckTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight);

 protected:
  // Runs the sequence for a member with the weighing as its source record.
  bool Run(const TicketMember& member, TSCBaseWeight& weight, std::string_view mode,
           std::string_view printer);

 private:
  TicketEnvironment env_;
  std::filesystem::path excelDir_;
  std::filesystem::path internalExcelDir_;
};

// The kiosk's environment: settings, print time, logo and folder from the
// back-office connection, the QR picture maker, .xlsx sheets and the output.
TicketEnvironment TicketEnvironmentOf(UnitScalora& bo, TicketOutput& output);

// Goods text and theoretical weight of a sales pick-up or transfer ticket,
// from the goods-line reply (exposed for the devtool and tests).
struct PickupGoods {
  std::string goodsText;
  std::string theoreticalWeight;  // "0.####"
};
PickupGoods PickupGoodsOf(std::string_view detailReply, const TSCBaseWeightDetail& detail);

}  // namespace velmar
