#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/backoffice/UnitScalora_BaseWeightDetail.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliveryDetails.h"
#include "kiosk/partners/UnitInternalTransfer_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhWeigh.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Sequence.h"

namespace velmar {

class UnitScalora;

// The ticket printers of the own back office's weighing records, alone, with
// a goods line, or beside an internal-transfer record. Each takes the print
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

  // The inside weighing and the ship detail of the two gross tickets are not read.
  bool PrintInternalGrossTicket(std::string_view mode, std::string_view printer,
                                TSCBaseWeight* weight, const TITWhInsideWeigh* inside = nullptr);
  bool PrintInternalTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight,
                           const TITWhInsideWeigh* inside);
  bool PrintCarGrossTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight,
                           const TITWhWeigh* delivery);
  bool PrintShipGrossTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight,
                            const TITWhDeliveryDetails* detail = nullptr);
  bool PrintShipTicket(std::string_view mode, std::string_view printer, TSCBaseWeight* weight,
                       const TITWhDeliveryDetails* detail);

 private:
  bool Run(const TicketMember& member, TSCBaseWeight& weight, std::string_view mode,
           std::string_view printer);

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
