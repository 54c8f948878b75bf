/*
 * Prints the ticket of a stored weighing again, marked as a reprint, working on a copy so the
 * caller's record stays as it was. The full ReprintTicket picks a branch from the record's tFlag
 * and arriveType, fetches the partner data that branch needs, stamps mark and time, and hands over
 * to the printers. The types 44, 40 and 42 leave early through ReprintPhaseTwo, which works from
 * the record's externalCode. In flows 01 and 15 a record without that code first goes through
 * LinkCardTrip, which may write the missing link to the back office and journals it before doing
 * so.
 */
#include <exception>

#include "common/DecimalText.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/main/UFrmMain_scalora_Weigh.h"
#include "kiosk/partners/UnitHarlo2_ReceiptSale.h"
#include "kiosk/partners/UnitHarlo2_WhDeliverDetail.h"
#include "kiosk/partners/UnitHarlo2_WhInsideWeigh.h"
#include "kiosk/partners/UnitInternalTransfer_WhAccess.h"

namespace velmar {
namespace {

// A record whose link was never written: the card's trip found by card is
// this weighing's when it carries the record's truck and gross and no own
// record of the flow holds it; the record gets its link then. A reprint
// never writes a trip of its own: one it cannot find stays missing (the
// next trip of the card, or a person, settles it).
bool LinkCardTrip(LaneCore& lane, TSCBaseWeight& w, std::string_view flow,
                  const std::string& tripCard, const std::string& code, const std::string& plate,
                  const std::string& gross) {
  // The empty card is ruled out first: two blank card numbers would compare equal and tie a trip
  // to the record without any card.
  if (TrimText(w.nfcUuid).empty() || TrimText(tripCard) != TrimText(w.nfcUuid) ||
      TrimText(code).empty() || !TripOfWeighing(w, plate, gross))
    return false;
  // No value means the question was not answered, so nothing is linked. A holder with this
  // record's id means the link exists, another id means the trip is taken, and an empty id leaves
  // the trip free to link.
  const auto holder = RecordOfPartnerTrip(lane, flow, TrimText(code));
  if (!holder) return false;
  if (TrimText(holder->id) == TrimText(w.id)) {
    // Linked already (a reply lost, the settle step): the ticket names it.
    w.externalCode = TrimText(code);
    return true;
  }
  if (!holder->id.empty()) return false;
  // Journaled first, as every write of the lane: a link whose answer is lost
  // is looked up by the settle step, and written again only when missing.
  JournalStep step;
  step.kind = std::string(kStepLink);
  step.system = std::string(kSystemBackoffice);
  step.flow = TrimText(w.arriveType);
  step.key = TrimText(w.id);
  step.values = {{"what", std::string(kStepLink)},
                 {"carNo", TrimText(w.carNo)},
                 {"externalCode", TrimText(code)}};
  // When the journal cannot be written, w.externalCode is still untouched, so the callers go on as
  // for a trip that was not found.
  if (!lane.EnterStep(step)) {
    lane.Announce(std::string(LaneCore::kJournalFailedText));
    return false;
  }
  // Set before the call because UpdateExternalCode gets the code through w. It stays set when the
  // call fails: the result is still true and the ticket is printed for this trip, while the step
  // is left open for the settle step.
  w.externalCode = TrimText(code);
  if (!UpdateExternalCode(lane.Backoffice(), w)) {
    lane.Log().FailLog("关联外部单号失败: 称重记录" + w.id + " 外部单号" + w.externalCode);
    return true;
  }
  // Closed only after the back office confirmed the link; closing it earlier would lose the lookup
  // of a failed write.
  lane.StepDone(step.id);
  return true;
}

}  // namespace

bool LaneWeighing::ReprintTicket(LaneCore& lane, const TSCBaseWeight& weight) {
  return ReprintTicket(lane, weight, "PrintOut", "", false);
}

// Looks up the partner's record by externalCode and prints from it; ship chooses between the
// delivery details and the inside weighing. tFlag "1" gives the gross ticket with the arrival
// time, "2" the final ticket with the leaving time, and another value prints nothing.
bool LaneWeighing::ReprintPhaseTwo(LaneCore& lane, TSCBaseWeight& w, std::string_view mode,
                                   std::string_view printer, bool ship) {
  auto mark = [&](bool first) {
    w.reprintMark = "补打";
    // Fills the time only when it is empty, so a time the caller has already put into w, such as
    // the current one for useNow, is kept.
    if (w.printTime.empty()) w.printTime = first ? w.arriveWeighTime : w.leaveWeighTime;
  };
  // Both lookups below need externalCode as their key. No trip is searched by card here, so an
  // unlinked record ends with false.
  if (w.arriveNo.empty() || TrimText(w.externalCode).empty()) return false;
  Harlo2TicketPrinters& p = printers_.harlo2;
  if (!ship) {
    if (w.arriveType != "44内转发料") return false;
    TKT2WhInsideWeigh inside;
    inside.id = w.externalCode;
    if (!KT2WhInsideWeighGetById(lane.Harlo2(), &inside)) return false;
    if (w.tFlag == "1") {
      mark(true);
      return p.KT2PrintInsideGrossTicket(mode, printer, &w, &inside);
    }
    if (w.tFlag == "2") {
      mark(false);
      return p.KT2PrintIssueTicket(mode, printer, &w, &inside);
    }
    return false;
  }
  TKT2WhDeliveryDetails detail;
  detail.id = w.externalCode;
  if (!KT2WhDeliveryDetailsGetById(lane.Harlo2(), &detail)) return false;
  // Separates the two ship types: "40外船过磅" takes the outside-ship tickets, while "42船销售" falls to
  // the inside-ship ones.
  const bool outside = w.arriveType == "40外船过磅";
  if (w.tFlag == "1") {
    mark(true);
    return outside ? p.KT2PrintOutsideShipGrossTicket(mode, printer, &w, &detail)
                   : p.KT2PrintInsideShipGrossTicket(mode, printer, &w, &detail);
  }
  if (w.tFlag == "2") {
    mark(false);
    return outside ? p.KT2PrintOutsideShipTicket(mode, printer, &w, &detail)
                   : p.KT2PrintInsideShipTicket(mode, printer, &w, &detail);
  }
  return false;
}

// Returns true only when a printer reported success. A failed partner lookup often does not stop
// the reprint: several branches print with what the record, the card or the goods line supplies.
bool LaneWeighing::ReprintTicket(LaneCore& lane, const TSCBaseWeight& record, std::string_view mode,
                                 std::string_view printer, bool useNow) {
  if (record.arriveNo.empty()) return false;
  // Comes before the branches because the ticket output has to know the lane it delivers for.
  printers_.output.PrintFor(lane);
  TSCBaseWeight w = record;
  UnitInternalTransfer& it = lane.InternalTransfer();
  InternalWeighingTicketPrinters& own = printers_.weighing;
  // Read once, so the record and the separate weighing object of the scrap tickets carry the same
  // time.
  const std::string now = lane.Now("%Y-%m-%d %H:%M:%S");
  auto mark = [&](bool first) {
    w.reprintMark = "补打";
    // Unlike the helper in ReprintPhaseTwo, this one overwrites a stored print time. With useNow
    // false, a first weighing gets arriveWeighTime and a second one leaveWeighTime.
    w.printTime = useNow ? now : (first ? w.arriveWeighTime : w.leaveWeighTime);
  };
  const std::string flow = TrimText(w.arriveType);
  lane.ShowProgress("正在补打,请稍等...", true);
  bool result = false;
  bool decided = false;  // a branch ran; its own message tells a failure
  try {
    if (w.arriveType == "44内转发料" || w.arriveType == "40外船过磅" ||
        w.arriveType == "42船销售") {
      // Has to precede the call, since ReprintPhaseTwo fills in a weighing time only where
      // printTime is empty.
      if (useNow) w.printTime = now;
      result = ReprintPhaseTwo(lane, w, mode, printer, w.arriveType != "44内转发料");
      if (!result) lane.ShowProgress("补打失败", true);
      lane.ShowProgress("", false);
      return result;
    }
    // The order of this chain matters: the last branch takes any remaining record with tFlag "2",
    // so the flows with tickets of their own must be tested before it.
    if (w.tFlag == "1" && flow.empty()) {
      mark(true);
      result = own.PrintArriveTicket(mode, printer, &w);
      decided = true;
    } else if (w.tFlag == "1" && flow == "12车评铁") {
      mark(true);
      TITWhDeliver d;
      d.deliverNo = w.externalCode;
      // Without a linked number the delivery is searched by plate. If neither lookup yields an id,
      // the gross ticket is still printed, with just the delivery number in ww.
      if (TrimText(d.deliverNo).empty()) {
        d.carNumber = w.carNo;
        std::string reply;
        ITWhDeliverGetByCarNumber(it, &d, reply);
      } else {
        ITWhDeliverGetByDeliverNo(it, &d);
      }
      TITWhWeigh ww;
      ww.deliverNo = d.deliverNo;
      if (!d.id.empty()) {
        ww.deliverId = d.id;
        ww.consignorId = d.consignorId;
        ww.consignorName = d.consignorName;
        std::string reply;
        ITWhWeighGetByDeliverId(it, &ww, reply);
      }
      result = own.PrintCarGrossTicket(mode, printer, &w, &ww);
      decided = true;
    } else if (w.tFlag == "2" && EqualsNoCase(flow, "02重车复磅")) {
      mark(false);
      result = own.PrintRecheckTicket(mode, printer, &w);
      decided = true;
    } else if (w.tFlag == "2" && flow == "00无") {
      mark(false);
      result = own.PrintLeaveTicket(mode, printer, &w);
      decided = true;
    } else if (flow == "01内转称重" && (w.tFlag == "1" || w.tFlag == "2")) {
      TITWhInsideWeigh inside;
      inside.InWeighNo = w.externalCode;
      if (TrimText(inside.InWeighNo).empty()) {
        inside.idCard = w.nfcUuid;
        // The checks run left to right, so a link is attempted only for a trip that was really
        // found. A trip LinkCardTrip turns down counts as not found, even though inside is already
        // filled with it.
        const bool found = ITWhInsideWeighGetByIdCard(it, &inside) && !inside.id.empty() &&
                           LinkCardTrip(lane, w, flow, inside.idCard, inside.InWeighNo,
                                        inside.carNo, inside.InGrossWeigh);
        if (!found) {
          // The ticket shows what the card and the record say.
          inside = TITWhInsideWeigh{};
          TITNFCMaterial m;
          m.serialNumber = w.nfcUuid;
          if (ITNFCMaterialGetByCard(it, &m)) {
            inside.goodsId = m.goodsId;
            inside.goodsName = m.goodsName;
            inside.loadId = m.loadId1;
            inside.loadName = m.loadName1;
            inside.remark = m.remark;
          }
          // Plate and gross weight come from the weighing record even when the card lookup gave
          // nothing.
          inside.carNo = w.carNo;
          inside.InGrossWeigh = w.arriveWeighAmount;
        }
      } else {
        ITWhInsideWeighGetByInWeighNo(it, &inside);
      }
      // Marked after the link attempt, so UpdateExternalCode receives the record without the
      // reprint mark.
      mark(w.tFlag == "1");
      result = w.tFlag == "1" ? own.PrintInternalGrossTicket(mode, printer, &w, &inside)
                              : own.PrintInternalTicket(mode, printer, &w, &inside);
      decided = true;
    } else if (flow == "15船评铁" && (w.tFlag == "1" || w.tFlag == "2")) {
      TITNFCMaterial m;
      m.serialNumber = w.nfcUuid;
      TITWhDeliveryDetails s;
      // The card supplies the first values; if its delivery can be read, the delivery's consignor
      // replaces the card's.
      if (ITNFCMaterialGetByCard(it, &m)) {
        s.deliverId = m.deliverId;
        s.shipNo = m.shipNo;
        s.consignorId = m.consignorId;
        s.consignorName = m.consignorName;
        s.goodsId = m.goodsId;
        s.goodsName = m.goodsName;
        TITWhDeliver d;
        d.id = m.deliverId;
        if (ITWhDeliverGetById(it, &d)) {
          s.deliverNo = d.deliverNo;
          s.consignorId = d.consignorId;
          s.consignorName = d.consignorName;
        }
      }
      if (TrimText(w.externalCode).empty()) {
        TITWhDeliveryDetails ofCard;
        ofCard.idCard = w.nfcUuid;
        std::string reply;
        if (!TrimText(w.nfcUuid).empty()) ITWhDeliveryDetailsGetByIdCard(it, &ofCard, reply);
        // The result of LinkCardTrip is not needed: it shows in w.externalCode, which is read just
        // below and stays empty when no link was made.
        if (!reply.empty())
          LinkCardTrip(lane, w, flow, ofCard.idCard, ofCard.id, ofCard.carNo, ofCard.grossWeight);
      }
      s.id = w.externalCode;
      if (!s.id.empty()) {
        std::string reply;
        ITWhDeliveryDetailsGetById(it, &s, reply);
        // With no reply the details could not supply a place, so the card's loadId1 and loadName1
        // stand in.
        if (reply.empty()) {
          s.placeId = m.loadId1;
          s.placeName = m.loadName1;
        }
      } else {
        // The ticket shows what the card and the record say.
        s.idCard = w.nfcUuid;
        s.carNo = w.carNo;
        s.grossWeight = w.arriveWeighAmount;
        s.remark = m.remark;
        s.placeId = m.loadId1;
        s.placeName = m.loadName1;
      }
      mark(w.tFlag == "1");
      result = w.tFlag == "1" ? own.PrintShipGrossTicket(mode, printer, &w, &s)
                              : own.PrintShipTicket(mode, printer, &w, &s);
      decided = true;
    } else if (w.tFlag == "2") {
      // Remaining second weighings need their goods line. A flow that matches none of the lists
      // below leaves decided false and ends in the general failure message.
      TSCBaseWeightDetail line;
      line.arriveNo = w.arriveNo;
      line.carNo = w.carNo;
      std::string reply;
      LoadBaseWeightDetail(lane.Backoffice(), line, reply);
      mark(false);
      auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
          if (EqualsNoCase(flow, n)) return true;
        return false;
      };
      if (is({"20二期成品收料", "21二期成品退料", "22二期原料收料", "23二期原料退料",
              "24二期其他收料", "24二期其它收料", "25二期其他退料", "25二期其它退料"})) {
        TKT2ReceiptSale r;
        r.id = line.deliverGuid;
        if (KT2ReceiptSaleGetById(lane.Harlo2(), &r)) {
          // Copies only non-blank text, so a field the partner left empty does not wipe what the
          // goods line already holds.
          auto take = [](const std::string& from, std::string& to) {
            if (!TrimText(from).empty()) to = from;
          };
          // The line's own order number wins here; the fields after it are overwritten by the
          // partner's values.
          if (line.orderNo.empty()) take(r.serialNumber, line.orderNo);
          take(r.loadName1, line.inWarehouseName);
          take(r.supplierName, line.supplierName);
          take(r.goodName, line.goodsName);
          take(r.goodName, line.goodsName2);
          if (!TrimText(r.impurities).empty()) line.richardWeight = TrimText(r.impurities);
          if (!TrimText(r.numberCases).empty()) line.quantity = TrimText(r.numberCases);
        }
        result = own.PrintSalesReceiptTicket(mode, printer, &w, &line);
        decided = true;
      } else if (is({"10车废钢评铁", "11车废不锈钢"})) {
        TITWhDeliver d;
        d.deliverNo = w.externalCode;
        if (!TrimText(d.deliverNo).empty()) ITWhDeliverGetByDeliverNo(it, &d);
        TITWhWeigh ww;
        // The delivery's id is preferred, and the goods line's deliverGuid serves when no delivery
        // was found.
        ww.deliverId = d.id.empty() ? line.deliverGuid : d.id;
        std::string weighReply;
        ITWhWeighGetByDeliverId(it, &ww, weighReply);
        decided = true;
        if (!TrimText(ww.deliverId).empty()) {
          // These two tickets are printed from ww instead of w, so the mark and time set by
          // mark(false) would not reach them.
          ww.reprintMark = "补打";
          ww.printTime = useNow ? now : w.leaveWeighTime;
          if (is({"10车废钢评铁"})) {
            TITWhAccess access;
            access.deliverId = ww.deliverId;
            std::string accessReply;
            ITWhAccessGetByDeliverId(it, &access, accessReply);
            result =
                printers_.internalTransfer.ITPrintScrapGradingTicket(mode, printer, &ww, &access);
          } else {
            result = printers_.internalTransfer.ITPrintScrapStainlessTicket(mode, printer, &ww);
          }
        }
      } else if (is({"30销售提货", "32仓库调拨"})) {
        w.goodsList = line.goodsName2;
        result = is({"30销售提货"}) ? own.PrintSalesPickupTicket(mode, printer, &w, &line, reply)
                                    : own.PrintTransferTicket(mode, printer, &w, &line, reply);
        decided = true;
      }
    }
  } catch (const std::exception& e) {
    lane.Log().DebugLog(e.what(), "velmarScalora_reprint");
    // Reset because the exception may come after a branch had set it; the general failure message
    // is then shown.
    decided = false;
    result = false;
  }
  if (!decided && !result) {
    lane.ShowProgress("补打失败", true);
    // Keeps the failure text on the screen for half a second before the progress line is cleared
    // below.
    lane.HoldScreen(std::chrono::milliseconds(500));
  }
  lane.ShowProgress("", false);
  return result;
}

}  // namespace velmar
