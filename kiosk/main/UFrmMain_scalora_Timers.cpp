/*
 * Holds the periodic work of a weighing lane: reading the scale, watching the light curtains and
 * reconnecting devices. The weight tick keeps the last three readings, which the weighing compares
 * to tell a stable load. The curtain tick turns readings into current and latched states and uses
 * them, with the empty scale and a tick count, to decide when the truck is finished with. With an
 * executor, PLC work runs in the background and its result is picked up by a later tick; without
 * one it runs in line. Busy flags keep a tick from starting inside one that is still waiting.
 */
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "common/DecimalText.h"
#include "kiosk/main/BackgroundPlc.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"

namespace velmar {

void LaneCore::weightTimerTimer() {
  // A tick that finds the previous request still waiting is skipped whole:
  // the readings shift only when a new value arrives, so one sample can never
  // fill all three fields and pass as stable.
  if (weightTimerBusy_) return;
  f_.edt_time = Now("%y-%m-%d %H:%M");
  // The oldest field is filled first. Readings 5, 4, 3 become 5, 5, 4 before the new one arrives;
  // in the reverse order the 5 would land in both older fields at once.
  f_.Edt_weightValue3 = f_.Edt_weightValue2;
  f_.Edt_weightValue2 = f_.Edt_weightValue;

  // Any text other than exactly "0.00" replaces the scale, and one that is not a number counts as
  // 0.
  if (testWeight_ != "0.00") {
    ShowWeight(FormatDecimal(DecimalOr(TrimText(testWeight_), 0) / kWeightDivisor, 4));
    Changed();
    return;
  }
  if (s_.weightUrl.empty()) {
    Changed();
    return;
  }

  // Set around the query because further ticks can fire while it waits. Exceptions are caught
  // below, so the flag is released after a failed query too.
  weightTimerBusy_ = true;
  try {
    const ScaleReading reading = d_.scale.Query(s_.weightUrl);
    // Only a plain number within what the weighbridge can weigh is a weight;
    // anything else ("1e300", "nan", a runaway indicator) is a failed reading.
    const std::optional<double> kg =
        reading.Fresh() ? ParseDecimal(TrimText(reading.value)) : std::nullopt;
    // The limit applies to the absolute value and includes the capacity itself: with a capacity of
    // 100000, 100000 and -20 are usable and 100001 is not.
    const bool usable = kg && std::fabs(*kg) <= s_.weightCapacityKg;
    if (reading.Fresh() && !usable)
      d_.log.DebugLog("读取当前重量: 无效数值 " + reading.value, "velmarComm");
    if (!usable) {
      // Replaces the shown weight, so the last good reading does not stay on display as the
      // current one.
      ShowWeight("0.001");
      ++weightFailures_;
      const std::string line = "读取当前重量: 失败" + std::to_string(weightFailures_);
      d_.log.DebugLog(line, "velmarComm");
      d_.log.DebugLog(line, "velmarCommLog");
      if (weightFailures_ >= 5 && reading.Unanswered())
        SetMessage("读取地磅数值失败，请稍等5秒 或 重启地磅服务【旧电脑】");
      // Counts failures in a row, as a usable reading sets the counter back to 0. From the tenth
      // on, each failure asks for a service start, but only when the first 22 characters of the
      // URL are the local service's address.
      if (weightFailures_ >= 10 &&
          EqualsNoCase(s_.weightUrl.substr(0, 22), "http://127.0.0.1:44444"))
        StartScaleService(true);
    } else {
      ShowWeight(FormatDecimal(*kg / kWeightDivisor, 4));
      if (weightFailures_ > 0) {
        weightFailures_ = 0;
        const std::string line = "重新读取地磅数值成功！" + f_.StaticText_AutoGetWeight;
        SetMessage(line);
        d_.log.DebugLog(line, "velmarComm");
      }
      // A truck taken up at start that is no longer on the scale does not
      // hold the lane for the next one.
      if (std::exchange(checkTakenUpTruck_, false) && !TrimText(f_.edt_carNo).empty() &&
          ScaleEmpty())
        FreeLaneOfGoneTruck();
      // Keeps an idle scale out of the log. After a load leaves, two zero readings are still
      // logged, until the last non-zero value has moved out of the third field.
      if (DecimalOr(f_.Edt_weightValue, 0) != 0 || DecimalOr(f_.Edt_weightValue2, 0) != 0 ||
          DecimalOr(f_.Edt_weightValue3, 0) != 0)
        d_.log.DebugLog("读取当前重量: " + f_.Edt_weightValue, "velmarCommLog");
    }
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarComm");
  }
  weightTimerBusy_ = false;
  Changed();
}

void LaneCore::ReadCurtains() {
  if (!s_.curtainEnabled) {
    // Without curtains an empty scale counts as passed on both sides.
    if (ScaleEmpty()) curtain1Latched_ = curtain2Latched_ = "1";
    return;
  }
  if (s_.curtainSource.empty()) return;
  // Tested before the dot, because a web address usually contains dots too and would otherwise be
  // taken for a PLC address.
  if (Contains(s_.curtainSource, "http")) {
    const ScaleReading reading = d_.scale.Query(s_.curtainSource);
    if (!reading.Fresh()) return;
    const long code = IntOr(reading.value, 0);
    curtain1Now_ = CurtainCodeBreaks(code, s_.curtain1Input) ? "1" : "0";
    curtain2Now_ = CurtainCodeBreaks(code, s_.curtain2Input) ? "1" : "0";
  } else if (Contains(s_.curtainSource, ".")) {
    if (!d_.executor) {
      const CoilBits read = d_.plc.ReadArea("X", 12);
      NotePlcAnswer(read);
      TakePlcRead(read);
      return;
    }
    // A PLC that takes the connection and never answers would hold the
    // window for all its tries: the read runs on the PLC's own thread, and
    // a tick takes the outcome of the read the tick before started. A read
    // still running, or none yet, leaves the curtains unknown.
    if (std::optional<CoilBits> read = std::exchange(plcRead_, std::nullopt)) {
      TakePlcRead(*read);
    } else {
      curtain1Now_ = curtain2Now_ = std::string(kCurtainUnknown);
    }
    if (!plcWorker_) plcWorker_ = std::make_unique<BackgroundPlc>(d_.plc, *d_.executor);
    // The callback may run after the lane is gone; it touches the captured this only if the shared
    // flag still exists and is true.
    std::weak_ptr<bool> alive = alive_;
    plcWorker_->Read("X", 12, [this, alive](const CoilBits& read) {
      const auto lane = alive.lock();
      if (!lane || !*lane) return;
      try {
        // Only stored here. The curtain states change in the next tick, which takes the value out
        // so that one read is not used twice.
        plcRead_ = read;
        NotePlcAnswer(read);
      } catch (const std::exception& e) {
        d_.log.DebugLog(e.what(), "velmarScalora_curtain");
      }
    });
  }
}

// A failed read makes both curtains unknown, which is neither "0" nor "1": it sets no latch, does
// not let FinishIfLeft succeed, and holds back a weighing while curtains are enabled.
void LaneCore::TakePlcRead(const CoilBits& read) {
  if (!read.ok()) {
    curtain1Now_ = curtain2Now_ = std::string(kCurtainUnknown);
    return;
  }
  curtain1Now_ = PlcInputState(read.bits, s_.curtain1Input);
  curtain2Now_ = PlcInputState(read.bits, s_.curtain2Input);
}

// Reports changes, not states: exchange returns the previous state, so three failed reads in a row
// after a good one give one error entry and one message.
void LaneCore::NotePlcAnswer(const CoilBits& read) {
  if (read.ok()) {
    if (!std::exchange(plcAnswering_, true)) {
      d_.log.DebugLog("光栅PLC恢复应答", "velmarScalora_curtain");
      // Cleared only if the line still shows the PLC text, so a message written since then
      // survives.
      if (f_.edt_msg == kPlcSilentText) SetMessage("");
    }
    return;
  }
  if (std::exchange(plcAnswering_, false)) {
    d_.log.ErrorLog("光栅PLC无应答: " + read.status.Text());
    SetMessage(std::string(kPlcSilentText));
  }
}

// With an executor this returns before the outcome is known; plcConnected_ changes when the
// callback arrives.
void LaneCore::ConnectPlc(const std::string& address) {
  if (!d_.executor) {
    d_.plc.Connect(address, 0);
    return;
  }
  if (!plcWorker_) plcWorker_ = std::make_unique<BackgroundPlc>(d_.plc, *d_.executor);
  std::weak_ptr<bool> alive = alive_;
  plcWorker_->Connect(address, 0, [this, alive](bool connected) {
    const auto lane = alive.lock();
    if (lane && *lane) plcConnected_ = connected;
  });
}

// With an executor the remembered state is used, so the calling thread does not touch the PLC
// while its own thread may be busy with it.
bool LaneCore::PlcConnected() const { return d_.executor ? plcConnected_ : d_.plc.Connected(); }

void LaneCore::WaitForPlc() {
  if (plcWorker_) plcWorker_->Wait();
}

bool LaneCore::FinishIfLeft() {
  // The exit side is the curtain opposite the entry camera; it must have been
  // broken and be clear again.
  if (entryCamera_ == kLeftCamera) return curtain2Now_ == "0" && curtain2Latched_ == "1";
  if (entryCamera_ == kRightCamera) return curtain1Now_ == "0" && curtain1Latched_ == "1";
  // With no known entry side there is no known exit side; rasterTimerTimer then relies on its tick
  // count.
  return false;
}

void LaneCore::rasterTimerTimer() {
  curtain1Now_ = curtain2Now_ = "0";
  if (TrimText(f_.edt_carNo).empty() || curtainTimerBusy_) return;
  curtainTimerBusy_ = true;

  try {
    ReadCurtains();
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_curtain");
  }
  // A tick sets a latch but does not clear it, which is how a brief break is remembered after the
  // curtain is clear again.
  if (curtain1Now_ == "1") curtain1Latched_ = "1";
  if (curtain2Now_ == "1") curtain2Latched_ = "1";
  auto colour = [](const std::string& now, const std::string& latched) {
    if (now == "1") return LaneFields::Colour::kRed;
    if (latched == "1") return LaneFields::Colour::kBlue;
    return LaneFields::Colour::kBlack;
  };
  f_.BtnG1Colour = colour(curtain1Now_, curtain1Latched_);
  f_.BtnG2Colour = colour(curtain2Now_, curtain2Latched_);

  // Releases the busy flag itself, so the callers return right after it. If FinishWeight throws,
  // the catch below leads to the normal release.
  auto finish = [this] {
    FinishWeight();
    curtainTimerBusy_ = false;
    Changed();
  };
  try {
    const bool clearNow = curtain1Now_ == "0" && curtain2Now_ == "0";
    const std::string plate = f_.edt_carNo;
    if (!weighed_) {
      if (!TrimText(plate).empty() && clearNow && ScaleEmpty()) {
        // Counts ticks with an empty scale and clear curtains. Other ticks do not add to the
        // count, nor do they reset it here.
        ++curtainTick_;
        const int opposite = entryCamera_ == kLeftCamera    ? kRightCamera
                             : entryCamera_ == kRightCamera ? kLeftCamera
                                                            : 0;
        auto tell = [&](const std::string& text) {
          if (opposite) d_.cameras.SayText(opposite, text);
          Speak(text);
        };
        if (curtainTick_ == 90) tell(plate + ",请快上磅称重");
        // The three minutes in the announcement correspond to 180 ticks at one tick per second;
        // the reminder at 90 comes halfway.
        if (curtainTick_ >= 180) {
          tell(plate + "超过3分钟未上磅,请后退重新识别车牌");
          finish();
          return;
        }
        // A truck marked as leaving need not wait for 180: the exit curtain or a count of 10
        // finishes it.
        if (leaving_ && (FinishIfLeft() || curtainTick_ >= 10)) {
          finish();
          return;
        }
      }
    } else if (!TrimText(plate).empty() && DecimalOr(f_.Edt_weightValue, 0) >= 0 && ScaleEmpty()) {
      if (FinishIfLeft()) {
        finish();
        return;
      }
      // Adds a second count per tick when the entry side is unknown but both curtains were broken:
      // from 0 the limit of 10 is reached in 5 ticks instead of 10.
      if (entryCamera_ == 0 && curtain1Latched_ == "1" && curtain2Latched_ == "1") ++curtainTick_;
      ++curtainTick_;
      if (curtainTick_ >= 10) {
        finish();
        return;
      }
    }
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_curtain");
  }
  curtainTimerBusy_ = false;
  Changed();
}

void LaneCore::cameraTimerTimer() {
  // Runs only while no plate is set, because reconnecting closes a camera that a truck on the lane
  // may need.
  if (cameraTimerBusy_ || !TrimText(f_.edt_carNo).empty()) return;
  cameraTimerBusy_ = true;
  ReconnectDevices(false);
  cameraTimerBusy_ = false;
}

void LaneCore::ReconnectDevices(bool forced) {
  struct Side {
    int id;
    const std::string& ip;
    const char* connected;
    const char* failed;
    const char* category;
  };
  const Side sides[] = {
      {kLeftCamera, s_.leftCameraIp, "连接左边摄像头成功(离场重连)", "连接左边摄像头失败！",
       "velmarCamera_left"},
      {kRightCamera, s_.rightCameraIp, "连接右边摄像头成功(离场重连)", "连接右边摄像头失败！",
       "velmarCamera_right"},
  };
  for (const Side& side : sides) {
    const std::string ip = TrimText(side.ip);
    if (!Contains(ip, ".")) continue;
    // The status is asked only of a camera that has a handle; forced renews the connection of a
    // working one as well.
    if (forced || !d_.cameras.HasHandle(side.id) || !d_.cameras.GetStatus(side.id)) {
      d_.cameras.Close(side.id);
      const bool ok = d_.cameras.Connect(side.id, ip);
      d_.log.DebugLog(ok ? side.connected : side.failed, side.category);
    }
    // Checked again after the reconnect, so the date goes to a camera that has just come back but
    // not to one that failed.
    if (d_.cameras.HasHandle(side.id) && d_.cameras.GetStatus(side.id))
      d_.cameras.SendDisplayFrame(side.id, Now("%Y-%m-%d"), 'b', 0);
  }
  if (Contains(s_.videoCameraIp, ".") || Contains(s_.videoCameraIp2, ".")) {
    if (forced || !d_.video.ChannelsOpen()) d_.video.InitChannels();
  }
  const std::string source = TrimText(s_.curtainSource);
  // A web source is queried per reading and has no connection to keep; only a PLC address is
  // connected here.
  if (!Contains(source, "http") && Contains(source, ".") && (forced || !PlcConnected()))
    ConnectPlc(source);
}

}  // namespace velmar
