/*
 * Starts a lane on prepared local settings and a fake back office, then reads back what the start
 * left: settings, panel texts, visible buttons and the trail of calls to the devices. Settings and
 * seed data go in before Start, because the lane takes them up while starting. Tests that pass
 * false to Start look at local settings and the device id, while those that call Start() mostly
 * look at what loading the configuration led to. Loops over cases drop the lane with
 * lane_.reset(), so that each row starts a new one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/velmarToolUnit_reg.h"
#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

TEST_F(LaneTest, FirstStartMakesADeviceIdAndWritesEveryKey) {
  Start(false);
  std::string stored;
  ReadRegString("scalora", "deviceId", stored);
  // Stops the test here on an empty id, since the comparisons below would also hold between empty
  // strings.
  ASSERT_EQ(stored.size(), 36u);
  EXPECT_EQ(stored, AsciiUpper(stored));
  EXPECT_EQ(lane_->DeviceId(), stored);
  EXPECT_EQ(Local("MachineCode"), stored);
  EXPECT_EQ(Local("leftIPEnable"), "1");
  EXPECT_EQ(Local("weightIPRate"), "700");
  EXPECT_EQ(Local("rasterIPRate"), "800");
  EXPECT_EQ(Local("logDebug"), "1");
  EXPECT_EQ(backoffice_->Device.deviceId, stored);
  EXPECT_EQ(lane_->Fields().edt_MachineCode, "设备编号:");

  // The next start keeps it.
  lane_.reset();
  Start(false);
  EXPECT_EQ(lane_->DeviceId(), stored);
}

// The camera and curtain switches stay on for an empty or unknown value and go off on "0", whereas
// logDebug needs its "1": "yes" leaves it off. An interval of 300 or "abc" for the scale gives
// 700, while 1000 is taken as it stands.
TEST_F(LaneTest, LocalSettingsAreReadByTheirRules) {
  struct Case {
    const char* key;
    const char* value;
    std::function<void(LaneCore&)> check;
  } cases[] = {
      {"weightIPRate", "300", [](LaneCore& l) { EXPECT_EQ(l.WeightInterval(), 700); }},
      {"weightIPRate", "abc", [](LaneCore& l) { EXPECT_EQ(l.WeightInterval(), 700); }},
      {"weightIPRate", "1000", [](LaneCore& l) { EXPECT_EQ(l.WeightInterval(), 1000); }},
      {"rasterIPRate", "x", [](LaneCore& l) { EXPECT_EQ(l.CurtainInterval(), 800); }},
      {"rasterIPRate", "900", [](LaneCore& l) { EXPECT_EQ(l.CurtainInterval(), 900); }},
      {"leftIPEnable", "", [](LaneCore& l) { EXPECT_TRUE(l.Settings().leftCameraEnabled); }},
      {"leftIPEnable", "0", [](LaneCore& l) { EXPECT_FALSE(l.Settings().leftCameraEnabled); }},
      {"rasterIPEnable", "no", [](LaneCore& l) { EXPECT_TRUE(l.Settings().curtainEnabled); }},
      {"logDebug", "yes", [](LaneCore& l) { EXPECT_FALSE(l.Log().DebugLogEnabled()); }},
      {"logDebug", "1", [](LaneCore& l) { EXPECT_TRUE(l.Log().DebugLogEnabled()); }},
      {"raster1_caption", " X2 ", [](LaneCore& l) { EXPECT_EQ(l.Settings().curtain1Input, "X2"); }},
  };
  // No row restores its key, so values pile up over the loop and each check may look at nothing
  // but the setting its own row wrote.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    SetLocal(c.key, c.value);
    Start(false);
    c.check(*lane_);
    lane_.reset();
  }
}

// The whole text has to be a plain positive number. "50000,5" must not pass as 50000, and "1e5" is
// refused although it could be read as 100000.
TEST_F(LaneTest, AnUnreadableCapacityIsLoggedOnceAndTheDefaultApplies) {
  struct Case {
    const char* value;
    double kg;
    bool logged;
  } cases[] = {
      {"50000,5", LaneSettings::kDefaultWeightCapacityKg, true},
      {"1e5", LaneSettings::kDefaultWeightCapacityKg, true},
      {"-1", LaneSettings::kDefaultWeightCapacityKg, true},
      {"0", LaneSettings::kDefaultWeightCapacityKg, true},
      {"50000", 50000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Each row counts log entries from zero, so the errors of the row before have to go.
    std::filesystem::remove_all(tmp_.path() / "Log");
    SetLocal("weightCapacityKg", c.value);
    Start(false);
    lane_->LoadLocalSettings(0);  // read again, as after a settings form
    EXPECT_EQ(lane_->Settings().weightCapacityKg, c.kg);
    std::string errors;
    // The iterator throws when the folder is missing, so the lane must have made Log even in the
    // row that logs no error.
    for (auto& e : std::filesystem::directory_iterator(tmp_.path() / "Log"))
      if (e.path().filename().string().rfind("ErrorLog_", 0) == 0) errors += ReadFile(e.path());
    size_t lines = 0;
    // Counts how often the key is named, not line breaks: an entry naming it twice would count as
    // two.
    for (size_t at = errors.find("weightCapacityKg"); at != std::string::npos;
         at = errors.find("weightCapacityKg", at + 1))
      ++lines;
    // The setting has been read twice by now, in Start and in LoadLocalSettings, yet a bad value
    // may be logged once.
    EXPECT_EQ(lines, c.logged ? 1u : 0u) << errors;
    if (c.logged) {
      EXPECT_NE(errors.find(c.value), std::string::npos);
    }
    lane_.reset();
  }
}

TEST_F(LaneTest, ReloadAuthorisesAgainstTheBackOffice) {
  auto seed = Seed();
  seed["devices"][0]["loadometerPhone"] = "0591-1";
  // The device's commParity arrives as the lane's empty threshold, kept as text: "0.05" in, "0.05"
  // out.
  seed["devices"][0]["commParity"] = "0.05";
  seed["devices"][0]["commRate"] = "0";
  seed["configs"].push_back({{"id", 3}, {"configNo", "updateWeight"}, {"configName", "1"}});
  StartFake(seed);
  StandardIni();
  Start();
  const LaneFields& f = lane_->Fields();
  EXPECT_EQ(f.edt_msg, "加载配置完成");
  EXPECT_EQ(f.edt_MachineCode, "设备编号: A01 (0591-1)");
  EXPECT_EQ(lane_->EmptyThreshold(), "0.05");
  EXPECT_TRUE(lane_->Visible("BtnWeightPassword"));
  EXPECT_FALSE(lane_->Visible("BtnRepeat"));
  EXPECT_TRUE(lane_->Visible("BtnTest"));
  EXPECT_TRUE(lane_->Visible("BtnG1"));
  EXPECT_FALSE(f.msgPanelShown);
  EXPECT_EQ(view_.progress.back(), "加载通用配置完成");
  EXPECT_TRUE(Has(trail_, "connect 3 127.0.0.3"));
  EXPECT_TRUE(Has(trail_, "connect 13 127.0.0.13"));
}

TEST_F(LaneTest, ReloadWithoutALoginLeavesTheLaneUnauthorised) {
  StandardIni();
  SetLocal("SC_LoginPwd", "");
  SetLocal("weightIP", "");
  Start();
  EXPECT_EQ(lane_->Fields().edt_msg, "未配置注册或加载失败(服务断开)");
  // Without a login the threshold reads "0"; the "0.002" default belongs to a load that was tried
  // and found no device or no usable number.
  EXPECT_EQ(lane_->EmptyThreshold(), "0");
  EXPECT_FALSE(lane_->Visible("BtnWeightPassword"));
  // Debug logging is on from the start: the scale service's demo reading.
  EXPECT_EQ(lane_->Settings().weightUrl, "http://127.0.0.1:44444/getdemo");
  // The test-weight button stays hidden: a driver must never set a weight.
  EXPECT_FALSE(lane_->Visible("BtnTest"));
}

// A reload with debug logging on brings the curtain test buttons (they can
// only make the curtains read broken); the back office's "updateWeight"
// decides once the lane is authorised.
TEST_F(LaneTest, DebugReloadShowsTheCurtainTestButtonsUntilTheBackOfficeDecides) {
  struct Case {
    const char* name;
    const char* logDebug;
    const char* password;  // "": no login, so no authorisation
    const char* updateWeight;
    bool shown;
  } cases[] = {
      {"debug, not authorised", "1", "", "0", true},
      {"no debug, not authorised", "0", "", "0", false},
      {"debug, the back office says no", "1", "login", "0", false},
      {"debug, the back office says yes", "1", "login", "1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lane_.reset();
    auto seed = Seed();
    seed["configs"].push_back(
        {{"id", 3}, {"configNo", "updateWeight"}, {"configName", c.updateWeight}});
    StartFake(seed);
    StandardIni();
    SetLocal("logDebug", c.logDebug);
    // The password column is just a switch: any non-empty text selects the fixture's real
    // password.
    SetLocal("SC_LoginPwd", *c.password ? password_ : "");
    Start();
    // The third row is the telling one: debug logging alone would show the buttons, but an
    // authorised lane follows updateWeight "0" and hides them.
    for (const char* b : {"BtnG", "BtnG1", "BtnG2"}) EXPECT_EQ(lane_->Visible(b), c.shown) << b;
  }
}

// Two separate ways to "0.002": the machine code is not registered, or the device is found but its
// commParity "abc" is no number.
TEST_F(LaneTest, UnknownDeviceOrABadThresholdGivesTheDefaults) {
  StandardIni();
  SetLocal("MachineCode", "NOT-REGISTERED");
  Start();
  EXPECT_EQ(lane_->Fields().edt_msg, "未配置注册或加载失败(服务断开)");
  EXPECT_EQ(view_.progress.back(), "未配置 或 服务中断（网络是否正常）");
  EXPECT_EQ(lane_->EmptyThreshold(), "0.002");

  auto seed = Seed();
  seed["devices"][0]["commParity"] = "abc";
  StartFake(seed);
  StandardIni();
  lane_.reset();
  Start();
  EXPECT_EQ(lane_->EmptyThreshold(), "0.002");
}

// A bare IP address means a PLC to connect to. A web address is a curtain service read over HTTP,
// and a word such as "plc" is not an address at all, so neither opens a PLC connection.
TEST_F(LaneTest, CurtainSourceDecidesWhetherAPlcIsConnected) {
  struct Case {
    const char* source;
    bool plc;
  } cases[] = {{"http://127.0.0.1:44444/getcomm3", false}, {"127.0.0.1", true}, {"plc", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    SetLocal("rasterIP", c.source);
    trail_.clear();
    Start();
    EXPECT_EQ(Has(trail_, std::string("plc ") + c.source + " 0"), c.plc);
    lane_.reset();
  }
}

TEST_F(LaneTest, ScaleServiceIsStartedWhenItsProgramIsThereAndNotRunning) {
  Start();
  EXPECT_FALSE(Has(trail_, "start velmarComm"));  // no program in the folder
  // An empty file will do, as the lane looks for the program's presence and the fake records the
  // start.
  WriteFile(tmp_.path() / "velmarComm", "");
  lane_->ReloadConfig();
  EXPECT_TRUE(Has(trail_, "start velmarComm"));
  programs_.running = true;
  // Moves well past the 10 second pause between two starts, so that the running program, not the
  // pause, is what keeps the count at one.
  time_.Advance(std::chrono::seconds(30));
  lane_->ReloadConfig();
  EXPECT_EQ(CountOf(trail_, "start velmarComm"), 1u);
}

TEST_F(LaneTest, LogoIsKeptOnlyWhenAPictureArrived) {
  auto seed = Seed();
  seed["configs"].push_back(
      {{"id", 4}, {"configNo", "Download"}, {"configName", "http://127.0.0.1:9/files/"}});
  StartFake(seed);
  StandardIni();
  const auto logo = tmp_.path() / "Excel" / "dravikLogo.png";
  struct Case {
    long status;
    std::string body;
    bool kept;
  } cases[] = {
      {404, "\x89PNG\r\n\x1a\nxx", false},
      {200, "<html>not found</html>", false},
      {200, "\x89PNG\r\n\x1a\nxx", true},
  };
  // The row that keeps the logo has to come last: its file stays in the folder, and a later row
  // expecting no file would fail. A picture needs both status 200 and a body that begins as a PNG
  // does; the first two rows each lack one of these.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    downloads_.reply = {c.status, c.body, ""};
    Start();
    EXPECT_EQ(downloads_.urls.back(), "http://127.0.0.1:9/files/dravikLogo.png");
    EXPECT_EQ(std::filesystem::exists(logo), c.kept);
    lane_.reset();
  }
  // A logo once kept is never fetched again.
  const size_t asked = downloads_.urls.size();
  Start();
  EXPECT_EQ(downloads_.urls.size(), asked);
}

// The address is turned down before the downloader is asked, hence the check for no request rather
// than for a missing file.
TEST_F(LaneTest, LogoAddressOtherThanHttpIsNotFetched) {
  auto seed = Seed();
  seed["configs"].push_back({{"id", 4}, {"configNo", "Download"}, {"configName", "file:///etc/"}});
  StartFake(seed);
  StandardIni();
  Start();
  EXPECT_TRUE(downloads_.urls.empty());
}

TEST_F(LaneTest, SpeechProbeDecidesWhetherTheLaneSpeaks) {
  StandardIni();
  speech_.available = false;
  Start();
  EXPECT_TRUE(Has(trail_, "speaknow 正在启动过磅服务请稍等"));
  EXPECT_FALSE(lane_->SpeechReady());
  // Announce returns true even with speech off, so its result does not tell whether a voice was
  // heard.
  EXPECT_TRUE(lane_->Announce("没有车牌号,无法称重"));
  // The space in "speak " matters: it matches ordinary announcements but not the "speaknow" entry
  // of the probe, which is expected in the trail.
  for (const auto& l : trail_) EXPECT_NE(l.rfind("speak ", 0), 0u) << l;
}

}  // namespace
}  // namespace velmar::test
