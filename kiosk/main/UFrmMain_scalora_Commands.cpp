#include <exception>
#include <string>
#include <vector>

#include "common/DecimalText.h"
#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"

namespace velmar {

// --- the lane reset -------------------------------------------------------------

void LaneCore::ResetLane(bool) {
  // The truck's steps are let go while its plate and weighing are still known.
  ReleaseSteps("车道已清空");
  weighed_ = leaving_ = false;
  f_.edt_carNo.clear();
  f_.Edt_carNoImage.clear();
  f_.lbl_inputPlate.clear();
  entryCamera_ = 0;
  f_.Edt_imageLeft.clear();
  f_.Edt_imageLeftUrl.clear();
  f_.Edt_imageRight.clear();
  f_.Edt_imageRightUrl.clear();
  ClearBaseWeight(lastWeight_);
  curtainTick_ = 0;
  curtain1Now_ = curtain2Now_ = curtain1Latched_ = curtain2Latched_ = "0";
  f_.BtnG1Colour = f_.BtnG2Colour = LaneFields::Colour::kBlack;
  weighBusy_ = false;
  f_.BtnLeaveColour = LaneFields::Colour::kBlue;
  ticket_ = TicketState::kNone;
  ++occupancy_;
  KeepTruck();
}

void LaneCore::FinishWeight() {
  // What the leaving truck's writes did is looked up before its steps are
  // let go: a write stored with its reply lost is then the truck's weighing,
  // not a line for the operator to check. The look pumps events; if the lane
  // moved on meanwhile, this truck is no longer the one to clear.
  {
    const std::uint64_t occupancy = occupancy_;
    SettleSteps();
    if (occupancy != occupancy_) return;
  }
  try {
    const bool same = EqualsNoCase(f_.edt_inputPlate, f_.edt_carNo);
    ResetLane(false);
    if (same) {
      f_.edt_inputPlate.clear();
      f_.Edt_inputPlateImage.clear();
    } else if (!TrimText(f_.edt_inputPlate).empty()) {
      // The truck that was refused while the scale was busy is taken now.
      AcceptPlate(TrimText(f_.edt_inputPlate), TrimText(f_.Edt_inputPlateImage), parkedCamera_,
                  false);
    }
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_finishWeight");
  }
  Changed();
}

bool LaneCore::LeaveScale(std::string_view side) {
  if (TrimText(f_.edt_carNo).empty()) return false;
  const int camera = EqualsNoCase(side, "right") ? kRightCamera : ExitSideCamera();
  try {
    if (weighed_) {
      const bool opened = OpenBarrier(camera);
      d_.cameras.SayText(camera, opened ? std::string("请拿小票下磅,没有则联系管理员补打")
                                        : BarrierClosedText(camera));
    } else {
      if (TrimText(d_.backoffice.Device.commStopBits) != "0") {
        const std::uint64_t occupancy = occupancy_;
        if (!ShowChoiseMessage("未过磅,确定下地磅吗？")) return false;
        if (occupancy != occupancy_) return false;  // another truck is on the scale now
      }
      const bool opened = OpenBarrier(camera);
      if (!leaving_) curtainTick_ = 0;
      leaving_ = true;
      d_.cameras.SayText(camera, opened ? std::string("无法称重,可先下磅,请联系管理员处理")
                                        : BarrierClosedText(camera));
    }
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_leave");
  }
  f_.BtnLeaveColour = LaneFields::Colour::kRed;
  Changed();
  return true;
}

// --- operator questions ------------------------------------------------------------

bool LaneCore::CheckOperatorPassword(std::string_view expectedDigest) {
  if (!d_.backoffice.OperatorPasswordAsked()) return true;
  return d_.operatorDialogs.Password(expectedDigest);
}

bool LaneCore::ShowChoiseMessage(std::string_view text) {
  return d_.operatorDialogs.Ask(text, OperatorPort::QuestionKind::kShort);
}

bool LaneCore::ShowChoiseMessage3(std::string_view text) {
  return d_.operatorDialogs.Ask(text, OperatorPort::QuestionKind::kLong);
}

void LaneCore::ShowOKMessage(std::string_view text) {
  d_.operatorDialogs.Message(text, OperatorPort::MessageKind::kBox);
}

// --- the button row -------------------------------------------------------------------

bool LaneCore::Click(std::string_view name) {
  bool known = false;
  for (std::string_view b : kButtonNames) known = known || b == name;
  if (!known) return false;
  // A hidden button cannot be clicked.
  if (!Visible(name)) return true;
  Press(name);
  return true;
}

void LaneCore::Press(std::string_view name) {
  const std::string& operatorPassword = d_.backoffice.OperatorPassword();
  if (name == "BtnWeight") {
    WeighButton(name, true);
  } else if (name == "BtnWeightPassword") {
    if (CheckOperatorPassword(operatorPassword) && !weighBusy_) WeighButton(name, false);
  } else if (name == "BtnLeave") {
    LeaveScale("");
  } else if (name == "BtnLeaveRight") {
    if (CheckOperatorPassword(operatorPassword)) LeaveScale("right");
  } else if (name == "BtnClear") {
    ClearButton();
  } else if (name == "BtnCarInput") {
    CarInput();
  } else if (name == "BtnPrintBD") {
    Reprint();
  } else if (name == "BtnRefresh" || name == "SpeedButton2") {
    Refresh(name);
  } else if (name == "BtnClose") {
    if (!CheckOperatorPassword(operatorPassword)) return;
    const std::string caption = TrimText(f_.lbl_inputPlate);
    if (caption.empty() || caption == kDoneCaption || ShowChoiseMessage("未过磅,确定关闭吗？")) {
      closeAllowed_ = true;
      d_.view.Close();
    }
  } else if (name == "BtnTest") {
    TestWeightPad();
  } else if (name == "BtnG") {
    CurtainBox();
  } else if (name == "BtnG1" || name == "BtnG2") {
    std::string& now = name == "BtnG1" ? curtain1Now_ : curtain2Now_;
    std::string& latched = name == "BtnG1" ? curtain1Latched_ : curtain2Latched_;
    now = latched = "1";
    Changed();
  } else if (name == "BtnRepeat") {
    RepeatButton();
  } else if (name == "BtnShipOutside2") {
    OutsideShipButton();
  } else {
    OpenForm(name);
  }
}

bool LaneCore::DoubleClick(std::string_view name) {
  static constexpr std::string_view kControls[] = {
      "edt_MachineCode",          "edt_carNo",     "edt_inputPlate", "edt_msg", "edt_time",
      "StaticText_AutoGetWeight", "lbl_inputPlate"};
  bool known = false;
  for (std::string_view c : kControls) known = known || c == name;
  if (!known) return false;
  if (name == "edt_MachineCode") {
    // The version form can end the program: only the operator opens it.
    if (!CheckOperatorPassword(d_.backoffice.OperatorPassword())) return true;
    if (d_.forms.VersionForm(std::string(kVersionTag))) {
      closeAllowed_ = true;
      d_.view.Close();
    }
  }
  return true;
}

void LaneCore::FormKeyDown(int key, bool ctrl) {
  if (!ctrl) return;
  try {
    constexpr int F1 = 112, F2 = 113, F3 = 114, F5 = 116, F8 = 119;
    if (key == F1 || key == F2 || key == 'Q') OpenSettingsDialog(1);
    if (key == F2 || key == F8 || key == 'W') OpenSettingsDialog(2);
    if ((key == F3 || key == 101 || key == 'E') && TrimText(Setting("updateWeight")) == "0")
      OpenSettingsDialog(3);
    if (key == F5 || key == 'T') OpenSettingsDialog(4);
    if (key == 'L' || key == 108) Press("BtnWeightPassword");
    if (key == F1 || key == 'P') Press("BtnPrintBD");
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_key");
  }
}

void LaneCore::WeighButton(std::string_view button, bool normal) {
  if (weighBusy_) return;
  weighBusy_ = true;
  SetHidden(button, true);
  Changed();
  try {
    const std::string plate = TrimText(f_.edt_carNo);
    const std::string& mode = d_.backoffice.Device.tMark;
    if (TrimText(d_.backoffice.Device.loadometerNo).empty()) {
      d_.operatorDialogs.Message("地磅后台未能连接！点击确定后重新连接",
                                 OperatorPort::MessageKind::kPlain);
      ReloadConfig();
    } else if (plate.empty()) {
      Announce("没有车牌号,无法称重");
    } else if (IsInternalPlate(plate) && f_.lbl_inputPlate == kArriveCaption && mode == "1") {
      Announce(plate + " 内部车牌,无法过磅-回收废钢");
    } else if (IsInternalPlate(plate) && f_.lbl_inputPlate == kArriveCaption && mode == "3") {
      Announce(plate + " 内部车牌,无法过磅-销售与收料");
    } else {
      d_.weighing.DoWeigh(*this, normal);
    }
  } catch (const std::exception& e) {
    // The press broke off: the driver is told, the cause is kept.
    d_.log.ErrorLog(std::string("称重中断: ") + e.what());
    Announce(kPressFailedText);
  }
  SetHidden(button, false);
  weighBusy_ = false;
  Changed();
}

void LaneCore::RepeatButton() {
  // The repeat shares the weigh buttons' guard, since its password pad and
  // calls pump events.
  if (RefusedWhileWeighing("BtnRepeat")) return;
  if (WeighedTruckAnswered("BtnRepeat") || f_.lbl_inputPlate == kDoneCaption) return;
  weighBusy_ = true;
  SetHidden("BtnRepeat", true);
  Changed();
  try {
    d_.weighing.DoRepeatWeighing(*this, "02重车复磅", true);
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_weigh");
  }
  SetHidden("BtnRepeat", false);
  weighBusy_ = false;
  Changed();
}

bool LaneCore::WeighedTruckAnswered(std::string_view button) {
  if (!weighed_) return false;
  // A finished truck is not weighed again. Its driver is answered as the
  // weigh button answers him: a ticket that never came out (the kiosk
  // stopped between the weighing and its ticket) is printed now.
  WeighButton(button, true);
  return true;
}

void LaneCore::OutsideShipButton() {
  if (RefusedWhileWeighing("BtnShipOutside2") || WeighedTruckAnswered("BtnShipOutside2") ||
      f_.lbl_inputPlate == kDoneCaption)
    return;
  if (TrimText(f_.edt_carNo).empty()) {
    Announce("未识别到车牌号,无法外船过磅");
    return;
  }
  weighBusy_ = true;
  SetHidden("BtnShipOutside2", true);
  Changed();
  const std::uint64_t occupancy = occupancy_;
  LaneFormsPort::Outcome outcome;
  bool weighed = false;
  try {
    weighed = WeighOutsideShip(outcome);
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_weigh");
  }
  SetHidden("BtnShipOutside2", false);
  weighBusy_ = false;
  Changed();
  if (weighed && outcome.leaveRequested && occupancy == occupancy_) LeaveScale("");
}

bool LaneCore::WeighOutsideShip(LaneFormsPort::Outcome& outcome) {
  if (!SettledForCommand() || f_.lbl_inputPlate == kDoneCaption) return false;
  if (!d_.weighing.CheckReadyToWeigh(*this)) return false;
  const std::uint64_t occupancy = occupancy_;
  const std::string plate = TrimText(f_.edt_carNo);
  TSCBaseWeight open;
  open.carNo = plate;
  if (!FindOnSiteWeight(d_.backoffice, open)) {
    if (occupancy == occupancy_) Announce(kNetworkDownText);
    return false;
  }
  if (occupancy != occupancy_) return false;
  if (const JournalStep* left = LastStep(kStepFlowUpdate);
      open.id.empty() && left && left->state == JournalStep::State::kDone && !left->taken &&
      EqualsNoCase(left->Value("carNo"), plate)) {
    // The truck's second weighing closed its record and the lane never
    // learnt it (a lost reply, a kill): this press is still that leave,
    // which its flow completes, not a new arrival of the empty truck.
    open.id = left->Value("recordId");
    open.arriveType = left->flow;
  }
  if (open.id.empty()) {
    // The driver picks the ship on the form, which weighs the truck in.
    f_.lbl_inputPlate = kArriveCaption;
    Changed();
    outcome = d_.forms.Open(LaneFormsPort::Form::kShipOutside, plate, f_.lbl_inputPlate, "");
    return outcome.weighed;
  }
  f_.lbl_inputPlate = kLeaveCaption;
  Changed();
  if (open.arriveType != "40外船过磅") {
    Announce("进场过磅非外船过磅,出场按钮无效,请点击称重");
    return false;
  }
  d_.weighing.DoWeigh(*this, true);
  return true;
}

bool LaneCore::RefusedWhileWeighing(std::string_view command) {
  // A weighing that pumps events must find the lane as it left it.
  if (!weighBusy_) return false;
  d_.log.DebugLogDefault(std::string(command) + " 称重进行中,不能操作");
  return true;
}

void LaneCore::ClearButton() {
  if (RefusedWhileWeighing("BtnClear")) return;
  // The operator frees the lane whatever the peers say; what they hold of
  // the truck's writes is looked up first and logged with the truck.
  {
    const std::uint64_t occupancy = occupancy_;
    SettleSteps();
    if (occupancy != occupancy_) return;
  }
  const std::string plate = TrimText(f_.edt_carNo);
  if (!weighed_ && !plate.empty()) {
    const std::uint64_t occupancy = occupancy_;
    if (!ShowChoiseMessage("未过磅,确定清空车牌吗？")) return;
    // The question pumped events: clear only the truck it was asked about.
    if (occupancy != occupancy_) return;
  }
  try {
    const bool same = EqualsNoCase(f_.edt_inputPlate, f_.edt_carNo);
    ResetLane(true);
    if (same) {
      f_.edt_inputPlate.clear();
      f_.Edt_inputPlateImage.clear();
    }
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_finishWeightClear");
  }
  Changed();
}

bool LaneCore::SettledForCommand() {
  if (TrimText(f_.edt_carNo).empty()) return true;
  const std::uint64_t occupancy = occupancy_;
  const bool settled = SettleSteps();
  if (occupancy != occupancy_) return false;
  // The peer did not say what became of a write: nothing may change the
  // truck or write for it until it does.
  if (!settled) Announce(UnsettledText());
  return settled;
}

void LaneCore::CarInput() {
  if (RefusedWhileWeighing("BtnCarInput")) return;
  // A write in doubt names the truck by its plate: the plate waits for it,
  // and a weighing it turns out to have stored is not renamed.
  if (!SettledForCommand()) return;
  if (f_.lbl_inputPlate == kDoneCaption) {
    Announce("过磅已完成,不能修改车牌.建议称重前改");
    return;
  }
  const std::uint64_t occupancy = occupancy_;
  if (d_.backoffice.Device.commPort != "0" &&
      !CheckOperatorPassword(d_.backoffice.OperatorPassword()))
    return;
  const std::string onScale = TrimText(f_.edt_carNo);
  const std::string old = onScale.empty() ? TrimText(f_.edt_inputPlate) : onScale;
  const auto typed =
      d_.operatorDialogs.Plate(onScale.empty() ? f_.edt_inputPlate : f_.edt_carNo, true);
  const std::string plate = typed ? TrimText(*typed) : std::string();
  if (plate.empty()) return;
  // The dialogs pumped events; a plate typed for one truck must not land on
  // the next one.
  if (occupancy != occupancy_) {
    d_.log.DebugLogDefault("改车牌号取消: 地磅上的车辆已变化 " + plate);
    return;
  }

  SetMessage("");
  if (entryCamera_) {
    const CarnoPlateResult r = d_.cameras.CopyResults(entryCamera_);
    if (!EqualsNoCase(TrimText(r.plate), plate)) {
      const PictureOptions pictures{d_.appDir, WallClockOf(d_.time), {}};
      const std::string tag = TrimText(r.plate) + "_" + plate;
      const std::string unique = d_.cameras.UniqueText(entryCamera_);
      std::string out;
      if (!r.closeUpPicture.empty())
        SaveErrorPicture(r.closeUpPicture, r.ip, out, unique, true, tag, pictures);
      if (!r.fullPicture.empty())
        SaveErrorPicture(r.fullPicture, r.ip, out, unique, false, tag, pictures);
    }
  }

  if (!onScale.empty()) {
    // A write of the old plate that its back office does not hold is given
    // up: the truck is weighed anew under its right plate. The journal is
    // the old plate's: what its peers hold of that unfinished weighing (a
    // trip, an own record) stays with that plate, in the failure log, and
    // the new plate's weighing starts on an empty journal.
    if (!EqualsNoCase(plate, onScale)) {
      std::vector<std::string> absent;
      for (const JournalStep& step : steps_)
        if (step.Open()) absent.push_back(step.id);
      const std::string why = "车牌已修改为" + plate;
      for (const std::string& id : absent) DropStep(id, why);
      ReleaseSteps(why.c_str());
    }
    f_.edt_carNo = plate;
    if (!old.empty() && TrimText(f_.edt_inputPlate) == old) f_.edt_inputPlate = plate;
    curtainTick_ = 0;
    KeepTruck();
    Changed();
    LookUpOpenWeighing(plate);
    return;
  }

  int camera = parkedCamera_;
  if (camera == 0) {
    const int via = d_.cameras.HasHandle(kLeftCamera) && d_.cameras.GetStatus(kLeftCamera)
                        ? kLeftCamera
                        : kRightCamera;
    if (d_.cameras.LoadLastPlate(via)) {
      const int last = d_.cameras.LastPlateCameraId(via);
      if (last == kLeftCamera || last == kRightCamera) camera = last;
    }
  }
  const std::string parked = TrimText(f_.edt_inputPlate);
  if ((!old.empty() && parked == old) || parked.empty()) f_.edt_inputPlate = plate;
  AcceptPlate(plate, f_.Edt_inputPlateImage, camera, true);
}

void LaneCore::Reprint() {
  // A weighing stored while the kiosk did not learn it is completed first,
  // so its ticket can be printed.
  if (!SettledForCommand()) return;
  if (f_.lbl_inputPlate != kDoneCaption || lastWeight_.arriveNo.empty()) {
    Announce("未过磅,无法补打");
    return;
  }
  if (d_.backoffice.Device.commPort != "0" &&
      !CheckOperatorPassword(d_.backoffice.OperatorPassword()))
    return;
  SetHidden("BtnPrintBD", true);
  Changed();
  try {
    const TSCBaseWeight weight = lastWeight_;
    if (!d_.weighing.ReprintTicket(*this, weight)) Announce(weight.arriveNo + "补打失败");
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_reprint");
  }
  SetHidden("BtnPrintBD", false);
  Changed();
}

void LaneCore::Refresh(std::string_view button) {
  if (RefusedWhileWeighing(button)) return;
  SetHidden(button, true);
  Changed();
  if (TrimText(d_.backoffice.Device.loadometerNo).empty() && f_.lbl_inputPlate != kDoneCaption) {
    d_.operatorDialogs.Message("地磅后台未能连接！点击确定后重新连接",
                               OperatorPort::MessageKind::kPlain);
    SetHidden(button, false);
    ReloadConfig();
    return;
  }
  try {
    ReconnectDevices(true);
    RefreshUserInfo();
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_refresh");
  }
  SetHidden(button, false);
  Changed();
}

void LaneCore::OpenForm(std::string_view button) {
  using Form = LaneFormsPort::Form;
  // Every form can weigh the truck (a card, a tile, a tare, a reprint from
  // the list): none opens over a weighing that waits on a peer, nor over a
  // write of the truck whose outcome is not known.
  if (RefusedWhileWeighing(button) || !SettledForCommand()) return;
  const std::string plate = TrimText(f_.edt_carNo);
  const std::string weight = f_.Edt_weightValue;
  const std::string minimum = FormatDecimal(minWeight_, 4);
  const bool light = DecimalOr(weight, 0) < minWeight_;
  const std::uint64_t occupancy = occupancy_;
  LaneFormsPort::Outcome outcome;

  auto leaveIfAsked = [&] {
    if (occupancy == occupancy_ && !outcome.weighed && outcome.leaveRequested) LeaveScale("");
  };
  auto hiddenWhileOpen = [&](Form form) {
    SetHidden(button, true);
    Changed();
    outcome = d_.forms.Open(form, plate, f_.lbl_inputPlate, "");
    SetHidden(button, false);
  };

  if (button == "BtnNFC" || button == "BtnNFCShip") {
    if (plate.empty()) {
      Announce("未识别到车牌号,无法绑定NFC");
    } else if (f_.lbl_inputPlate == kDoneCaption) {
      Announce("已完成！无需重复刷卡");
    } else if (button == "BtnNFC" && light) {
      Announce(weight + "当前重量低于最小值" + minimum);
    } else if (d_.weighing.CheckReadyToWeigh(*this)) {
      const Form form = button == "BtnNFCShip"                             ? Form::kNfcShip
                        : TrimText(Setting("enableNFCMaterialCar")) == "1" ? Form::kNfcMaterialCar
                                                                           : Form::kNfc;
      outcome = d_.forms.Open(form, plate, f_.lbl_inputPlate, "");
      leaveIfAsked();
    }
  } else if (button == "BtnNFCCheck") {
    hiddenWhileOpen(Form::kNfcCheck);
  } else if (button == "BtnImage") {
    hiddenWhileOpen(Form::kShipOutside);
  } else if (button == "BtnList") {
    if (CheckOperatorPassword(d_.backoffice.OperatorPassword()))
      d_.forms.Open(Form::kBaseWeightList, plate, f_.lbl_inputPlate, "");
  } else if (button == "BtnBaseClassWeigh") {
    if (f_.lbl_inputPlate == kDoneCaption) {
      Announce("已完成！无需重复写");
    } else if (plate.empty()) {
      Announce("未识别到车牌号,无法写班次皮重");
    } else if (light) {
      Announce(weight + "当前重量低于最小值" + minimum);
    } else if (!EqualsNoCase(f_.Edt_weightValue, f_.Edt_weightValue2) ||
               !EqualsNoCase(f_.Edt_weightValue, f_.Edt_weightValue3)) {
      Announce(weight + "地磅重量未稳定,请稍等");
    } else {
      outcome = d_.forms.Open(Form::kBaseClassWeigh, plate, f_.lbl_inputPlate,
                              FormatDecimal(DecimalOr(weight, 0), 4));
      if (outcome.tareWritten && occupancy == occupancy_) {
        CompleteShiftTare();
        LeaveScale("");
      }
    }
  }
  Changed();
}

void LaneCore::TestWeightPad() {
  const auto typed = d_.operatorDialogs.Number("重量");
  if (!typed) return;
  const std::string text = TrimText(*typed);
  // Any zero (or a text that reads as none) switches the test weight off.
  if (DecimalOr(text, 0) == 0) {
    ClearTestWeight();
  } else {
    testWeight_ = text;
    d_.log.DebugLogDefault("测试重量: " + text + " kg");
  }
  Changed();
}

void LaneCore::ClearTestWeight() {
  if (testWeight_ != "0.00") d_.log.DebugLogDefault("测试重量取消: " + testWeight_ + " kg");
  testWeight_ = "0.00";
}

void LaneCore::CurtainBox() {
  auto line = [](const char* name, const std::string& now, const std::string& latched) {
    std::string l = std::string(name) + (now == "1" ? " 出现信号" : " 没有信号");
    if (latched == "1") l += "(响过)";
    return l;
  };
  d_.operatorDialogs.Message(line("光栅1", curtain1Now_, curtain1Latched_) + "\n" +
                                 line("光栅2", curtain2Now_, curtain2Latched_) + "\n" +
                                 std::to_string(curtainTick_),
                             OperatorPort::MessageKind::kPlain);
}

}  // namespace velmar
