/*
 * Takes a plate from a camera message to a truck holding the lane. A recognised plate is cleaned,
 * normalised and parked in the window's fields, then accepted if the scale is free: the truck's
 * state is set, the barrier raised, the truck journaled and the back office asked for an open
 * weighing. That answer picks the arrive or leave caption, and an arriving outside truck may then
 * have its delivery note checked. The back-office query pumps window events, so its result counts
 * only if the occupancy number and lane state are unchanged afterwards. Spoken and displayed
 * messages go through the helpers at the end.
 */
#include <exception>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliver.h"

namespace velmar {
namespace {

// A camera's text as the lane may show, log and send it: control characters
// dropped, at most maxBytes GBK bytes.
std::string CleanCameraText(std::string_view text, std::size_t maxBytes) {
  // The cast keeps bytes from 0x80 up, which a signed char would make negative and the test would
  // drop, losing Chinese characters. The second trim removes spaces that dropped control
  // characters had shielded at the ends.
  std::string clean;
  for (char c : TrimText(text))
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  return CutToGbkBytes(TrimText(clean), maxBytes);
}

}  // namespace

// Ignores cameras that do not exist or report no status. Exceptions end here in the log, so a
// failed read or picture save never reaches the window's message handling.
void LaneCore::WMPlateRecognised(int cameraId) {
  if (!d_.cameras.Exists(cameraId)) return;
  try {
    if (!d_.cameras.GetStatus(cameraId)) return;
    const CarnoPlateResult r = d_.cameras.CopyResults(cameraId);
    const std::string unique = d_.cameras.UniqueText(cameraId);
    const PictureOptions pictures{d_.appDir, WallClockOf(d_.time), {}};
    std::string closeUpPath;
    // The close-up is saved before the enabled check, so a disabled camera still leaves this
    // picture but never parks a plate or takes the lane.
    if (!r.closeUpPicture.empty())
      SaveCameraPicture(r.closeUpPicture, r.ip, closeUpPath, unique, false, true, r.plate,
                        pictures);
    const bool taken = (cameraId == kLeftCamera && s_.leftCameraEnabled) ||
                       (cameraId == kRightCamera && s_.rightCameraEnabled);
    if (!taken) return;
    std::string scenePath;
    if (!r.fullPicture.empty())
      SaveCameraPicture(r.fullPicture, r.ip, scenePath, unique, false, false, r.plate, pictures);

    std::string plate = CleanCameraText(r.plate, 17);
    const std::string colour = CleanCameraText(r.color, 32);
    d_.log.DebugLog(plate + "-" + colour, "velmarCamera");
    if (plate.empty() || plate == "无牌车") return;
    plate = NormalisePlate(plate, colour);

    // The double read: a plate whose triggered read disagrees is held back
    // once; the next plate read is taken whatever its own second read says.
    if (d_.backoffice.Device.tFlag == "1" && d_.cameras.TriggerPlate(cameraId) &&
        !EqualsNoCase(TrimText(d_.cameras.TriggeredPlate(cameraId)), plate) &&
        f_.Edt_inputPlateLast.empty()) {
      f_.Edt_inputPlateLast = plate;
      Changed();
      return;
    }
    f_.Edt_inputPlateLast.clear();

    f_.edt_inputPlate = plate;
    f_.Edt_inputPlateImage = scenePath;
    parkedCamera_ = cameraId;
    Changed();
    AcceptPlate(plate, scenePath, cameraId, false);
  } catch (const std::exception& e) {
    d_.log.DebugLog(std::string("车牌自动识别报错！") + e.what(), "velmarCamera");
  }
}

// Unforced, it needs an empty scale and no plate in the lane; forced skips both tests and leaves
// the barrier alone. A cameraId of 0 means no camera, so nothing is opened or displayed.
void LaneCore::AcceptPlate(const std::string& plate, const std::string& picture, int cameraId,
                           bool forced) {
  const std::string onScale = TrimText(f_.edt_carNo);
  if (!forced && !(ScaleEmpty() && onScale.empty())) {
    if (EqualsNoCase(onScale, plate)) return;  // the same truck read again
    // An empty plate here means the weight alone blocks the lane, hence the different wording.
    const std::string text =
        d_.backoffice.Device.loadometerNo +
        (onScale.empty() ? "地磅重量不为0,无法抬杆" : "地磅上有车,请稍等排队中");
    if (cameraId) d_.cameras.SayText(cameraId, text);
    Speak(text);
    return;
  }

  // Cleared before the barrier is tried, so that OpenBarrier's failure text is not wiped.
  SetMessage("");
  f_.edt_carNo = TrimText(plate);
  f_.Edt_carNoImage = TrimText(picture);
  entryCamera_ = cameraId;
  truckDay_ = Now("%Y-%m-%d");
  // Must change before the lookup below takes its snapshot; a query still waiting for an earlier
  // truck then sees a new number and discards its answer.
  ++occupancy_;
  if (cameraId) {
    // A truck at a barrier that stayed down is not told to drive on.
    const bool opened = forced || OpenBarrier(cameraId);
    d_.cameras.SendDisplayFrame(cameraId, Now("%Y-%m-%d"), 'b', 0);
    d_.cameras.SendDisplayFrame(cameraId, f_.edt_carNo, 'b', 1);
    d_.cameras.SendDisplayFrame(cameraId, "", 'b', 2);
    d_.cameras.SayText(cameraId, f_.edt_carNo + (opened ? std::string("请上磅")
                                                        : "," + BarrierClosedText(cameraId)));
    d_.cameras.SaveLastPlate(cameraId);
  }
  curtainTick_ = 0;
  // Journaled before the query, so a restart while the back office is being asked still finds the
  // truck.
  KeepTruck();
  Changed();
  LookUpOpenWeighing(f_.edt_carNo);
}

void LaneCore::LookUpOpenWeighing(const std::string& plate) {
  const std::uint64_t occupancy = occupancy_;
  const std::string caption = f_.lbl_inputPlate;
  TSCBaseWeight open;
  open.carNo = TrimText(plate);
  const bool answered = FindOnSiteWeight(d_.backoffice, open);
  // The query pumps events: when the lane moved on meanwhile (another truck,
  // a weighing started or done, a caption set), its answer is out of date.
  if (occupancy != occupancy_ || weighed_ || weighBusy_ || f_.lbl_inputPlate != caption) return;
  // An unanswered query leaves the caption as it was, since absence of an open weighing is not
  // proven. Answered with an empty id, the truck is arriving; with an id, it is leaving.
  if (answered) {
    f_.lbl_inputPlate = open.id.empty() ? kArriveCaption : kLeaveCaption;
    KeepTruck();
  }
  Changed();
  const std::string& mode = d_.backoffice.Device.tMark;
  if (f_.lbl_inputPlate == kArriveCaption && (mode == "1" || mode == "2") &&
      !IsInternalPlate(plate))
    CheckDeliveryNote(TrimText(plate), mode, true);
}

// Returns the raw reply only for a note with flag "1"; otherwise the result is empty, and
// unanswered tells a failed query from a note that is missing or in another state. Mode "4" looks
// up silently: its missing or wrong-state notes are not announced. The speak argument governs only
// the flag "1" prompt, not the announcements.
std::string LaneCore::CheckDeliveryNote(const std::string& plate, const std::string& mode,
                                        bool speak, bool* unanswered) {
  if (unanswered) *unanswered = false;
  const std::string p = TrimText(plate);
  if (p.empty() || (mode != "1" && mode != "2" && mode != "4")) return {};
  try {
    TITWhDeliver note;
    note.carNumber = p;
    std::string reply;
    ITWhDeliverGetByCarNumber(d_.internalTransfer, &note, reply);
    if (note.state != 0) {
      if (unanswered) *unanswered = true;
      return {};
    }
    const bool announce = mode == "1" || mode == "2";
    if (note.id.empty()) {
      if (announce) Announce("核对车号,送货单找不到该车" + p);
      return {};
    }
    if (announce) {
      if (note.flag == "0")
        Announce("送货单未打印 该车" + p);
      else if (note.flag == "2" || note.flag == "3" || note.flag == "4")
        Announce("送货单已过毛重" + note.grossWeight + " 该车" + p);
    }
    if (note.flag == "1") {
      SetMessage(p + "的送货单号" + TrimText(note.deliverNo));
      if (speak) Speak("核对车号,如果正确请点击称重");
      return reply;
    }
  } catch (const std::exception& e) {
    d_.log.DebugLog(e.what(), "velmarScalora_deliveryNote");
    if (unanswered) *unanswered = true;
  }
  return {};
}

int LaneCore::ExitSideCamera() const {
  // With no entry camera (0) this yields the left one; entry by 3 gives 13, and entry by 13 gives
  // 3.
  return entryCamera_ == kLeftCamera ? kRightCamera : kLeftCamera;
}

bool LaneCore::OpenBarrier(int cameraId) {
  if (d_.cameras.OpenGate(cameraId)) return true;
  const bool left = cameraId == kLeftCamera;
  const std::string address = TrimText(left ? s_.leftCameraIp : s_.rightCameraIp);
  d_.log.ErrorLog("道闸抬杆失败: " + std::string(left ? "左边" : "右边") + "道闸 摄像头" +
                  std::to_string(cameraId) + "(" + address + ") " +
                  d_.cameras.GateAnswer(cameraId));
  SetMessage(BarrierClosedText(cameraId));
  return false;
}

std::string LaneCore::BarrierClosedText(int cameraId) {
  return std::string(cameraId == kLeftCamera ? "左边" : "右边") + "道闸未打开,请联系现场管理人员";
}

bool LaneCore::Announce(std::string_view text) {
  SetMessage(TrimText(text));
  d_.cameras.SayText(ExitSideCamera(), text);
  return Speak(text);
}

// Speech that is not ready or is switched off counts as success, so false comes only from the
// speech port itself.
bool LaneCore::Speak(std::string_view text) {
  if (!speechReady_ || Setting("enableSpeech") != "1") return true;
  return d_.speech.Speak(text);
}

}  // namespace velmar
