// The fake peers hold the kiosk's clients to each peer's contract: a request
// the real peer would refuse is refused here too, so a client test that
// passes against a fake does not pass only because the fake is lenient.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/fake-backoffice/FakeBackoffice.h"
#include "tools/fake-partners/FakeHarlo2.h"
#include "tools/fake-partners/FakeInternalTransfer.h"

namespace velmar::test {
namespace {

using fake::HeaderLines;
using fake::ordered_json;

// What came back from one Post: the HTTP status and the body parsed as JSON. The body stays null
// when there was no reply and becomes a discarded value when it is not valid JSON, so a test can
// tell a cut body from a missing one.
struct RawReply {
  int status = 0;  // 0: no reply
  ordered_json body;
};

// One POST on its own connection with exactly these header lines after the
// transport's own, so a test controls every line, its spelling and its order.
RawReply Post(int port, const std::string& path, const HeaderLines& headers,
              const std::string& body) {
  RawReply reply;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Ten seconds without data end the read loop with an error, so a peer that never answers cannot
  // hang the test run.
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return reply;
  }
  // Connection: close makes the peer end the connection after its reply, which lets the read loop
  // below run to the end of the stream without looking at the reply's length. The path is given
  // without its leading slash.
  std::string request = "POST /" + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Content-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "\r\n" + body;
  // send may take only part of the request, so the loop goes on from the first unsent byte.
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would end
  // the whole test binary.
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  // Nothing read, or text that does not begin with an HTTP/1.1 status line, leaves the status at
  // 0. In "HTTP/1.1 200 OK" the prefix is nine characters long, so the three from index 9 are
  // "200".
  if (text.rfind("HTTP/1.1 ", 0) != 0) return reply;
  reply.status = std::stoi(text.substr(9, 3));
  const size_t start = text.find("\r\n\r\n");
  // Parsing runs with exceptions off: broken JSON gives a discarded value, which the fault test
  // below looks for when a reply is cut mid-body.
  if (start != std::string::npos)
    reply.body = ordered_json::parse(text.substr(start + 4), nullptr, false);
  return reply;
}

// "code" as the clients read it: a number and its decimal text are the same.
std::string CodeText(const ordered_json& reply) {
  // A text that no table expects as a code, so a reply without one fails the comparison with a
  // readable message.
  if (!reply.is_object() || !reply.contains("code")) return "<none>";
  const auto& c = reply["code"];
  // dump() on a string would keep its quotes, so a text is taken with get: the number 500 and the
  // text "500" both give 500.
  return c.is_string() ? c.get<std::string>() : c.dump();
}

// A header line template: "{token}" and "{client}" stand for the login's.
HeaderLines Fill(const HeaderLines& lines, const std::string& token, const std::string& client) {
  HeaderLines out;
  // The pair is a copy, so the template keeps its placeholders. Only a value that is the whole
  // placeholder is replaced; fixed values such as "CL-2" or "x" pass through as they are.
  for (auto [name, value] : lines) {
    if (value == "{token}") value = token;
    if (value == "{client}") value = client;
    out.emplace_back(name, value);
  }
  return out;
}

// One row of a contract table: a request and the code it must get. The rows of a table go to one
// running peer in order, so a row can depend on what earlier rows stored there.
struct Case {
  const char* what;
  std::string path;
  HeaderLines headers;
  std::string body;
  std::string code;  // "0" where the request keeps to the contract
};

// Posts the rows in turn. A refusal must also come with HTTP status 200, since these peers report
// it in the body's code. Another status ends the table at that row, because ASSERT returns from
// this function; the calling test still goes on after it.
void Expect(int port, const std::vector<Case>& cases, const std::string& token,
            const std::string& client) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawReply r = Post(port, c.path, Fill(c.headers, token, client), c.body);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(CodeText(r.body), c.code) << r.body.dump();
    // A refusal must carry no payload under either name, "result" at the transfer system or "data"
    // at the other two, so a client that overlooks the code finds nothing to work with.
    if (c.code != "0") {
      EXPECT_FALSE(r.body.contains("result") || r.body.contains("data"));
    }
  }
}

// Missing or disagreeing identity lines answer code 2. Unknown keys and values of the wrong JSON
// type answer 500, at the login too, which needs no identity lines.
TEST(FakePeerContract, InternalTransferRefusesWhatTheSystemWould) {
  fake::FakeInternalTransfer it(ordered_json{
      {"users", {{{"userNo", "lane1"}, {"password", "pw"}, {"client", "CL-1"}}}},
      {"inside", {{{"id", "I1"}, {"idCard", "U7"}}, {{"id", "I2"}, {"idCard", "U8"}}}}});
  ASSERT_TRUE(it.Start(0));
  RawReply login = Post(it.Port(), "sso/login", {}, R"({"userNo":"lane1","password":"pw"})");
  // A refused login ends the test here; reading the token out of such a reply would throw.
  ASSERT_EQ(CodeText(login.body), "0");
  const std::string token = login.body["result"]["Token"], client = login.body["result"]["Client"];

  // The system wants client and token under both spellings, hence four lines. To HTTP, "Token" and
  // "token" are one header name, so the lines are kept as a list; a map that ignores case would
  // merge them.
  const HeaderLines all = {
      {"Client", "{client}"}, {"client", "{client}"}, {"Token", "{token}"}, {"token", "{token}"}};
  // Names are compared with their case, so without("Client") keeps the "client" line and the row
  // lacks exactly one line.
  auto without = [&](const std::string& name) {
    HeaderLines h;
    for (const auto& l : all)
      if (l.first != name) h.push_back(l);
    return h;
  };
  const std::string list = "api/inside/list";
  // The first row is the control: it shows that the login and the four lines are accepted, so a
  // later code 2 comes from the identity lines which that row changed.
  Expect(
      it.Port(),
      {
          {"every identity line", list, all, R"({"pageNumber":1,"pageSize":100})", "0"},
          {"no \"Client\" line", list, without("Client"), "{}", "2"},
          {"no \"client\" line", list, without("client"), "{}", "2"},
          {"no \"Token\" line", list, without("Token"), "{}", "2"},
          {"no \"token\" line", list, without("token"), "{}", "2"},
          {"another client",
           list,
           {{"Client", "CL-2"}, {"client", "CL-2"}, {"Token", "{token}"}, {"token", "{token}"}},
           "{}",
           "2"},
          {"the token lines disagree",
           list,
           {{"Client", "{client}"}, {"client", "{client}"}, {"Token", "{token}"}, {"token", "x"}},
           "{}",
           "2"},
          {"a misspelt filter would have listed every record", list, all,
           R"({"pageNumber":1,"pageSize":100,"idcard":"U7"})", "500"},
          {"page number as text", list, all, R"({"pageNumber":"1","pageSize":100})", "500"},
          {"page size as a fraction", list, all, R"({"pageNumber":1,"pageSize":1.5})", "500"},
          {"a weight as a number", "api/inside/leave", all,
           R"({"id":"I1","inTareWeigh":12.5,"mark":""})", "500"},
          {"a key of the phase-two system", "api/inside/leave", all,
           R"({"id":"I1","inTareWeigh":"12.5","weighPerson2":"x"})", "500"},
          {"the login with the other systems' user key",
           "sso/login",
           {},
           R"({"username":"lane1","password":"pw"})",
           "500"},
          {"a call that takes no keys", "api/base/class/class_time", all, R"({"day":"1"})", "500"},
      },
      token, client);
  // This stands outside the table because Expect demands status 200 of each row. An unknown path
  // answers 404 even with a valid login.
  EXPECT_EQ(Post(it.Port(), "api/inside/lists", Fill(all, token, client), "{}").status, 404);
}

// A card runs one trip at a time, and each step of a trip is taken once.
TEST(FakePeerContract, InternalTransferTakesEachTripStepOnce) {
  // I1 and D1 are open trips with a gross weight and no tare, and N1 is an open binding. The mark
  // of a trip closed with the shift tare has two names: mark2 on an inside trip, mark on a ship
  // trip.
  fake::FakeInternalTransfer it(
      ordered_json{{"users", {{{"userNo", "lane1"}, {"password", "pw"}, {"client", "CL-1"}}}},
                   {"materials", {{{"id", "N1"}, {"flag", "0"}, {"NFCId", "C7"}}}},
                   // I2 and D2 took the shift tare at their gross weighing.
                   {"inside",
                    {{{"id", "I1"}, {"idCard", "U7"}, {"InGrossWeigh", "30"}},
                     {{"id", "I2"}, {"idCard", "U8"}, {"InGrossWeigh", "30"}, {"mark2", "1"}}}},
                   {"details",
                    {{{"id", "D1"},
                      {"idCard", "S7"},
                      {"deliverId", "SD"},
                      {"carNo", "A1"},
                      {"grossWeight", "30"},
                      {"planStartDate", "2026-12-16 08:00:00.000"}},
                     {{"id", "D2"},
                      {"idCard", "S8"},
                      {"deliverId", "SD"},
                      {"carNo", "A2"},
                      {"grossWeight", "30"},
                      {"mark", "1"},
                      {"planStartDate", "2026-12-16 09:00:00.000"}}}}});
  ASSERT_TRUE(it.Start(0));
  RawReply login = Post(it.Port(), "sso/login", {}, R"({"userNo":"lane1","password":"pw"})");
  ASSERT_EQ(CodeText(login.body), "0");
  const std::string token = login.body["result"]["Token"], client = login.body["result"]["Client"];
  const HeaderLines all = {
      {"Client", "{client}"}, {"client", "{client}"}, {"Token", "{token}"}, {"token", "{token}"}};
  // arrive asks for a new trip of card U7 while I1 is open, so it is refused until leave has
  // closed I1. gross and tare stand in the same relation for ship card S7 and its trip D1.
  const std::string arrive = R"({"idCard":"U7","carNo":"A1","inGrossWeigh":"30"})";
  const std::string leave = R"({"id":"I1","inTareWeigh":"10","mark":"1"})";
  const std::string gross = R"({"idCard":"S7","deliverId":"SD","carNo":"A1","grossWeight":"31"})";
  // The request carries no trip id: the note, the plate and the planned start pick the trip. The
  // record says 08:00:00.000 and the request 08:00:00, and the two must still match.
  const std::string tare =
      R"({"deliverId":"SD","planStartDate":"2026-12-16 08:00:00","carNo":"A1","tareWeight":"12"})";
  const std::string unbind = R"({"id":"N1","flag":"1"})";
  const std::string closedTare =
      R"({"deliverId":"SD","planStartDate":"2026-12-16 09:00:00","carNo":"A2","tareWeight":"12"})";
  // The order of the rows matters. arrive is refused, leave closes I1, the same leave is refused,
  // and the same arrive then opens a second trip. gross and tare go the same way for the ship
  // card, and N1's binding closes once. A row moved elsewhere may need another expected code.
  Expect(it.Port(),
         {
             {"tare of a trip closed with the shift tare", "api/inside/leave", all,
              R"({"id":"I2","inTareWeigh":"10","mark":"1"})", "1"},
             {"ship tare of a trip closed with the shift tare", "api/weigh/outShipWeight", all,
              closedTare, "1"},
             {"gross of a card with an open trip", "api/inside/arrive_app", all, arrive, "1"},
             {"tare of the open trip", "api/inside/leave", all, leave, "0"},
             {"that tare again", "api/inside/leave", all, leave, "1"},
             {"tare of no trip", "api/inside/leave", all, R"({"id":"I9","inTareWeigh":"1"})", "1"},
             {"the card's next trip", "api/inside/arrive_app", all, arrive, "0"},
             {"ship gross of a card with an open trip", "api/weigh/inShipWeight", all, gross, "1"},
             {"ship tare of the open trip", "api/weigh/outShipWeight", all, tare, "0"},
             {"that ship tare again", "api/weigh/outShipWeight", all, tare, "1"},
             {"the ship card's next trip", "api/weigh/inShipWeight", all, gross, "0"},
             {"closing a binding", "api/nfc/update", all, unbind, "0"},
             {"closing it again", "api/nfc/update", all, unbind, "1"},
         },
         token, client);

  // A card's current trip comes first.
  RawReply card = Post(it.Port(), "api/inside/list", Fill(all, token, client),
                       R"({"pageNumber":1,"pageSize":100,"idCard":"U7"})");
  // Two trips of U7: I1, closed above, and the one the second arrive opened. The fake gives the
  // new trip its id, so the check is only that I1 does not come first.
  ASSERT_EQ(card.body["result"]["list"].size(), 2u);
  EXPECT_NE(card.body["result"]["list"][0]["id"], "I1");
  RawReply ship = Post(it.Port(), "api/delicer/detail/list", Fill(all, token, client),
                       R"({"pageNumber":1,"pageSize":100,"idCard":"S7"})");
  // These records sit directly in "result", without the inner "list" the inside trips have. D2
  // belongs to card S8 and is filtered out, which leaves D1 and the new trip.
  ASSERT_EQ(ship.body["result"].size(), 2u);
  EXPECT_NE(ship.body["result"][0]["id"], "D1");

  // A closed binding is no longer the card's bound goods, but stays on record.
  RawReply bound =
      Post(it.Port(), "api/nfc/getAllNFC", Fill(all, token, client), R"({"nfcid":"C7"})");
  // Without a flag the query leaves out N1, which unbind closed; with flag "1" it finds N1 again.
  // The request spells the key nfcid, the record NFCId.
  EXPECT_TRUE(bound.body["result"].empty());
  RawReply closed = Post(it.Port(), "api/nfc/getAllNFC", Fill(all, token, client),
                         R"({"flag":"1","nfcid":"C7"})");
  EXPECT_EQ(closed.body["result"].size(), 1u);
}

// The same once-only rule as at the transfer system, in this system's terms: a repeated step
// answers 500 instead of 1, the identity is two token lines without a client, and the payload
// comes under "data".
TEST(FakePeerContract, PhaseTwoTakesEachInsideTripStepOnce) {
  // The flag reads differently in the two tables: "0" marks the open binding m1, while the inside
  // trip w1 is seeded with "1" and is open.
  fake::FakeHarlo2 h2(
      ordered_json{{"users", {{{"username", "Admin"}, {"password", "pw"}}}},
                   {"materials", {{{"id", "m1"}, {"flag", "0"}}}},
                   {"insideWeighs", {{{"id", "w1"}, {"idCard", "S7"}, {"flag", "1"}}}}});
  ASSERT_TRUE(h2.Start(0));
  RawReply login = Post(h2.Port(), "api/sys/login", {}, R"({"username":"Admin","password":"pw"})");
  ASSERT_EQ(CodeText(login.body), "0");
  const std::string token = login.body["data"]["token"];
  const HeaderLines both = {{"Token", "{token}"}, {"token", "{token}"}};
  const std::string arrive = R"({"idCard":"S7","carNo":"A1","inGrossWeigh":"30"})";
  const std::string leave = R"({"id":"w1","inTareWeigh":"10","weighPerson2":"A01"})";
  const std::string unbind = R"({"id":"m1","flag":"1"})";
  // As above, the rows build on each other: the second arrive succeeds only because leave closed
  // w1 before it.
  Expect(h2.Port(),
         {
             {"gross of a card with an open trip", "api/sys/inside/arrive", both, arrive, "500"},
             {"tare of the open trip", "api/sys/inside/leave", both, leave, "0"},
             {"that tare again", "api/sys/inside/leave", both, leave, "500"},
             {"the card's next trip", "api/sys/inside/arrive", both, arrive, "0"},
             {"closing a binding", "api/sys/updateNfcMaterial", both, unbind, "0"},
             {"closing it again", "api/sys/updateNfcMaterial", both, unbind, "500"},
         },
         token, "");
  RawReply card = Post(h2.Port(), "api/sys/inside/getWhInsideWeighPage", Fill(both, token, ""),
                       R"({"pageNum":1,"pageSize":100,"idCard":"S7"})");
  // w1 and the trip opened by the second arrive. The newer one must lead, so whoever takes the
  // first entry gets the trip under way.
  ASSERT_EQ(card.body["data"]["list"].size(), 2u);
  EXPECT_NE(card.body["data"]["list"][0]["id"], "w1");
}

// Both token lines are needed in exactly these spellings: one alone, or TOKEN in place of Token,
// answers 30. Faults in the body answer 500. Weights must be JSON texts holding a plain decimal
// number: "2.5" passes, while the number 2.5, "18,25" and "12.4t" do not.
TEST(FakePeerContract, PhaseTwoRefusesWhatTheSystemWould) {
  fake::FakeHarlo2 h2(ordered_json{{"users", {{{"username", "Admin"}, {"password", "pw"}}}},
                                   {"receiptSales", {{{"id", "r1"}, {"idCard", "S7"}}}}});
  ASSERT_TRUE(h2.Start(0));
  RawReply login = Post(h2.Port(), "api/sys/login", {}, R"({"username":"Admin","password":"pw"})");
  ASSERT_EQ(CodeText(login.body), "0");
  const std::string token = login.body["data"]["token"];

  const HeaderLines both = {{"Token", "{token}"}, {"token", "{token}"}};
  const std::string page = "api/sys/getReceiptSalePage", save = "api/sys/saveReceiptSale";
  // A voucher is refused only after the same voucher was stored with the same ttype, so JC1 with
  // ttype "1" must come before its repeat, while JC1 with ttype "12" is a new document. A
  // numberCases that is sent must equal the number of goods items: one item with "1" passes, an
  // empty list with "1" does not. A plate of one blank counts as no plate.
  Expect(
      h2.Port(),
      {
          {"both token lines", page, both, R"({"pageNum":1,"pageSize":100})", "0"},
          {"only \"Token\"", page, {{"Token", "{token}"}}, "{}", "30"},
          {"only \"token\"", page, {{"token", "{token}"}}, "{}", "30"},
          {"another spelling", page, {{"TOKEN", "{token}"}, {"token", "{token}"}}, "{}", "30"},
          {"a misspelt filter", page, both, R"({"pageNum":1,"pageSize":100,"idcard":"S7"})", "500"},
          {"the other system's page key", page, both, R"({"pageNumber":1,"pageSize":100})", "500"},
          {"page size as text", page, both, R"({"pageNum":1,"pageSize":"100"})", "500"},
          {"a weight update as a number", "api/sys/updateReceiptSale", both,
           R"({"receiptSaleInfoUpdateFormList":[],"id":"r1","grossWeight":30})", "500"},
          {"a goods item key the document does not take", save, both,
           R"({"receiptSaleInfoList":[{"goodsName":"x"}],"carNo":"A1"})", "500"},
          {"a goods item weight as a number", save, both,
           R"({"receiptSaleInfoList":[{"weight":2.5}],"carNo":"A1"})", "500"},
          {"a document as the flows build it", save, both,
           R"({"receiptSaleInfoList":[{"goodsName1":"x","weight":"2.5"}],"carNo":"A1",)"
           R"("numberCases":"1"})",
           "0"},
          {"a document without plate", save, both,
           R"({"receiptSaleInfoList":[],"carNo":" ","numberCases":"0"})", "500"},
          {"a weight with a decimal comma", save, both,
           R"({"receiptSaleInfoList":[],"carNo":"A1","netWeight":"18,25"})", "500"},
          {"a count other than the goods items", save, both,
           R"({"receiptSaleInfoList":[],"carNo":"A1","numberCases":"1"})", "500"},
          {"a voucher", save, both,
           R"({"receiptSaleInfoList":[],"carNo":"A1","ttype":"1","originalVoucher":"JC1"})", "0"},
          {"the same voucher again", save, both,
           R"({"receiptSaleInfoList":[],"carNo":"A1","ttype":"1","originalVoucher":"JC1"})", "500"},
          {"the voucher as another kind", save, both,
           R"({"receiptSaleInfoList":[],"carNo":"A1","ttype":"12","originalVoucher":"JC1"})", "0"},
          {"a tare with a unit", "api/sys/updateReceiptSale", both,
           R"({"receiptSaleInfoUpdateFormList":[],"id":"r1","tareWeight":"12.4t"})", "500"},
      },
      token, "");
}

TEST(FakePeerContract, BackOfficeRefusesWhatTheServiceWould) {
  fake::FakeBackoffice bo(ordered_json{{"users", {{{"username", "Admin"}, {"password", "pw"}}}}});
  ASSERT_TRUE(bo.Start(0));
  RawReply login = Post(bo.Port(), "api/sys/login", {}, R"({"username":"Admin","password":"pw"})");
  ASSERT_EQ(CodeText(login.body), "0");
  const std::string token = login.body["data"]["token"];

  // Unlike the partner systems, the back office takes one token line, in lower case. "Token" alone
  // answers 403, and so does a valid line followed by a TOKEN line with another value.
  const HeaderLines line = {{"token", "{token}"}};
  const std::string weights = "api/sys/getBaseWeightPage", configs = "api/sys/getBaseConfigPage";
  // The type of the page keys depends on the call: getBaseWeightPage wants numbers and
  // getBaseConfigPage wants texts, and each refuses the other's form with 500.
  Expect(
      bo.Port(),
      {
          {"the token line", weights, line, R"({"pageNum":1,"pageSize":10})", "0"},
          {"no token line", weights, {}, "{}", "403"},
          {"a token line spelt otherwise", weights, {{"Token", "{token}"}}, "{}", "403"},
          {"a second token line that disagrees",
           weights,
           {{"token", "{token}"}, {"TOKEN", "x"}},
           "{}",
           "403"},
          {"a misspelt filter", weights, line, R"({"pageNum":1,"pageSize":10,"carno":"A1"})",
           "500"},
          {"page number as text", weights, line, R"({"pageNum":"1","pageSize":10})", "500"},
          {"the settings page with its texts", configs, line, R"({"pageSize":"0","pageNum":"0"})",
           "0"},
          {"the settings page with numbers", configs, line, R"({"pageSize":0,"pageNum":0})", "500"},
          {"a picture not in an array", "api/sys/image/upload", line, R"({"codes":"QUJD"})", "500"},
          {"the server time with a key", "api/sys/printTime", line, R"({"now":"1"})", "500"},
      },
      token, "");
}

// Sends count refused logins and gives back each reply's "code".
std::vector<ordered_json> LoginCodes(fake::FakePeer& peer, const std::string& path,
                                     const std::string& body, int count) {
  // The codes stay JSON values and do not go through CodeText, which would hide whether each came
  // as a number or as text.
  std::vector<ordered_json> codes;
  for (int i = 0; i < count; ++i) codes.push_back(Post(peer.Port(), path, {}, body).body["code"]);
  return codes;
}

// Two fakes with the same codeSeed must answer with the same run of codes, and that run must hold
// both forms. Clients thus meet numbers and texts, and a failure can be repeated. JSON equality
// tells 1 from "1", so the comparison covers the form as well as the value.
TEST(FakePeerContract, CodeComesAsNumberOrTextRepeatablyFromTheSeed) {
  struct Peer {
    const char* name;
    std::function<std::unique_ptr<fake::FakePeer>(ordered_json)> make;
    std::string path, body;
  };
  // make hides the concrete type behind FakePeer, so one loop serves all three. Each login body
  // uses its system's own user key, userNo or username, with an empty password.
  const std::vector<Peer> peers = {
      {"internal-transfer",
       [](ordered_json s) { return std::make_unique<fake::FakeInternalTransfer>(std::move(s)); },
       "sso/login", R"({"userNo":"","password":""})"},
      {"phase-two", [](ordered_json s) { return std::make_unique<fake::FakeHarlo2>(std::move(s)); },
       "api/sys/login", R"({"username":"x","password":""})"},
      {"back office",
       [](ordered_json s) { return std::make_unique<fake::FakeBackoffice>(std::move(s)); },
       "api/sys/login", R"({"username":"x","password":""})"},
  };
  for (const auto& p : peers) {
    SCOPED_TRACE(p.name);
    // Both fakes run at the same time; port 0 gives each a free port of its own.
    auto first = p.make({{"codeSeed", 7}}), second = p.make({{"codeSeed", 7}});
    ASSERT_TRUE(first->Start(0));
    ASSERT_TRUE(second->Start(0));
    const auto codes = LoginCodes(*first, p.path, p.body, 24);
    EXPECT_EQ(LoginCodes(*second, p.path, p.body, 24), codes);
    int numbers = 0, texts = 0;
    for (const auto& c : codes) {
      numbers += c.is_number();
      texts += c.is_string();
    }
    EXPECT_GT(numbers, 0);
    EXPECT_GT(texts, 0);
  }
}

// Names that repeat or differ only in case must stay separate lines in the journal, or a test
// could not see what a client really sent.
TEST(FakePeerJournal, KeepsHeaderLinesInTheOrderSentAndMarksADroppedConnection) {
  fake::FakeBackoffice bo;
  ASSERT_TRUE(bo.Start(0));
  const HeaderLines sent = {
      {"token", "t1"}, {"X-Zeta", "1"}, {"Accept", "*/*"}, {"TOKEN", "t2"}, {"Token", "t3"}};
  // There was no login, so the tokens are made up; only the journal entry counts and the reply is
  // ignored. The fault is added after this request and so hits the next one.
  Post(bo.Port(), "api/sys/printTime", sent, "{}");
  auto fault = fake::PeerFault::FromJson({{"path", "api/sys/printTime"}, {"drop", true}});
  ASSERT_TRUE(fault);
  bo.AddFault(*fault);
  EXPECT_EQ(Post(bo.Port(), "api/sys/printTime", {}, "{}").status, 0);

  const auto journal = bo.Journal();
  ASSERT_EQ(journal.size(), 2u);
  // Post writes these four lines ahead of the test's own, so a change to its request text must be
  // repeated here. Content-Length is 2 for the body "{}".
  HeaderLines lines = {{"Host", "127.0.0.1"},
                       {"Connection", "close"},
                       {"Content-Type", "application/json"},
                       {"Content-Length", "2"}};
  lines.insert(lines.end(), sent.begin(), sent.end());
  ordered_json expected = ordered_json::array();
  // Each line becomes an array of name and value; as members of an object, repeated names would
  // collapse into one.
  for (const auto& [name, value] : lines) expected.push_back(ordered_json::array({name, value}));
  EXPECT_EQ(journal[0]["headers"], expected);
  // A dropped connection is journaled as -1, while the client side of the same request shows
  // status 0.
  EXPECT_EQ(journal[1]["status"], -1);
}

// A served fault stores the write, then loses its reply; the journal holds
// the request at once, with what the client saw.
TEST(FakePeerFaults, ServedFaultsStoreTheWriteAndLoseItsReply) {
  // fault holds only what sets a case apart; the loop adds the path and the count. This local type
  // hides the Case of the contract tables.
  struct Case {
    const char* what;
    ordered_json fault;
    int status;     // what the client gets; 0: no reply
    int journaled;  // the journal's status
  } cases[] = {
      {"dropped", {{"served", true}, {"drop", true}}, 0, -1},
      {"500", {{"served", true}, {"status", 500}}, 500, 500},
      {"cut mid-body", {{"cut", true}}, 200, 200},
      {"not served", {{"drop", true}}, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new back office for each case, so the stored weighings are counted from none.
    fake::FakeBackoffice bo(ordered_json{{"users", {{{"username", "Admin"}, {"password", "pw"}}}}});
    ASSERT_TRUE(bo.Start(0));
    RawReply login =
        Post(bo.Port(), "api/sys/login", {}, R"({"username":"Admin","password":"pw"})");
    const std::string token = login.body["data"]["token"];
    // The rule is tied to the save path and added after the login, so the login gets its normal
    // reply and a usable token.
    ordered_json rule = c.fault;
    rule["path"] = "api/sys/saveBaseWeight";
    rule["times"] = 1;
    auto f = fake::PeerFault::FromJson(rule);
    ASSERT_TRUE(f);
    bo.AddFault(*f);
    RawReply r = Post(bo.Port(), "api/sys/saveBaseWeight", {{"token", token}},
                      R"({"carNo":"皖A1","arriveSerial":"S1","arriveweighAmount":"30"})");
    EXPECT_EQ(r.status, c.status);
    // The cut leaves the status line and headers whole, so the client reads 200 and then finds a
    // body that does not parse.
    if (c.status == 200) {
      EXPECT_TRUE(r.body.is_discarded());  // half a body
    }
    // Only a drop without "served" loses the write. In the other three cases the weighing is
    // stored although the client got no usable success reply, so sending it again would repeat a
    // stored record.
    EXPECT_EQ(bo.Weights().size(),
              c.fault.contains("drop") && !c.fault.contains("served") ? 0u : 1u);
    // The save was the last request, so its entry is at the back.
    EXPECT_EQ(bo.Journal().back()["status"], c.journaled);
  }
}

// The plate query of a back office that searches plates by part answers the
// records of longer plates too.
TEST(FakePeerContract, BackOfficeMatchesPlatesByPartWhenSeededSo) {
  // The query asks for 皖A1234 and the record holds 皖A12345, one digit more. Exact matching finds
  // nothing; matching by part returns the record.
  for (const bool part : {false, true}) {
    SCOPED_TRACE(part ? "by part" : "exact");
    ordered_json seed = {{"users", {{{"username", "Admin"}, {"password", "pw"}}}},
                         {"weights", {{{"id", "1"}, {"carNo", "皖A12345"}, {"tFlag", "1"}}}}};
    // The key is set only in the second pass, so the first one also shows that whole plates are
    // compared by default.
    if (part) seed["carNoMatch"] = "part";
    fake::FakeBackoffice bo(seed);
    ASSERT_TRUE(bo.Start(0));
    RawReply login =
        Post(bo.Port(), "api/sys/login", {}, R"({"username":"Admin","password":"pw"})");
    const std::string token = login.body["data"]["token"];
    RawReply r = Post(bo.Port(), "api/sys/getBaseWeightPage", {{"token", token}},
                      R"({"pageNum":1,"pageSize":50,"carNo":"皖A1234","tFlag":"1"})");
    EXPECT_EQ(r.body["data"]["list"].size(), part ? 1u : 0u);
  }
}

}  // namespace
}  // namespace velmar::test
