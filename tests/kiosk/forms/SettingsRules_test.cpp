// What the settings forms decide without a display: the device-settings
// checks, the curtain inputs, the site modes, the address labels and the
// version offer.
#include <gtest/gtest.h>

#include <string>

#include "common/UMyUtils.h"
#include "kiosk/forms/UFrmConfig_carCamera_Rules.h"
#include "kiosk/forms/UFrmConfig_scalora_Rules.h"
#include "kiosk/forms/UFrmVersion_Rules.h"
#include "kiosk/forms/UFrmWeightUrl_Rules.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

// Starts from rates above their floors and leaves the other fields at their defaults, with at
// least one plate reader enabled, so only the curtain arguments can decide a check.
DeviceSettings Settings(const char* source, const char* in1, const char* in2) {
  DeviceSettings v;
  v.weightRate = "700";
  v.curtainRate = "900";
  v.curtainSource = source;
  v.curtain1Input = in1;
  v.curtain2Input = in2;
  return v;
}

// The source picks the rule for the inputs. An empty one skips them, an http address allows X1 to
// X4 in upper or lower case, and a plain IP address also takes X5 and X13 but no name outside the
// list. A COM port is refused even with good inputs, and no box gets the focus.
TEST(DeviceSettingsRules, CurtainSourceAndInputsDecideTheConfirmation) {
  struct Case {
    const char* source;
    const char* in1;
    const char* in2;
    bool accepted;
    const char* message;
    const char* focus;
  } cases[] = {
      {"", "", "X77", true, "", ""},  // no curtains: the inputs do not matter
      {"http://127.0.0.1:44444/getcomm3", "X1", "x4", true, "", ""},
      {"http://127.0.0.1:44444/getcomm3", "X5", "X2", false, "光栅1只能选择X1..X4", "edt_raster1"},
      {"http://127.0.0.1:44444/getcomm3", "X2", "X0", false, "光栅2只能选择X1..X4", "edt_raster2"},
      {"http://127.0.0.1:44444/getcomm3", "", "X2", false, "光栅1不能为空！", "edt_raster1"},
      {"192.168.1.50", "X5", "X13", true, "", ""},
      {"192.168.1.50", "X1", " ", false, "光栅2不能为空！", "edt_raster2"},
      // A name no list holds is no PLC input either.
      {"192.168.1.50", "X8", "X1", false, "光栅1不能为空！", "edt_raster1"},
      {"COM3", "X1", "X2", false, "网口pLc 或 串口plc 配置错误！", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.in1 + " " + c.in2);
    // Not const: the check writes raised rates back into the settings it is given.
    DeviceSettings v = Settings(c.source, c.in1, c.in2);
    const DeviceCheck check = CheckDeviceSettings(v);
    EXPECT_EQ(check.accepted, c.accepted);
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.focus, c.focus);
  }
}

// The floors are 300 for the weight rate and 800 for the curtain rate. A lower number, a negative
// one or text that is no number ends at the floor, while 1200 and 950 pass unchanged. So 250 and
// 500 become 300 and 800.
TEST(DeviceSettingsRules, RatesAreRaisedToTheirFloorsEvenWhenRefused) {
  struct Case {
    const char* weight;
    const char* curtain;
    const char* weightAfter;
    const char* curtainAfter;
  } cases[] = {{"250", "500", "300", "800"},   {"300", "800", "300", "800"},
               {"1200", "950", "1200", "950"}, {"abc", "", "300", "800"},
               {"-700", "8 00", "300", "800"}, {"300.5", "900", "300", "900"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.weight) + " / " + c.curtain);
    DeviceSettings v = Settings("", "", "");
    v.weightRate = c.weight;
    v.curtainRate = c.curtain;
    EXPECT_TRUE(CheckDeviceSettings(v).accepted);
    EXPECT_EQ(v.weightRate, c.weightAfter);
    EXPECT_EQ(v.curtainRate, c.curtainAfter);
  }
  // Refused for the curtains, the raised rates stay in the boxes.
  DeviceSettings v = Settings("COM3", "X1", "X2");
  v.weightRate = "100";
  EXPECT_FALSE(CheckDeviceSettings(v).accepted);
  EXPECT_EQ(v.weightRate, "300");

  DeviceSettings none = Settings("", "", "");
  none.leftEnabled = none.rightEnabled = false;
  EXPECT_EQ(CheckDeviceSettings(none).message, "至少启用一个车牌识别！【双向或单向】");
  none.rightEnabled = true;
  EXPECT_TRUE(CheckDeviceSettings(none).accepted);
}

TEST(DeviceSettingsRules, DefaultsTouchOnlyTheAddresses) {
  DeviceSettings v = Settings("", "X3", "X4");
  v.leftEnabled = false;
  v.weightRate = "450";
  ApplyDeviceDefaults(v);
  EXPECT_EQ(v.leftIp, "192.168.1.201");
  EXPECT_EQ(v.rightIp, "192.168.1.202");
  EXPECT_EQ(v.videoIp, "192.168.1.203");
  EXPECT_EQ(v.videoIp2, "192.168.1.204");
  EXPECT_EQ(v.weightUrl, "http://127.0.0.1:44444/getcomm");
  EXPECT_EQ(v.curtainSource, "http://127.0.0.1:44444/getcomm3");
  EXPECT_FALSE(v.leftEnabled);
  EXPECT_EQ(v.weightRate, "450");
  EXPECT_EQ(v.curtain1Input, "X3");
}

TEST(DeviceSettingsRules, CurtainInputsAndTheirStates) {
  // Index 0 is the empty item, 1 to 8 are X0 to X7 and 9 to 12 are X10 to X13: thirteen in all.
  // The numbers skip 8 and 9 as octal ones do, so X8 gives -1. Case and outer spaces do not count.
  ASSERT_EQ(CurtainInputItems().size(), 13u);
  EXPECT_EQ(CurtainInputIndex(""), 0);
  EXPECT_EQ(CurtainInputIndex("x0"), 1);
  EXPECT_EQ(CurtainInputIndex(" X10 "), 9);
  EXPECT_EQ(CurtainInputIndex("X13"), 12);
  EXPECT_EQ(CurtainInputIndex("X8"), -1);

  // X0..X7 are coils 1 to 8, X10..X13 coils 9 to 12.
  const std::string coils = "100000010010";
  struct Case {
    const char* input;
    const char* state;
    CurtainColour colour;
  } cases[] = {{"X0", "1", CurtainColour::kRed},   {"X1", "0", CurtainColour::kBlue},
               {"X7", "1", CurtainColour::kRed},   {"X12", "1", CurtainColour::kRed},
               {"X13", "0", CurtainColour::kBlue}, {"", "", CurtainColour::kBlack},
               {"Y1", "", CurtainColour::kBlack}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(CurtainState(coils, c.input), c.state);
    EXPECT_EQ(CurtainStateColour(CurtainState(coils, c.input)), c.colour);
  }
  // X5 needs the sixth digit and only two came, so the length has to be checked before the digit
  // is taken.
  EXPECT_EQ(CurtainState("10", "X5"), "");  // a short read names no state

  EXPECT_TRUE(CurtainTestApplies(" 192.168.1.50 "));
  EXPECT_TRUE(CurtainTestApplies("127.0.0.1:1502"));
  EXPECT_FALSE(CurtainTestApplies("http://127.0.0.1:44444/getcomm3"));
  EXPECT_FALSE(CurtainTestApplies("COM3"));
  EXPECT_FALSE(CurtainTestApplies(""));
}

TEST(DeviceSettingsRules, RateBoxesTakeDigitsOnly) {
  EXPECT_TRUE(RateKeyAllowed("70", 2, 2, U'0'));
  EXPECT_FALSE(RateKeyAllowed("", 0, 0, U'-'));
  EXPECT_FALSE(RateKeyAllowed("700", 0, 0, U'-'));
  EXPECT_FALSE(RateKeyAllowed("70", 2, 2, U'.'));
  EXPECT_FALSE(RateKeyAllowed("70", 2, 2, U'a'));
  // Backspace is no digit but has to pass, or a typed figure could not be taken back.
  EXPECT_TRUE(RateKeyAllowed("70", 2, 2, U'\b'));
  // The same over a whole text: no minus anywhere, digits only.
  EXPECT_TRUE(RateTextAllowed("900"));
  EXPECT_FALSE(RateTextAllowed("-900"));
  // The literal is in two pieces because a hex escape takes in every hex digit that follows:
  // joined, the two zeros would become part of \x80. The character between the digits is several
  // bytes long and must be refused.
  EXPECT_FALSE(
      RateTextAllowed("9\xF0\x9F\x98\x80"
                      "00"));
}

TEST(BackofficeSettingsRules, StoredSiteModeSelectsItsItem) {
  ASSERT_EQ(SiteModeItems().size(), 5u);
  EXPECT_EQ(SiteModeItems()[4], "含有销售与收料（优先送货单）");
  struct Case {
    const char* tMark;
    // Numbers 0 to 4 select the item of that index. Larger ones, text and an empty value fall back
    // to item 0, but a negative value gives -1, so a record saved with -1 is not shown as mode 0.
    int index;
  } cases[] = {{"0", 0},   {"4", 4}, {" 3 ", 3}, {"5", 0},  {"7", 0},
               {"abc", 0}, {"", 0},  {"-1", -1}, {"-3", -1}};
  for (const Case& c : cases) EXPECT_EQ(SiteModeIndex(c.tMark), c.index) << c.tMark;
}

TEST(ServerSwitchRules, PresetsAndTheirLabels) {
  // The last slot holds the external address passed in, trimmed. An empty one leaves the slot
  // empty rather than shortening the list, so index 4 stays valid.
  const auto presets = WeightUrlPresets(" http://weigh.example.com:22560/ ");
  EXPECT_EQ(presets[0], "http://192.168.4.99:22560/");
  EXPECT_EQ(presets[3], "http://192.168.4.99:22590/");
  EXPECT_EQ(presets[4], "http://weigh.example.com:22560/");
  EXPECT_EQ(WeightUrlPresets("")[4], "");
  EXPECT_EQ(AddressKind("http://192.168.4.99:22570/"), "内网地址");
  EXPECT_EQ(AddressKind("http://weigh.example.com:22560/"), "外网地址");
  EXPECT_EQ(PresetItemText("http://192.168.4.99:22570/"), "内网地址 http://192.168.4.99:22570/");
  EXPECT_EQ(PresetItemText("http://weigh.example.com:22560/"),
            "外网地址 http://weigh.example.com:22560/");

  test::TempDir dir;
  const auto file = dir / "bin/FormLayout.ini";
  EXPECT_EQ(ReadExternalServerUrl(file), "");
  for (const auto& [stored, read] :
       {std::pair<std::string, std::string>{"http://weigh.example.com:22560/",
                                            "http://weigh.example.com:22560/"},
        {"weigh.example.com:22560", ""},
        {"file:///etc/passwd", ""}}) {
    std::string value = stored;
    // The same key is overwritten each round. A stored value is read back only when it is a web
    // address; one without a scheme or with file: comes back empty and so adds no preset.
    ASSERT_TRUE(SettingValue(file, "TFrmWeightUrl", "ExternalUrl", value, kSettingWrite));
    EXPECT_EQ(ReadExternalServerUrl(file), read) << stored;
  }
}

TEST(VersionRules, OnlyPlainVersionsAndWebAddressesAreOffered) {
  // The version becomes part of the package's file name and of its URL, so path separators, a
  // double dot, spaces, percent signs and non-ASCII letters are refused. Single dots, hyphens and
  // underscores are accepted.
  for (const char* v : {"21.08.01.01", "v2_1-rc", "A"}) EXPECT_TRUE(IsPlainVersion(v)) << v;
  for (const char* v : {"", "21..08", "../x", "a/b", "a\\b", "1 2", "版本1", "21.08%2F"})
    EXPECT_FALSE(IsPlainVersion(v)) << v;
  for (const char* u : {"http://h/", "HTTPS://h/x.zip"}) EXPECT_TRUE(IsWebAddress(u)) << u;
  for (const char* u : {"", "http://", "ftp://h/x", "file:///tmp/x", "/tmp/x", "h/x"})
    EXPECT_FALSE(IsWebAddress(u)) << u;
}

// The server address in use decides where the package comes from: at an outside address the
// external download address is taken if set, otherwise the normal one. An empty version gives
// velmarScalora.zip without a number.
TEST(VersionRules, OfferFollowsTheBackOfficeSettings) {
  const char* inside = "http://192.168.4.99:22570/";
  const char* outside = "http://weigh.example.com:22560/";
  struct Case {
    const char* name;
    const char* download;
    const char* external;
    const char* version;
    const char* server;
    const char* url;
    const char* message;
  } cases[] = {
      {"newer", "http://192.168.4.99/dl/", "", "21.08.01.01", inside,
       "http://192.168.4.99/dl/velmarScalora21.08.01.01.zip", " 有新版可以更新！ v1.21.08.01.01"},
      {"same", "http://192.168.4.99/dl/", "", "21.07.07.83", inside,
       "http://192.168.4.99/dl/velmarScalora21.07.07.83.zip", " 已经是 最新版！ "},
      {"older", "http://192.168.4.99/dl/", "", "21.07.07.09", inside,
       "http://192.168.4.99/dl/velmarScalora21.07.07.09.zip", " 已经是 最新版！ "},
      {"no version", "http://192.168.4.99/dl/", "", "", inside,
       "http://192.168.4.99/dl/velmarScalora.zip", " 已经是 最新版！ "},
      {"from outside", "http://192.168.4.99/dl/", "https://dl.example.com/", "21.08.01.01", outside,
       "https://dl.example.com/velmarScalora21.08.01.01.zip", " 有新版可以更新！ v1.21.08.01.01"},
      {"outside without external", "http://192.168.4.99/dl/", "", "21.08.01.01", outside,
       "http://192.168.4.99/dl/velmarScalora21.08.01.01.zip", " 有新版可以更新！ v1.21.08.01.01"},
      {"external ignored inside", "http://192.168.4.99/dl/", "https://dl.example.com/", "", inside,
       "http://192.168.4.99/dl/velmarScalora.zip", " 已经是 最新版！ "},
      // What cannot be used is said so, and nothing is offered.
      {"version with a slash", "http://192.168.4.99/dl/", "", "22/../../x", inside, "",
       " 新版版本号无效，不能更新！ "},
      {"version climbing out", "http://192.168.4.99/dl/", "", "../../etc/x", inside, "",
       " 新版版本号无效，不能更新！ "},
      {"version with dots", "http://192.168.4.99/dl/", "", "22..1", inside, "",
       " 新版版本号无效，不能更新！ "},
      {"no download address", "", "", "21.08.01.01", inside, "",
       " 新版下载地址无效，不能更新！ v1.21.08.01.01"},
      {"not a web address", "ftp://192.168.4.99/", "", "21.08.01.01", inside, "",
       " 新版下载地址无效，不能更新！ v1.21.08.01.01"},
      {"local folder", "file:///etc/", "", "21.08.01.01", inside, "",
       " 新版下载地址无效，不能更新！ v1.21.08.01.01"},
      {"external local folder", "http://192.168.4.99/dl/", "file:///etc/", "21.08.01.01", outside,
       "", " 新版下载地址无效，不能更新！ v1.21.08.01.01"},
      // Nothing newer: nothing to download, whatever the address.
      {"same with a bad address", "file:///etc/", "", "21.07.07.83", inside, "",
       " 已经是 最新版！ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VersionOffer o =
        MakeVersionOffer("21.07.07.83", c.download, c.external, c.version, c.server);
    EXPECT_EQ(o.versionText, "v1.21.07.07.83");
    EXPECT_EQ(o.exeUrl, c.url);
    EXPECT_EQ(o.message, c.message);
    // Name and URL are filled or empty together, so a caller may test either one.
    EXPECT_EQ(o.packageName.empty(), o.exeUrl.empty());
  }
}

}  // namespace
}  // namespace velmar
