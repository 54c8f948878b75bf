/*
 * Checks the calls that load and save the scale's device record, read settings and decide the
 * operator password. Tests send through bo_ to the fake and compare the request body, the filled
 * record and the logs; bad replies are scripted with fault rules that serve once. LoadDevice
 * changes the connection as well as the record, because a reprintPassword in the reply becomes the
 * operator password. A saved password therefore takes effect on the kiosk with the next load.
 */
#include <gtest/gtest.h>

#include "common/IniFile.h"
#include "tests/kiosk/backoffice/BackofficeFixture.h"

namespace velmar::test {
namespace {

using DeviceTest = BackofficeTest;

TEST_F(DeviceTest, LoadDeviceFillsTheRecordAndTakesTheOperatorPassword) {
  TSCBaseLoadometer d;
  d.deviceId = " DEV-1 ";
  // A slot the reply does not fill must end up empty, so one is made stale here.
  d.sameLoadometerNo5 = "stale";
  ASSERT_TRUE(LoadDevice(*bo_, d));
  EXPECT_EQ(LastBody("/api/sys/getBaseLoadometerDeliver"), ordered_json({{"code", "DEV-1"}}));
  EXPECT_EQ(d.id, "7");
  EXPECT_EQ(d.loadometerNo, "A01");  // trimmed
  EXPECT_EQ(d.loadometerName, "一号磅");
  EXPECT_EQ(d.loginUser, "lane1");
  EXPECT_EQ(d.loginPassword, partnerPassword_);
  EXPECT_EQ(d.tMark, "3");  // numbers as their text
  EXPECT_EQ(d.commParity, "0.002");
  // Slot 0 is the device's own number; the following slots come from commReadByte, here "A02,A03".
  EXPECT_EQ(d.sameLoadometerNo0, "A01");
  EXPECT_EQ(d.sameLoadometerNo1, "A02");
  EXPECT_EQ(d.sameLoadometerNo2, "A03");
  EXPECT_EQ(d.sameLoadometerNo3, "");
  EXPECT_EQ(d.sameLoadometerNo5, "");
  // The digest is taken over as received, without hashing it again.
  EXPECT_EQ(bo_->OperatorPassword(), reprintDigest_);
  // No password of the record reaches a log.
  EXPECT_EQ(Log("").find(partnerPassword_), std::string::npos);
}

TEST_F(DeviceTest, EmptyReprintPasswordKeepsTheEarlierOperatorPassword) {
  auto seed = DefaultSeed();
  seed["devices"][0]["reprintPassword"] = "";
  StartFake(seed);
  // Read from the connection StartFake has just built, so this is its starting password, which an
  // empty value in the record must not wipe out.
  const std::string before = bo_->OperatorPassword();
  TSCBaseLoadometer d;
  d.deviceId = "DEV-1";
  ASSERT_TRUE(LoadDevice(*bo_, d));
  EXPECT_EQ(bo_->OperatorPassword(), before);
}

TEST_F(DeviceTest, LoadDeviceFailuresGiveFalseWithTheirLogLine) {
  TSCBaseLoadometer d;
  EXPECT_FALSE(LoadDevice(*bo_, d));  // no device id: nothing sent
  EXPECT_EQ(RequestCount("/api/sys/getBaseLoadometerDeliver"), 0u);

  d.deviceId = "NOPE";
  d.commReadByte = "keep";
  EXPECT_FALSE(LoadDevice(*bo_, d));
  EXPECT_NE(Log("FailLog_").find("设备档案接口失败"), std::string::npos);

  struct Case {
    const char* body;
    const char* log;
    const char* text;
  } cases[] = {
      // Not JSON: the envelope of the failed request is what the caller reads.
      {"<html>oops</html>", "FailLog_", "设备档案接口失败"},
      {R"({"code":0})", "ErrorLog_", "设备档案接口报错"},
      {R"({"code":0,"data":[]})", "ErrorLog_", "设备档案接口报错"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake::FaultRule f;
    f.path = "api/sys/getBaseLoadometerDeliver";
    f.body = c.body;
    f.times = 1;
    fake_->AddFault(f);
    d.deviceId = "DEV-1";
    // Log text piles up over the cases, so the file must also grow; the search alone could be met
    // by a line from an earlier case.
    const size_t before = Log(c.log).size();
    EXPECT_FALSE(LoadDevice(*bo_, d));
    EXPECT_GT(Log(c.log).size(), before);
    EXPECT_NE(Log(c.log).find(c.text), std::string::npos);
    EXPECT_EQ(d.id, "");
  }
}

// Commas and blanks both separate items, and quotes protect a comma inside an item. An empty item
// still uses up its slot, so "A,,B" puts B in slot 3. Items after the eighth are dropped, and
// blank text leaves the slots as they were.
TEST(SplitCommReadByteTest, ItemsFillUpToEightSlotsInOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> want;  // slots 1..8
  } cases[] = {
      {"A02,A03", {"A02", "A03", "", "", "", "", "", ""}},
      {" A02 , A03 ", {"A02", "A03", "", "", "", "", "", ""}},
      {"A02 A03", {"A02", "A03", "", "", "", "", "", ""}},
      {"\"A,1\",B", {"A,1", "B", "", "", "", "", "", ""}},
      {"A,,B", {"A", "", "B", "", "", "", "", ""}},
      {"1,2,3,4,5,6,7,8,9,10", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"   ", {"x", "x", "x", "x", "x", "x", "x", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TSCBaseLoadometer d;
    std::string* slots[] = {&d.sameLoadometerNo1, &d.sameLoadometerNo2, &d.sameLoadometerNo3,
                            &d.sameLoadometerNo4, &d.sameLoadometerNo5, &d.sameLoadometerNo6,
                            &d.sameLoadometerNo7, &d.sameLoadometerNo8};
    // Only the blank case starts with filled slots, to tell "left alone" from "cleared".
    if (std::string(c.text).find_first_not_of(' ') == std::string::npos)
      for (auto* s : slots) *s = "x";
    d.commReadByte = c.text;
    SplitCommReadByte(d);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(*slots[i], c.want[i]) << "slot " << i + 1;
  }
}

TEST_F(DeviceTest, SaveDeviceSendsTheSixTrimmedFieldsAndLeavesStateMinusOne) {
  TSCBaseLoadometer d;
  d.deviceId = "DEV-1";
  d.id = "7";
  d.loadometerNo = " B01 ";
  d.loadometerName = "二号磅";
  d.loadometerPhone = "";
  // The record carries the password hashed once; the back office hashes it again, and
  // CheckOperatorPassword hashes the typed text twice, so both meet at the same digest.
  d.reprintPassword = Md5Lower("new");
  d.tMark = "2";
  d.state = 5;
  ASSERT_TRUE(SaveDevice(*bo_, d));
  // Compared as text, so the key order and the absence of id and state are part of the check.
  EXPECT_EQ(LastRequest("/api/sys/saveBaseLoadometerDevice")["body"],
            R"({"deviceId":"DEV-1","loadometerNo":"B01","loadometerName":"二号磅",)"
            R"("loadometerPhone":"","reprintPassword":")" +
                Md5Lower("new") + R"(","tMark":"2"})");
  // A successful save also empties the record: state goes from 5 to -1 and the id is gone, so it
  // must be loaded again before further use.
  EXPECT_EQ(d.state, -1);
  EXPECT_EQ(d.id, "");
  // The back office hands back the digest of the saved digest.
  TSCBaseLoadometer again;
  again.deviceId = "DEV-1";
  ASSERT_TRUE(LoadDevice(*bo_, again));
  EXPECT_EQ(again.loadometerNo, "B01");
  EXPECT_TRUE(bo_->CheckOperatorPassword("new"));

  d.deviceId = "NOPE";
  EXPECT_FALSE(SaveDevice(*bo_, d));
  EXPECT_EQ(d.message, "未找到设备档案");
  EXPECT_NE(Log("FailLog_").find("设备档案接口修改失败"), std::string::npos);
  // The saved digest never reaches a log.
  EXPECT_EQ(Log("").find(Md5Lower("new")), std::string::npos);
}

TEST_F(DeviceTest, GetBaseConfigByCodeFillsOneSetting) {
  TSCBaseConfig c;
  c.code = " enableSpeech ";
  c.configName = "stale";
  ASSERT_TRUE(GetBaseConfigByCode(*bo_, c));
  // The code is trimmed for the request only; the record keeps it as the caller wrote it, as the
  // last check of this block shows.
  EXPECT_EQ(LastBody("/api/sys/getBaseConfigByCode"), ordered_json({{"code", "enableSpeech"}}));
  EXPECT_EQ(c.id, "1");
  EXPECT_EQ(c.configName, "1");
  EXPECT_EQ(c.note, "speech");
  EXPECT_EQ(c.configValue2, "");
  EXPECT_EQ(c.state, 0);
  EXPECT_EQ(c.message, "查询成功");
  EXPECT_EQ(c.code, " enableSpeech ");

  TSCBaseConfig missing;
  missing.code = "nothing";
  EXPECT_FALSE(GetBaseConfigByCode(*bo_, missing));
  // state tells the two ends apart: 0 for a setting found, -1 for none, each with the back
  // office's message.
  EXPECT_EQ(missing.state, -1);
  EXPECT_EQ(missing.message, "未找到配置");
}

TEST_F(DeviceTest, LoadConfigPageMatchesCodesWithoutCaseAndClearsTheRest) {
  // The seed has no operatePWD, so its stale value must be cleared by a good load.
  bo_->FindBaseConfig("operatePWD")->configName = "stale";
  ASSERT_TRUE(LoadConfigPage(*bo_));
  EXPECT_EQ(LastRequest("/api/sys/getBaseConfigPage")["body"], R"({"pageSize":"0","pageNum":"0"})");
  EXPECT_EQ(bo_->FindBaseConfig("enableSpeech")->configName, "1");
  EXPECT_EQ(bo_->FindBaseConfig("printMode")->configName, "PrintOut");
  EXPECT_EQ(bo_->FindBaseConfig("operatePWD")->configName, "");
  // The entry keeps its place and its own spelling, although the reply wrote the code as
  // "ENABLESPEECH".
  EXPECT_EQ(bo_->BaseConfigs[8].code, "enableSpeech");
}

TEST_F(DeviceTest, LoadConfigPageLeavesSettingsInPlaceWhenTheReplyIsUnusable) {
  ASSERT_TRUE(LoadConfigPage(*bo_));
  // The third body matters most: a valid printMode row is followed by the number 7. The whole list
  // has to be checked before a setting is written, or printMode would already be "Preview" when
  // the load fails.
  const char* bodies[] = {
      R"({"code":0,"msg":"空","data":{"list":[]}})",
      R"({"code":"500","msg":"错误"})",
      R"({"code":"0","data":{"list":[{"configNo":"printMode","configName":"Preview"},7]}})",
      R"({"code":"0","data":{}})",
      "<html>busy</html>",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    fake::FaultRule f;
    f.path = "api/sys/getBaseConfigPage";
    f.body = body;
    f.times = 1;
    fake_->AddFault(f);
    EXPECT_FALSE(LoadConfigPage(*bo_));
    EXPECT_EQ(bo_->FindBaseConfig("enableSpeech")->configName, "1");
    EXPECT_EQ(bo_->FindBaseConfig("printMode")->configName, "PrintOut");
  }
  EXPECT_NE(Log("SCBaseConfig_").find("空"), std::string::npos);
}

TEST(OperatorPasswordSetting, DefaultComesFromTheLocalSettingWhenSet) {
  TempDir tmp;
  LogUnit log(tmp.path() / "Log");
  // Each check builds a new UnitScalora on the same folder, because the password is settled during
  // construction.
  const std::string builtIn = UnitScalora(SystemTime(), log, {}, tmp.path()).OperatorPassword();
  // The documented default "907318", hashed twice: one hash, a hash in upper
  // case or another default would each let a different password in.
  EXPECT_EQ(builtIn, "de85f3265a3104c4926ecd5fc0cb742a");
  EXPECT_TRUE(UnitScalora(SystemTime(), log, {}, tmp.path()).CheckOperatorPassword("907318"));
  EXPECT_FALSE(UnitScalora(SystemTime(), log, {}, tmp.path()).CheckOperatorPassword("907319"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "Excel"));
  EXPECT_EQ(UnitScalora(SystemTime(), log, {}, tmp.path()).LogoFile(),
            tmp.path() / "Excel" / "dravikLogo.png");

  // The setting must be in the file before the next UnitScalora is built. It holds the password as
  // plain text, and the hashing twice happens on reading.
  const std::string site = NewGuidNoBraces();
  IniFile(tmp.path() / "bin" / "FormLayout.ini")
      .WriteString("UNITSCALORA", "DEFAULTOPERATORPASSWORD", site);
  UnitScalora bo(SystemTime(), log, {}, tmp.path());
  EXPECT_TRUE(bo.CheckOperatorPassword(site));
  EXPECT_EQ(bo.OperatorPassword(), Md5Lower(Md5Lower(site)));
  EXPECT_NE(bo.OperatorPassword(), builtIn);
}

}  // namespace
}  // namespace velmar::test
