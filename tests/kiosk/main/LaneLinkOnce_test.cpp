// The link between an own record and its phase-two trip: a trip is this
// truck's only when no own record of its flow holds it, and a finished trip
// is never weighed again by the card's next truck, whether its link was
// written or not.
#include <gtest/gtest.h>

#include "tests/kiosk/main/LaneFixture.h"

namespace velmar::test {
namespace {

class LinkOnceTest : public RealLaneTest {
 protected:
  // The phase-two system with these records, the transfer system with these
  // (its shift tares), the back office with these own records.
  void StartLinks(ordered_json phaseTwo, ordered_json transfer = ordered_json::object(),
                  ordered_json weights = ordered_json::array()) {
    auto seed = SeedWithPartners(std::move(transfer), std::move(phaseTwo));
    AddSetting(seed, "harlo2_nfcFlag", "1");
    seed["weights"] = std::move(weights);
    StartRealLane(std::move(seed));
  }
  // The phase-two card swiped now, handed over as the card forms do.
  bool SwipeCard(const std::string& nfcSequence) {
    TITNFCMaterial card = PhaseTwoCard(nfcSequence);
    return WeighCard(card);
  }
  const std::string& Msg() const { return lane_->Fields().edt_msg; }
};

// The two phase-two card flows: the card, the rows its trips are kept in
// and their weight keys, the own records' flow.
struct CardKind {
  const char* name;
  ordered_json card;
  const char* nfc;
  const char* rows;
  const char* grossKey;
  const char* tareKey;
  const char* flow;
};

const CardKind kKinds[] = {
    {"ship sale", SaleCard(), "0D0D0D0D", "details", "grossWeight", "tareWeight", "42船销售"},
    {"issue", IssueCard(), "0C0C0C0C", "insideWeighs", "inGrossWeigh", "inTareWeigh", "44内转发料"},
};

ordered_json PhaseTwoRecords(const CardKind& k, ordered_json trips = ordered_json::array()) {
  return {{"materials", {k.card}},
          {"notes", {SaleNote()}},
          {"receiptSales", {IssueDocument()}},
          {k.rows, std::move(trips)}};
}

TEST_F(LinkOnceTest, AFinishedTripWhoseLinkFailedIsNotWeighedAgainByTheNextTrip) {
  for (const CardKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // The shift tare closes each trip at its first weighing.
    StartLinks(PhaseTwoRecords(k), {{"classWeighs", {ShiftTare("12")}}});
    Fault(*fake_, {{"path", "api/sys/updateExternalCode"}, {"code", 500}});
    TruckOnScale("35200");
    EXPECT_TRUE(SwipeCard(k.nfc));
    auto trips = h2_->Rows(k.rows);
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_EQ(trips[0][k.tareKey], "12");
    ASSERT_EQ(fake_->Weights().size(), 1u);
    EXPECT_EQ(fake_->Weights()[0]["externalCode"], "");

    // The back office takes links again; the card's next load weighs 33 t.
    fake_->ClearFaults();
    TruckOnScale("33000");
    EXPECT_TRUE(SwipeCard(k.nfc));
    trips = h2_->Rows(k.rows);
    ASSERT_EQ(trips.size(), 2u);
    EXPECT_EQ(trips[0][k.grossKey], "35.2");
    EXPECT_EQ(trips[1][k.grossKey], "33");
    const auto weights = fake_->Weights();
    ASSERT_EQ(weights.size(), 2u);
    EXPECT_EQ(weights[1]["arriveWeighAmount"], "33");
    EXPECT_EQ(weights[1]["leaveWeighAmount"], "12");
    EXPECT_EQ(weights[1]["externalCode"], trips[1]["id"]);
    // The earlier record gets the link it missed, to its own trip.
    EXPECT_EQ(weights[0]["arriveWeighAmount"], "35.2");
    EXPECT_EQ(weights[0]["externalCode"], trips[0]["id"]);
  }
}

TEST_F(LinkOnceTest, ATripIsLinkedOnlyByARecordOfItsOwnFlow) {
  // The card's open trip 7 was written there while its own record failed;
  // an own record of another flow carries the number 7 of its own kind.
  struct Case {
    const CardKind& kind;
    const char* otherFlow;
  } cases[] = {
      {kKinds[0], "44内转发料"},
      {kKinds[0], "40外船过磅"},
      {kKinds[1], "42船销售"},
  };
  for (const auto& c : cases) {
    const CardKind& k = c.kind;
    SCOPED_TRACE(std::string(k.name) + " / " + c.otherFlow);
    const ordered_json other = {{"id", "5"},           {"carNo", "闽B99999"},
                                {"arriveNo", "JC5"},   {"arriveType", c.otherFlow},
                                {"externalCode", "7"}, {"tFlag", "2"}};
    const ordered_json card = k.card;
    ordered_json trip = {{"id", "7"},
                         {"idCard", card["serialNumber"]},
                         {"carNo", kPlate},
                         {"deliverId", "n1"},
                         {k.grossKey, "35.2"},
                         {k.tareKey, "0"},
                         {"flag", "1"},
                         {"planStartDate", Today() + " 08:00:00"},
                         {"inGrossWeighTime", Today() + " 08:00:00"}};
    StartLinks(PhaseTwoRecords(k, {trip}), ordered_json::object(), {other});
    // The scale reads a little more at this press.
    TruckOnScale("35400");
    EXPECT_TRUE(SwipeCard(k.nfc)) << Msg();
    EXPECT_EQ(h2_->Rows(k.rows).size(), 1u);
    EXPECT_TRUE(PhaseTwoBodies("arrive_weigh").empty());
    EXPECT_TRUE(PhaseTwoBodies("inside/arrive").empty());
    const auto saved = Bodies("saveBaseWeight");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["arriveweighAmount"], "35.2");
    ASSERT_EQ(Bodies("updateExternalCode").size(), 1u);
    EXPECT_EQ(Bodies("updateExternalCode")[0]["externalCode"], "7");
  }
}

TEST_F(LinkOnceTest, AnOwnRecordStoredWithItsReplyLostIsWrittenOnce) {
  // The back office stores the weighing and its reply is lost: the record
  // stored under the weighing's serial is its record and the trip goes on
  // once. When the look by that serial goes unanswered too, the driver is
  // sent to press again, and that press finds the stored record instead of
  // writing a second one.
  struct Case {
    const char* name;
    bool lookAnswered;
  } cases[] = {{"reply 500, the look answered", true},
               {"reply dropped, the look unanswered", false}};
  for (const Case& c : cases) {
    for (const CardKind& k : kKinds) {
      for (const bool arrive : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", " + k.name +
                     (arrive ? ", first weighing" : ", second weighing"));
        StartLinks(PhaseTwoRecords(k));
        const char* write = arrive ? "saveBaseWeight" : "updateBaseWeight";
        if (!arrive) {
          TruckOnScale("35200");
          ASSERT_TRUE(SwipeCard(k.nfc)) << Msg();
        }
        if (c.lookAnswered) {
          Fault(*fake_, {{"path", std::string("api/sys/") + write},
                         {"served", true},
                         {"status", 500},
                         {"times", 1}});
        } else {
          LoseOwnWriteReply(arrive, /*lookUnanswered=*/true);
        }
        TruckOnScale(arrive ? "35200" : "12200");
        if (!c.lookAnswered) {
          SwipeCard(k.nfc);
          EXPECT_NE(Msg().find("请重试"), std::string::npos) << Msg();
          EXPECT_FALSE(lane_->Weighed());
        }
        EXPECT_TRUE(SwipeCard(k.nfc)) << Msg();
        EXPECT_TRUE(lane_->Weighed());
        EXPECT_EQ(Bodies(write).size(), 1u);
        const auto trips = h2_->Rows(k.rows);
        ASSERT_EQ(trips.size(), 1u);
        const auto weights = fake_->Weights();
        ASSERT_EQ(weights.size(), 1u);
        EXPECT_EQ(weights[0]["tFlag"], arrive ? "1" : "2");
        EXPECT_EQ(weights[0]["externalCode"], trips[0]["id"]);
        EXPECT_EQ(weights[0]["id"], lane_->LastWeight().id);
        EXPECT_EQ(trips[0][k.tareKey], arrive ? "0" : "12.2");
      }
    }
  }
}

TEST_F(LinkOnceTest, NoPartnerWriteGoesOutThatTheJournalCannotKeep) {
  // The truck's journal cannot be written (its temporary file is a folder):
  // the card trip's first write, the partner's gross, is not sent, and the
  // driver is told the weighing failed.
  for (const CardKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    StartLinks(PhaseTwoRecords(k));
    TruckOnScale("35200");
    const auto journal = tmp_.path() / "bin" / (std::string(LaneCore::kTruckFile) + ".tmp");
    std::filesystem::create_directories(journal);
    EXPECT_FALSE(SwipeCard(k.nfc));
    EXPECT_EQ(Msg(), LaneCore::kJournalFailedText);
    EXPECT_TRUE(h2_->Rows(k.rows).empty());
    EXPECT_TRUE(Bodies("saveBaseWeight").empty());
    EXPECT_FALSE(lane_->Weighed());
    std::filesystem::remove_all(journal);
  }
}

}  // namespace
}  // namespace velmar::test
