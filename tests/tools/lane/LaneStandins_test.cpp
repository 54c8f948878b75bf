// The lane script's stand-ins must speak the same code as the lane reads:
// a curtain set on the script must read back as that curtain in the lane.
#include "tools/lane-standins/LaneStandins.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/TempDir.h"

namespace velmar::lane {
namespace {

using namespace std::chrono_literals;

TEST(LaneStandins, TheScaleServicesCurtainCodeReadsBackAsTheBrokenInputs) {
  for (int mask = 0; mask < 16; ++mask) {
    std::set<int> broken;
    for (int input = 1; input <= 4; ++input)
      if (mask & (1 << (input - 1))) broken.insert(input);
    const int code = CurtainCodeOf(broken);
    SCOPED_TRACE(code);
    // A negative code means the set cannot be told, so even the empty set of mask 0 needs a code
    // of its own that is not negative.
    ASSERT_GE(code, 0);
    for (int input = 1; input <= 4; ++input)
      EXPECT_EQ(LaneCore::CurtainCodeBreaks(code, "X" + std::to_string(input)),
                broken.count(input) == 1);
  }
  EXPECT_EQ(CurtainCodeOf({5}), -1);
}

TEST(LaneStandins, CurtainsReadTheSameThroughTheServiceAndThePlc) {
  CurtainState curtains;
  LaneSettings settings;
  ScriptedScale scale(curtains, [&] { return settings; });
  ScriptedPlc plc(curtains, [&] { return settings; });
  ASSERT_TRUE(plc.Connect("127.0.0.1", 0));
  settings.curtainSource = "http://127.0.0.1:44444/getcomm3";
  scale.Answer(R"({"code":0,"value":"20500","stable":true})");
  struct Case {
    const char* input1;
    const char* input2;
    bool c1, c2;
    bool service1, service2;  // what the service's code can tell
  } cases[] = {
      {"X1", "X2", true, false, true, false},
      {"X3", "X4", true, true, true, true},
      {"x2", "X1", false, true, false, true},
      // Inputs beyond X1..X4 only the PLC carries.
      {"X0", "X13", true, true, false, false},
      {"X7", "X10", false, true, false, false},
  };
  // Each row goes down both paths. With X0 and X13 both broken, the service's code reports
  // neither, while the PLC bits read "1" for both.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input1) + " " + c.input2);
    settings.curtain1Input = c.input1;
    settings.curtain2Input = c.input2;
    curtains = {c.c1, c.c2};
    // The spaces around the address are deliberate: it must still match curtainSource, or the
    // reply would be the weight and not the curtain code.
    const ScaleReading reading = scale.Query(" http://127.0.0.1:44444/getcomm3 ");
    ASSERT_TRUE(reading.Fresh());
    long code = 0;
    ASSERT_NO_THROW(code = std::stol(reading.value));
    EXPECT_EQ(LaneCore::CurtainCodeBreaks(code, c.input1), c.service1);
    EXPECT_EQ(LaneCore::CurtainCodeBreaks(code, c.input2), c.service2);
    // Input names count in octal, so X10 is bit 8 and X13 is bit 11, the last of the twelve bits
    // read.
    const CoilBits bits = plc.ReadArea("X", 12);
    ASSERT_TRUE(bits.ok());
    EXPECT_EQ(LaneCore::PlcInputState(bits.bits, c.input1), c.c1 ? "1" : "0");
    EXPECT_EQ(LaneCore::PlcInputState(bits.bits, c.input2), c.c2 ? "1" : "0");
  }
  // Any other address is the weight; down, nothing answers either.
  EXPECT_EQ(scale.Query("http://127.0.0.1:44444/getcomm").value, "20500");
  scale.Down();
  EXPECT_TRUE(scale.Query("http://127.0.0.1:44444/getcomm3").Unanswered());
}

TEST(LaneStandins, TheScriptClockStandsWhereItIsSet) {
  ScriptClock clock;
  EXPECT_FALSE(clock.Standing());
  const auto t = ParseLocalTime("2026-12-16 08:00:00");
  ASSERT_TRUE(t);
  clock.Set(*t);
  const auto steady = clock.SteadyNow();
  EXPECT_EQ(clock.Now(), *t);
  EXPECT_EQ(clock.SteadyNow(), steady);
  // Forward moves both clocks; back moves only the wall time.
  clock.Set(*t + 11s);
  EXPECT_EQ(clock.SteadyNow() - steady, 11s);
  // From 11 s ahead the wall clock drops to an hour before the start, yet the steady clock keeps
  // its 11 s, so time measured on it never runs backwards.
  clock.Set(*t - 1h);
  EXPECT_EQ(clock.Now(), *t - 1h);
  EXPECT_EQ(clock.SteadyNow() - steady, 11s);
  // In turn: a day that does not exist, hour 24, a T as separator, a month of one digit, and a
  // sign where a digit of the year belongs.
  for (const char* bad : {"2026-02-30 08:00:00", "2026-12-16 24:00:00", "2026-12-16T08:00:00",
                          "2026-1-16 08:00:00", "+026-12-16 08:00:00"})
    EXPECT_FALSE(ParseLocalTime(bad)) << bad;
}

TEST(LaneStandins, EventsAreJsonLinesWithTheirNameFirst) {
  std::ostringstream out;
  EventPrinter events(out);
  RecordingView view(events);
  view.MessageChanged("加载配置完成");
  // The repeated text prints nothing, as the view reports changes only; the empty text after it is
  // a change and gets its line.
  view.MessageChanged("加载配置完成");
  view.MessageChanged("");
  RecordingSpeech speech(events);
  EXPECT_TRUE(speech.Speak("请上磅"));
  ScriptedPrograms programs(events);
  EXPECT_FALSE(programs.Running("velmarComm.exe"));
  EXPECT_TRUE(programs.Start("/opt/app/velmarComm"));
  // A program is known by its bare name: folder, letter case and .exe make no difference.
  EXPECT_TRUE(programs.Running("VELMARCOMM.exe"));
  // Stopping prints no event, so the expected output ends with the start line.
  programs.Stopped("velmarComm");
  EXPECT_FALSE(programs.Running("velmarComm"));
  EXPECT_EQ(out.str(),
            "{\"ev\":\"msg\",\"text\":\"加载配置完成\"}\n"
            "{\"ev\":\"msg\",\"text\":\"\"}\n"
            "{\"ev\":\"speak\",\"text\":\"请上磅\"}\n"
            "{\"ev\":\"start\",\"program\":\"velmarComm\"}\n");
}

TEST(LaneStandins, TheStandinPrinterKeepsEveryTicketUnderItsOwnNumber) {
  test::TempDir tmp;
  const auto workbook = tmp.path() / "work" / "船过磅单.xlsx";
  test::WriteFile(workbook, "PK first");
  std::ostringstream out;
  EventPrinter events(out);
  std::string error;
  {
    // This printer is gone before the next one is made, so the number 0003 below has to come from
    // what lies in the Tickets folder.
    KeptTickets printer(events, tmp.path() / "app");
    EXPECT_TRUE(printer.Available(TicketMode::Print));
    printer.FilledFrom(tmp.path() / "Excel" / "外船过磅单.xlsx");
    ASSERT_TRUE(printer.Deliver(TicketMode::Print, workbook, "票据机", "船过磅单", error)) << error;
    // Overwriting the workbook between deliveries shows that each ticket is a copy: 0001 must
    // still read "PK first" at the end.
    test::WriteFile(workbook, "PK second");
    // Told no template: the event says so rather than repeat the last one.
    ASSERT_TRUE(printer.Deliver(TicketMode::Preview, workbook, "", "船过磅单", error)) << error;
  }
  // A later script in the same folder numbers on; a missing workbook is no ticket.
  KeptTickets later(events, tmp.path() / "app");
  later.FilledFrom("内船过磅单.xlsx");
  ASSERT_TRUE(later.Deliver(TicketMode::Show, workbook, "", "船过磅单", error)) << error;
  // Taken before the failing delivery, to show that it adds no event.
  const auto before = out.str();
  EXPECT_FALSE(later.Deliver(TicketMode::Print, tmp.path() / "gone.xlsx", "", "x", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(out.str(), before);

  EXPECT_EQ(before,
            "{\"ev\":\"ticket\",\"caption\":\"船过磅单\",\"template\":\"外船过磅单.xlsx\","
            "\"printer\":\"票据机\",\"file\":\"Tickets/0001-船过磅单.xlsx\",\"mode\":\"print\"}\n"
            "{\"ev\":\"ticket\",\"caption\":\"船过磅单\",\"template\":\"\","
            "\"printer\":\"\",\"file\":\"Tickets/0002-船过磅单.xlsx\",\"mode\":\"preview\"}\n"
            "{\"ev\":\"ticket\",\"caption\":\"船过磅单\",\"template\":\"内船过磅单.xlsx\","
            "\"printer\":\"\",\"file\":\"Tickets/0003-船过磅单.xlsx\",\"mode\":\"show\"}\n");
  EXPECT_EQ(test::ReadFile(tmp.path() / "app" / "Tickets" / "0001-船过磅单.xlsx"), "PK first");
  EXPECT_EQ(test::ReadFile(tmp.path() / "app" / "Tickets" / "0002-船过磅单.xlsx"), "PK second");
  EXPECT_EQ(test::ReadFile(tmp.path() / "app" / "Tickets" / "0003-船过磅单.xlsx"), "PK second");
}

}  // namespace
}  // namespace velmar::lane
