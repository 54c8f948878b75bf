/*
 * Follows a truck's weighing record from the first weighing to the second one, to voiding and to
 * the look-ups. SaveBaseWeight stores the record and fills in its id and arrival number;
 * UpdateBaseWeight needs that id and a leaveSerial and closes the record, which moves tFlag from
 * "1" to "2". The Find functions ask for a page and take the matching record from it. One
 * TSCBaseWeight serves as request and as result, so values left from an earlier step can matter.
 * Later tests script bad replies and compare the return value, the outcome, the logs and what the
 * fake has stored.
 */
#include <gtest/gtest.h>

#include "tests/kiosk/backoffice/BackofficeFixture.h"

namespace velmar::test {
namespace {

using WeightTest = BackofficeTest;

TSCBaseWeight FirstWeighing(const std::string& plate) {
  TSCBaseWeight w;
  w.carNo = plate;
  // A new serial per call keeps two weighings apart, even for the same plate.
  w.arriveSerial = NewGuidNoBraces();
  w.arriveType = "";
  w.arriveWeighAmount = "35.42";
  w.arriveImage = "/img/a.jpg";
  w.loadometerNo1 = "A01";
  w.loadometerName1 = "一号磅";
  w.note = " n ";
  w.tFlag = "1";
  return w;
}

TEST_F(WeightTest, FirstWeighingSendsItsKeysInOrderAndReadsTheStoredRecord) {
  TSCBaseWeight w = FirstWeighing("皖A12345");
  w.id = "old";
  w.message = "old";
  ASSERT_TRUE(SaveBaseWeight(*bo_, w));
  // Compared as text to fix order and spelling: the key is "arriveweighAmount" with a small w,
  // unlike the field's name. The empty arriveType is sent, the note keeps its blanks, and no
  // leaving keys appear while tFlag is "1".
  EXPECT_EQ(LastRequest("/api/sys/saveBaseWeight")["body"],
            R"({"carNo":"皖A12345","arriveSerial":")" + w.arriveSerial +
                R"(","arriveType":"","arriveweighAmount":"35.42","arriveImage":"/img/a.jpg",)"
                R"("loadometerNo1":"A01","loadometerName1":"一号磅","note":" n ","tFlag":"1"})");
  EXPECT_FALSE(w.id.empty());
  // The fields set to "old" must be replaced or emptied, or the caller would go on with another
  // record's id.
  EXPECT_NE(w.id, "old");
  EXPECT_FALSE(w.arriveNo.empty());
  EXPECT_FALSE(w.arriveTime.empty());
  EXPECT_EQ(w.tFlag, "1");
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.message, "");
  EXPECT_NE(Log("baseWeight_save_").find("首次称重接口结果"), std::string::npos);
}

// An id the back office sends as a number beyond 64 bits is kept digit for
// digit, by the write that stores it and by the look-up that finds it: a
// rewritten id would name another record.
TEST_F(WeightTest, IdBeyondSixtyFourBitsIsKeptDigitForDigit) {
  const std::string id = "123456789012345678901234";
  fake::FaultRule saved;
  saved.path = "api/sys/saveBaseWeight";
  // The id is put into the body as raw digits. Passing it through a JSON number would turn the 24
  // digits into a floating-point value, which keeps about 17 of them.
  saved.body = R"({"code":0,"data":{"id":)" + id + R"(,"arriveNo":"JC1","tFlag":"1"}})";
  saved.times = 1;
  fake_->AddFault(saved);
  TSCBaseWeight w = FirstWeighing("皖A12345");
  ASSERT_TRUE(SaveBaseWeight(*bo_, w));
  EXPECT_EQ(w.id, id);

  fake::FaultRule found;
  found.path = "api/sys/getBaseWeightPage";
  found.body = R"({"code":0,"data":{"list":[{"id":)" + id + R"(,"carNo":"皖A12345"}]}})";
  found.times = 1;
  fake_->AddFault(found);
  TSCBaseWeight open;
  open.carNo = "皖A12345";
  ASSERT_TRUE(FindOnSiteWeight(*bo_, open));
  EXPECT_EQ(open.id, id);
}

TEST_F(WeightTest, BothWeighingsAtOnceAndCardKeysOnlyWhenSet) {
  TSCBaseWeight w = FirstWeighing("皖A1");
  w.nfcId = "0012AB34";
  // "2" says that both weighings are in this one record, which brings the five leaving keys into
  // the request.
  w.tFlag = "2";
  w.leaveSerial = "L-1";
  w.leaveWeighAmount = "15.4";
  w.leaveImage = "/img/b.jpg";
  w.loadometerNo2 = "A01";
  w.loadometerName2 = "一号磅";
  ASSERT_TRUE(SaveBaseWeight(*bo_, w));
  // The parsed body keeps the order in which the keys were sent, so the list of names can be
  // compared directly.
  auto body = LastBody("/api/sys/saveBaseWeight");
  std::vector<std::string> keys;
  for (auto& [k, v] : body.items()) keys.push_back(k);
  // The save writes "leaveWeighAmount" with a capital W, while the update request further down
  // writes "leaveweighAmount". The two spellings must not be made alike.
  std::vector<std::string> want = {
      "carNo",       "arriveSerial",  "arriveType",      "arriveweighAmount",
      "arriveImage", "loadometerNo1", "loadometerName1", "nfcId",
      "note",        "tFlag",         "leaveSerial",     "leaveWeighAmount",
      "leaveImage",  "loadometerNo2", "loadometerName2"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(w.tFlag, "2");
  // The net weight comes back from the back office: 35.42 - 15.4 = 20.02.
  EXPECT_EQ(w.realQuantity, "20.02");
  EXPECT_FALSE(w.leaveNo.empty());
  // Stored complete: not on site.
  TSCBaseWeight q;
  q.carNo = "皖A1";
  // True means that the question was answered; the empty id says that no open record exists.
  // Callers have to look at both.
  ASSERT_TRUE(FindOnSiteWeight(*bo_, q));
  EXPECT_EQ(q.id, "");
}

TEST_F(WeightTest, OpenRecordIsFoundByPlateUntilItsSecondWeighing) {
  TSCBaseWeight first = FirstWeighing("皖B2");
  ASSERT_TRUE(SaveBaseWeight(*bo_, first));

  TSCBaseWeight open;
  open.carNo = "皖B2";
  open.carNoLike = "B";
  // Not part of the request; it must come back empty, since the stored record has no print time.
  open.printTime = "x";
  ASSERT_TRUE(FindOnSiteWeight(*bo_, open));
  // The search for a truck on site adds tFlag "1" by itself, which limits the answer to open
  // records.
  EXPECT_EQ(LastBody("/api/sys/getBaseWeightPage"),
            ordered_json::parse(
                R"({"pageNum":1,"pageSize":50,"carNo":"皖B2","carNoLike":"B","tFlag":"1"})"));
  EXPECT_EQ(open.id, first.id);
  EXPECT_EQ(open.arriveNo, first.arriveNo);
  EXPECT_EQ(open.arriveWeighAmount, "35.42");
  EXPECT_EQ(open.printTime, "");
  EXPECT_EQ(open.carNo, "皖B2");

  open.leaveSerial = NewGuidNoBraces();
  open.leaveWeighAmount = "12.4";
  open.loadometerNo2 = "A01";
  open.loadometerName2 = "一号磅";
  open.externalCode = "EXT-1";
  // A blank note and a blank realQuantity are left out of the update, whereas arriveType and
  // leaveImage go out even when empty.
  open.note = "  ";
  open.realQuantity = " ";
  ASSERT_TRUE(UpdateBaseWeight(*bo_, open));
  EXPECT_EQ(LastRequest("/api/sys/updateBaseWeight")["body"],
            R"({"id":")" + first.id + R"(","leaveSerial":")" + open.leaveSerial +
                R"(","arriveType":"","leaveweighAmount":"12.4","loadometerNo2":"A01",)"
                R"("loadometerName2":"一号磅","leaveImage":"","externalCode":"EXT-1"})");
  EXPECT_EQ(open.tFlag, "2");
  EXPECT_FALSE(open.leaveNo.empty());
  // The reply to the update must not lose what the first weighing recorded.
  EXPECT_EQ(open.arriveSerial, first.arriveSerial);
  // 35.42 - 12.4 = 23.02, worked out from the amount stored at the first weighing.
  EXPECT_EQ(open.realQuantity, "23.02");
  EXPECT_NE(Log("baseWeight_update_").find("二次称重接口结果"), std::string::npos);

  TSCBaseWeight again;
  again.carNo = "皖B2";
  ASSERT_TRUE(FindOnSiteWeight(*bo_, again));
  EXPECT_EQ(again.id, "");
  // The tFlag set for the query stays in the record when nothing is found, so "1" here does not
  // mean that an open record exists; the id does.
  EXPECT_EQ(again.tFlag, "1");
  // A second update of a closed record is refused.
  EXPECT_FALSE(UpdateBaseWeight(*bo_, open));
  EXPECT_NE(Log("FailLog_").find("二次称重接口失败"), std::string::npos);
  EXPECT_NE(Log("baseWeight_update_").find("二次称重接口参数"), std::string::npos);
}

TEST_F(WeightTest, VoidedRecordIsNoLongerOnSite) {
  TSCBaseWeight w = FirstWeighing("皖C3");
  ASSERT_TRUE(SaveBaseWeight(*bo_, w));
  w.message = "old";
  ASSERT_TRUE(DeleteArriveWeight(*bo_, w));
  EXPECT_EQ(w.message, "");
  // The id is still in the record after a successful delete, which lets the second attempt below
  // name the same record.
  EXPECT_EQ(LastBody("/api/sys/deleteArriveWeight"), ordered_json({{"id", w.id}}));
  TSCBaseWeight q;
  q.carNo = "皖C3";
  ASSERT_TRUE(FindOnSiteWeight(*bo_, q));
  EXPECT_EQ(q.id, "");
  // Voiding is refused the second time, as the record is no longer on site.
  EXPECT_FALSE(DeleteArriveWeight(*bo_, w));
  EXPECT_EQ(w.message, "未找到在场称重记录");  // the back office's reason
  EXPECT_NE(Log("FailLog_").find("删除首次称重接口失败"), std::string::npos);
  EXPECT_NE(Log("BaseWeight_deleteArriveWeight_").find("\"code\""), std::string::npos);
}

TEST_F(WeightTest, LookupsByArrivalNumberAndCardKeepTheirKeyAndReplaceThePlate) {
  TSCBaseWeight w = FirstWeighing("皖D4");
  w.nfcUuid = "UUID-4";
  ASSERT_TRUE(SaveBaseWeight(*bo_, w));
  w.externalCode = "P-77";
  ASSERT_TRUE(UpdateExternalCode(*bo_, w));
  // This request carries the id and the code and nothing else, so it cannot change the weights.
  EXPECT_EQ(LastRequest("/api/sys/updateExternalCode")["body"],
            R"({"id":")" + w.id + R"(","externalCode":"P-77"})");

  TSCBaseWeight byNo;
  byNo.arriveNo = w.arriveNo;
  // A wrong plate and a wrong tFlag are planted to show that neither is sent with an arrival
  // number; the plate is then replaced by the stored one.
  byNo.carNo = "other";
  byNo.tFlag = "9";
  ASSERT_TRUE(FindWeightByArriveNo(*bo_, byNo));
  EXPECT_EQ(LastBody("/api/sys/getBaseWeightPage"),
            ordered_json({{"pageNum", 1}, {"pageSize", 50}, {"arriveNo", w.arriveNo}}));
  EXPECT_EQ(byNo.carNo, "皖D4");
  EXPECT_EQ(byNo.arriveNo, w.arriveNo);
  EXPECT_EQ(byNo.externalCode, "P-77");
  // Set on the stored record once the external code has been uploaded.
  EXPECT_EQ(byNo.externalFlag, "1");
  EXPECT_EQ(byNo.nfcUuid, "UUID-4");

  TSCBaseWeight byCard;
  byCard.nfcUuid = "UUID-4";
  ASSERT_TRUE(FindWeightByNfcUuid(*bo_, byCard));
  EXPECT_EQ(byCard.id, w.id);
  EXPECT_EQ(byCard.carNo, "皖D4");

  // A leaveSerial left in the record narrows the plate query to nothing.
  TSCBaseWeight stale;
  stale.carNo = "皖D4";
  stale.leaveSerial = "left-over";
  ASSERT_TRUE(FindOnSiteWeight(*bo_, stale));
  EXPECT_EQ(LastBody("/api/sys/getBaseWeightPage")["leaveSerial"], "left-over");
  EXPECT_EQ(stale.id, "");
}

TEST_F(WeightTest, MissingKeysSendNothing) {
  // Each call checks its own key fields before it sends. The empty journal at the end shows that
  // not even a login went out.
  TSCBaseWeight w;
  w.carNo = "皖E5";
  EXPECT_FALSE(SaveBaseWeight(*bo_, w));  // no arriveSerial
  w.id = "1";
  EXPECT_FALSE(UpdateBaseWeight(*bo_, w));  // no leaveSerial
  EXPECT_FALSE(UpdateExternalCode(*bo_, w));
  TSCBaseWeight none;
  EXPECT_FALSE(DeleteArriveWeight(*bo_, none));
  EXPECT_FALSE(FindOnSiteWeight(*bo_, none));
  EXPECT_FALSE(FindWeightByArriveNo(*bo_, none));
  EXPECT_FALSE(FindWeightByNfcUuid(*bo_, none));
  EXPECT_TRUE(fake_->Journal().empty());
}

TEST_F(WeightTest, PageQuerySendsSetFiltersTrimmedAndFixesThePage) {
  TSCBaseWeight f;
  f.carNo = " 皖F6 ";
  f.sort = "  ";
  f.externalCode = "X";
  f.loadometerNo2 = "A02";
  std::string reply;
  // Page 0 and size -3 are out of range and go out as 1 and 50.
  GetBaseWeightPage(*bo_, f, 0, -3, reply);
  // The plate is trimmed and the blank sort is dropped. Keys follow a fixed order, not the order
  // of assignment: externalCode was set before loadometerNo2 but comes after it.
  EXPECT_EQ(
      LastRequest("/api/sys/getBaseWeightPage")["body"],
      R"({"pageNum":1,"pageSize":50,"carNo":"皖F6","loadometerNo2":"A02","externalCode":"X"})");
  EXPECT_EQ(JsonAsText(ordered_json::parse(reply), "code"), "0");
  EXPECT_NE(Log("baseWeight_list_").find("称重查询接口"), std::string::npos);
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after a hit, so overlapping hits count too: "aa" is found
  // twice in "aaa". The markers used below do not overlap themselves.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(WeightTest, UnusableRepliesGiveFalseWithTheirLogLines) {
  struct Case {
    const char* path;
    const char* body;
    // Prefix of the log file in which the line must appear, and text is a part of that line. A
    // refusal and an unusable success reply can go to different files.
    const char* log;
    const char* text;
  } cases[] = {
      // Not JSON: the envelope of the failed request is what the call reads.
      {"api/sys/saveBaseWeight", "<html>x</html>", "FailLog_", "首次称重接口失败"},
      {"api/sys/saveBaseWeight", R"({"code":0,"data":"ok"})", "ErrorLog_", "首次称重接口报错"},
      {"api/sys/saveBaseWeight", R"({"code":"500","msg":"满"})", "FailLog_", "首次称重接口失败"},
      {"api/sys/updateBaseWeight", "[]", "FailLog_", "二次称重接口失败"},
      {"api/sys/updateBaseWeight", R"({"code":0})", "baseWeight_", "二次称重接口报错"},
      {"api/sys/updateExternalCode", "<p>", "FailLog_", "上传接口失败"},
      {"api/sys/deleteArriveWeight", "nope", "FailLog_", "删除首次称重接口失败"},
      {"api/sys/getBaseWeightPage", R"({"code":0,"data":{}})", "FailLog_", "查询在场车辆接口报错"},
      {"api/sys/getBaseWeightPage", R"({"code":0,"data":{"list":"x"}})", "FailLog_",
       "查询在场车辆接口报错"},
      {"api/sys/getBaseWeightPage", R"({"code":"1","msg":"?"})", "FailLog_",
       "查询在场车辆接口失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    const std::string p = c.path;
    // The start of the logged request, by which a failed write is recognised. It is compared only
    // for the two weighing writes; for the other paths it has no effect.
    const std::string sentMarker = p.ends_with("saveBaseWeight")
                                       ? "首次称重接口参数{\"carNo\":\"皖G7\""
                                       : "二次称重接口参数{\"id\":\"1\",\"leaveSerial\":\"L\"";
    // Several cases send the same plate to the same log, so the count before the call is needed to
    // see exactly one new entry.
    const size_t sentBefore = Occurrences(Log("FailLog_"), sentMarker);
    fake::FaultRule f;
    f.path = c.path;
    f.body = c.body;
    f.times = 1;
    fake_->AddFault(f);
    // Filled with the key fields of all five calls, so that none of them stops before sending and
    // the scripted reply is really read.
    TSCBaseWeight w = FirstWeighing("皖G7");
    w.id = "1";
    w.leaveSerial = "L";
    w.externalCode = "E";
    bool ok = true;
    if (p.ends_with("saveBaseWeight"))
      ok = SaveBaseWeight(*bo_, w);
    else if (p.ends_with("updateBaseWeight"))
      ok = UpdateBaseWeight(*bo_, w);
    else if (p.ends_with("updateExternalCode"))
      ok = UpdateExternalCode(*bo_, w);
    else if (p.ends_with("deleteArriveWeight"))
      ok = DeleteArriveWeight(*bo_, w);
    else
      ok = FindOnSiteWeight(*bo_, w);
    EXPECT_FALSE(ok);
    EXPECT_NE(Log(c.log).find(c.text), std::string::npos);
    if (p.ends_with("saveBaseWeight")) {
      EXPECT_EQ(w.result, -1);
    }
    // A weighing write that failed keeps what was sent, to be sent again by hand.
    if (p.ends_with("BaseWeight")) {
      EXPECT_EQ(Occurrences(Log("FailLog_"), sentMarker), sentBefore + 1);
    }
  }
}

// A weighing write that does not come back done either was refused (safe to
// write anew) or may have been stored (only a look can tell).
TEST_F(WeightTest, FailedWritesTellARefusalFromAnEndThatMayHaveStored) {
  using O = WriteOutcome;
  struct Case {
    const char* what;
    bool update;  // the second weighing, else the first
    // Null stands for no fault. Otherwise it holds the rule's own fields; path and times are added
    // in the loop.
    ordered_json fault;
    // Code 1 and status 404 count as a refusal. A time-out, a cut reply, a 500 as status or as
    // code, text that is not JSON, and a success that lacks the expected number or names another
    // record leave the end open.
    O outcome;
    // What the fake really holds afterwards, which the kiosk cannot see from the reply. kUnknown
    // occurs with both values: "500 after storing" has a record and "server error code" has none,
    // so sending again blindly could store a weighing twice.
    bool stored;
  } cases[] = {
      {"done", false, nullptr, O::kDone, true},
      {"refused", false, {{"code", 1}, {"msg", "车牌号重复"}}, O::kRefused, false},
      {"turned away", false, {{"status", 404}}, O::kRefused, false},
      {"time-out after storing", false, {{"served", true}, {"delayMs", 60000}}, O::kUnknown, true},
      {"cut mid-body", false, {{"cut", true}}, O::kUnknown, true},
      {"500 after storing", false, {{"served", true}, {"status", 500}}, O::kUnknown, true},
      {"server error code", false, {{"code", 500}, {"msg", "系统繁忙"}}, O::kUnknown, false},
      {"not JSON", false, {{"html", true}}, O::kUnknown, false},
      {"success without id",
       false,
       {{"served", true}, {"body", R"({"code":0,"data":{"arriveNo":"JC1"}})"}},
       O::kUnknown,
       true},
      {"success with a list",
       false,
       {{"body", R"({"code":0,"data":{"total":1,"list":[{"id":"1"}]}})"}},
       O::kUnknown,
       false},
      {"success naming another plate",
       false,
       {{"body", R"({"code":0,"data":{"id":"77","arriveNo":"JC77","carNo":"皖Z9"}})"}},
       O::kUnknown,
       false},
      {"second: done", true, nullptr, O::kDone, true},
      {"second: refused", true, {{"code", "1"}, {"msg", "已出场"}}, O::kRefused, false},
      {"second: time-out after storing",
       true,
       {{"served", true}, {"delayMs", 60000}},
       O::kUnknown,
       true},
      {"second: cut mid-body", true, {{"cut", true}}, O::kUnknown, true},
      {"second: 500 after storing", true, {{"served", true}, {"status", 500}}, O::kUnknown, true},
      {"second: success without leaving number",
       true,
       {{"served", true}, {"body", R"({"code":0,"data":{"tFlag":"2"}})"}},
       O::kUnknown,
       true},
      {"second: success naming another record",
       true,
       {{"body", R"({"code":0,"data":{"id":"999","leaveNo":"CC9"}})"}},
       O::kUnknown,
       false},
  };
  // A plate of its own for each case keeps the count of stored rows free of earlier cases.
  int plate = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSCBaseWeight w = FirstWeighing("皖H" + std::to_string(++plate));
    // The second weighing needs a real open record, so the first one is saved before the fault is
    // put in place.
    if (c.update) {
      ASSERT_TRUE(SaveBaseWeight(*bo_, w));
      w.leaveSerial = NewGuidNoBraces();
      w.leaveWeighAmount = "12.4";
    }
    const std::string path = c.update ? "api/sys/updateBaseWeight" : "api/sys/saveBaseWeight";
    if (!c.fault.is_null()) {
      ordered_json rule = c.fault;
      rule["path"] = path;
      rule["times"] = 1;
      auto f = fake::PeerFault::FromJson(rule);
      ASSERT_TRUE(f);
      fake_->AddFault(*f);
    }
    // Only the case that waits for a lost reply waits briefly: long enough
    // for the fake to store the record first, which takes it milliseconds.
    const bool waits = c.fault.is_object() && c.fault.contains("delayMs");
    // Set anew in each round, so the short limit of a time-out case does not reach the faulty call
    // of the next one. The scripted delay of 60000 ms is far beyond either limit.
    bo_->Connection().MutableProfile().readTimeout = std::chrono::milliseconds(waits ? 100 : 5000);
    O outcome = O::kDone;
    const bool ok =
        c.update ? UpdateBaseWeight(*bo_, w, outcome) : SaveBaseWeight(*bo_, w, outcome);
    // The plain true or false is the outcome reduced to "done or not"; a false alone does not say
    // whether the record was stored.
    EXPECT_EQ(ok, c.outcome == O::kDone);
    EXPECT_EQ(outcome, c.outcome);
    size_t stored = 0;
    // For a second weighing the row from the first save is already there with tFlag "1", so just a
    // row that has reached "2" counts as stored.
    for (const auto& row : fake_->Weights())
      if (row["carNo"] == w.carNo && (!c.update || row["tFlag"] == "2")) ++stored;
    EXPECT_EQ(stored, c.stored ? 1u : 0u);
  }
}

// What the back office lists is taken only when it is this truck's record.
TEST_F(WeightTest, LookupsTakeOnlyThisTrucksRecord) {
  enum Kind { kOnSite, kByArriveSerial, kByLeaveSerial };
  // Agrees with the wanted record in both serials and in tFlag, and its plate begins with 皖J1. A
  // look-up that compared plates by their beginning would take it.
  const ordered_json other = {
      {"id", "1"}, {"carNo", "皖J12"}, {"arriveSerial", "S"}, {"leaveSerial", "L"}, {"tFlag", "1"}};
  // The right plate, but closed and with other serials: it must be passed over both by the on-site
  // search and by the serial searches.
  const ordered_json closed = {{"id", "2"},
                               {"carNo", "皖J1"},
                               {"arriveSerial", "S0"},
                               {"leaveSerial", "L0"},
                               {"tFlag", "2"}};
  // The one that fits all three look-ups. It is listed last, so taking the first row of the page
  // would fail.
  const ordered_json mine = {
      {"id", "3"}, {"carNo", "皖J1"}, {"arriveSerial", "S"}, {"leaveSerial", "L"}, {"tFlag", "1"}};
  struct Case {
    const char* what;
    Kind kind;
    ordered_json list;
    const char* id;
  } cases[] = {
      {"open record of another plate only", kOnSite, {other}, ""},
      {"closed record of the plate", kOnSite, {closed}, ""},
      {"the plate's open record after others", kOnSite, {other, closed, mine}, "3"},
      {"serial on another plate", kByArriveSerial, {other}, ""},
      {"another serial of the plate", kByArriveSerial, {closed}, ""},
      {"the serial of the plate", kByArriveSerial, {other, closed, mine}, "3"},
      {"leaving serial on another plate", kByLeaveSerial, {other}, ""},
      {"the leaving serial of the plate", kByLeaveSerial, {closed, mine}, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::FaultRule f;
    f.path = "api/sys/getBaseWeightPage";
    // The scripted list ignores the filters in the request, so what is tested is the kiosk's own
    // check of the rows.
    f.body =
        ordered_json{{"code", 0}, {"data", {{"total", c.list.size()}, {"list", c.list}}}}.dump();
    f.times = 1;
    fake_->AddFault(f);
    TSCBaseWeight r;
    r.carNo = "皖J1";
    bool answered = false;
    if (c.kind == kOnSite) {
      answered = FindOnSiteWeight(*bo_, r);
    } else if (c.kind == kByArriveSerial) {
      r.arriveSerial = "S";
      answered = FindWeightByArriveSerial(*bo_, r);
    } else {
      r.leaveSerial = "L";
      answered = FindWeightByLeaveSerial(*bo_, r);
    }
    // A page without a fitting row is still an answer: true with an empty id, which differs from
    // the false of a failed request.
    EXPECT_TRUE(answered);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.carNo, "皖J1");
  }
}

TEST_F(WeightTest, StoredWeighingsAreFoundByTheirSerials) {
  TSCBaseWeight w = FirstWeighing("皖K1");
  ASSERT_TRUE(SaveBaseWeight(*bo_, w));
  TSCBaseWeight first;
  first.carNo = "皖K1";
  first.arriveSerial = w.arriveSerial;
  // Must not be sent: a look-up by arriveSerial drops it, unlike FindOnSiteWeight, where a
  // left-over leaveSerial narrows the query.
  first.leaveSerial = "stale";
  ASSERT_TRUE(FindWeightByArriveSerial(*bo_, first));
  // There is no tFlag in this query, so a record can be found by its serial whether open or
  // closed.
  EXPECT_EQ(
      LastBody("/api/sys/getBaseWeightPage"),
      ordered_json(
          {{"pageNum", 1}, {"pageSize", 50}, {"carNo", "皖K1"}, {"arriveSerial", w.arriveSerial}}));
  EXPECT_EQ(first.id, w.id);
  EXPECT_EQ(first.arriveNo, w.arriveNo);
  EXPECT_EQ(first.arriveWeighAmount, "35.42");

  w.leaveSerial = NewGuidNoBraces();
  w.leaveWeighAmount = "12.4";
  ASSERT_TRUE(UpdateBaseWeight(*bo_, w));
  TSCBaseWeight second;
  second.carNo = "皖K1";
  // The plate and the leaving serial are enough here; the id is what the caller wants to learn
  // after an update with an unknown end.
  second.leaveSerial = w.leaveSerial;
  ASSERT_TRUE(FindWeightByLeaveSerial(*bo_, second));
  EXPECT_EQ(second.id, w.id);
  EXPECT_EQ(second.tFlag, "2");
  EXPECT_EQ(second.leaveNo, w.leaveNo);
  EXPECT_EQ(second.leaveWeighAmount, "12.4");
}

}  // namespace
}  // namespace velmar::test

namespace velmar::test {
namespace {

TEST(ClearRecords, KeepOnlyWhatTheCallerOwns) {
  TSCBaseWeight w;
  // Each text field is filled with its own name, so a field that survives shows which one it is.
  // Since the walk visits the fields by itself, a new field it covers must be cleared or added to
  // the kept names below.
  ForEachTextField(w, [](std::string_view name, std::string& f) { f = std::string(name); });
  w.result = 0;
  ClearBaseWeight(w);
  ForEachTextField(w, [](std::string_view name, const std::string& f) {
    const bool kept = name == "carNoLike" || name == "goodsList" || name == "outWarehouseList" ||
                      name == "inWarehouseList" || name == "extraRemark";
    EXPECT_EQ(f, kept ? std::string(name) : std::string()) << name;
  });
  // result goes from 0 to -1, so a cleared record does not look like a successful one.
  EXPECT_EQ(w.result, -1);

  TSCBaseLoadometer d;
  ForEachTextField(d, [](std::string_view name, std::string& f) { f = std::string(name); });
  ClearDevice(d);
  ForEachTextField(d, [](std::string_view name, const std::string& f) {
    // The device id and the login are the caller's input for the next request and have to outlive
    // the clearing.
    const bool kept =
        name == "deviceId" || name == "loginUser" || name == "loginPassword" || name == "message";
    EXPECT_EQ(f, kept ? std::string(name) : std::string()) << name;
  });

  TSCBaseConfig c;
  ForEachTextField(c, [](std::string_view name, std::string& f) { f = std::string(name); });
  c.state = 0;
  ClearConfig(c);
  ForEachTextField(c, [](std::string_view name, const std::string& f) {
    const bool kept = name == "code" || name == "message";
    EXPECT_EQ(f, kept ? std::string(name) : std::string()) << name;
  });
  // Unlike the weighing record's result, state is left alone here; the calls that use the setting
  // set it themselves.
  EXPECT_EQ(c.state, 0);
}

}  // namespace
}  // namespace velmar::test
