#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kiosk/backoffice/UnitScalora_BaseWeight.h"
#include "kiosk/backoffice/UnitScalora_BaseWeightDetail.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"
#include "kiosk/partners/UnitHarlo2_Tickets.h"
#include "kiosk/partners/UnitInternalTransfer_NfcMaterial.h"
#include "kiosk/partners/UnitInternalTransfer_Tickets.h"
#include "kiosk/partners/UnitInternalTransfer_Tickets_Weighing.h"
#include "kiosk/partners/UnitInternalTransfer_WhDeliver.h"
#include "kiosk/tickets/UnitScalora_BaseWeight_Output.h"

namespace velmar {

// The business flows a weighing may be handed to.
enum class WeighFlow {
  kInternalVehicleArrive,
  kInternalVehicleLeave,
  kShipArrive,
  kShipLeave,
  kPhaseTwoVehicleArrive,
  kPhaseTwoVehicleLeave,
  kPhaseTwoShipArrive,
  kPhaseTwoShipLeave,
  kScrapCarArrive,
  kScrapCarLeave,
  kPhaseTwoReceiptLeave,
  kSalesPickupLeave,
  kTransferLeave,
  kOutsideShipLeave,
  kRepeatWeighing,  // the record to write carries the flow text in arriveType
};

class LaneWeighing;

// A record the back office stored under a step's key keeps the weight the
// step carried (measured once, sent unchanged): one it stored otherwise is
// logged as a discrepancy with both values, and never printed.
void HoldStepWeight(LaneCore& lane, const JournalStep& step, TSCBaseWeight& record, bool arrive);

// The goods-line types of graded scrap delivered by truck.
bool IsScrapLineType(std::string_view type);
// Of those, the kinds that have a second weighing: graded and stainless
// scrap of a truck (car type "0").
bool ScrapLineHasFlow(const TSCBaseWeightDetail& line);

// What a flow handler gets beside the weighing record.
struct WeighFlowInput {
  const TITNFCMaterial* material = nullptr;  // card weighings
  const TITWhDeliver* deliveryNote = nullptr;
  const TSCBaseWeightDetail* goodsLine = nullptr;
  std::string goodsLineReply;  // the goods-line query's reply text
  // The weighing itself, for flows that run its checks and pictures.
  LaneWeighing* weighing = nullptr;
};

// The handlers of the business flows. Each writes its outcome text into the
// record's message and returns whether it succeeded.
class WeighFlowHandlers {
 public:
  virtual ~WeighFlowHandlers() = default;
  virtual bool Has(WeighFlow flow) const = 0;
  virtual bool Run(WeighFlow flow, LaneCore& lane, TSCBaseWeight& weight,
                   const WeighFlowInput& input, bool normal) = 0;
  // The settle functions of the kinds of journal step the flows write
  // (LaneJournal.h); the weighing asks them for those steps.
  virtual void AddSettles(StepSettles& settles) { (void)settles; }
};

// No business flow is available: every routed weighing tells the driver so.
class NoWeighFlows : public WeighFlowHandlers {
 public:
  bool Has(WeighFlow) const override { return false; }
  bool Run(WeighFlow, LaneCore&, TSCBaseWeight&, const WeighFlowInput&, bool) override {
    return false;
  }
};

// One weighing request: what the weigh buttons, the card forms and the
// outside-ship button hand over.
struct WeighRequest {
  std::string arriveType;  // the flow of a plain first weighing
  std::string nfcId;       // a card weighing when not empty
  std::string nfcUuid;
  std::string isTare;
  const TITNFCMaterial* material = nullptr;
  bool normal = true;  // false: the operator unlocked it with the password
};

// The output the lane's printers print through: it hands each workbook on
// (for the lane it serves, on another thread while the window goes on, see
// LaneCore::PrintWhileWaiting), or, once told to hold, keeps a copy of the
// next one so the lane can deliver it later, away from the window.
class HeldTicketOutput : public TicketOutput {
 public:
  // A workbook kept for delivery (its copy below a private folder).
  struct Job {
    TicketMode mode = TicketMode::Print;
    std::filesystem::path folder;  // private, removed by Deliver(Job)
    std::filesystem::path workbook;
    std::string printer, caption;
  };

  explicit HeldTicketOutput(TicketOutput& output) : output_(output) {}

  bool Available(TicketMode mode) override { return output_.Available(mode); }
  void FilledFrom(const std::filesystem::path& templ) override { output_.FilledFrom(templ); }
  bool Deliver(TicketMode mode, const std::filesystem::path& workbook, std::string_view printer,
               std::string_view caption, std::string& error) override;

  // The lane whose window waits for the tickets printed from now on.
  void PrintFor(LaneCore& lane) {
    lane_ = &lane;
    laneAlive_ = lane.Alive();
  }
  // The next workbook is kept, not delivered.
  void Hold() { hold_ = true; }
  // The workbook kept since Hold, if any; holding ends.
  std::optional<Job> Take();
  // Delivers a kept workbook through the output and removes its copy; any
  // thread may call it.
  bool DeliverHeld(const Job& job, std::string& error);
  // How many workbooks were delivered successfully in line.
  unsigned Delivered() const { return delivered_; }

 private:
  // A copy of the workbook that lives as long as the job.
  static std::optional<Job> Keep(TicketMode mode, const std::filesystem::path& workbook,
                                 std::string_view printer, std::string_view caption,
                                 std::string& error);

  TicketOutput& output_;
  LaneCore* lane_ = nullptr;
  std::weak_ptr<const bool> laneAlive_;
  bool hold_ = false;
  std::optional<Job> held_;
  unsigned delivered_ = 0;
};

// The kiosk's ticket printers, all printing through one output.
class LanePrinters {
 public:
  LanePrinters(UnitScalora& backoffice, const std::filesystem::path& internalExcelDir,
               std::filesystem::path harlo2ExcelDir, TicketOutput& output);
  HeldTicketOutput output;
  InternalWeighingTicketPrinters weighing;
  InternalTransferTicketPrinters internalTransfer;
  Harlo2TicketPrinters harlo2;
};

// The weighing of the truck on the scale: the checks before it, the video
// pictures, the plain first and second weighings, the routing to the
// business flows, and the reprint of a ticket.
class LaneWeighing : public LaneWeighingPort {
 public:
  LaneWeighing(LanePrinters& printers, WeighFlowHandlers& flows);

  void DoWeigh(LaneCore& lane, bool normal) override;
  bool ReprintTicket(LaneCore& lane, const TSCBaseWeight& weight) override;
  bool CheckReadyToWeigh(LaneCore& lane) override { return CheckReadyToWeigh(lane, ""); }
  // Hands the repeat weighing to its flow, when there is one.
  void DoRepeatWeighing(LaneCore& lane, std::string_view flow, bool normal) override;
  Settled SettleStep(LaneCore& lane, JournalStep& step) override;

  bool DoWeigh(LaneCore& lane, const WeighRequest& request);
  bool CheckReadyToWeigh(LaneCore& lane, std::string_view flow);
  // snapshotPauseMs: how long the camera gets to write each picture.
  bool UploadPictures(LaneCore& lane, bool takeSnapshots);
  bool ReprintTicket(LaneCore& lane, const TSCBaseWeight& weight, std::string_view mode,
                     std::string_view printer, bool useNow);

  // "left,right", the one that is set, or empty.
  static std::string PictureList(const LaneFields& fields);
  // weight below minimum, with the relative tolerance of the desktop's compare.
  static bool BelowMinimum(double weight, double minimum);

 private:
  struct Call;
  bool FirstWeighing(Call& c);
  bool SecondWeighing(Call& c);
  bool PlainFirst(Call& c);
  bool PlainSecond(Call& c);
  // A plain weighing's write of the own record: journaled before it goes
  // out, under the serial of a write a look found absent when there is one.
  // True when the back office stored it (the lane then shows it done).
  bool WriteOwnRecord(Call& c, bool arrive);
  // An own write that a look found absent is written again under its
  // serial, while the truck's records are as they were: true when the call
  // ends here (the driver was told why).
  bool ResumeAbsentWrite(Call& c);
  // False when this press must stop (the driver was told why).
  bool TakeUpFlowWrite(Call& c);
  // An open graded-scrap record without goods line: its delivery note in the
  // transfer system decides whether the truck may leave.
  bool GradedScrapLeave(Call& c);
  void RegisterScrapArrival(Call& c, const TITWhDeliver& note);
  // Tells the driver that the kind of weighing has no flow.
  void NoFlow(Call& c, const std::string& type);
  bool Route(Call& c, WeighFlow flow, const WeighFlowInput& input, char rule);
  bool Printed(Call& c, bool printed, bool arrive);
  // What the driver hears of a plain weighing's ticket (why: the record's
  // own reason for a failure); the exit barrier opens only for a ticket
  // that came out.
  static void TellTicket(LaneCore& lane, int exitCamera, bool printed, bool arrive,
                         const std::string& why);
  // Prints the ticket of a plain weighing (arrive: its first) and tells the
  // driver, on another thread when the lane can: the lane goes on meanwhile
  // and hears the outcome on its own thread.
  void PrintPlainTicket(LaneCore& lane, TSCBaseWeight w, bool arrive, int exitCamera);
  // The weigh button on a truck already weighed: the barrier for a printed
  // ticket, else the ticket again.
  void WeighedAlready(Call& c);
  // A plain weighing the back office took: the lane shows it done, keeps it
  // for reprint and prints its ticket.
  bool Completed(Call& c, bool arrive, std::string_view stepId);
  bool ReprintPhaseTwo(LaneCore& lane, TSCBaseWeight& w, std::string_view mode,
                       std::string_view printer, bool ship);

  LanePrinters& printers_;
  WeighFlowHandlers& flows_;
  StepSettles settles_;
};

}  // namespace velmar
