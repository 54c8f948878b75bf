#include <gtest/gtest.h>

#include "tests/kiosk/backoffice/BackofficeFixture.h"

namespace velmar::test {
namespace {

class DetailTest : public BackofficeTest {
 protected:
  void SetUp() override {
    auto seed = DefaultSeed();
    seed["details"] = {{{"id", 11},
                        {"arriveNo", "JC1"},
                        {"carNo", "皖A1"},
                        {"goodsName", "螺纹钢"},
                        {"weight", 12.5},
                        {"price", "3900"},
                        {"outWarehouseName", "一库"},
                        {"shipNo", "S1"}},
                       {{"id", 12}, {"arriveNo", "JC1"}, {"carNo", "皖A1"}, {"goodsName", "线材"}},
                       {{"id", 13}, {"arriveNo", "JC2"}, {"carNo", "皖A2"}, {"goodsName", "盘螺"}}};
    StartFake(seed);
  }
};

TEST_F(DetailTest, PageQuerySendsSetFiltersAndFixesThePage) {
  TSCBaseWeightDetail f;
  f.carNo = " 皖A1 ";
  f.shipNo = "  ";
  f.goodsName = "ignored";
  f.result = 0;
  f.message = "old";
  std::string reply;
  GetBaseWeightDetailPage(*bo_, f, -1, 0, reply);
  EXPECT_EQ(LastRequest("/api/sys/getBaseWeightDetailPage")["body"],
            R"({"pageNum":1,"pageSize":50,"carNo":"皖A1"})");
  EXPECT_EQ(f.result, -1);
  EXPECT_EQ(f.message, "");
  auto list = ordered_json::parse(reply)["data"]["list"];
  ASSERT_EQ(list.size(), 2u);
}

TEST_F(DetailTest, LoadTakesTheFirstLineAndHandsBackTheWholeReply) {
  TSCBaseWeightDetail d;
  d.arriveNo = "JC1";
  d.carNo = "皖A1";
  d.shipNo = "not sent";
  std::string reply;
  LoadBaseWeightDetail(*bo_, d, reply);
  EXPECT_EQ(LastRequest("/api/sys/getBaseWeightDetailPage")["body"],
            R"({"pageNum":1,"pageSize":9999,"arriveNo":"JC1","carNo":"皖A1"})");
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.id, "11");
  EXPECT_EQ(d.goodsName, "螺纹钢");
  EXPECT_EQ(d.weight, "12.5");
  EXPECT_EQ(d.outWarehouseName, "一库");
  EXPECT_EQ(d.shipNo, "S1");
  EXPECT_EQ(d.goodsModel, "");
  EXPECT_EQ(ordered_json::parse(reply)["data"]["list"].size(), 2u);

  TSCBaseWeightDetail none;
  none.arriveNo = "JC9";
  none.id = "stale";
  LoadBaseWeightDetail(*bo_, none, reply);
  EXPECT_EQ(none.result, 0);
  EXPECT_EQ(none.id, "");
  EXPECT_EQ(reply, "");
}

TEST_F(DetailTest, LoadFailuresLeaveResultMinusOne) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {R"({"code":1,"msg":"无权限"})", "无权限"},
      {R"({"code":"0","data":{"list":{}}})", ""},
      {R"({"code":"0","data":{"list":[5]}})", ""},
      // Not JSON: the envelope's reason becomes the message.
      {"<html>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake::FaultRule f;
    f.path = "api/sys/getBaseWeightDetailPage";
    f.body = c.body;
    f.times = 1;
    fake_->AddFault(f);
    TSCBaseWeightDetail d;
    d.arriveNo = "JC1";
    std::string reply = "x";
    LoadBaseWeightDetail(*bo_, d, reply);
    EXPECT_EQ(d.result, -1);
    if (c.message) {
      EXPECT_EQ(d.message, c.message);
    } else {
      EXPECT_FALSE(d.message.empty());
    }
    EXPECT_EQ(reply, "");
  }
}

TEST(DetailFromJson, CopiesEveryKeyButThePartialPlateAndRefusesNonObjects) {
  TSCBaseWeightDetail d;
  d.carNoLike = "keep";
  d.batch = "stale";
  ASSERT_TRUE(BaseWeightDetailFromJson(
      d, nlohmann::json{{"carNoLike", "no"}, {"ts", 1700000000}, {"deliverGuid", "G"}}));
  EXPECT_EQ(d.carNoLike, "keep");
  EXPECT_EQ(d.ts, "1700000000");
  EXPECT_EQ(d.deliverGuid, "G");
  EXPECT_EQ(d.batch, "");
  EXPECT_FALSE(BaseWeightDetailFromJson(d, nlohmann::json::array()));
}

}  // namespace
}  // namespace velmar::test
