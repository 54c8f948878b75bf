// Card trips through `velmar-devtool lane` when the card's last trip in the
// transfer system still lacks its tare: the card form weighs the next trip
// only after that trip got its own record's tare, never this truck's.
#include "tests/tools/lane/LanePartnerScript.h"

namespace velmar::test {
namespace {

class LaneTripScriptTest : public LanePartnerScriptTest {
 protected:
  // What the card form showed and how it closed.
  static Lines CardFormEvents(const Lines& events, const std::string& form) {
    // The match is by prefix, so asking for "TFrmNFC" also keeps events of "TFrmNFCShip". Kept
    // events stay in the order they happened.
    Lines out;
    for (const auto& e : events)
      if (e.starts_with("formmsg " + form) || e.starts_with("dialog " + form)) out.push_back(e);
    return out;
  }
};

// Each case seeds one trip with gross 30 and tare 0, then presses the card button with a 31 t
// truck on the scale. With a closed record for that trip, the trip gets the record's tare and a
// second trip is opened; without one, the form refuses and nothing is written.
TEST_F(LaneTripScriptTest, TheCardsOpenTripIsSettledFromItsRecordOrTheTruckIsRefused) {
  struct Case {
    const char* name;
    const char* button;
    const char* form;
    const char* typed;
    ordered_json card;
    const char* rows;
    const char* gross;
    const char* tare;
    const char* code;
    const char* flow;
    bool held;  // a closed own record holds the open trip
  } cases[] = {
      {"vehicle, held", "BtnNFC", "TFrmNFC", "0169552957", TransferCard(), "inside", "InGrossWeigh",
       "InTareWeigh", "InWeighNo", "01内转称重", true},
      {"ship, held", "BtnNFCShip", "TFrmNFCShip", "0185273099", ShipCard(), "details",
       "grossWeight", "tareWeight", "id", "15船评铁", true},
      {"vehicle, no record", "BtnNFC", "TFrmNFC", "0169552957", TransferCard(), "inside",
       "InGrossWeigh", "InTareWeigh", "InWeighNo", "01内转称重", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json trip = {{"id", "T1"},         {"idCard", c.card["serialNumber"]},
                         {"carNo", kPlate},    {"flag", "3"},
                         {c.gross, "30"},      {c.tare, "0"},
                         {"deliverId", "SD1"}, {"planStartDate", "2026-12-16 07:00:00.000"}};
    // The code ties a trip to its weighing record. The ship case uses the trip's own id, T1, which
    // is already set; the vehicle cases need NZ1 under a field of its own.
    if (std::string(c.code) != "id") trip[c.code] = "NZ1";
    ordered_json weights = ordered_json::array();
    // The record carries the trip's code as externalCode and left at 10, so 10 is the tare
    // expected below.
    if (c.held)
      weights.push_back({{"id", "5"},
                         {"carNo", kPlate},
                         {"arriveNo", "JC5"},
                         {"arriveType", c.flow},
                         {"arriveWeighAmount", "30"},
                         {"leaveWeighAmount", "10"},
                         {"nfcId", c.card["NFCId"]},
                         {"nfcUuid", c.card["serialNumber"]},
                         {"externalCode", trip[c.code]},
                         {"tFlag", "2"}});
    ordered_json transfer = ShipCardRecords(c.card);
    transfer[c.rows] = {trip};
    // All cases share one fixture, so the third finds no records only because it seeds an empty
    // list here.
    SeedWithPartners(weights, transfer, ordered_json::object());

    const LaneRun run = Run(kTakeTruck + OnScale("31000") + "answer type ckb_tareWeigh 0\n" +
                            "answer card " + c.typed + "\npress " + c.button + "\nstate\n");
    ASSERT_EQ(run.exit, 0) << run.errors;
    // kTakeTruck gives the first two states; index 2 covers the card press.
    ASSERT_EQ(run.states.size(), 3u);
    const auto trips = it_->Rows(c.rows);
    const auto records = backoffice_->Weights();
    if (c.held) {
      EXPECT_EQ(run.states[2]["weighed"], true);
      ASSERT_EQ(trips.size(), 2u);
      // 10 comes from the record; 31 here would mean this truck's weight was used.
      EXPECT_EQ(trips[0][c.tare], "10");
      EXPECT_EQ(trips[1][c.gross], "31");
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0]["externalCode"], trips[0][c.code]);
      // The new weighing must point at the new trip, not the settled one.
      EXPECT_EQ(records[1]["externalCode"], trips[1][c.code]);
    } else {
      const std::string refused = "nfc卡上一趟没有回写皮重,也找不到它的过磅记录,请联系现场人员";
      EXPECT_EQ(run.states[2]["weighed"], false);
      const Lines shown = CardFormEvents(run.parts[2], c.form);
      EXPECT_NE(
          std::find(shown.begin(), shown.end(), "formmsg " + std::string(c.form) + " " + refused),
          shown.end())
          << ::testing::PrintToString(run.parts[2]);
      // A refusal opens no second trip and leaves the old tare at 0.
      ASSERT_EQ(trips.size(), 1u);
      EXPECT_EQ(trips[0][c.tare], "0");
      EXPECT_TRUE(records.empty());
    }
  }
}

}  // namespace
}  // namespace velmar::test
