// The settings and version forms through `velmar-devtool lane`: opened from
// the lane's keys and double click after the operator password, worked by
// the script's answers like every other form.
#include "common/velmarToolUnit_crypto.h"
#include "tests/tools/lane/LaneScriptRun.h"

namespace velmar::test {
namespace {

class LaneSettingsScriptTest : public LaneScriptTest {
 protected:
  // The operator password, the answers (one a line), then what opens the form.
  LaneRun Open(const std::vector<std::string>& answers, const std::string& opener) {
    std::string s = kStart + "answer password " + kPassword + "\n";
    for (const auto& a : answers) s += "answer " + a + "\n";
    return Run(s + opener + "\nstate\n");
  }
  std::string Local(const std::string& key) {
    return IniFile(app() / "bin" / "FormLayout.ini").ReadString("FRMMAIN_SCALORA", key, "");
  }
  // The events after the password, or nothing when the run went wrong.
  static Lines After(const LaneRun& run) {
    EXPECT_EQ(run.states.size(), 2u) << run.errors;
    if (run.states.size() != 2u || run.parts[1].empty()) return {};
    EXPECT_EQ(run.parts[1].front(), "dialog TFrmPasswordUpdate  -> password");
    return Lines(run.parts[1].begin() + 1, run.parts[1].end());
  }
};

TEST_F(LaneSettingsScriptTest, DeviceSettingsAreTypedTestedAndConfirmed) {
  const LaneRun run = Open(
      {"type edt_weightIPRate 12x00", "type edt_rasterIp 127.0.0.1:1502", "type edt_raster1 x3",
       "type edt_raster2 X13", "type ckb_rasterIP 0", "button BtnRasterTest", "type edt_raster9 X1",
       "type ckb_leftIp yes", "button BtnSpVoice", "button BtnYes"},
      "key ctrl+Q");
  EXPECT_EQ(run.exit, 2);  // the two answers the form could not carry out
  // (The devices are connected again after it: the displays' frames follow.)
  const Lines events = After(run);
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(Lines(events.begin(), events.begin() + 5),
            (Lines{"formmsg TFrmConfig_carCamera 000000000000",
                   "error 13 the device settings have no field edt_raster9",
                   "error 14 ckb_leftIp takes 1 or 0", "speak 正在测试文字转语音，请稍等",
                   "dialog TFrmConfig_carCamera 000000000000 -> button BtnYes"}));
  ASSERT_EQ(run.states.size(), 2u);
  EXPECT_EQ(run.states[1]["weightTimer"], 1200);
  EXPECT_EQ(Local("weightIPRate"), "1200");
  EXPECT_EQ(Local("rasterIP"), "127.0.0.1:1502");
  EXPECT_EQ(Local("raster1_caption"), "X3");
  EXPECT_EQ(Local("raster2_caption"), "X13");
  EXPECT_EQ(Local("rasterIPEnable"), "0");
}

TEST_F(LaneSettingsScriptTest, DeviceSettingsRefusedOrCancelledChangeNothing) {
  const LaneRun run =
      Open({"type ckb_leftIp 0", "type ckb_rightIp 0", "type edt_weightIPRate 100", "button BtnYes",
            "ok", "button BtnServerIp", "button Panel1", "button BtnCancle"},
           "key ctrl+Q");
  EXPECT_EQ(run.exit, 0);
  const Lines events = After(run);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0], "dialog MessageBox 至少启用一个车牌识别！【双向或单向】 -> ok");
  // The web test fetched the back office's logo address and showed the reply.
  EXPECT_EQ(events[1], "formmsg TFrmUrlTest 测试打开 - logo图片");
  EXPECT_TRUE(events[2].starts_with("formmsg TFrmUrlTest HTTP ")) << events[2];
  EXPECT_TRUE(events[3].starts_with("dialog TFrmUrlTest HTTP ")) << events[3];
  EXPECT_TRUE(events[3].ends_with("-> button Panel1")) << events[3];
  EXPECT_EQ(events[4], "dialog TFrmConfig_carCamera  -> button BtnCancle");
  ASSERT_EQ(run.states.size(), 2u);
  EXPECT_EQ(run.states[1]["weightTimer"], run.states[0]["weightTimer"]);
}

// The form logs in with the digest of what is typed, as the lane stores it.
void LogInWith(ordered_json& seed, const std::string& typed) {
  seed["users"][0]["password"] = Md5Lower(typed);
}

TEST_F(LaneSettingsScriptTest, BackofficeSettingsLogInThenSaveTheDeviceRecord) {
  Seed(ordered_json::array(), {}, [](ordered_json& s) { LogInWith(s, "2023"); });
  Setting("SC_LoginPwd", Md5Lower("2023"));
  const LaneRun run =
      Open({"type edt_loadometerName 二号磅", "type edt_loginPwd wrong", "button Btn5", "ok",
            "type edt_loginPwd 2023", "button Btn5", "ok", "type edt_loadometerName 二号磅",
            "type edt_tmark 只允许废钢送货单称重", "button BtnThree", "ok",
            "type edt_reprintPassword 1357", "button BtnThree"},
           "key ctrl+W");
  EXPECT_EQ(run.exit, 2);
  EXPECT_EQ(
      After(run),
      (Lines{"error 7 the back-office settings show no field edt_loadometerName on page 1",
             "dialog MessageBox 登录错误，账号或密码错误 -> ok", "dialog MessageBox 登录成功 -> ok",
             "dialog MessageBox 操作密码 不能为空？ -> ok",
             "dialog TFrmConfig_scalora  -> button BtnThree"}));
  const auto device = backoffice_->Device(kDevice);
  ASSERT_TRUE(device);
  EXPECT_EQ((*device)["loadometerName"], "二号磅");
  EXPECT_EQ((*device)["tMark"], "1");
}

// On a radio group a typed text picks the first item whose caption begins
// with it (the outside address on loopback counts as the site network's);
// the back-office settings' address button opens the same switch.
TEST_F(LaneSettingsScriptTest, RadioGroupTakesTheItemWhoseCaptionBeginsWithTheText) {
  fake::FakeBackoffice outside(
      ordered_json{{"users", {{{"username", "Admin"}, {"password", Md5Lower("2023")}}}}});
  ASSERT_TRUE(outside.Start(0));
  IniFile(app() / "bin" / "FormLayout.ini")
      .WriteString("TFRMWEIGHTURL", "EXTERNALURL", outside.BaseUrl());
  const LaneRun run =
      Open({"button BtnNet", "type RadioGroup1 内网地址 " + outside.BaseUrl().substr(0, 20),
            "button BtnThree", "type edt_loginPwd 2023", "button BtnLoginTest", "ok",
            "button BtnNet", "type RadioGroup1 本机", "button Btn7", "button Btn6"},
           "key ctrl+W");
  EXPECT_EQ(
      After(run),
      (Lines{"dialog TFrmWeightUrl  -> button BtnThree", "dialog MessageBox 登录成功 -> ok",
             "error 14 the address switch shows no item 本机",
             "dialog TFrmWeightUrl  -> button Btn7", "dialog TFrmConfig_scalora  -> button Btn6"}));
  // The login test went to the address the radio item named.
  EXPECT_GE(outside.LoginCount(), 1);
}

TEST_F(LaneSettingsScriptTest, VersionFormOffersTheNewerPackageAndOpensWhatTheKioskWould) {
  Seed(ordered_json::array(),
       {{"Download", "http://127.0.0.1:1/dl/"}, {"DownloadVersion", "99.01.01.01"}});
  const LaneRun run =
      Open({"button BtnExe", "button BtnHelp", "button BtnExeSave", "button SBtnClose"},
           "dblclick edt_MachineCode");
  const std::string folder = app().string();
  EXPECT_EQ(After(run),
            (Lines{"formmsg TFrmVersion  有新版可以更新！ v1.99.01.01.01",
                   "open http://127.0.0.1:1/dl/velmarScalora99.01.01.01.zip", "open " + folder,
                   "open " + folder + "/无人地磅软件操作.doc",
                   "dialog TFrmVersion  有新版可以更新！ v1.99.01.01.01 -> button SBtnClose"}));
  // Nothing could be fetched: no package, and the kiosk runs on.
  EXPECT_FALSE(std::filesystem::exists(app() / "velmarScalora99.01.01.01.zip"));
}

}  // namespace
}  // namespace velmar::test
