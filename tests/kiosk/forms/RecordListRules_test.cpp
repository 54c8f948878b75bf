// What the weighing-record list shows, asks and allows, without a display.
#include <gtest/gtest.h>

#include <string>

#include "kiosk/forms/UFrmBaseWeightList_Rules.h"

namespace velmar {
namespace {

// Checks the record list's rules as plain functions on text, with no window or server. They follow
// a record's way through the list: the controls become a query, the reply becomes rows and a net
// sum, cells become display text, and flag, mark and dates decide on voiding and the button
// caption. Most tests are tables of input and expected text. Row builds a record whose arrival and
// departure times differ, so an expected time shows which of the two was taken.
ListRow Row(std::string tFlag, std::string tMark) {
  ListRow r;
  r[kColFlag] = std::move(tFlag);
  r[kColMark] = std::move(tMark);
  r[kColArriveTime] = "2026-12-14 07:05:09";
  r[kColLeaveTime] = "2026-12-15 18:45:30";
  return r;
}

// Flag 2 selects the departure time and the other flags here the arrival time, while mark 1 alone
// makes the status 已删除. So a voided record, -2 with mark 1, shows as deleted but keeps its arrival
// time.
TEST(RecordListText, StatusAndWeighingTimeFollowFlagAndMark) {
  struct Case {
    const char* flag;
    const char* mark;
    const char* status;
    const char* weighedAt;
  } cases[] = {
      {"1", "0", "在场", "26-12-14 07:05"},
      {"2", "0", "离场", "26-12-15 18:45"},
      {"2", "1", "已删除", "26-12-15 18:45"},   // deleted wins over left
      {"-2", "1", "已删除", "26-12-14 07:05"},  // a voided first weighing
      {"", "", "在场", "26-12-14 07:05"},
      {" 2", "0", "在场", "26-12-14 07:05"},  // the flag is compared as stored
  };
  for (const Case& c : cases) {
    const ListRow r = Row(c.flag, c.mark);
    EXPECT_EQ(ListDisplayText(r, kColStatus), c.status) << c.flag << "/" << c.mark;
    EXPECT_EQ(ListDisplayText(r, kColWeighedAt), c.weighedAt) << c.flag << "/" << c.mark;
  }
  // A row that was never read claims no state.
  EXPECT_EQ(ListDisplayText(ListRow{}, kColStatus), "");
}

TEST(RecordListText, ShortTimesAndWeightsKeepTheStoredCell) {
  ListRow r = Row("2", "0");
  r[kColArriveWeighTime] = "2026-12-14 07:05:09";
  r[kColLeaveWeighTime] = "";
  // The short form drops the first two characters and stops after the minutes, so 2026 leaves 26
  // and must not be read past its end.
  r[kColArriveTime] = "2026";  // shorter than a date: what there is
  // Back to flag 1, so that the weighing time comes from the short arrival time set above and not
  // from the departure time.
  r[kColFlag] = "1";
  r[kColNet] = "12.30000";
  r[kColCarNo] = "闽A12345";
  EXPECT_EQ(ListDisplayText(r, kColArriveWeighTime), "26-12-14 07:05");
  EXPECT_EQ(ListDisplayText(r, kColLeaveWeighTime), "");
  EXPECT_EQ(ListDisplayText(r, kColWeighedAt), "26");
  EXPECT_EQ(ListDisplayText(r, kColNet), "12.3");
  // Only the display is shortened; the stored cell keeps its digits for later use.
  EXPECT_EQ(r[kColNet], "12.30000");
  EXPECT_EQ(ListDisplayText(r, kColCarNo), "闽A12345");
  // The column count is one past the last column, and asking for it must give empty text.
  EXPECT_EQ(ListDisplayText(r, kListColumnCount), "");
}

// A shown weight has at most six significant digits, so 12.345678 becomes 12.3457. Trailing zeros
// and the zero before the point are dropped, and zero itself is blank. Text that is not a plain
// decimal number, 1e3 included, is blank too.
TEST(RecordListText, WeightsHaveNoForcedDigits) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"35.12", "35.12"}, {"35120", "35120"}, {"12.345678", "12.3457"},
      {"0", ""},          {"0.5", ".5"},      {"-0.25", "-.25"},
      {"abc", ""},        {"", ""},           {"  ", ""},
      {" 7.10 ", "7.1"},  {"1e3", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ListWeightText(c.stored), c.shown) << c.stored;
}

TEST(RecordListFilter, FillsTheQueryFromTheControls) {
  ListFilterInput in;
  in.fromDate = "2026-12-15";
  in.toDate = "2026-12-16";
  in.loadometerNo = " LB01 ";
  in.plate = " 闽A12345 ";
  in.arriveNo = " A001 ";
  in.externalCode = " N9 ";
  in.flow = " 40外船过磅 ";
  in.cardTyped = " 0012345678 ";
  const TSCBaseWeight f = BuildListFilter(in);
  EXPECT_EQ(f.tMark, "0");
  EXPECT_EQ(f.tFlag, "");
  // The date range travels in two record fields: the from-date in arriveTime and the to-date in
  // arriveWeighTime.
  EXPECT_EQ(f.arriveTime, "2026-12-15");
  EXPECT_EQ(f.arriveWeighTime, "2026-12-16");
  // One weighbridge number fills both fields of the query, the first and the second weighing.
  EXPECT_EQ(f.loadometerNo1, "LB01");
  EXPECT_EQ(f.loadometerNo2, "LB01");
  EXPECT_EQ(f.carNo, "闽A12345");
  EXPECT_EQ(f.carNoLike, "");
  EXPECT_EQ(f.arriveNo, "A001");
  EXPECT_EQ(f.externalCode, "N9");
  EXPECT_EQ(f.sort, "1");
  EXPECT_EQ(f.arriveType, "40外船过磅");
  // The typed decimal 12345678 is BC614E in hex, padded to eight digits.
  EXPECT_EQ(f.nfcId, "00BC614E");
}

// A complete plate such as 闽A12345 is matched exactly through carNo; a shorter one goes into
// carNoLike. Including deleted records empties tMark instead of setting it to 1, so both kinds are
// asked for. A card counts only with exactly ten digits, and 4294967295 is the largest number that
// eight hex digits hold.
TEST(RecordListFilter, StateBoxesPartialPlatesAndCards) {
  struct Case {
    bool onSite, left, deleted;
    const char* plate;
    const char* card;
    const char* tFlag;
    const char* tMark;
    const char* carNo;
    const char* carNoLike;
    const char* nfcId;
  } cases[] = {
      {true, false, false, "", "", "1", "0", "", "", ""},
      {true, true, false, "", "", "2", "0", "", "", ""},  // "离场" wins
      {false, false, true, "", "", "", "", "", "", ""},
      {false, false, false, "A123", "", "", "0", "", "A123", ""},        // part of a plate
      {false, false, false, "闽A1234", "", "", "0", "", "闽A1234", ""},  // one character short
      {false, false, false, "", "123456789", "", "0", "", "", ""},       // 9 digits
      {false, false, false, "", "12345678901", "", "0", "", "", ""},     // 11 digits
      {false, false, false, "", "4294967295", "", "0", "", "", "FFFFFFFF"},
  };
  for (const Case& c : cases) {
    ListFilterInput in;
    in.onSite = c.onSite;
    in.left = c.left;
    in.includeDeleted = c.deleted;
    in.plate = c.plate;
    in.cardTyped = c.card;
    const TSCBaseWeight f = BuildListFilter(in);
    SCOPED_TRACE(std::string(c.plate) + "|" + c.card);
    EXPECT_EQ(f.tFlag, c.tFlag);
    EXPECT_EQ(f.tMark, c.tMark);
    EXPECT_EQ(f.carNo, c.carNo);
    EXPECT_EQ(f.carNoLike, c.carNoLike);
    EXPECT_EQ(f.nfcId, c.nfcId);
  }
}

// The whole trimmed text must be a positive integer that fits an int. 12a is not cut down to 12,
// nor 2.5 to 2, and a number of twenty digits falls back instead of overflowing.
TEST(RecordListFilter, PageSizeFallsBackTo500) {
  struct Case {
    const char* text;
    int size;
  } cases[] = {{"500", 500}, {" 20 ", 20}, {"abc", 500},
               {"", 500},    {"12a", 500}, {"0", 500},
               {"-5", 500},  {"2.5", 500}, {"99999999999999999999", 500}};
  for (const Case& c : cases) EXPECT_EQ(ListPageSize(c.text), c.size) << c.text;
}

TEST(RecordListPage, ReadsRowsAndSumsTheNetWeight) {
  const ListPage page = ReadListPage(R"({"code":0,"data":{"list":[
      {"id":11,"carNo":" 闽A12345 ","arriveNo":"A1","realQuantity":"20.5","tFlag":2,"tMark":"0",
       "nfcId":"00BC614E","arriveWeighAmount":35.5},
      {"id":"12","carNo":"闽B54321","realQuantity":"abc","tFlag":"1"},
      {"id":"13","realQuantity":0.25}]}})");
  ASSERT_TRUE(page.accepted);
  ASSERT_EQ(page.rows.size(), 3u);
  const ListRow& r = page.rows[0];
  // The id came as a JSON number and is stored as text, the same as the quoted ids of the other
  // rows.
  EXPECT_EQ(r[kColId], "11");
  EXPECT_EQ(r[kColCarNo], "闽A12345");
  EXPECT_EQ(r[kColArriveNo], "A1");
  EXPECT_EQ(r[kColFlag], "2");
  // One reply field can fill several columns: the card number stands in 15 and 17, and the arrival
  // weight in two columns below.
  EXPECT_EQ(r[15], "00BC614E");
  EXPECT_EQ(r[17], "00BC614E");
  EXPECT_EQ(r[kColArriveWeight], "35.5");
  EXPECT_EQ(r[kColFirstWeight], "35.5");
  // Row number and button cells are not in the reply, so reading leaves them blank.
  EXPECT_EQ(r[kColRowNo], "");
  EXPECT_EQ(r[kColButton2], "");
  // The sum is 20.5 + 0.25; the row whose quantity is abc adds nothing but is still listed.
  EXPECT_EQ(page.netSum, "20.75");
}

// A refused or unusable reply gives no rows and tells the operator that the
// query failed and why: the back office's own words when it refused, else
// whether a reply came at all (the connection's envelope says so).
TEST(RecordListPage, RefusedEmptyOrBrokenRepliesGiveNoRows) {
  struct Case {
    const char* reply;
    bool accepted;
    const char* told;
  } cases[] = {
      {R"({"code":500,"msg":"服务器错误"})", false, "查询失败：服务器错误"},
      {R"({"code":"x"})", false, "查询失败：后台拒绝了查询（code x）"},
      {"<html>502</html>", false, "查询失败：后台的回复无法读取"},
      {"", false, "查询失败：后台的回复无法读取"},
      {R"({"code":-1,"_COMMON_CODE_":"-1","msg":"Read timed out."})", false,
       "查询失败：后台没有回复（Read timed out.）"},
      {R"({"code":-1,"_COMMON_CODE_":"","msg":""})", false, "查询失败：后台没有回复"},
      {R"({"code":-1,"_COMMON_CODE_":"200","msg":"reply is not JSON"})", false,
       "查询失败：后台回复有误（reply is not JSON）"},
      {R"({"code":0,"data":{"list":[]}})", true, ""},
      {R"({"code":0,"data":{}})", true, ""},
      {R"({"code":0,"data":{"list":"none"}})", true, ""},
      {R"({"code":0,"data":{"list":[1,"x",null]}})", true, ""},
  };
  for (const Case& c : cases) {
    const ListPage page = ReadListPage(c.reply);
    // An accepted reply need not hold a usable list: a missing list, one of the wrong type, or
    // elements that are no objects give zero rows without a failure.
    EXPECT_EQ(page.accepted, c.accepted) << c.reply;
    EXPECT_TRUE(page.rows.empty()) << c.reply;
    // The sum is the text 0 and not empty, so the footer has a value to show even after a failure.
    EXPECT_EQ(page.netSum, "0") << c.reply;
    EXPECT_EQ(page.failure.empty(), c.accepted) << c.reply;
    EXPECT_EQ(page.told, c.told) << c.reply;
  }
}

// The day is counted on the calendar, across the ends of months and years: 1 March gives 29
// February in 2024 but 28 February in 2026.
TEST(RecordListVoid, LimitIsTheDayBeforeTheServerDate) {
  struct Case {
    const char* serverTime;
    const char* limit;
  } cases[] = {
      {"2026-12-16 20:30:00", "2026-12-15"},
      {"2026-03-01", "2026-02-28"},
      {"2024-03-01 00:00:00", "2024-02-29"},
      {"2027-01-01 08:00:00", "2026-12-31"},
  };
  for (const Case& c : cases) EXPECT_EQ(DayBefore(c.serverTime), c.limit) << c.serverTime;
  // Impossible dates, another order and unpadded digits give no value, rather than a limit that is
  // wrong.
  for (const char* bad : {"", "2026-13-01", "2026-02-30", "16.12.2026", "2026-1-5 8:00"})
    EXPECT_EQ(DayBefore(bad), std::nullopt) << bad;
}

// A record may be voided only if its day lies before the limit, so the limit day itself is refused
// from its first second. It also needs an id, flag 1, mark 0, a weighing time, and a flow that is
// empty or 40外船过磅 once trimmed.
TEST(RecordListVoid, OnlyOldOpenRecordsWithoutFlowOrOfTheOutsideShip) {
  // The server's date is 2026-12-16, so the limit is the 15th.
  const std::string limit = "2026-12-15";
  struct Case {
    VoidCandidate row;
    bool allowed;
  } cases[] = {
      {{"7", "1", "0", "", "2026-12-14 09:00:00"}, true},  // two days ago
      {{"7", "1", "0", " 40外船过磅 ", "2026-12-01 09:00:00"}, true},
      {{"7", "1", "0", "", "2026-12-15 00:00:01"}, false},  // yesterday
      {{"7", "1", "0", "", "2026-12-16 09:00:00"}, false},  // today
      {{"7", "1", "0", "30销售提货", "2026-12-01 09:00:00"}, false},
      {{"7", "2", "0", "", "2026-12-01 09:00:00"}, false},   // already left
      {{"7", "1", "1", "", "2026-12-01 09:00:00"}, false},   // deleted
      {{"7", "-2", "1", "", "2026-12-01 09:00:00"}, false},  // voided before
      {{" ", "1", "0", "", "2026-12-01 09:00:00"}, false},   // no id
      {{"7", "1", "0", "", ""}, false},                      // never weighed
  };
  for (const Case& c : cases)
    EXPECT_EQ(MayVoid(c.row, limit), c.allowed) << c.row.tFlag << "/" << c.row.tMark << "/"
                                                << c.row.arriveType << "/" << c.row.arriveWeighTime;
  // Without a limit, as after an unreadable server date, nothing may be voided, however old the
  // record is.
  EXPECT_FALSE(MayVoid({"7", "1", "0", "", "2026-12-01"}, ""));
}

TEST(RecordListButtons, CaptionByFlag) {
  EXPECT_EQ(ListButtonCaption("1"), "补打二维码");
  // The caption trims the flag, unlike the status text, for which a flag with a leading blank is
  // not 2.
  EXPECT_EQ(ListButtonCaption(" 2 "), "补打称重单");
  for (const char* none : {"", "0", "-2", "3", "x"}) EXPECT_EQ(ListButtonCaption(none), "") << none;
}

TEST(RecordListColumns, KeysFillTheSameFieldsTheRecordHas) {
  // Every key must be a field of the record, or a row would stay blank.
  const TSCBaseWeight probe;
  // A column without a key names no record field, so it is passed over. For the others the
  // record's text fields are walked, and one equal name is enough.
  for (const BaseWeightListColumn& c : BaseWeightListColumns()) {
    if (c.key.empty()) continue;
    bool known = false;
    ForEachTextField(
        probe, [&](std::string_view name, const std::string&) { known = known || name == c.key; });
    EXPECT_TRUE(known) << c.key;
  }
  EXPECT_TRUE(IsRedCaption(kColNet));
  EXPECT_TRUE(IsBlueCaption(kColSecondWeight));
  EXPECT_FALSE(IsRedCaption(kColArriveWeight));
}

}  // namespace
}  // namespace velmar
