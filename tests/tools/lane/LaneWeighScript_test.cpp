// Weighings through `velmar-devtool lane`: the real weighing and ticket
// sequence against the fake back office, the printer a stand-in that keeps
// each filled workbook and names it in a "ticket" event.
#include <csignal>

#include "kiosk/tickets/UnitScalora_BaseWeight_Templates.h"
#include "tests/support/PeerJournal.h"
#include "tests/support/TicketTemplates.h"
#include "tests/tools/lane/LaneWeighScript.h"

namespace velmar::test {
namespace {

class LaneWeighScriptTest : public LaneScriptTest {
 protected:
  void SetUp() override {
    LaneScriptTest::SetUp();
    FreshBackoffice();
    std::string error;
    ASSERT_TRUE(CopyTicketTemplates(app() / "Excel", error)) << error;
  }
  // No weighing yet; second weighings without a linked system allowed.
  void FreshBackoffice() { Seed(ordered_json::array(), {{"arriveType", "0"}}); }
  Workbook Kept(const ordered_json& ticket) const {
    return Workbook::Read(app() / ticket["file"].get<std::string>());
  }
  bool NothingKept() const { return !std::filesystem::exists(app() / "Tickets"); }

  // Runs the script in a lane on the program folder and kills it (nothing
  // runs at its end) once it has printed that many state events, the lane
  // then waiting for more; answers what it printed.
  std::string RunKilledAfter(const std::string& script, size_t states) {
    SpawnOptions o;
    const char* bin = std::getenv("VELMAR_BIN_DIR");
    o.argv = {std::string(bin ? bin : ".") + "/velmar-devtool", "lane", "--app", app().string()};
    o.env = {{"VELMAR_MACHINE_DIR", (dir_.path() / "machine").string()}};
    o.unsetEnv = {"VELMAR_APP_DIR"};
    o.in = StreamTarget::Pipe();
    o.out = StreamTarget::Pipe();
    o.err = StreamTarget::Null();
    Process lane = Process::Spawn(o);
    if (!lane.Started()) {
      ADD_FAILURE() << lane.Error();
      return {};
    }
    EXPECT_EQ(write(lane.StdinFd(), script.data(), script.size()),
              static_cast<ssize_t>(script.size()));
    std::string out;
    char buf[4096];
    auto printed = [&] {
      size_t n = 0;
      for (size_t at = out.find("{\"ev\":\"state\""); at != std::string::npos;
           at = out.find("{\"ev\":\"state\"", at + 1))
        ++n;
      return n;
    };
    for (ssize_t n; printed() < states && (n = read(lane.StdoutFd(), buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(printed(), states) << out;
    EXPECT_TRUE(lane.Signal(SIGKILL));
    EXPECT_EQ(lane.Wait().signal, SIGKILL);
    return out;
  }
};

TEST_F(LaneWeighScriptTest, APlainTruckIsWeighedInAndOutWithItsTickets) {
  const LaneRun run =
      Run(kTakeTruck + OnScale("30500") + "press BtnWeight\nstate\n" + kDriveOff +
          "state\nplate 3 " + kPlate + "\nstate\n" + OnScale("12250") + "press BtnWeight\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 6u);

  EXPECT_EQ(Captions(run.parts[2]), Weighed(1, "进场过磅单"));
  EXPECT_EQ(run.states[2]["weighed"], true);
  EXPECT_EQ(run.states[2]["caption"], "已完成");

  ASSERT_EQ(run.tickets.size(), 2u);
  const ordered_json& first = run.tickets[0];
  EXPECT_EQ(first["caption"], "进场过磅单");
  EXPECT_EQ(first["template"], "进场过磅单.xlsx");
  EXPECT_EQ(first["printer"], "");
  EXPECT_EQ(first["mode"], "print");
  const Workbook in = Kept(first);
  EXPECT_EQ(in.Beside("车牌号:"), kPlate);
  EXPECT_EQ(in.Beside("进场重量:"), "30.5吨");
  EXPECT_EQ(in.Beside("称重序号:"), backoffice_->Weights().at(0)["arriveNo"].get<std::string>());
  EXPECT_EQ(in.Beside("磅号:"), "A01");

  // Off the scale the lane is free again; back empty, the open weighing is found.
  EXPECT_EQ(run.states[3]["carNo"], "");
  EXPECT_EQ(run.states[4]["caption"], "出场过磅");

  EXPECT_EQ(Captions(run.parts[5]), Weighed(3, "出场过磅单"));
  EXPECT_EQ(run.states[5]["weighed"], true);
  // One record, written at the first weighing and closed at the second.
  const auto weights = backoffice_->Weights();
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_EQ(weights[0]["carNo"], kPlate);
  EXPECT_EQ(weights[0]["arriveWeighAmount"], "30.5");
  EXPECT_EQ(weights[0]["loadometerNo1"], "A01");
  EXPECT_EQ(weights[0]["tFlag"], "2");
  EXPECT_EQ(weights[0]["leaveWeighAmount"], "12.25");
  EXPECT_EQ(weights[0]["loadometerNo2"], "A01");
  EXPECT_EQ(weights[0]["realQuantity"], "18.25");

  const ordered_json& second = run.tickets[1];
  EXPECT_EQ(second["caption"], "出场过磅单");
  EXPECT_EQ(second["template"], "出场过磅单.xlsx");
  EXPECT_NE(second["file"], first["file"]);
  const Workbook out = Kept(second);
  EXPECT_EQ(out.Beside("车牌号:"), kPlate);
  EXPECT_EQ(out.Beside("毛重:"), "30.5吨");
  EXPECT_EQ(out.Beside("皮重:"), "12.25吨");
  EXPECT_EQ(out.Beside("净重:"), "18.25吨");
  // The first ticket is still there as it was printed.
  EXPECT_EQ(Kept(first).Beside("进场重量:"), "30.5吨");
}

TEST_F(LaneWeighScriptTest, RefusedWeighingsTellTheDriverAndWriteNothing) {
  struct Case {
    const char* name;
    std::string steps;  // after the truck was taken
    std::string text;
  } cases[] = {
      // One new reading beside the empty scale's: the three do not agree.
      {"not stable", OnScale("30500", 1), "30.5地磅重量未稳定,请稍等5秒后重复操作"},
      {"below minimum", OnScale("790"), "0.79当前重量低于最小值0.8"},
      // Camera 3 took it: curtain 1 is behind the truck, curtain 2 ahead.
      {"tail on the entry curtain", OnScale("30500") + "curtain 1 0\ntick curtain\n",
       "车尾未通过光栅，请向前一点"},
      {"head on the exit curtain", OnScale("30500") + "curtain 0 1\ntick curtain\n",
       "车头超出光栅，请向后一点"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LaneRun run = Run(kTakeTruck + c.steps + "press BtnWeight\nstate\n");
    ASSERT_EQ(run.exit, 0) << run.errors;
    ASSERT_EQ(run.states.size(), 3u);
    EXPECT_EQ(run.parts[2], Told(c.text));
    EXPECT_EQ(run.states[2]["weighed"], false);
    EXPECT_EQ(run.states[2]["carNo"], kPlate);
    EXPECT_TRUE(backoffice_->Weights().empty());
    EXPECT_TRUE(NothingKept());
  }
}

TEST_F(LaneWeighScriptTest, TheOperatorReprintsTheLastTicket) {
  const std::string weighIn = kTakeTruck + OnScale("30500") + "press BtnWeight\nstate\n";
  const std::string reprint = "press BtnPrintBD\nstate\n";
  const std::string granted = "answer password " + std::string(kPassword) + "\n";
  struct Case {
    const char* name;
    std::string script;
    Lines events;  // of the reprint
  } cases[] = {
      {"first weighing",
       weighIn + granted + reprint,
       {"dialog TFrmPasswordUpdate  -> password", "ticket 进场过磅单"}},
      {"second weighing",
       weighIn + kDriveOff + "plate 3 " + kPlate + "\n" + OnScale("12250") +
           "press BtnWeight\nstate\n" + granted + reprint,
       {"dialog TFrmPasswordUpdate  -> password", "ticket 出场过磅单"}},
      {"wrong password",
       weighIn + "answer password 1357\n" + reprint,
       {"dialog MessageBox 操作密码 错误！ -> cancel", "dialog TFrmPasswordUpdate  -> cancel"}},
      {"nothing weighed", kTakeTruck + granted + reprint, Told("未过磅,无法补打")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshBackoffice();
    const LaneRun run = Run(c.script);
    ASSERT_EQ(run.exit, 0) << run.errors;
    ASSERT_GE(run.parts.size(), 2u);
    EXPECT_EQ(Captions(run.parts[run.parts.size() - 2]), c.events);
    if (c.events.back().starts_with("ticket ")) {
      // The same ticket again, marked as a reprint.
      ASSERT_GE(run.tickets.size(), 2u);
      const Workbook printed = Kept(run.tickets[run.tickets.size() - 2]);
      const Workbook again = Kept(run.tickets.back());
      EXPECT_EQ(again.Beside("车牌号:"), kPlate);
      EXPECT_EQ(again.Beside("称重序号:"), printed.Beside("称重序号:"));
      EXPECT_EQ(printed.Heading().find("补打"), std::string::npos) << printed.Heading();
      EXPECT_NE(again.Heading().find("补打"), std::string::npos) << again.Heading();
    }
  }
}

TEST_F(LaneWeighScriptTest, AFailedTicketIsPrintedAtTheNextPress) {
  const LaneRun run = Run(kTakeTruck + OnScale("30500") +
                          "printer fail\npress BtnWeight\nstate\npress BtnWeight\nstate\n"
                          "printer ok\npress BtnWeight\nstate\nprinter jammed\n");
  EXPECT_EQ(run.exit, 2);
  ASSERT_EQ(run.states.size(), 5u);
  const std::string failed = "进场过磅单打印失败,请联系管理员";
  EXPECT_EQ(std::count(run.parts[2].begin(), run.parts[2].end(),
                       "msg 进场过磅成功但打印失败,请联系管理员补打"),
            1);
  // Pressed again with the printer still down: the failure again.
  for (size_t part : {2u, 3u}) {
    SCOPED_TRACE(part);
    const Lines said = Say(13, failed);
    EXPECT_NE(std::search(run.parts[part].begin(), run.parts[part].end(), said.begin(), said.end()),
              run.parts[part].end());
    EXPECT_EQ(std::count(run.parts[part].begin(), run.parts[part].end(), "gate 13"), 0);
  }
  EXPECT_EQ(run.states[3]["weighed"], true);
  const std::string done = "进场过磅单已打印,请拿小票后下磅";
  // The message line is cleared at the press, then the ticket and the barrier.
  EXPECT_EQ(Captions(run.parts[4]), Join({{"msg ", "ticket 进场过磅单", "msg " + done, "gate 13"},
                                          Say(13, done),
                                          {"speak " + done}}));
  ASSERT_EQ(run.tickets.size(), 1u);
  EXPECT_EQ(backoffice_->Weights().size(), 1u);
  ASSERT_FALSE(run.parts[5].empty());
  EXPECT_TRUE(run.parts[5].back().starts_with("error ")) << run.parts[5].back();
}

TEST_F(LaneWeighScriptTest, AKilledLaneTakesUpItsWeighedTruckAtTheNextStart) {
  // The back office stores the weighing, the ticket does not come out, and
  // the kiosk is killed before anything else happens.
  const std::string out =
      RunKilledAfter(kTakeTruck + OnScale("30500") + "printer fail\npress BtnWeight\nstate\n", 3);
  EXPECT_EQ(out.find("\"ev\":\"ticket\""), std::string::npos) << out;
  ASSERT_EQ(backoffice_->Weights().size(), 1u);
  const std::string number = backoffice_->Weights().at(0)["arriveNo"].get<std::string>();

  // The truck still stands on the scale at the next start.
  const std::string script = "now 2026-12-16 08:05:00\n" + OnScale("30500") + "start\n" +
                             "tick weight 3\nstate\nplate 3 " + kPlate +
                             "\nstate\nanswer password " + kPassword +
                             "\npress BtnPrintBD\nstate\npress BtnWeight\nstate\n";
  const LaneRun run = Run(script, true);
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 4u);
  EXPECT_EQ(run.states[0]["carNo"], kPlate);
  EXPECT_EQ(run.states[0]["caption"], "已完成");
  EXPECT_EQ(run.states[0]["weighed"], true);
  // The camera's read is the truck on the scale, not a stranger on a loaded
  // scale: only the camera's own voice and display.
  EXPECT_EQ(run.parts[1], Read(3, kPlate));
  // The operator's reprint prints its ticket; the weigh button prints it too
  // and lets the truck go, without writing the weighing again.
  EXPECT_EQ(Captions(run.parts[2]),
            (Lines{"dialog TFrmPasswordUpdate  -> password", "ticket 进场过磅单"}));
  const std::string done = "进场过磅单已打印,请拿小票后下磅";
  EXPECT_EQ(Captions(run.parts[3]), Join({{"msg ", "ticket 进场过磅单", "msg " + done, "gate 13"},
                                          Say(13, done),
                                          {"speak " + done}}));
  ASSERT_EQ(run.tickets.size(), 2u);
  EXPECT_EQ(Kept(run.tickets[1]).Beside("称重序号:"), number);
  EXPECT_EQ(backoffice_->Weights().size(), 1u);
  EXPECT_EQ(RequestsAt(*backoffice_, "api/sys/saveBaseWeight").size(), 1u);
  EXPECT_EQ(RequestsAt(*backoffice_, "api/sys/updateBaseWeight").size(), 0u);
}

TEST_F(LaneWeighScriptTest, AKilledLaneLooksUpTheWriteWhoseReplyItLost) {
  // The back office stores the first weighing and its reply is lost; the
  // kiosk is killed before the driver presses again.
  auto lost = fake::PeerFault::FromJson(
      {{"path", "api/sys/saveBaseWeight"}, {"served", true}, {"drop", true}, {"times", 1}});
  ASSERT_TRUE(lost);
  backoffice_->AddFault(*lost);
  RunKilledAfter(kTakeTruck + OnScale("30500") + "press BtnWeight\nstate\n", 3);
  ASSERT_EQ(backoffice_->Weights().size(), 1u);
  const std::string number = backoffice_->Weights().at(0)["arriveNo"].get<std::string>();

  // At the next start the lost write is looked up: the truck shows the
  // stored weighing done, and the weigh button prints its ticket, writing
  // nothing.
  const std::string script = "now 2026-12-16 08:05:00\n" + OnScale("30500") +
                             "start\ntick weight 3\nstate\npress BtnWeight\nstate\n";
  const LaneRun run = Run(script, true);
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 2u);
  EXPECT_EQ(run.states[0]["carNo"], kPlate);
  EXPECT_EQ(run.states[0]["caption"], "已完成");
  EXPECT_EQ(run.states[0]["weighed"], true);
  EXPECT_EQ(run.states[1]["weighed"], true);
  EXPECT_EQ(run.states[1]["caption"], "已完成");
  ASSERT_EQ(run.tickets.size(), 1u);
  EXPECT_EQ(run.tickets[0]["caption"], "进场过磅单");
  EXPECT_EQ(Kept(run.tickets[0]).Beside("称重序号:"), number);
  const auto weights = backoffice_->Weights();
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_EQ(weights[0]["tFlag"], "1");
  EXPECT_EQ(RequestsAt(*backoffice_, "api/sys/saveBaseWeight").size(), 1u);
  EXPECT_EQ(RequestsAt(*backoffice_, "api/sys/updateBaseWeight").size(), 0u);
}

}  // namespace
}  // namespace velmar::test
