/*
 * Prints five weighing tickets, three of which combine the weighing with a partner record. Each
 * method takes the weighing's values into a WeighValues, describes the ticket with a member built
 * from them, and passes it to Run together with the weighing itself. The two gross tickets take
 * their whole layout from ArriveLikeMember and differ only in name. The other three start from
 * WeighingMember and add their own cells and QR rule. Callbacks capture values, not the record
 * pointers, so they do not depend on the caller's records.
 */
#include "kiosk/partners/UnitInternalTransfer_Tickets_Weighing.h"

namespace velmar {

bool InternalWeighingTicketPrinters::PrintInternalGrossTicket(std::string_view mode,
                                                              std::string_view printer,
                                                              TSCBaseWeight* weight,
                                                              const TITWhInsideWeigh*) {
  if (!weight) return false;
  // Trimmed in the caller's record itself and before WeighValues is built from it, so the change
  // outlasts the call and the order of these two lines matters.
  weight->nfcId = TrimText(weight->nfcId);
  WeighValues v(*weight);
  return Run(ArriveLikeMember("内转毛重单", ExcelDir(), v, true), *weight, mode, printer);
}

bool InternalWeighingTicketPrinters::PrintShipGrossTicket(std::string_view mode,
                                                          std::string_view printer,
                                                          TSCBaseWeight* weight,
                                                          const TITWhDeliveryDetails*) {
  if (!weight) return false;
  // As for the internal gross ticket, this must come before WeighValues is built.
  weight->nfcId = TrimText(weight->nfcId);
  WeighValues v(*weight);
  return Run(ArriveLikeMember("船毛重单", ExcelDir(), v, true), *weight, mode, printer);
}

bool InternalWeighingTicketPrinters::PrintInternalTicket(std::string_view mode,
                                                         std::string_view printer,
                                                         TSCBaseWeight* weight,
                                                         const TITWhInsideWeigh* inside) {
  // Both records are needed here, unlike on the gross tickets: the inside weighing is read for the
  // number, goods, places, remark and impurities.
  if (!weight || !inside) return false;
  WeighValues v(*weight);
  TicketMember m = WeighingMember("内转过磅单", InternalTransferExcelDir(), kNoNumber,
                                  HeadingCompanyRow2Hidden());
  m.printTime = PrintTimeRule::Local;
  // These texts are taken out as locals so that the callback's [=] copies strings; naming inside
  // in the callback would copy just the pointer.
  std::string inWeighNo = TrimText(inside->InWeighNo);
  std::string goodsName = TrimText(inside->goodsName), loadName = TrimText(inside->loadName),
              loadName2 = TrimText(inside->loadName2), remark = TrimText(inside->remark);
  double impurities = TicketNumber(inside->Impurities);
  m.cells = [=](const TicketSheet& sheet, const std::string& printTime) {
    // Two template layouts are served: where cell (6, 4) already holds the label "净重:", the net
    // weight goes beside it in column 5, otherwise into column 4 itself.
    int netCol = sheet.Cell(6, 4) == "净重:" ? 5 : 4;
    // A missing InWeighNo is made visible with the arrival number: arriveNo "A17" prints as
    // "【缺失】A17". Impurities are multiplied by 0.001, so 250 becomes 0.25, and zero or less gives
    // empty text. The net weight is written twice, in rows 6 and 8.
    return CellList{
        CellOp::Write(13, 2, printTime),
        CellOp::Write(3, 2, inWeighNo.empty() ? "【缺失】" + v.arriveNo : inWeighNo),
        CellOp::Write(4, 2, FirstChars(v.arriveWeighTime, 16)),
        CellOp::Write(5, 2, v.carNo),
        CellOp::Write(5, 4, loadName),
        CellOp::Write(6, 2, goodsName),
        CellOp::Write(6, netCol, v.netW),
        CellOp::Write(7, 2, v.arrivalW),
        CellOp::Write(7, 4, v.leavingW),
        CellOp::Write(8, 2, v.netW),
        CellOp::Write(9, 1, "供应:"),
        CellOp::Write(9, 2, loadName),
        CellOp::Write(11, 1, "备注:"),
        CellOp::Write(11, 2, remark),
        CellOp::Write(10, 2, impurities > 0 ? FormatDecimals(impurities * 0.001, 5) : ""),
        CellOp::Write(10, 4, loadName2),
        CellOp::Hide(10),
        CellOp::Write(12, 2, v.loadometerNo2)};
  };
  QrRule qr;
  // The field order is the layout of the code's content. The plain inWeighNo goes in here, so a
  // missing number stays empty and does not get the marked substitute of row 3.
  qr.fields = {v.arriveNo, v.carNo, v.arrivalW, v.leavingW,
               inWeighNo,  v.nfcId, v.nfcUuid,  v.loadometerNo2};
  qr.switched = true;
  qr.area = {15, 1, 20, 4};
  m.qr = qr;
  return Run(m, *weight, mode, printer);
}

bool InternalWeighingTicketPrinters::PrintCarGrossTicket(std::string_view mode,
                                                         std::string_view printer,
                                                         TSCBaseWeight* weight,
                                                         const TITWhWeigh* delivery) {
  // The delivery is dereferenced for both the cells and the QR fields, so a null one ends the call
  // before nfcId is changed.
  if (!weight || !delivery) return false;
  weight->nfcId = TrimText(weight->nfcId);
  WeighValues v(*weight);
  TicketMember m =
      WeighingMember("车毛重单", ExcelDir(), kNoSerial, HeadingTitleMovesUpRow2Hidden());
  // The delivery is copied whole, and its texts go out as they are, without trimming. The print
  // time rule stays as WeighingMember sets it.
  m.cells = [v, d = *delivery](const TicketSheet&, const std::string& printTime) {
    return CellList{CellOp::Write(13, 2, printTime), CellOp::Write(3, 2, v.arriveNo),
                    CellOp::Write(4, 2, v.carNo),    CellOp::Write(5, 2, d.consignorName),
                    CellOp::Write(6, 2, v.arrivalW), CellOp::Write(7, 2, v.loadometerNo1),
                    CellOp::Write(9, 2, d.deliverNo)};
  };
  QrRule qr;
  // The last four fields come from the delivery and tie the ticket to its note and weighing; the
  // code carries deliverId, id and weighNo, which no cell of this ticket shows.
  qr.fields = {
      v.arriveNo,          v.carNo,      v.arrivalW,       v.loadometerNo1, delivery->deliverId,
      delivery->deliverNo, delivery->id, delivery->weighNo};
  qr.area = {15, 1, 20, 3};
  qr.byMerge = true;
  // mergeRow and mergeCol repeat the first corner of mergedArea (4, 3), and hideFrom and hideTo
  // repeat the 15 and 20 of area, so a moved code needs these numbers changed together.
  qr.mergeRow = 4;
  qr.mergeCol = 3;
  qr.mergedArea = {4, 3, 7, 5};
  qr.hideFrom = 15;
  qr.hideTo = 20;
  qr.centred = true;
  m.qr = qr;
  return Run(m, *weight, mode, printer);
}

bool InternalWeighingTicketPrinters::PrintShipTicket(std::string_view mode,
                                                     std::string_view printer,
                                                     TSCBaseWeight* weight,
                                                     const TITWhDeliveryDetails* detail) {
  if (!weight || !detail) return false;
  WeighValues v(*weight);
  // The only ticket here that passes no heading rule of its own.
  TicketMember m = WeighingMember("船过磅单", InternalTransferExcelDir(), kNoNumber, std::nullopt);
  m.printTime = PrintTimeRule::Local;
  std::string goods = TrimText(detail->goodsName);
  // The second goods name is added only when it has text, so "plate" alone prints without a
  // trailing blank, and "plate" with "coil" prints as "plate coil".
  if (!TrimText(detail->goodsName2).empty()) goods += " " + TrimText(detail->goodsName2);
  // The needed texts are trimmed and captured one by one. The print time parameter stays unnamed
  // because no cell of this ticket shows it.
  m.cells = [v, goods, deliverNo = TrimText(detail->deliverNo), shipNo = TrimText(detail->shipNo),
             consignor = TrimText(detail->consignorName), place = TrimText(detail->placeName),
             remark = TrimText(detail->remark)](const TicketSheet&, const std::string&) {
    // Ship number and plate share one cell with a blank between them. Cell (9, 5) is written with
    // empty text on purpose of clearing whatever the template has there.
    return CellList{CellOp::Write(3, 2, deliverNo),
                    CellOp::Write(4, 2, FirstChars(v.arriveWeighTime, 19)),
                    CellOp::Write(5, 2, shipNo + " " + v.carNo),
                    CellOp::Write(6, 2, consignor),
                    CellOp::Write(6, 5, place),
                    CellOp::Write(7, 2, goods),
                    CellOp::Write(8, 2, v.arrivalW),
                    CellOp::Write(9, 2, v.leavingW),
                    CellOp::Write(8, 5, v.netW),
                    CellOp::Write(9, 5, ""),
                    CellOp::Write(10, 2, remark),
                    CellOp::Write(11, 2, v.loadometerNo2)};
  };
  QrRule qr;
  // The same eight positions as on the internal ticket, with the ship detail's id in fifth place
  // where that one has inWeighNo.
  qr.fields = {v.arriveNo,           v.carNo, v.arrivalW, v.leavingW,
               TrimText(detail->id), v.nfcId, v.nfcUuid,  v.loadometerNo2};
  qr.switched = true;
  qr.area = {20, 1, 25, 3};
  m.qr = qr;
  return Run(m, *weight, mode, printer);
}

}  // namespace velmar
