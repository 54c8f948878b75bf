// Plain plate weighings against a back office that stores a write and loses
// its reply, answers another truck's record or names no record: each
// weighing is written once, on this truck's own record, and the driver hears
// only what is known, in the lane's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kiosk/main/UFrmMain_scalora_Weigh.h"
#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

constexpr const char* kNetworkText = "网络连接失败！请等1分钟再试下（联系现场管理人员）";

// Ways a write's reply gets lost; stored: the back office kept the write.
struct Loss {
  const char* name;
  ordered_json fault;
  bool stored;
};
const Loss kLosses[] = {
    {"time-out after storing", {{"served", true}, {"delayMs", 60000}}, true},
    {"cut mid-body", {{"cut", true}}, true},
    {"500 after storing", {{"served", true}, {"status", 500}}, true},
    {"success naming no record", {{"served", true}, {"body", R"({"code":0,"data":{}})"}}, true},
    {"lost before storing", {{"drop", true}}, false},
    {"success with a list, not stored",
     {{"body", R"({"code":0,"data":{"total":0,"list":[]}})"}},
     false},
};

class WriteOnceTest : public RealLaneTest {
 protected:
  // The lane on a back office holding these records, where plain second
  // weighings need no link; the site mode is the device's tMark.
  void StartLane(ordered_json weights = ordered_json::array(), ordered_json seed = nullptr) {
    if (lane_) lane_->FinishWeight();  // the truck before leaves the lane
    if (seed.is_null()) seed = Seed();
    AddSetting(seed, "arriveType", "0");
    seed["weights"] = std::move(weights);
    StartRealLane(std::move(seed));
  }
  void OnScale(const std::string& kg, const std::string& plate = kPlate) {
    Weigh("0");
    Plate(3, plate);
    ASSERT_EQ(lane_->Fields().edt_carNo, plate);
    Weigh(kg);
  }
  // The back office loses the next reply on op as the loss says; a loss that
  // waits for the reply gets a short wait.
  void Lose(const std::string& op, const Loss& loss) {
    ordered_json rule = loss.fault;
    rule["path"] = "api/sys/" + op;
    rule["times"] = 1;
    Fault(*fake_, rule);
    if (loss.fault.contains("delayMs"))
      backoffice_->Connection().MutableProfile().readTimeout = std::chrono::milliseconds(300);
  }
  std::set<std::string> Serials(const std::string& op, const char* key) {
    std::set<std::string> serials;
    for (const auto& b : Bodies(op)) serials.insert(b[key].get<std::string>());
    return serials;
  }
};

TEST_F(WriteOnceTest, LostFirstWeighingIsTakenUpFromWhatTheBackOfficeStored) {
  for (const auto& loss : kLosses) {
    SCOPED_TRACE(loss.name);
    StartLane();
    OnScale("30000");
    Lose("saveBaseWeight", loss);
    lane_->Click("BtnWeight");
    EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅失败！请重试");
    EXPECT_FALSE(lane_->Weighed());
    EXPECT_TRUE(tickets_.captions.empty());

    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅单已打印,请拿小票后下磅");
    EXPECT_EQ(tickets_.captions.size(), 1u);
    // One open record with the truck's weight; never a second weighing.
    const auto weights = fake_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0]["tFlag"], "1");
    EXPECT_EQ(weights[0]["arriveWeighAmount"], "30");
    EXPECT_TRUE(Bodies("updateBaseWeight").empty());
    // The weighing kept its serial until its outcome was known.
    EXPECT_EQ(Bodies("saveBaseWeight").size(), loss.stored ? 1u : 2u);
    EXPECT_EQ(Serials("saveBaseWeight", "arriveSerial").size(), 1u);
    EXPECT_EQ(weights[0]["id"], lane_->LastWeight().id);
    tickets_.captions.clear();
  }
}

TEST_F(WriteOnceTest, LostSecondWeighingIsTakenUpFromWhatTheBackOfficeStored) {
  for (const auto& loss : kLosses) {
    SCOPED_TRACE(loss.name);
    StartLane({OpenWeighing({{"arriveWeighAmount", "30"}})});
    OnScale("12000");
    Lose("updateBaseWeight", loss);
    lane_->Click("BtnWeight");
    EXPECT_EQ(lane_->Fields().edt_msg, "出场过磅失败！请重试");
    EXPECT_FALSE(lane_->Weighed());

    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(lane_->Fields().edt_msg, "出场过磅单已打印,请拿小票后下磅");
    EXPECT_EQ(tickets_.captions.size(), 1u);
    // The record is closed with the empty truck's weight; no phantom record.
    const auto weights = fake_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0]["tFlag"], "2");
    EXPECT_EQ(weights[0]["leaveWeighAmount"], "12");
    EXPECT_TRUE(Bodies("saveBaseWeight").empty());
    EXPECT_EQ(Bodies("updateBaseWeight").size(), loss.stored ? 1u : 2u);
    EXPECT_EQ(Serials("updateBaseWeight", "leaveSerial").size(), 1u);
    EXPECT_EQ(weights[0]["leaveNo"], lane_->LastWeight().leaveNo);
    tickets_.captions.clear();
  }
}

TEST_F(WriteOnceTest, AWeighingCutShortByAKillIsLookedUpAfterTheRestart) {
  struct Case {
    const char* name;
    bool arrive;         // the first weighing, else the second
    ordered_json reply;  // what becomes of the write's reply
    bool stored;
  } cases[] = {
      {"first weighing stored", true, {{"served", true}, {"drop", true}}, true},
      {"first weighing not stored", true, {{"drop", true}}, false},
      {"second weighing stored", false, {{"served", true}, {"drop", true}}, true},
      {"second weighing not stored", false, {{"drop", true}}, false},
  };
  const auto truckFile = tmp_.path() / "bin" / std::string(LaneCore::kTruckFile);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartLane(c.arrive ? ordered_json::array()
                       : ordered_json{OpenWeighing({{"arriveWeighAmount", "30"}})});
    const std::string kg = c.arrive ? "30000" : "12000";
    const std::string op = c.arrive ? "saveBaseWeight" : "updateBaseWeight";
    OnScale(kg);
    ordered_json rule = c.reply;
    rule["path"] = "api/sys/" + op;
    rule["times"] = 1;
    Fault(*fake_, rule);
    // The truck file as the write goes out: all a kill then leaves.
    std::string left;
    std::function<void()> watch = [&] {
      if (lane_->Fields().edt_msg == "正在保存称重数据,请稍等")
        left = ReadFile(truckFile);
      else
        onPump_ = watch;
    };
    onPump_ = watch;
    lane_->Click("BtnWeight");
    ASSERT_FALSE(left.empty());
    tickets_.captions.clear();

    Restart(left);
    EXPECT_EQ(lane_->Fields().edt_carNo, kPlate);
    // The start looks the write up: a stored weighing shows done at once.
    EXPECT_EQ(lane_->Weighed(), c.stored);
    Weigh(kg);
    lane_->Click("BtnWeight");
    EXPECT_TRUE(lane_->Weighed());
    EXPECT_EQ(lane_->Fields().edt_msg,
              c.arrive ? "进场过磅单已打印,请拿小票后下磅" : "出场过磅单已打印,请拿小票后下磅");
    EXPECT_EQ(tickets_.captions.size(), 1u);
    // One record with this truck's weights, written under one serial.
    const auto weights = fake_->Weights();
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_EQ(weights[0]["tFlag"], c.arrive ? "1" : "2");
    EXPECT_EQ(weights[0]["arriveWeighAmount"], "30");
    EXPECT_EQ(weights[0]["leaveWeighAmount"], c.arrive ? "" : "12");
    EXPECT_TRUE(Bodies(c.arrive ? "updateBaseWeight" : "saveBaseWeight").empty());
    EXPECT_EQ(Bodies(op).size(), c.stored ? 1u : 2u);
    EXPECT_EQ(Serials(op, c.arrive ? "arriveSerial" : "leaveSerial").size(), 1u);
    // The outcome is known: a restart from here has nothing to look up.
    EXPECT_EQ(ReadFile(truckFile).find("\"state\":\"open\""), std::string::npos);
    tickets_.captions.clear();
  }
}

TEST_F(WriteOnceTest, TruckFileOfAnEarlierKioskIsTakenUp) {
  // Written before the kiosk kept pending writes: no key for them.
  StartLane({OpenWeighing({{"arriveWeighAmount", "30"}})});
  Restart(R"({"carNo":"闽A12345","carNoImage":"","entryCamera":3,"caption":"进场过磅",)"
          R"("weighed":false,"ticket":"","lastWeight":{}})");
  EXPECT_EQ(lane_->Fields().edt_carNo, kPlate);
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "出场过磅");  // looked up as before
  Weigh("12000");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "出场过磅单已打印,请拿小票后下磅");
  EXPECT_EQ(Bodies("updateBaseWeight").size(), 1u);
}

TEST_F(WriteOnceTest, RefusedWriteIsWrittenAnewUnderANewSerial) {
  StartLane();
  OnScale("30000");
  Fault(*fake_, {{"path", "api/sys/saveBaseWeight"}, {"code", 1}, {"msg", "稍后"}, {"times", 1}});
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅失败！请重试");
  lane_->Click("BtnWeight");
  EXPECT_TRUE(lane_->Weighed());
  EXPECT_EQ(Serials("saveBaseWeight", "arriveSerial").size(), 2u);
  EXPECT_EQ(fake_->Weights().size(), 1u);
}

TEST_F(WriteOnceTest, AnotherPlatesOpenRecordIsNotThisTrucks) {
  // The back office finds plates by part: the query for 闽A1234 also
  // answers the open record of 闽A12345.
  ordered_json seed = Seed();
  seed["carNoMatch"] = "part";
  StartLane({OpenWeighing({{"arriveWeighAmount", "30"}})}, seed);
  OnScale("25000", "闽A1234");
  EXPECT_EQ(lane_->Fields().lbl_inputPlate, "进场过磅");
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, "进场过磅单已打印,请拿小票后下磅");
  EXPECT_TRUE(Bodies("updateBaseWeight").empty());
  const auto weights = fake_->Weights();
  ASSERT_EQ(weights.size(), 2u);
  EXPECT_EQ(weights[0]["carNo"], kPlate);
  EXPECT_EQ(weights[0]["tFlag"], "1");  // untouched
  EXPECT_EQ(weights[1]["carNo"], "闽A1234");
  EXPECT_EQ(weights[1]["arriveWeighAmount"], "25");
  EXPECT_EQ(weights[1]["arriveNo"], lane_->LastWeight().arriveNo);
}

TEST_F(WriteOnceTest, DriverIsToldToWaitWhileTheWriteWaits) {
  StartLane();
  OnScale("30000");
  lane_->Click("BtnWeight");
  ASSERT_TRUE(lane_->Weighed());
  const auto& shown = view_.messages;
  const auto uploaded = std::find(shown.begin(), shown.end(), "上传图片成功");
  ASSERT_NE(uploaded, shown.end());
  EXPECT_NE(std::find(uploaded, shown.end(), "正在保存称重数据,请稍等"), shown.end());
  EXPECT_TRUE(Has(trail_, "speak 正在保存称重数据,请稍等"));
}

// A goods-line look-up that fails on the way: the driver hears the lane's
// words, never the transport's, and never an empty line.
TEST_F(WriteOnceTest, FailedGoodsLineLookUpIsToldInTheLanesWords) {
  struct Case {
    const char* name;
    ordered_json fault;
    const char* text;
  } cases[] = {
      {"connection reset", {{"drop", true}}, "未能连接主服务器,查看网络连接！"},
      {"not JSON", {{"html", true}}, "未能连接主服务器,查看网络连接！"},
      {"no list", {{"body", R"({"code":0,"data":{}})"}}, "服务错误！请稍等后，再测试！"},
      {"refused without reason", {{"body", R"({"code":1})"}}, "服务错误！请稍等后，再测试！"},
      {"refused with the back office's reason", {{"code", 1}, {"msg", "无权限"}}, "无权限"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartLane({OpenWeighing({{"arriveWeighAmount", "30"}})});
    OnScale("12000");
    ordered_json rule = c.fault;
    rule["path"] = "api/sys/getBaseWeightDetailPage";
    rule["times"] = 1;
    Fault(*fake_, rule);
    trail_.clear();
    lane_->Click("BtnWeight");
    EXPECT_EQ(lane_->Fields().edt_msg, c.text);
    EXPECT_TRUE(Has(trail_, std::string("speak ") + c.text));
    EXPECT_TRUE(Bodies("updateBaseWeight").empty());
  }
}

TEST_F(WriteOnceTest, SiteModeOneTellsWhenTheTransferSystemIsDown) {
  ordered_json seed = SeedWithPartners(ordered_json::object(), nullptr);
  seed["devices"][0]["tMark"] = "1";
  StartLane(ordered_json::array(), seed);
  Fault(*it_, {{"path", "*"}, {"drop", true}});
  OnScale("30000");
  trail_.clear();
  lane_->Click("BtnWeight");
  EXPECT_EQ(lane_->Fields().edt_msg, kNetworkText);
  EXPECT_TRUE(Has(trail_, std::string("speak ") + kNetworkText));
  EXPECT_FALSE(lane_->Weighed());
  EXPECT_TRUE(Bodies("saveBaseWeight").empty());
}

}  // namespace
}  // namespace velmar::test
