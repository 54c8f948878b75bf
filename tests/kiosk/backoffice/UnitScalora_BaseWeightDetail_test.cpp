/*
 * Checks the queries for the goods lines that belong to a weighing. GetBaseWeightDetailPage sends
 * the filters that are set and hands back the reply text, while LoadBaseWeightDetail asks for one
 * large page, copies the first line into the record and reports through result and message. The
 * same record is both filter and result, so the tests plant stale values to see which are cleared.
 */
#include <gtest/gtest.h>

#include "tests/kiosk/backoffice/BackofficeFixture.h"

namespace velmar::test {
namespace {

class DetailTest : public BackofficeTest {
 protected:
  // JC1 has two lines and JC2 one, so a query for JC1 shows both that the filter works and that
  // the first of several lines is taken.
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
  // Page -1 and size 0 are out of range and go out as 1 and 50.
  GetBaseWeightDetailPage(*bo_, f, -1, 0, reply);
  EXPECT_EQ(LastRequest("/api/sys/getBaseWeightDetailPage")["body"],
            R"({"pageNum":1,"pageSize":50,"carNo":"皖A1"})");
  // The page query resets result and message without judging the reply; that is left to the
  // caller.
  EXPECT_EQ(f.result, -1);
  EXPECT_EQ(f.message, "");
  auto list = ordered_json::parse(reply)["data"]["list"];
  ASSERT_EQ(list.size(), 2u);
}

TEST_F(DetailTest, LoadTakesTheFirstLineAndHandsBackTheWholeReply) {
  TSCBaseWeightDetail d;
  d.arriveNo = "JC1";
  d.carNo = "皖A1";
  // shipNo is no filter for this call: it stays out of the request and is then overwritten with
  // "S1" from the line found.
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
  // No matching line is still a good answer: result is 0, and the cleared id and the empty reply
  // tell the caller that nothing was found.
  EXPECT_EQ(none.result, 0);
  EXPECT_EQ(none.id, "");
  EXPECT_EQ(reply, "");
}

TEST_F(DetailTest, LoadFailuresLeaveResultMinusOne) {
  // The message is for the driver: the back office's reason, else the
  // connection's own words; transport wording only reaches the error log.
  struct Case {
    const char* body;  // null: the connection is cut without a reply
    const char* message;
    const char* logged;
  } cases[] = {
      {R"({"code":1,"msg":"无权限"})", "无权限", nullptr},
      {R"({"code":1})", "服务错误！请稍等后，再测试！", "查询称重明细接口报错"},
      {R"({"code":"0","data":{"list":{}}})", "服务错误！请稍等后，再测试！",
       "reply holds no line list"},
      {R"({"code":"0","data":{"list":[5]}})", "服务错误！请稍等后，再测试！",
       "line is not an object"},
      {"<html>", "未能连接主服务器,查看网络连接！", "reply is not JSON"},
      {nullptr, "未能连接主服务器,查看网络连接！", "查询称重明细接口报错"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "cut");
    fake::FaultRule f;
    f.path = "api/sys/getBaseWeightDetailPage";
    if (c.body)
      f.body = c.body;
    else
      f.drop = true;
    f.times = 1;
    fake_->AddFault(f);
    TSCBaseWeightDetail d;
    d.arriveNo = "JC1";
    // Starts non-empty to show that a failure clears the reply, so no earlier list can be taken
    // for a new one.
    std::string reply = "x";
    LoadBaseWeightDetail(*bo_, d, reply);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.message, c.message);
    if (c.logged) {
      EXPECT_NE(Log("ErrorLog_").find(c.logged), std::string::npos);
    }
    EXPECT_EQ(reply, "");
  }
}

TEST(DetailFromJson, CopiesEveryKeyButThePartialPlateAndRefusesNonObjects) {
  TSCBaseWeightDetail d;
  d.carNoLike = "keep";
  d.batch = "stale";
  // Numbers arrive as their text, and a key missing from the object empties its field, as batch
  // shows.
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
