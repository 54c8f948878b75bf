// The shift-tare form's steps against the fake internal-transfer system.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "kiosk/forms/UFrmBaseClassWeigh_Rules.h"
#include "kiosk/partners/UnitInternalTransfer.h"
#include "tests/support/PartnerSeeds.h"
#include "tests/support/PeerJournal.h"
#include "tests/support/TempDir.h"
#include "tools/fake-partners/FakeInternalTransfer.h"

namespace velmar {
namespace {

using fake::ordered_json;
using test::DayShift;
using test::ShiftTare;
using test::TransferSeed;

// A tare that is zero, empty or not a number counts as none and shows nothing, whatever its use
// count: "0" with count 2 stays blank. A count of 0 is worded as unused instead of as zero times.
TEST(ShiftTareRules, PresentTareShowsItsUse) {
  struct Case {
    const char* tare;
    const char* useCount;
    const char* shown;
  } cases[] = {
      {"15.62", "3", "15.62 已使用 3次"},
      {"15.62", "0", "15.62 未使用"},
      {"0", "2", ""},
      {"", "", ""},
      {"x", "1", ""},
  };
  for (const auto& c : cases) {
    TITBaseClassWeigh t;
    t.tareWeigh = c.tare;
    t.useCount = c.useCount;
    EXPECT_EQ(PresentShiftTareText(t), c.shown) << c.tare << "/" << c.useCount;
  }
}

class ShiftTareTest : public ::testing::Test {
 protected:
  // A function rather than SetUp, so a test can pass its own seed before the fake starts. Call it
  // first: the pointers below are null until then.
  void Start(ordered_json extra = ordered_json::object()) {
    ordered_json seed =
        TransferSeed({{"classTime", DayShift()},
                      {"classWeighs", {ShiftTare("15.2", "0", {{"className", "白班"}})}}},
                     password_);
    // For a JSON object, update replaces whole top-level keys, so a classWeighs passed in takes
    // the place of the default list instead of adding to it.
    seed.update(extra);
    fake_ = std::make_unique<fake::FakeInternalTransfer>(seed);
    ASSERT_TRUE(fake_->Start(0));
    log_ = std::make_unique<LogUnit>(tmp_.path() / "Log");
    it_ = std::make_unique<UnitInternalTransfer>(SystemTime(), *log_, PumpHook{}, tmp_.path());
    it_->SetServer(fake_->BaseUrl(), "lane1", password_, "30", false);
    steps_ = std::make_unique<ShiftTareSteps>(ShiftTarePorts{
        *it_, "A01", "一号磅", [this](std::string_view t) { announced_.emplace_back(t); },
        [this](TITBaseClassWeigh& t) {
          printed_.push_back(t);
          // Read at each print, so a test may change printWorks_ after Start.
          return printWorks_;
        }});
  }
  std::vector<ordered_json> Adds() const { return test::BodiesAt(*fake_, "api/class/weigh/add"); }
  void Fault(ordered_json rule) {
    auto f = fake::PeerFault::FromJson(rule);
    ASSERT_TRUE(f);
    fake_->AddFault(*f);
  }

  test::TempDir tmp_;
  std::string password_ = Md5Lower(NewGuidNoBraces());
  std::unique_ptr<fake::FakeInternalTransfer> fake_;
  std::unique_ptr<LogUnit> log_;
  std::unique_ptr<UnitInternalTransfer> it_;
  std::unique_ptr<ShiftTareSteps> steps_;
  std::vector<std::string> announced_;
  std::vector<TITBaseClassWeigh> printed_;
  bool printWorks_ = true;
};

TEST_F(ShiftTareTest, WritesTheWeightGivenAtShowingAndPrintsItsTicket) {
  Start();
  // Show takes plate and weight and fetches the shift and the present tare; Confirm is given only
  // the caption and writes what Show was given.
  steps_->Show("闽A12345", "16.5");
  EXPECT_EQ(steps_->Shift(), "08:00 - 20:00");
  EXPECT_EQ(steps_->PresentTare(), "15.2 未使用");
  EXPECT_EQ(steps_->Message(), "");
  EXPECT_FALSE(steps_->TareWritten());

  ASSERT_TRUE(steps_->Confirm("进场过磅"));
  EXPECT_TRUE(steps_->TareWritten());
  const auto adds = Adds();
  ASSERT_EQ(adds.size(), 1u);
  // The whole body is compared, so a further field in the request would fail here.
  EXPECT_EQ(adds[0], (ordered_json{{"carNumber", "闽A12345"}, {"tareWeigh", "16.5"}}));
  ASSERT_EQ(printed_.size(), 1u);
  // The ticket joins several sources: plate and weight from Show, shift times from the system, and
  // number and name of the scale from the ports.
  const TITBaseClassWeigh& t = printed_[0];
  EXPECT_EQ(t.carNumber, "闽A12345");
  EXPECT_EQ(t.tareWeigh, "16.5");
  EXPECT_EQ(t.startTime, "2026-12-17 08:00:00");
  EXPECT_EQ(t.startDateClass, "08:00");
  EXPECT_EQ(t.className, "白班");
  EXPECT_EQ(t.loadometerNo, "A01");
  EXPECT_EQ(t.loadometerName, "一号磅");
  EXPECT_TRUE(announced_.empty());

  // A ticket that fails to print does not undo the tare.
  printWorks_ = false;
  steps_->Show("闽C7", "9");
  // No present tare is found for this plate, which is no obstacle to writing one.
  EXPECT_EQ(steps_->PresentTare(), "");
  EXPECT_TRUE(steps_->Confirm(""));
  // Two in all, the first being from the earlier truck: the failed print neither repeats nor
  // cancels the write.
  EXPECT_EQ(Adds().size(), 2u);
}

TEST_F(ShiftTareTest, RefusalsWriteNothing) {
  // A truck with an open weighing gets its tare from its card weighing.
  Start();
  // One Show serves all the presses below: a refused Confirm keeps plate and weight for the next.
  steps_->Show("闽A12345", "16.5");
  EXPECT_FALSE(steps_->Confirm("出场过磅"));
  EXPECT_EQ(steps_->Message(), kShiftTareNeedsCardText);
  EXPECT_FALSE(steps_->TareWritten());

  // The system refuses the tare: its reason is shown and the form stays.
  Fault({{"path", "api/class/weigh/add"},
         {"code", 500},
         {"msg", "该车本班次已有皮重"},
         {"times", 1}});
  EXPECT_FALSE(steps_->Confirm("进场过磅"));
  EXPECT_EQ(steps_->Message(), "该车本班次已有皮重");
  // No answer at all: still a reason.
  Fault({{"path", "api/class/weigh/add"}, {"drop", true}, {"times", 1}});
  EXPECT_FALSE(steps_->Confirm("进场过磅"));
  // The dropped connection must replace the earlier reason, or the operator would read an outdated
  // one.
  EXPECT_NE(steps_->Message(), "该车本班次已有皮重");
  EXPECT_FALSE(steps_->Message().empty());
  EXPECT_TRUE(printed_.empty());
  EXPECT_FALSE(steps_->TareWritten());
  // The next press writes once.
  EXPECT_TRUE(steps_->Confirm("进场过磅"));
  // One ticket after three refusals and a success: printing follows only a tare that was accepted.
  EXPECT_EQ(printed_.size(), 1u);
}

TEST_F(ShiftTareTest, WithoutTheShiftNothingIsWrittenAndTheShiftFieldStaysEmpty) {
  Start();
  Fault({{"path", "api/base/class/class_time"}, {"code", 500}, {"msg", "无班次"}});
  steps_->Show("闽A12345", "16.5");
  EXPECT_EQ(steps_->Shift(), "");
  EXPECT_EQ(steps_->Message(), kShiftUnknownText);
  // The missing shift is announced as well as shown, each with its own text constant.
  EXPECT_EQ(announced_, std::vector<std::string>{std::string(kShiftUnknownAnnounced)});
  // The present tare is still shown.
  EXPECT_EQ(steps_->PresentTare(), "15.2 未使用");
  EXPECT_FALSE(steps_->Confirm("进场过磅"));
  EXPECT_TRUE(Adds().empty());
  EXPECT_TRUE(printed_.empty());
}

TEST_F(ShiftTareTest, AUsedTareShowsItsCount) {
  // The stored 15.62000 is shown as 15.62: the zeros at its end are dropped for display.
  Start({{"classWeighs",
          {{{"id", "B1"},
            {"carNumber", "闽A12345"},
            {"tareWeigh", "15.62000"},
            {"useCount", "4"}}}}});
  steps_->Show("闽A12345", "16");
  EXPECT_EQ(steps_->PresentTare(), "15.62 已使用 4次");
}

}  // namespace
}  // namespace velmar
