// Whole trucks through `velmar-devtool lane`: the lane core on its
// stand-ins, against the fake back office on loopback, run as the checks
// run it (a child process reading its script on standard input).
#include "tests/tools/lane/LaneScriptRun.h"

namespace velmar::test {
namespace {

TEST_F(LaneScriptTest, StartsUpAndTakesATruckWithBarrierDisplayAndVoice) {
  const LaneRun run = Run(kTakeTruck + "tick camera\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 3u);
  EXPECT_EQ(run.parts[0],
            (Lines{"speak 正在启动过磅服务请稍等", "msg 重新加载配置", "msg 加载配置完成"}));
  const ordered_json& ready = run.states[0];
  EXPECT_EQ(ready["carNo"], "");
  EXPECT_EQ(ready["machineCode"], "设备编号: A01");
  EXPECT_EQ(ready["threshold"], "0.002");
  EXPECT_EQ(ready["weights"], (ordered_json{"0", "", ""}));
  EXPECT_EQ(ready["display"], "0 吨");
  const auto& shown = ready["visible"];
  auto visible = [&](const char* b) {
    return std::find(shown.begin(), shown.end(), b) != shown.end();
  };
  EXPECT_TRUE(visible("BtnWeight"));
  EXPECT_TRUE(visible("BtnWeightPassword"));  // authorised
  EXPECT_FALSE(visible("BtnG1"));             // test buttons only when the back office allows
  EXPECT_FALSE(visible("BtnRepeat"));

  EXPECT_EQ(run.parts[1], Join({Read(3, kPlate), {"msg "}, Taken(3, kPlate)}));
  const ordered_json& taken = run.states[1];
  EXPECT_EQ(taken["carNo"], kPlate);
  EXPECT_EQ(taken["inputPlate"], kPlate);
  EXPECT_EQ(taken["caption"], "进场过磅");
  EXPECT_EQ(taken["entryCam"], 3);
  EXPECT_EQ(taken["tick"], 0);
  EXPECT_EQ(taken["weighed"], false);

  // The camera tick leaves the devices of a busy lane alone.
  EXPECT_TRUE(run.parts[2].empty());
  EXPECT_TRUE(run.parts[3].empty());
}

TEST_F(LaneScriptTest, ATruckWithAnOpenWeighingComesForItsSecondWeighing) {
  Seed({{{"id", "7"}, {"carNo", kPlate}, {"tFlag", "1"}, {"arriveNo", "JC202612160001"}}});
  const LaneRun run = Run(kTakeTruck);
  ASSERT_EQ(run.exit, 0) << run.errors;
  EXPECT_EQ(run.states.at(1)["caption"], "出场过磅");
}

TEST_F(LaneScriptTest, AFreeLaneWritesTheDateOnBothDisplaysAtTheCameraTick) {
  const LaneRun run = Run(kStart + "tick camera\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  EXPECT_EQ(run.parts.at(1), (Lines{Show(3, kToday, 0), Show(13, kToday, 0)}));
}

TEST_F(LaneScriptTest, ATruckRefusedWhileTheScaleIsBusyIsTakenAtTheReset) {
  // The curtains come from the scale service's curtain code or from the PLC.
  struct Source {
    const char* address;
    const char* input1;
    const char* input2;
  } sources[] = {{"http://127.0.0.1:44444/getcomm3", "X1", "X2"}, {"127.0.0.9", "X10", "X13"}};
  for (const auto& source : sources) {
    SCOPED_TRACE(source.address);
    Setting("rasterIP", source.address);
    Setting("raster1_caption", source.input1);
    Setting("raster2_caption", source.input2);
    const std::string next = "闽B67890";
    const LaneRun run = Run(kTakeTruck + "plate 3 " + next + R"(
state
answer yes
press BtnLeave
state
curtain 0 1
tick curtain
curtain 0 0
state
tick curtain
state
)");
    ASSERT_EQ(run.exit, 0) << run.errors;
    ASSERT_EQ(run.states.size(), 6u);
    const std::string busy = "A01地磅上有车,请稍等排队中";
    EXPECT_EQ(run.parts[2], Join({Read(3, next), Say(3, busy), {"speak " + busy}}));
    EXPECT_EQ(run.states[2]["carNo"], kPlate);
    EXPECT_EQ(run.states[2]["inputPlate"], next);

    // Leaving unweighed: asked, then out past the exit side's barrier.
    EXPECT_EQ(run.parts[3],
              Join({{"dialog TFrmChoiseMessage 未过磅,确定下地磅吗？ -> yes", "gate 13"},
                    Say(13, "无法称重,可先下磅,请联系管理员处理")}));
    EXPECT_EQ(run.states[3]["leaving"], true);

    // The exit curtain broken, then clear: the lane resets and takes the next truck.
    EXPECT_TRUE(run.parts[4].empty());
    EXPECT_EQ(run.states[4]["curtainsLatched"], "01");
    EXPECT_EQ(run.states[4]["carNo"], kPlate);
    EXPECT_EQ(run.parts[5], Taken(3, next));
    const ordered_json& after = run.states[5];
    EXPECT_EQ(after["carNo"], next);
    EXPECT_EQ(after["leaving"], false);
    EXPECT_EQ(after["entryCam"], 3);
    EXPECT_EQ(after["curtainsLatched"], "00");
  }
}

TEST_F(LaneScriptTest, AnIdleTruckIsCalledAtTheNinetiethTickAndSentBackAtTheHundredEightieth) {
  const LaneRun run = Run(kTakeTruck + R"(curtain 0 0
tick curtain 89
state
tick curtain
state
tick curtain 89
state
tick curtain
state
)");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 6u);
  EXPECT_TRUE(run.parts[2].empty());
  EXPECT_EQ(run.states[2]["tick"], 89);
  const std::string hurry = std::string(kPlate) + ",请快上磅称重";
  EXPECT_EQ(run.parts[3], Join({Say(13, hurry), {"speak " + hurry}}));
  EXPECT_TRUE(run.parts[4].empty());
  const std::string back = std::string(kPlate) + "超过3分钟未上磅,请后退重新识别车牌";
  EXPECT_EQ(run.parts[5], Join({Say(13, back), {"speak " + back}}));
  const ordered_json& reset = run.states[5];
  EXPECT_EQ(reset["carNo"], "");
  EXPECT_EQ(reset["inputPlate"], "");
  EXPECT_EQ(reset["tick"], 0);
  EXPECT_EQ(reset["entryCam"], 0);
}

TEST_F(LaneScriptTest, ATruckOnTheScaleStopsTheIdleCount) {
  const LaneRun run = Run(kTakeTruck + R"(tick curtain 5
scale {"code":0,"value":"15000","stable":true}
tick weight
tick curtain 200
state
)");
  ASSERT_EQ(run.exit, 0) << run.errors;
  EXPECT_TRUE(run.parts.at(2).empty());
  EXPECT_EQ(run.states.at(2)["tick"], 5);
  EXPECT_EQ(run.states.at(2)["carNo"], kPlate);
}

TEST_F(LaneScriptTest, ClearAsksForAnUnweighedTruck) {
  struct Case {
    const char* answer;
    std::string carNo;
  } cases[] = {{"no", kPlate}, {"yes", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const LaneRun run = Run(kTakeTruck + "answer " + c.answer + "\npress BtnClear\nstate\n");
    ASSERT_EQ(run.exit, 0) << run.errors;
    EXPECT_EQ(
        run.parts.at(2),
        (Lines{std::string("dialog TFrmChoiseMessage 未过磅,确定清空车牌吗？ -> ") + c.answer}));
    EXPECT_EQ(run.states.at(2)["carNo"], c.carNo);
    EXPECT_EQ(run.states.at(2)["inputPlate"], c.carNo);
  }
}

TEST_F(LaneScriptTest, PlateChangeAsksPasswordAndPlate) {
  const LaneRun run = Run(kTakeTruck + "tick curtain 3\nanswer password " + kPassword +
                          "\nanswer plate 闽A54321\npress BtnCarInput\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  EXPECT_EQ(run.parts.at(2),
            (Lines{"dialog TFrmPasswordUpdate  -> password",
                   std::string("dialog TFrmCarKeyboard ") + kPlate + " -> plate 闽A54321"}));
  const ordered_json& changed = run.states.at(2);
  EXPECT_EQ(changed["carNo"], "闽A54321");
  EXPECT_EQ(changed["inputPlate"], "闽A54321");
  EXPECT_EQ(changed["caption"], "进场过磅");
  EXPECT_EQ(changed["tick"], 0);
}

TEST_F(LaneScriptTest, ReloadOnABusyLaneOnlyAnnounces) {
  const std::string refused = "地磅上有车牌号,不能改配置";
  const LaneRun run =
      Run(kTakeTruck + "key ctrl+Q\nstate\nanswer yes\npress BtnClear\nkey ctrl+q\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  EXPECT_EQ(run.parts.at(2), Join({{"msg " + refused}, Say(13, refused), {"speak " + refused}}));
  // On a free lane the same keys ask for the operator's password (here: no answer).
  EXPECT_EQ(run.parts.at(3), (Lines{"dialog TFrmChoiseMessage 未过磅,确定清空车牌吗？ -> yes",
                                    "dialog TFrmPasswordUpdate  -> cancel"}));
}

TEST_F(LaneScriptTest, WeightFailuresWarnAtTheFifthAndRestartTheServiceAtTheTenth) {
  WriteFile(app() / "velmarComm", "");
  const LaneRun run = Run(kStart + R"(scale down
tick weight 4
state
tick weight
state
tick weight 4
state
now 2026-12-16 08:00:11
tick weight
state
tick weight 3
state
scale {"code":0,"value":"20500","stable":true}
tick weight
state
)");
  ASSERT_EQ(run.exit, 0) << run.errors;
  ASSERT_EQ(run.states.size(), 7u);
  // The service is started with the lane when its program is there.
  EXPECT_EQ(run.parts[0].back(), "start velmarComm");
  EXPECT_TRUE(run.parts[1].empty());
  EXPECT_EQ(run.states[1]["weights"], (ordered_json{"0.001", "0.001", "0.001"}));
  EXPECT_EQ(run.states[1]["display"], "0.001 吨");
  EXPECT_EQ(run.parts[2], (Lines{"msg 读取地磅数值失败，请稍等5秒 或 重启地磅服务【旧电脑】"}));
  EXPECT_TRUE(run.parts[3].empty());
  // The tenth, more than ten seconds after the last start.
  EXPECT_EQ(run.parts[4], (Lines{"start velmarComm"}));
  EXPECT_TRUE(run.parts[5].empty());
  EXPECT_EQ(run.parts[6], (Lines{"msg 重新读取地磅数值成功！20.5 吨"}));
  EXPECT_EQ(run.states[6]["weights"], (ordered_json{"20.5", "0.001", "0.001"}));
  // A failing service never makes the scale look empty: no truck is let in.
  const LaneRun refused =
      Run(kStart + "scale down\ntick weight\nstate\nplate 3 " + kPlate + "\nstate\n");
  const std::string loaded = "A01地磅重量不为0,无法抬杆";
  EXPECT_EQ(refused.parts.at(2), Join({Read(3, kPlate), Say(3, loaded), {"speak " + loaded}}));
  EXPECT_EQ(refused.states.at(2)["carNo"], "");
  EXPECT_EQ(refused.states.at(2)["inputPlate"], kPlate);
}

TEST_F(LaneScriptTest, AScaleServiceThatAnswersGarbageIsNoAbsentService) {
  WriteFile(app() / "velmarComm", "");
  // Each reply answers, but none is a reading.
  for (const char* reply : {"<html>busy</html>", R"({"code":2,"value":"20500"})",
                            R"(["code",0,"value","20500"])", R"({"code":"x","value":"20500"})"}) {
    SCOPED_TRACE(reply);
    const LaneRun run = Run(kStart + "scale " + reply + R"(
tick weight 5
state
now 2026-12-16 08:00:11
tick weight 5
state
plate 3 )" + kPlate + R"(
state
scale {"code":0,"value":"0","stable":true}
tick weight
state
)");
    ASSERT_EQ(run.exit, 0) << run.errors;
    ASSERT_EQ(run.states.size(), 5u);
    EXPECT_EQ(run.parts[0].back(), "start velmarComm");
    // Failed readings, but the service is there: no warning to restart it, and
    // the running service is not started again at the tenth.
    EXPECT_TRUE(run.parts[1].empty());
    EXPECT_EQ(run.states[1]["weightFailures"], 5);
    EXPECT_EQ(run.states[1]["weights"], (ordered_json{"0.001", "0.001", "0.001"}));
    EXPECT_TRUE(run.parts[2].empty());
    EXPECT_EQ(run.states[2]["weightFailures"], 10);
    // A scale that cannot be read is no empty scale: no truck is let in.
    const std::string loaded = "A01地磅重量不为0,无法抬杆";
    EXPECT_EQ(run.parts[3], Join({Read(3, kPlate), Say(3, loaded), {"speak " + loaded}}));
    EXPECT_EQ(run.states[3]["carNo"], "");
    EXPECT_EQ(run.parts[4], (Lines{"msg 重新读取地磅数值成功！0 吨"}));
    EXPECT_EQ(run.states[4]["weightFailures"], 0);
  }
}

TEST_F(LaneScriptTest, PlatesWithPathCharactersKeepTheirPicturesInTheProgramFolder) {
  const std::string plate = "../../../../../x";  // as long as a plate can be
  const LaneRun run = Run(kStart + "plate 3 " + plate + "\nstate\n");
  ASSERT_EQ(run.exit, 0) << run.errors;
  EXPECT_EQ(run.states.at(1)["carNo"], plate);
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "app" || name == "machine" || name == "script.txt" || name == "stderr.txt")
        << name;
  }
  size_t pictures = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(app() / "Log"))
    if (e.path().extension() == ".jpg") ++pictures;
  EXPECT_EQ(pictures, 2u);  // the close-up and the scene
}

TEST_F(LaneScriptTest, BadLinesAreToldByNumberAndTheScriptGoesOn) {
  const LaneRun run = Run(R"(# a comment

bogus
tick weight x
key alt+Q
curtain 1
answer row two 作废
now 2026-02-30 08:00:00
plate 5 闽A12345
press NoSuchButton
state
)");
  EXPECT_EQ(run.exit, 2);
  ASSERT_EQ(run.states.size(), 1u);
  Lines lines;
  for (const auto& l : run.parts[0]) lines.push_back(l.substr(0, l.find(' ', 6)));
  // A camera id the lane does not use reaches the lane and is ignored.
  EXPECT_EQ(lines,
            (Lines{"error 3", "error 4", "error 5", "error 6", "error 7", "error 8", "error 10"}));
}

TEST(LaneScriptHelp, TheDevtoolListsTheLane) {
  const char* bin = std::getenv("VELMAR_BIN_DIR");
  SpawnOptions o;
  o.argv = {std::string(bin ? bin : ".") + "/velmar-devtool", "help"};
  const RunResult r = RunProgram(o, std::chrono::seconds(60));
  ASSERT_TRUE(r.Success()) << r.error;
  EXPECT_NE(r.output.find("lane [--app DIR]"), std::string::npos);
}

}  // namespace
}  // namespace velmar::test
