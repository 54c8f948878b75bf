// Phase-two card trips through `velmar-devtool lane` after an own record lost
// its link: the card's finished trip stays that record's, and the next truck
// gets a trip of its own.
#include "tests/tools/lane/LanePartnerScript.h"

namespace velmar::test {

TEST_F(LanePartnerScriptTest, AFinishedTripWithoutItsLinkStaysWithItsRecord) {
  struct Case {
    const char* name;
    const char* button;
    const char* typed;
    ordered_json card;
    const char* rows;
    const char* gross;
    const char* tare;
    const char* flow;
    const char* finished;  // the trip's flag once its tare is in
  } cases[] = {
      {"ship sale", "BtnNFCShip", "0218959117", SaleCard(), "details", "grossWeight", "tareWeight",
       "42船销售", "5"},
      {"issue", "BtnNFC", "0202116108", IssueCard(), "insideWeighs", "inGrossWeigh", "inTareWeigh",
       "44内转发料", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The card's last trip, finished; its own record was written without
    // the link.
    const ordered_json trip = {{"id", "d8"},        {"deliverId", "n1"}, {"idCard", "S-2"},
                               {"carNo", kPlate},   {c.gross, "30"},     {c.tare, "11"},
                               {"flag", c.finished}};
    ordered_json phaseTwo = {{"materials", {c.card}},
                             {"notes", {SaleNote()}},
                             {"receiptSales", {IssueDocument()}},
                             {c.rows, {trip}}};
    phaseTwo[c.rows][0]["idCard"] = c.card["serialNumber"];
    const ordered_json record = {{"id", "5"},
                                 {"carNo", kPlate},
                                 {"arriveNo", "JC5"},
                                 {"arriveType", c.flow},
                                 {"arriveWeighAmount", "30"},
                                 {"leaveWeighAmount", "11"},
                                 {"nfcId", c.card["nfcSequence"]},
                                 {"nfcUuid", c.card["serialNumber"]},
                                 {"externalCode", ""},
                                 {"tFlag", "2"}};
    SeedWithPartners(ordered_json::array({record}), ShipCardRecords(BoundInBoth(c.card)), phaseTwo,
                     {{"harlo2_nfcFlag", "1"}});

    // The driver unticks the shift-tare box: this truck weighs its own tare.
    const LaneRun run = Run(kTakeTruck + OnScale("35200") + "answer type ckb_tareWeigh 0\n" +
                            "answer card " + c.typed + "\npress " + c.button + "\nstate\n");
    ASSERT_EQ(run.exit, 0) << run.errors;
    ASSERT_EQ(run.states.size(), 3u);
    EXPECT_EQ(run.states[2]["weighed"], true);
    const auto trips = h2_->Rows(c.rows);
    ASSERT_EQ(trips.size(), 2u);
    EXPECT_EQ(trips[1][c.gross], "35.2");
    const auto records = backoffice_->Weights();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["externalCode"], "d8");
    EXPECT_EQ(records[1]["arriveWeighAmount"], "35.2");
    EXPECT_EQ(records[1]["tFlag"], "1");
    EXPECT_EQ(records[1]["externalCode"], trips[1]["id"]);
  }
}

}  // namespace velmar::test
