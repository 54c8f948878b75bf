#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/IniFile.h"
#include "common/UMyUtils.h"
#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/forms/ScriptedOperator.h"
#include "kiosk/main/UFrmMain_scalora_Flows.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/net/JsonReaders.h"
#include "kiosk/partners/UnitHarlo2.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "kiosk/tickets/XlsxSheet.h"
#include "tests/support/PartnerSeeds.h"
#include "tests/support/PeerJournal.h"
#include "tests/support/TempDir.h"
#include "tests/support/TicketTemplates.h"
#include "tools/fake-backoffice/FakeBackoffice.h"
#include "tools/lane-standins/RecordingPorts.h"

namespace velmar::test {

// The lane's log files in logDir whose names start with prefix, joined.
inline std::string LogFilesText(const std::filesystem::path& logDir, const std::string& prefix) {
  std::string all;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(logDir, ec)) {
    if (e.path().filename().string().rfind(prefix, 0) != 0) continue;
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

// Keeps every ticket instead of printing it; works = false makes the printer
// refuse.
struct KeptTickets : TicketOutput {
  bool Available(TicketMode) override { return true; }
  bool Deliver(TicketMode, const std::filesystem::path& workbook, std::string_view,
               std::string_view caption, std::string& error) override {
    captions.push_back(std::string(caption));
    workbooks.push_back(workbook);
    // What the ticket says, its filled cells one a line.
    std::string text, unread;
    XlsxSheet sheet;
    if (sheet.Open(workbook, unread))
      for (const auto& cell : sheet.NonEmptyCells()) text += cell.text + "\n";
    texts.push_back(std::move(text));
    if (throws) throw std::runtime_error("printer stand-in threw");
    if (!works) error = "printer offline";
    return works;
  }
  std::vector<std::string> captions;
  std::vector<std::filesystem::path> workbooks;
  std::vector<std::string> texts;
  bool works = true;
  bool throws = false;  // as a failing library call deep in a flow would
};

// A printer that takes each ticket only once the test lets it go (a hung
// lp); the lane must end after Release.
struct HangingTickets : TicketOutput {
  bool Available(TicketMode) override { return true; }
  bool Deliver(TicketMode, const std::filesystem::path&, std::string_view, std::string_view caption,
               std::string&) override {
    std::unique_lock lock(m);
    cv.wait(lock, [this] { return released; });
    captions.push_back(std::string(caption));
    return true;
  }
  void Release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  // Tickets are held again from now on.
  void Jam() {
    std::lock_guard lock(m);
    released = false;
  }
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  std::vector<std::string> captions;
};

using fake::ordered_json;

using namespace velmar::recording;

// The scripted operator, with a hook that runs while the next dialog is open
// (the window pumps events then: a timer or a camera may move the lane on).
struct HookedOperator : OperatorPort {
  void Queue(OperatorAnswer a) { inner.Queue(std::move(a)); }
  const std::vector<ScriptedOperator::Shown>& Transcript() const { return inner.Transcript(); }
  void Message(std::string_view text, MessageKind kind) override {
    Hook();
    inner.Message(text, kind);
  }
  bool Ask(std::string_view text, QuestionKind kind) override {
    Hook();
    return inner.Ask(text, kind);
  }
  bool Password(std::string_view digest) override {
    Hook();
    return inner.Password(digest);
  }
  std::optional<std::string> Number(std::string_view caption) override {
    Hook();
    return inner.Number(caption);
  }
  std::optional<std::string> Plate(std::string_view plate, bool rule) override {
    Hook();
    return inner.Plate(plate, rule);
  }
  void Hook() {
    if (!whileOpen) return;
    auto f = std::move(whileOpen);
    whileOpen = nullptr;
    f();
  }
  ScriptedOperator inner{true};
  std::function<void()> whileOpen;
};

// A lane on a temporary program folder with a fake back office on loopback
// and recording stand-ins for everything else.
class LaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMAR_MACHINE_DIR", (tmp_.path() / "machine").c_str(), 1);
    setenv("VELMAR_APP_DIR", tmp_.path().c_str(), 1);
    video_.appDir = tmp_.path();
  }
  void TearDown() override {
    lane_.reset();
    unsetenv("VELMAR_MACHINE_DIR");
    unsetenv("VELMAR_APP_DIR");
  }

  static ordered_json Device() {
    return {{"code", "DEV-1"},       {"id", "7"},
            {"loadometerNo", "A01"}, {"loadometerName", "一号磅"},
            {"loadometerPhone", ""}, {"loginUser", "lane1"},
            {"loginPassword", "pw"}, {"reprintPassword", Md5Lower(Md5Lower(kOperator))},
            {"tFlag", "0"},          {"tMark", "0"},
            {"commPort", "1"},       {"commRate", "1"},
            {"commParity", "0.002"}, {"commStopBits", "1"},
            {"commByteSize", "8"},   {"commFlag", "0"},
            {"commReadByte", ""}};
  }
  ordered_json Seed() {
    return {{"users", {{{"username", "Admin"}, {"password", password_}, {"nickName", "过磅员"}}}},
            {"devices", {Device()}},
            {"configs",
             {{{"id", 1}, {"configNo", "enableSpeech"}, {"configName", "1"}},
              {{"id", 2}, {"configNo", "operatePWD"}, {"configName", "1"}}}},
            {"weights", ordered_json::array()}};
  }

  // The lane's own section of FormLayout.ini.
  void SetLocal(const std::string& key, std::string value) {
    SettingValue(tmp_.path() / "bin" / "FormLayout.ini", "FrmMain_scalora", key, value, 1);
  }
  std::string Local(const std::string& key) {
    std::string v;
    SettingValue(tmp_.path() / "bin" / "FormLayout.ini", "FrmMain_scalora", key, v, 0);
    return v;
  }
  // The ini the lane reads at start: device id, back office, cameras.
  void StandardIni() {
    if (!fake_) StartFake(Seed());
    SetLocal("MachineCode", "DEV-1");
    SetLocal("SC_PlatformUrl", fake_->BaseUrl());
    SetLocal("SC_LoginUser", "Admin");
    SetLocal("SC_LoginPwd", password_);
    SetLocal("leftIP", "127.0.0.3");
    SetLocal("rightIP", "127.0.0.13");
    SetLocal("weightIP", kWeightUrl);
  }

  // A new back office is a new site: no truck of an earlier lane in the
  // folder is taken up.
  void StartFake(ordered_json seed) {
    std::error_code ec;
    std::filesystem::remove(tmp_.path() / "bin" / std::string(LaneCore::kTruckFile), ec);
    fake_ = std::make_unique<fake::FakeBackoffice>(std::move(seed));
    ASSERT_TRUE(fake_->Start(0));
  }
  // A setting of the back office, numbered after the seed's others.
  static void AddSetting(ordered_json& seed, const char* configNo, const std::string& name,
                         const ordered_json& extra = ordered_json::object()) {
    ordered_json c = {
        {"id", seed["configs"].size() + 1}, {"configNo", configNo}, {"configName", name}};
    c.update(extra);
    seed["configs"].push_back(std::move(c));
  }
  // The back office's seed with the partner systems holding these records
  // (null: the system stays off) and knowing the lane's login, named in the
  // settings. The lane before goes first.
  ordered_json SeedWithPartners(ordered_json transfer, ordered_json phaseTwo) {
    lane_.reset();
    ordered_json seed = Seed();
    if (!transfer.is_null()) {
      it_ = TransferSystem(std::move(transfer));
      AddSetting(seed, "internalTransfer", it_->BaseUrl());
    }
    if (!phaseTwo.is_null()) {
      h2_ = PhaseTwoSystem(std::move(phaseTwo));
      AddSetting(seed, "Harlo2", h2_->BaseUrl());
    }
    return seed;
  }

  // The bodies of the requests to the back office's call op, the transfer
  // system's path, the phase-two system's call op.
  std::vector<ordered_json> Bodies(const std::string& op) {
    return BodiesAt(*fake_, "api/sys/" + op);
  }
  std::vector<ordered_json> ItBodies(const std::string& path) { return BodiesAt(*it_, path); }
  std::vector<ordered_json> PhaseTwoBodies(const std::string& op) {
    return BodiesAt(*h2_, "api/sys/" + op);
  }
  static void Fault(fake::FakePeer& peer, const ordered_json& rule) {
    auto f = fake::PeerFault::FromJson(rule);
    ASSERT_TRUE(f);
    peer.AddFault(*f);
  }
  // The back office stores the next own save (first weighing) or update
  // (second weighing) and the reply is lost; with lookUnanswered the look-up
  // of the record by its serial that follows goes unanswered too.
  void LoseOwnWriteReply(bool arrive, bool lookUnanswered) {
    Fault(*fake_, {{"path", arrive ? "api/sys/saveBaseWeight" : "api/sys/updateBaseWeight"},
                   {"served", true},
                   {"drop", true},
                   {"times", 1}});
    if (lookUnanswered) LoseLooks(arrive);
  }
  // The next looks for a write of that kind by its serial go unanswered.
  void LoseLooks(bool arrive, int times = 1) {
    Fault(*fake_, {{"path", "api/sys/getBaseWeightPage"},
                   {"bodyHas", arrive ? "arriveSerial" : "leaveSerial"},
                   {"drop", true},
                   {"times", times}});
  }

  // Builds the lane and runs the program's start and first showing.
  void Start(bool show = true) {
    if (!fake_) StartFake(Seed());
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log", DebugLayout::Kiosk, time_);
    backoffice_ = std::make_unique<UnitScalora>(time_, *log_, PumpHook([this] {
                                                  ++pumps_;
                                                  // Once: the window's events of the next wait.
                                                  if (auto f = std::move(onPump_)) {
                                                    onPump_ = nullptr;
                                                    f();
                                                  }
                                                }),
                                                tmp_.path());
    internal_ = std::make_unique<UnitInternalTransfer>(time_, *log_, PumpHook{}, tmp_.path());
    harlo2_ = std::make_unique<UnitHarlo2>(time_, *log_, PumpHook{}, tmp_.path());
    lane_ = std::make_unique<LaneCore>(
        LaneDeps{tmp_.path(), time_, *log_, *backoffice_, *internal_, *harlo2_, scale_, cameras_,
                 plcPort_ ? *plcPort_ : plc_, video_, speech_, programs_, downloads_, operator_,
                 forms_, weighing_, view_, executor_, printTimeout_});
    lane_->FormCreate();
    if (show) lane_->FormShow();
  }

  // The scale reads kg at the next weight ticks (three, so all fields agree).
  void Weigh(const std::string& kg, int ticks = 3) {
    scale_.replies[kWeightUrl] = RecordingScale::Weight(kg);
    for (int i = 0; i < ticks; ++i) lane_->weightTimerTimer();
  }
  // A recognition of camera id with that plate.
  void Plate(int camera, const std::string& plate, const std::string& colour = "蓝色") {
    CarnoPlateResult r;
    r.ip = camera == 3 ? "127.0.0.3" : "127.0.0.13";
    r.plate = plate;
    r.color = colour;
    r.fullPicture = "\xFF\xD8\xFF scene";
    r.closeUpPicture = "\xFF\xD8\xFF close";
    cameras_.results[camera] = r;
    lane_->WMPlateRecognised(camera);
  }
  // Ticket templates in every system's folder, and the lane's printers
  // keeping each ticket in `kept`.
  std::unique_ptr<LanePrinters> KeptPrinters(KeptTickets& kept) {
    std::string error;
    for (const auto& dir : {backoffice_->ExcelDir(), internal_->ExcelDir(), harlo2_->ExcelDir()})
      EXPECT_TRUE(CopyTicketTemplates(dir, error)) << error;
    return std::make_unique<LanePrinters>(*backoffice_, internal_->ExcelDir(), harlo2_->ExcelDir(),
                                          kept);
  }
  // Lines of the trail from index `from` on.
  Trail Since(size_t from) const { return Trail(trail_.begin() + from, trail_.end()); }

  static constexpr const char* kOperator = "4321";  // the operator password
  static constexpr const char* kWeightUrl = "http://127.0.0.1:44444/getweight";

  TempDir tmp_;
  std::string password_ = NewGuidNoBraces();
  ManualTimeSource time_{std::chrono::system_clock::now()};
  Trail trail_;
  RecordingScale scale_{trail_};
  RecordingCameras cameras_{trail_};
  RecordingPlc plc_{trail_};
  CurtainPlcPort* plcPort_ = nullptr;  // the lane's PLC in place of plc_
  RecordingVideo video_{trail_};
  RecordingSpeech speech_{trail_};
  RecordingPrograms programs_{trail_};
  CannedDownloads downloads_;
  HookedOperator operator_;
  RecordingForms forms_{trail_};
  RecordingWeighing weighing_{trail_};
  RecordingView view_;
  int pumps_ = 0;
  // Runs at the back office's next pump, as a click or tick would while a
  // call waits.
  std::function<void()> onPump_;
  // Where a ticket printed in the background reports (none: tickets print
  // in line), and how long the lane waits for it.
  Executor* executor_ = nullptr;
  std::chrono::milliseconds printTimeout_ = std::chrono::seconds(60);
  std::unique_ptr<fake::FakeBackoffice> fake_;
  std::unique_ptr<fake::FakeInternalTransfer> it_;
  std::unique_ptr<fake::FakeHarlo2> h2_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitScalora> backoffice_;
  std::unique_ptr<UnitInternalTransfer> internal_;
  std::unique_ptr<UnitHarlo2> harlo2_;
  std::unique_ptr<LaneCore> lane_;
};

// The lane with the real weighing and flows, the printer keeping each ticket.
class RealLaneTest : public LaneTest {
 protected:
  // Builds and starts the lane on a back office with this seed.
  void StartRealLane(ordered_json seed) {
    lane_.reset();
    StartFake(std::move(seed));
    StandardIni();
    SetLocal("rasterIPEnable", "0");
    Start();
    printers_ = KeptPrinters(tickets_);
    flows_ = std::make_unique<LaneFlows>(*printers_);
    real_ = std::make_unique<LaneWeighing>(*printers_, *flows_);
    weighing_.inner = real_.get();
  }
  // A new truck drives on at kg: the lane starts over.
  void TruckOnScale(const std::string& kg) {
    lane_->FinishWeight();
    trail_.clear();
    Weigh("0");
    Plate(3, kPlate);
    Weigh(kg);
  }
  // The weighing the card form hands over for this card.
  bool WeighCard(TITNFCMaterial& card) {
    WeighRequest request;
    request.nfcId = card.NFCId;
    request.nfcUuid = card.serialNumber;
    request.isTare = card.isTare;
    request.material = &card;
    return real_->DoWeigh(*lane_, request);
  }
  // A phase-two card's binding in the phase-two system, as the card forms
  // hand it over.
  TITNFCMaterial PhaseTwoCard(const std::string& nfcSequence) {
    TITNFCMaterial card;
    for (const auto& m : h2_->Rows("materials")) {
      if (m["nfcSequence"] != nfcSequence) continue;
      card.id = m["id"];
      card.NFCId = nfcSequence;
      card.serialNumber = m["serialNumber"];
      card.flag = m["flag"];
      card.isTare = "0";
      card.carType = m.value("carType", "0");
      card.deliverId = m.value("deliverId", "");
      card.project = "二期";
      card.goodsId = m["goodsId"];
      card.goodsName = m["goodsName"];
      card.loadId1 = m["loadId1"];
      card.loadName1 = m["loadName1"];
      card.loadId2 = m["loadId2"];
      card.loadName2 = m["loadName2"];
      card.remark = m["remark"];
    }
    EXPECT_FALSE(card.id.empty()) << nfcSequence;
    return card;
  }
  // The kiosk ends (killed: nothing runs at its end) and starts again on
  // the same program folder, whose truck file holds what it held then.
  // The weighing is there before the window shows, as in the kiosk: the
  // start settles the truck's journal through it.
  void Restart(const std::string& truckFile) {
    lane_.reset();
    weighing_.inner = nullptr;
    WriteFile(tmp_.path() / "bin" / std::string(LaneCore::kTruckFile), truckFile);
    Start(false);
    printers_ = KeptPrinters(tickets_);
    flows_ = std::make_unique<LaneFlows>(*printers_);
    real_ = std::make_unique<LaneWeighing>(*printers_, *flows_);
    weighing_.inner = real_.get();
    lane_->FormShow();
  }

  KeptTickets tickets_;
  std::unique_ptr<LanePrinters> printers_;
  std::unique_ptr<LaneFlows> flows_;
  std::unique_ptr<LaneWeighing> real_;
};

}  // namespace velmar::test
