// Trucks that load or unload an outside ship: the ship's delivery note lives
// in the phase-two system and every trip becomes a detail of it. The first
// weighing is written there before the own record, so a second press after
// a partial failure finds the partner's gross of today and reuses it.
#include "common/DecimalText.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/partners/UnitHarlo2.h"

namespace velmar {
namespace {

constexpr std::string_view kOutsideShipFlow = "40外船过磅";
constexpr std::string_view kNetworkText = "网络连接失败！请等1分钟再试下（联系现场管理人员）";
constexpr std::string_view kAlreadyArrivedText =
    "外船已首次过磅，请确认后【点击关闭，再次点击外船过磅】";
constexpr std::string_view kWeighedAlreadyText = "已完成！无需重复过磅";

bool SameWeight(std::string_view a, std::string_view b) {
  const std::string ta = TrimText(a), tb = TrimText(b);
  if (ta.empty() || tb.empty()) return false;
  return DecimalOr(ta, -1) == DecimalOr(tb, -2);
}

}  // namespace

bool LaneFlows::OutsideShipArrive(LaneCore& lane, LaneWeighing& weighing, const TKT2WhDeliver* note,
                                  TSCBaseWeight& record) {
  WeighFlowInput input;
  TSCBaseWeight w;
  Flow f{lane, w, input, true, lane.Occupancy()};
  try {
    return OutsideShipArrive(f, weighing, note, record);
  } catch (const std::exception& e) {
    lane.Log().DebugLog(e.what(), "velmarScalora_flow");
    return false;
  }
}

bool LaneFlows::OutsideShipArrive(Flow& f, LaneWeighing& weighing, const TKT2WhDeliver* note,
                                  TSCBaseWeight& record) {
  LaneCore& lane = f.lane;
  auto refuse = [&](const std::string& text) {
    lane.Announce(text);
    return false;
  };
  if (lane.Fields().lbl_inputPlate == LaneCore::kDoneCaption) {
    // Only the form shows it: the lane's line keeps the finished weighing's text.
    record.message = kWeighedAlreadyText;
    return false;
  }
  const std::string plate = TrimText(lane.Fields().edt_carNo);
  if (plate.empty()) return refuse("未识别到车牌号,无法外船过磅");
  if (!note || TrimText(note->id).empty()) return refuse("未选择外船船号，不能外传过磅");
  if (IntOr(TrimText(note->flag), 0) == 0)
    return refuse(note->carNumber + "未开启或已停运 不能再 进场过磅");
  if (const int mark = IntOr(TrimText(note->mark), 0); mark != 2 && mark != 3)
    return refuse(note->carNumber + "不是外部船运 不能再 进场过磅");
  if (!weighing.CheckReadyToWeigh(lane, "")) return false;

  UnitScalora& bo = lane.Backoffice();
  TSCBaseWeight found;
  found.carNo = plate;
  // These two are shown and spoken by the kiosk; the exit's voice box stays
  // with the refusals of the choice itself.
  auto showAndSpeak = [&](std::string_view text) {
    lane.ShowMessage(std::string(text));
    lane.Speak(text);
    return false;
  };
  if (!FindOnSiteWeight(bo, found)) {
    if (!f.MovedOn()) showAndSpeak(kNetworkText);
    return false;
  }
  if (f.MovedOn()) return false;
  if (!found.id.empty()) return showAndSpeak(kAlreadyArrivedText);
  lane.MutableFields().lbl_inputPlate = LaneCore::kArriveCaption;
  lane.Render();
  if (!weighing.UploadPictures(lane, true) || f.MovedOn()) return false;

  const TSCBaseLoadometer& device = bo.Device;
  TSCBaseWeight& w = f.w;
  w.arriveSerial = NewGuidNoBraces();
  w.carNo = plate;
  w.arriveType = kOutsideShipFlow;
  w.arriveWeighAmount = TrimText(lane.Fields().Edt_arriveWeigh);
  w.loadometerNo1 = device.loadometerNo;
  w.loadometerName1 = device.loadometerName;
  w.arriveImage = LaneWeighing::PictureList(lane.Fields());
  w.tFlag = "1";

  const std::string noteId = TrimText(note->id);
  TKT2WhWeigh gross;
  gross.deliverId = noteId;
  gross.carNo = plate;
  gross.grossWeight = w.arriveWeighAmount;
  gross.weighPerson = device.loadometerNo;
  std::string detailId;
  if (KT2WhDeliveryDetailsArriveShipOutside(lane.Harlo2(), &gross)) {
    detailId = gross.id;
  } else {
    if (f.MovedOn()) return false;
    lane.ShowMessage("外船过磅 称毛重失败？");
    // An earlier press may have written the gross there and failed after:
    // today's detail with this very weight is that press's.
    TKT2WhDeliveryDetails earlier;
    earlier.deliverId = noteId;
    earlier.carNo = plate;
    if (!KT2WhDeliveryDetailsFindGrossByCarNo(lane.Harlo2(), &earlier) || f.MovedOn()) return false;
    if (!KT2WhDeliveryDetailsGetById(lane.Harlo2(), &earlier) || f.MovedOn()) return false;
    const std::string today = lane.Now("%Y-%m-%d");
    const bool unloading = earlier.deliverMark == "2" &&
                           SameWeight(earlier.grossWeight, w.arriveWeighAmount) &&
                           earlier.planStartDate.substr(0, 10) == today;
    const bool loading = earlier.deliverMark == "3" &&
                         SameWeight(earlier.tareWeight, w.arriveWeighAmount) &&
                         earlier.planEndDate.substr(0, 10) == today;
    if (unloading || loading) detailId = earlier.id;
  }
  if (f.MovedOn()) return false;
  if (TrimText(detailId).empty()) {
    lane.ShowMessage("外船过磅 称毛重失败？ 2期系统已有一条毛重记录");
    return false;
  }

  w.externalCode = detailId;
  if (!SaveBaseWeight(bo, w)) {
    record.message = "外船过磅-毛重过磅失败！请重试";
    if (!f.MovedOn()) lane.Announce(record.message);
    return false;
  }
  UpdateExternalCode(bo, w);
  if (!Done(f, w, w.arriveWeighTime)) return true;

  TKT2WhDeliveryDetails ticket;
  ticket.id = detailId;
  ticket.deliverId = note->id;
  ticket.deliverNo = note->deliverNo;
  ticket.deliverMark = note->mark;
  ticket.carNumber = note->carNumber;
  ticket.goodsId = note->goodsId;
  ticket.goodsName = note->goodsName;
  record.message = printers_.harlo2.KT2PrintOutsideShipGrossTicket("PrintOut", "", &w, &ticket)
                       ? "外船毛重成功且已打印,请拿小票后下磅"
                       : "外船毛重成功但打印失败,请联系管理员补打";
  // The form closes on success: the lane tells the driver.
  lane.Announce(record.message);
  return true;
}

bool LaneFlows::OutsideShipLeave(Flow& f) {
  LaneCore& lane = f.lane;
  TSCBaseWeight& w = f.w;
  w.result = -1;
  if (TrimText(w.externalCode).empty()) {
    w.message = "外船过磅 称毛重单，无法离场（请联系管理员）";
    return false;
  }
  TKT2WhDeliveryDetails d;
  d.id = TrimText(w.externalCode);
  if (!KT2WhDeliveryDetailsGetById(lane.Harlo2(), &d)) {
    w.message = "外船过磅 称毛重单 查询失败，请稍等5秒后重新点击";
    return false;
  }
  if (f.MovedOn()) return false;
  const bool unloading = d.deliverMark == "2";
  const bool loading = d.deliverMark == "3";
  if (d.flag != "5") {
    const TSCBaseConfig* place = lane.Backoffice().FindBaseConfig("enableBaseInLoad");
    TKT2WhDeliveryDetails tare;
    tare.id = TrimText(w.externalCode);
    tare.deliverId = d.deliverId;
    tare.carNo = d.carNo;
    tare.tareWeight = w.leaveWeighAmount;
    tare.placeId = place ? place->configValue2 : std::string();
    tare.placeName = place ? place->configValue3 : std::string();
    tare.weighPerson2 = lane.Backoffice().Device.loadometerNo;
    if (!KT2WhDeliveryDetailsLeaveShipOutside(lane.Harlo2(), &tare)) {
      w.message = tare.msg;
      return false;
    }
    if (f.MovedOn()) return false;
    if (unloading) d.tareWeight = w.leaveWeighAmount;
    if (loading) d.grossWeight = w.leaveWeighAmount;
    d.placeId = tare.placeId;
    d.placeName = tare.placeName;
    d.weighPerson2 = tare.weighPerson2;
  } else {
    // The partner took the tare already: its weight is the one recorded.
    if (unloading) w.leaveWeighAmount = d.tareWeight;
    if (loading) w.leaveWeighAmount = d.grossWeight;
  }
  if (!UpdateBaseWeight(lane.Backoffice(), w)) {
    w.message = "外船过磅 离场失败！请重试";
    return false;
  }
  if (!Done(f, w, w.leaveWeighTime)) return true;
  if (printers_.harlo2.KT2PrintOutsideShipTicket("PrintOut", "", &w, &d)) {
    w.message = "外船过磅 离场成功且已打印,请拿小票后下磅";
    w.result = 0;
  } else {
    w.message = "外船过磅 离场成功但打印失败,请联系管理员补打";
  }
  return true;
}

}  // namespace velmar
