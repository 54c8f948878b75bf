// The phase-two receipt, the sales pick-up and the warehouse transfer: second
// weighings of trucks whose open record has goods lines.
#include "common/DecimalText.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitHarlo2_ReceiptSale.h"

namespace velmar {

bool LaneFlows::PhaseTwoReceiptLeave(Flow& f, const TSCBaseWeightDetail& given) {
  TSCBaseWeight& w = f.w;
  TSCBaseWeightDetail line = given;
  w.result = -1;
  w.message.clear();
  const std::string arrivePictures = TrimText(w.arriveImage);
  const std::string leavePictures = TrimText(w.leaveImage);
  std::string code = TrimText(line.orderNo);
  std::string remark;

  UnitHarlo2& h2 = f.lane.Harlo2();
  TKT2ReceiptSale receipt;
  receipt.id = line.deliverGuid;
  if (!KT2ReceiptSaleGetById(h2, &receipt)) {
    w.message = "找不到2期收料,请稍后重试";
    return false;
  }
  auto take = [](const std::string& value, std::string& into) {
    if (const std::string v = TrimText(value); !v.empty()) into = v;
  };
  if (code.empty()) take(receipt.serialNumber, code);
  take(receipt.remark, remark);
  take(receipt.loadName1, line.inWarehouseName);
  take(receipt.supplierName, line.supplierName);
  take(receipt.goodName, line.goodsName);
  take(receipt.goodName, line.goodsName2);
  take(receipt.impurities, line.richardWeight);
  take(receipt.numberCases, line.quantity);

  // The tare goes to the receipt before the own record closes. A press after
  // the own write failed finds the receipt already carrying this tare and
  // does not write it a second time.
  const double tare = DecimalOr(TrimText(w.leaveWeighAmount), 0);
  const bool carried = tare > 0 && !TrimText(receipt.tareWeight).empty() &&
                       !WeightAbove(tare, DecimalOr(TrimText(receipt.tareWeight), 0)) &&
                       !WeightBelow(tare, DecimalOr(TrimText(receipt.tareWeight), 0));
  if (!carried) {
    TKT2ReceiptSale update;
    update.id = line.deliverGuid;
    update.tareWeight = w.leaveWeighAmount;
    update.freeItem1 = arrivePictures;
    update.freeItem2 = leavePictures;
    if (!KT2ReceiptSaleUpdate(h2, &update)) {
      w.externalCode.clear();
      w.message = TrimText(update.msg).empty() ? "2期收料回写皮重失败,请稍后重试" : update.msg;
      return false;
    }
  }

  if (f.MovedOn()) return false;
  if (std::string flow = ReceiptFlowOf(line.arriveType); !flow.empty()) w.arriveType = flow;
  w.note = remark;
  w.externalCode = code;
  if (!UpdateOwnRecord(f)) {
    w.message = "出场过磅失败！请重试";
    return false;
  }
  // Written: another truck on the scale meanwhile gets no ticket of this one.
  if (!Done(f, w, w.leaveWeighTime)) return true;
  if (printers_.weighing.PrintSalesReceiptTicket("PrintOut", "", &w, &line)) {
    w.message = "出场过磅成功且已打印,请拿小票后下磅";
    w.result = 0;
  }
  return true;
}

namespace {

// The receipt of a whole pick-up or transfer trip, in the order the phase-two
// system lists its keys.
ordered_json TripDocument(const TSCBaseWeight& w, const TSCBaseWeightDetail& line,
                          GoodsLineSums& sums, const PickupBand& band, bool transfer) {
  const double net = std::fabs(DecimalOr(TrimText(w.leaveWeighAmount), 0) -
                               DecimalOr(TrimText(w.arriveWeighAmount), 0));
  const std::size_t count = sums.items.size();
  ordered_json d = {{"receiptSaleInfoList", std::move(sums.items)},
                    {"carNo", w.carNo},
                    {"grossWeight", w.leaveWeighAmount},
                    {"tareWeight", w.arriveWeighAmount},
                    {"netWeight", FormatDecimal(net, transfer ? 6 : 7)},
                    {"loadometerNo1", w.loadometerNo1},
                    {"loadometerName1", w.loadometerName1},
                    {"loadometerNumber1", w.arriveNo},
                    {"loadometerNo2", w.loadometerNo2},
                    {"loadometerName2", w.loadometerName2},
                    {"loadometerNumber2", w.leaveNo},
                    {"tFlag", "0"},
                    {"ttype", transfer ? "11" : "1"},
                    {"originalVoucher", w.arriveNo},
                    {"assistWeight", FormatDecimal(band.assist, 6)},
                    {"remark", w.extraRemark}};
  if (!transfer) d["supplierName"] = line.customerName;
  d["totalWeigh"] = FormatDecimal(band.total, 6);
  d["goodName"] = w.goodsList;
  d["loadName1"] = w.outWarehouseList;
  if (transfer) d["loadName2"] = w.inWarehouseList;
  d["freeItem1"] = TrimText(w.arriveImage);
  d["freeItem2"] = TrimText(w.leaveImage);
  if (line.carType == "1") d["freeItem0"] = line.shipNo;
  d["numberCases"] = std::to_string(count);
  return d;
}

}  // namespace

bool LaneFlows::PickupLeave(Flow& f, const TSCBaseWeightDetail& line, const std::string& reply,
                            bool transfer) {
  TSCBaseWeight& w = f.w;
  w.result = -1;
  for (std::string* s : {&w.message, &w.goodsList, &w.note, &w.extraRemark}) s->clear();

  const BandRates rates =
      BandRates::FromSettings(f.lane.Setting("netWeightRate"), f.lane.Setting("netWeightRateMin"));
  GoodsLineSums sums = SumGoodsLines(reply, rates);
  w.goodsList = sums.goods.Text();
  w.outWarehouseList = sums.outWarehouses.Text();
  if (transfer) w.inWarehouseList = sums.inWarehouses.Text();
  const PickupBand band =
      PickupBand::Of(sums, w.goodsList, DecimalOr(TrimText(w.leaveWeighAmount), 0),
                     DecimalOr(TrimText(w.arriveWeighAmount), 0),
                     DecimalOr(TrimText(line.richardWeight), 0) * 0.001);
  w.message = band.Refusal();
  if (!w.message.empty() && f.normal) return false;
  if (!f.normal) {
    w.note = "密码";
    w.extraRemark = "密码补打," + w.message;
  }

  w.externalCode.clear();
  w.arriveType = transfer ? "32仓库调拨" : "30销售提货";
  if (!UpdateOwnRecord(f)) {
    w.message = transfer ? "仓库调拨过磅失败！请重试" : "销售提货过磅失败！请重试";
    return false;
  }
  // The own record is closed now: the trip goes to the phase-two system
  // even when the lane has moved on meanwhile.
  // The document follows the weighing as a step of its own, planned in the
  // write that completes it.
  const ordered_json document = TripDocument(w, line, sums, band, transfer);
  const bool held = Done(f, w, w.leaveWeighTime,
                         {PlannedWrite(f, kStepDocument, kTripShipSale, TrimText(w.arriveNo),
                                       {{"document", JsonText(document)}})});
  SaveDocument(f, document, transfer ? "仓库调拨" : "销售提货");
  if (!held) return true;
  const bool printed =
      transfer ? printers_.weighing.PrintTransferTicket("PrintOut", "", &w, &line, reply)
               : printers_.weighing.PrintSalesPickupTicket("PrintOut", "", &w, &line, reply);
  if (printed) {
    w.message = transfer ? "仓库调拨过磅成功且已打印,请拿小票后下磅"
                         : "销售提货过磅成功且已打印,请拿小票后下磅";
    w.result = 0;
  }
  return true;
}

}  // namespace velmar
