// velmarScalora: the weighbridge kiosk. One window over the lane core, wired
// to the cameras, the PLC, the video cameras, the scale service, the back
// office and the partner systems, the printer and the speech.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "common/AppPaths.h"
#include "common/qt/QtExecutor.h"
#include "common/qt/SingleInstance.h"
#include "common/velmarLogUnit.h"
#include "kiosk/app/KioskPorts.h"
#include "kiosk/app/UFrmMain_scalora.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/devices/DllPlayerSim.h"
#include "kiosk/devices/HDCameraControl.h"
#include "kiosk/devices/HDFileOperate.h"
#include "kiosk/devices/ICESDKSim.h"
#include "kiosk/devices/NetSDKSim.h"
#include "kiosk/forms/LaneFormPorts.h"
#include "kiosk/forms/QtOperator.h"
#include "kiosk/forms/UFrmNFC_LaneHost.h"
#include "kiosk/main/LaneAdapters.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/main/UFrmMain_scalora_Weigh.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/tickets/LibreOfficeOutput.h"

namespace {

using namespace velmar;

LibreOfficeOptions TicketOptions() {
  LibreOfficeOptions o;
  o.warm = true;
  // The office instance is the kiosk's: it ends when the kiosk ends.
  o.stopWarmWithOutput = true;
  return o;
}

// Everything the kiosk is made of, in the order it is built. Whatever
// reports to the window from a thread of its own (cameras, video) is built
// after the window and so ends before it.
struct Kiosk {
  explicit Kiosk(const std::filesystem::path& dir)
      : appDir(dir),
        dialogs(&window),
        forms(dialogs),
        backoffice(SystemTime(), velmarLog(), pump, appDir),
        internalTransfer(SystemTime(), velmarLog(), pump, appDir),
        harlo2(SystemTime(), velmarLog(), pump, appDir),
        scale(velmarLog(), pump),
        cameras(
            iceSdk, [this](int id) { window.PostPlateMessage(id); }, appDir),
        videoSettings(CreateHDCamerasData()),
        videoControl(netSdk, player, videoSettings.get(), appDir),
        video(videoControl, *videoSettings, appDir),
        downloads(pump),
        ticketOutput(TicketOptions()),
        printers(backoffice, internalTransfer.ExcelDir(), harlo2.ExcelDir(), ticketOutput),
        flows(printers),
        weighing(printers, flows),
        lane(LaneDeps{appDir, SystemTime(), velmarLog(), backoffice, internalTransfer, harlo2,
                      scale, cameras, plc, video, speech, programs, downloads, dialogs, forms,
                      weighing, window, &executor}) {
    for (int which : {1, 2})
      videoControl.SetPanel(which, window.VideoPanelWindow(which), window.VideoPanelBounds(which));
    for (int id : {LaneCore::kLeftCamera, LaneCore::kRightCamera})
      cameras.SetPreviewWindow(id, window.PlateViewWindow(id));
    window.Attach(&lane);
    forms.SetShiftTare([this] { return LaneShiftTarePorts(lane, printers); });
    forms.SetOutsideShip([this] { return LaneOutsideShipPorts(lane, flows, weighing); });
    forms.SetRecordList(
        &window, &backoffice,
        [this](const TSCBaseWeight& w, std::string_view mode) {
          return weighing.ReprintTicket(lane, w, mode, "", true);
        },
        appDir / "bin" / "Gridswidth.ini");
    forms.SetSettingsForms(&window, &backoffice, appDir, pump);
    forms.SetCardForms(LaneCardClients(lane), &cardHost);
  }

  ~Kiosk() {
    // Nothing the window still receives may reach the core from here on.
    window.Attach(nullptr);
  }

  void Start() {
    lane.FormCreate();
    // The first ticket should not wait for an office start; the window
    // does not wait for it either.
    if (WarmOffice* warm = ticketOutput.Warm()) warm->StartInBackground();
    window.ShowAtStart();
  }

  std::filesystem::path appDir;
  TFrmMain_scalora window;
  QtOperator dialogs;
  KioskForms forms;
  PumpHook pump = QtEventPump();
  UnitScalora backoffice;
  UnitInternalTransfer internalTransfer;
  UnitHarlo2 harlo2;
  ScaleService scale;
  IceSdkSim iceSdk;
  CarnoCameraPorts cameras;
  PlcCurtains plc;
  NetSDKSim netSdk;
  DllPlayerSim player;
  std::unique_ptr<THDCamerasData> videoSettings;
  THDCameraControl videoControl;
  HDVideoCameras video;
  EspeakSpeech speech;
  SystemPrograms programs;
  HttpDownloads downloads;
  LibreOfficeOutput ticketOutput;
  LanePrinters printers;
  LaneFlows flows;
  LaneWeighing weighing;
  // Tickets print away from the window and report back here.
  QtExecutor executor;
  LaneCore lane;
  LaneCardHost cardHost{lane, weighing};
};

// SIGTERM, SIGINT and SIGHUP end the event loop, so the kiosk ends as it
// does after the exit button: devices closed, the office instance stopped.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

std::unique_ptr<QSocketNotifier> QuitOnSignals() {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
  auto notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
    char c;
    while (::read(signalPipe[0], &c, 1) > 0) {
    }
    DebugLogIf("收到结束信号", "velmarScalora", true);
    // exit, not quit: quit asks the window first, and the window refuses
    // to close unless the exit button allowed it.
    QCoreApplication::exit(0);
  });
  return notifier;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromUtf8("【自助称重系统V1.0.2】"));

  // One kiosk per session: a second start only brings the first to the front.
  SingleInstance instance(QString::fromUtf8(TFrmMain_scalora::kCaption));
  const bool first = instance.Acquire();
  if (!first && instance.Error().isEmpty()) return 0;

  const std::filesystem::path appDir = AppDir();
  InitLog(appDir / "Log", DebugLayout::Kiosk);
  if (!first) {
    // Without the lock a second kiosk could drive the lane: do not start.
    const std::string why = "velmarScalora 无法启动: " + instance.Error().toStdString();
    ErrorLog(why);
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  const auto stopSignals = QuitOnSignals();

  std::unique_ptr<Kiosk> kiosk;
  try {
    kiosk = std::make_unique<Kiosk>(appDir);
    QObject::connect(&instance, &SingleInstance::showRequested, &kiosk->window,
                     &TFrmMain_scalora::BringToFront);
    kiosk->Start();
  } catch (const std::exception& e) {
    ErrorLog(std::string("velmarScalora 启动失败: ") + e.what());
    return 1;
  }
  const int status = QApplication::exec();
  // A signal ends the loop without the window's close: the video channels
  // are closed here then.
  if (kiosk->window.isVisible()) kiosk->lane.FormClose();
  kiosk.reset();
  DebugLogIf("已退出", "velmarScalora", true);
  return status;
}
