// The settings forms' work against real peers on loopback: logins and the
// device record at the fake back office, update packages from an HTTP peer
// that may cut the transfer, hold it or answer a web page, and the curtain test against the PLC
// simulator.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/velmarToolUnit_crypto.h"
#include "kiosk/forms/UFrmConfig_carCamera_Rules.h"
#include "kiosk/forms/UFrmConfig_scalora_Rules.h"
#include "kiosk/forms/UFrmVersion_Rules.h"
#include "kiosk/forms/UFrmWeightUrl_Rules.h"
#include "tests/kiosk/backoffice/BackofficeFixture.h"
#include "tests/kiosk/forms/ZipBytes.h"
#include "tests/kiosk/net/RawHttpServer.h"
#include "tests/support/PlcSim.h"

namespace velmar {
namespace {

// A loopback port nobody listens on.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed sin_port asks the kernel for a free port, so getsockname has to read back which one
  // it gave.
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // Listen was never called, and the close gives the port back before the caller uses the number,
  // so a connection to it is refused rather than left waiting.
  close(fd);
  return ntohs(a.sin_port);
}

// The operator's login at the back office is the digest of what was typed.
class SettingsLoginTest : public test::BackofficeTest {
 protected:
  void SetUp() override {
    ordered_json seed = DefaultSeed();
    // The fake stores the digest, so a login succeeds only when the client sends Md5Lower of the
    // typed text, not the text itself.
    seed["users"].push_back({{"username", "site"}, {"password", Md5Lower(typed_)}});
    StartFake(seed);
    before_ = bo_->ServerUrl();
  }
  std::string typed_ = "907318";
  std::string before_;
};

// The rows run in order on one client. Blank entries are caught before a request goes out, a wrong
// password costs one request, and the padded row passes because address, user and password are all
// trimmed.
TEST_F(SettingsLoginTest, LoginTestChecksEntriesAndKeepsNothing) {
  struct Case {
    const char* name;
    std::string url, user, password;
    bool ok;
    const char* message;
    const char* focus;
    size_t logins;  // login requests sent
  } cases[] = {
      {"no address", " ", "site", typed_, false, "后台地址 不能为空？", "edt_serverIp", 0},
      {"no user", fake_->BaseUrl(), "", typed_, false, "登录账号 不能为空？", "edt_loginUser", 0},
      {"wrong password", fake_->BaseUrl(), "site", "1", false, "登录错误，账号或密码错误", "", 1},
      {"right", " " + fake_->BaseUrl(), " site ", " " + typed_ + " ", true, "登录成功", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal keeps growing over the rows, so the count before the call is subtracted to get
    // this row's own requests.
    const size_t sent = RequestCount("/api/sys/login");
    const SettingsStep step = TestBackofficeLogin(*bo_, c.url, c.user, c.password);
    EXPECT_EQ(step.ok, c.ok);
    EXPECT_EQ(step.message, c.message);
    EXPECT_EQ(step.focus, c.focus);
    EXPECT_EQ(RequestCount("/api/sys/login") - sent, c.logins);
    // This holds after the successful row too: the test login works on the entries alone and must
    // not move the client or its account, which other calls go on using.
    EXPECT_EQ(bo_->ServerUrl(), before_);
    EXPECT_EQ(bo_->LoginUser(), "Admin");
  }
  // The trimmed entry reaches the back office only as its digest.
  EXPECT_EQ(LastBody("/api/sys/login")["password"], Md5Lower(typed_));
  // The success line in the log keeps the token out.
  const std::string success = Log("SuccessLog_");
  EXPECT_NE(success.find("登录接口成功"), std::string::npos);
  EXPECT_NE(success.find("\"token\":\"***\""), std::string::npos) << success;
}

TEST_F(SettingsLoginTest, StepOneSwitchesTheClientOnlyAfterALogin) {
  const std::string other = "http://127.0.0.1:" + std::to_string(fake_->Port());
  EXPECT_FALSE(ApplyBackofficeLogin(*bo_, other, "site", "wrong").ok);
  EXPECT_EQ(bo_->ServerUrl(), before_);
  EXPECT_EQ(bo_->LoginUser(), "Admin");

  const SettingsStep step = ApplyBackofficeLogin(*bo_, other, "site", typed_);
  EXPECT_TRUE(step.ok);
  EXPECT_EQ(step.message, "登录成功");
  EXPECT_EQ(bo_->ServerUrl(), other);
  EXPECT_EQ(bo_->LoginUser(), "site");
  EXPECT_EQ(bo_->LoginPassword(), Md5Lower(typed_));
  // The client logs in with it at its next call.
  bo_->Device.deviceId = "DEV-1";
  EXPECT_TRUE(LoadDevice(*bo_, bo_->Device));
}

TEST_F(SettingsLoginTest, StepTwoSavesTheRecordWithTheOperatorDigest) {
  DeviceEntries e{"DEV-1", " A09 ", " 九号磅 ", " 0591-1 ", 4, " 2468 "};
  struct Refusal {
    const char* field;
    // A pointer to member lets one loop blank a different field in a fresh copy for each row, so
    // the other entries stay valid and only that field can cause the refusal.
    std::string DeviceEntries::*member;
    const char* message;
    const char* focus;
  } refusals[] = {
      {"number", &DeviceEntries::loadometerNo, "地磅编号 不能为空？", "edt_loadometerNo"},
      {"name", &DeviceEntries::loadometerName, "地磅地址 不能为空？", "edt_loadometerName"},
      {"password", &DeviceEntries::operatorPassword, "操作密码 不能为空？", "edt_reprintPassword"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.field);
    DeviceEntries blank = e;
    blank.*r.member = "  ";
    const SettingsStep step = SaveDeviceEntries(*bo_, blank);
    EXPECT_FALSE(step.ok);
    EXPECT_EQ(step.message, r.message);
    EXPECT_EQ(step.focus, r.focus);
  }
  // Checked after all the refusals: the entries are judged before the back office is asked, so a
  // half-filled record does not reach the stored one.
  EXPECT_EQ(RequestCount("/api/sys/saveBaseLoadometerDevice"), 0u);

  ASSERT_TRUE(SaveDeviceEntries(*bo_, e).ok);
  const auto saved = fake_->Device("DEV-1");
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["loadometerNo"], "A09");
  EXPECT_EQ((*saved)["loadometerName"], "九号磅");
  EXPECT_EQ((*saved)["loadometerPhone"], "0591-1");
  EXPECT_EQ((*saved)["tMark"], "4");
  // The digest is of 2468 without its spaces. Hashing the padded entry would give another value,
  // and the operator's password would then fail at the kiosk.
  EXPECT_EQ(LastBody("/api/sys/saveBaseLoadometerDevice")["reprintPassword"], Md5Lower("2468"));
  // What the kiosk then loads checks the typed password.
  bo_->Device.deviceId = "DEV-1";
  ASSERT_TRUE(LoadDevice(*bo_, bo_->Device));
  EXPECT_TRUE(bo_->CheckOperatorPassword("2468"));

  // A mode of -1 is saved as it is, not turned into 0, so a record loaded again selects no item,
  // as SiteModeIndex gives -1 for "-1".
  e.siteMode = -1;
  ASSERT_TRUE(SaveDeviceEntries(*bo_, e).ok);
  EXPECT_EQ(LastBody("/api/sys/saveBaseLoadometerDevice")["tMark"], "-1");

  e.deviceId = "DEV-404";
  const SettingsStep refused = SaveDeviceEntries(*bo_, e);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "未找到设备档案");
}

TEST_F(SettingsLoginTest, AddressSwitchLogsInOnlyInLoginMode) {
  const std::string other = "http://127.0.0.1:" + std::to_string(fake_->Port()) + "/";
  WeightUrlConfirm c = ConfirmWeightUrl(WeightUrlMode::kLoginApply, "  ", bo_.get());
  EXPECT_FALSE(c.accepted);
  EXPECT_EQ(c.message, "选择 新的网址？");

  // Choosing only hands the address back to the caller. It is accepted untried, since neither a
  // request nor a change of the client takes place.
  c = ConfirmWeightUrl(WeightUrlMode::kChooseOnly, "http://10.9.9.9:1/", bo_.get());
  EXPECT_TRUE(c.accepted);
  EXPECT_EQ(c.message, "");
  EXPECT_TRUE(fake_->Journal().empty());
  EXPECT_EQ(bo_->ServerUrl(), before_);

  const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  // A refused connection gets the same text as a wrong password, as the message names both causes,
  // and the client stays at its old address.
  c = ConfirmWeightUrl(WeightUrlMode::kLoginApply, dead, bo_.get());
  EXPECT_FALSE(c.accepted);
  EXPECT_EQ(c.message, "登录错误，账号或密码错误【或网络不通】");
  EXPECT_EQ(bo_->ServerUrl(), before_);

  c = ConfirmWeightUrl(WeightUrlMode::kLoginApply, other, bo_.get());
  EXPECT_TRUE(c.accepted);
  EXPECT_EQ(c.message, "登录成功");
  EXPECT_EQ(bo_->ServerUrl(), other);
  // No account is passed in: the login at the new address uses the one the client already has, and
  // only the address changes.
  EXPECT_EQ(bo_->LoginUser(), "Admin");
  EXPECT_EQ(LastBody("/api/sys/login")["username"], "Admin");
}

// Builds a raw reply by hand so that the length can be wrong or absent. An empty length leaves the
// header out, and the end of the body is then known only from the closed connection.
std::string Answer(const std::string& status, const std::string& length, const std::string& body,
                   const std::string& type = "application/zip") {
  return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
         (length.empty() ? std::string() : "\r\nContent-Length: " + length) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(UpdatePackage, OnlyAWholeZipArchiveBecomesThePackage) {
  const std::string zip = test::ZipBytes(20000);
  // Guards the rows below: the archive must be longer than the 5000 bytes the cut row sends, or
  // that cut would leave it whole.
  ASSERT_GT(zip.size(), 20000u);
  const std::string page = "<html><body>登录已过期</body></html>";
  // The row with a false length promises four times the archive's size, so the body ends after a
  // quarter of it. Status 200 is not enough either: the page arrives complete and is still
  // refused.
  struct Case {
    const char* name;
    std::string answer;
    bool ok;
  } cases[] = {
      {"whole", Answer("200 OK", std::to_string(zip.size()), zip), true},
      {"whole without a length", Answer("200 OK", "", zip), true},
      {"cut short of its length", Answer("200 OK", std::to_string(zip.size() * 4), zip), false},
      // Without a length a cut cannot be told from the end, but the archive
      // then lacks its directory.
      {"cut without a length", Answer("200 OK", "", zip.substr(0, 5000)), false},
      {"web page with 200", Answer("200 OK", std::to_string(page.size()), page, "text/html"),
       false},
      {"zip header only", Answer("200 OK", "", "PK\x03\x04" + std::string(5000, 'z')), false},
      {"missing", Answer("404 Not Found", "9", "not found"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::RawHttpServer server(c.answer);
    const auto file = dir / "velmarScalora21.08.01.01.zip";
    std::string error;
    EXPECT_EQ(DownloadPackage(server.Url("dl/velmarScalora21.08.01.01.zip"), file, error), c.ok);
    EXPECT_EQ(error.empty(), c.ok) << error;
    EXPECT_EQ(std::filesystem::exists(file), c.ok);
    // Holds for good and failed downloads alike: no part file is left over that could later be
    // mistaken for a download in progress.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
    if (c.ok) {
      EXPECT_EQ(test::ReadFile(file), zip);
    }
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].rfind("GET /dl/velmarScalora21.08.01.01.zip HTTP/1.1", 0), 0u);
  }
  test::TempDir dir;
  std::string error;
  EXPECT_FALSE(DownloadPackage("file:///etc/hostname", dir / "x.zip", error));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.zip"));

  // A peer that never answers costs the time-out, no more. Nothing ever
  // comes, so the time-out can be as short as it likes.
  test::RawHttpServer silent("", test::RawHttpServer::Mode::Silent);
  PackageDownload quick;
  quick.totalTimeout = std::chrono::milliseconds(50);
  EXPECT_FALSE(DownloadPackage(silent.Url("x.zip"), dir / "x.zip", error, quick));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.zip"));
}

TEST(UpdatePackage, BytesReachThePartFileAsTheyArrive) {
  const std::string zip = test::ZipBytes(20000);
  const std::size_t half = zip.size() / 2;
  test::TempDir dir;
  const auto file = dir / "velmarScalora.zip";
  const auto part = std::filesystem::path(file.string() + ".part");
  // The first half is sent and the connection held: only a download that
  // writes as it goes has those bytes on disk before the rest comes.
  test::RawHttpServer server(Answer("200 OK", std::to_string(zip.size()), zip.substr(0, half)),
                             test::RawHttpServer::Mode::Hold);
  bool seen = false;
  PackageDownload limits;
  limits.totalTimeout = std::chrono::seconds(5);  // only reached when the bytes never show
  std::string error;
  const bool ok = DownloadPackage(server.Url("velmarScalora.zip"), file, error, limits, [&] {
    std::error_code ec;
    // Before the part file exists, file_size reports through ec and returns the largest value,
    // which cannot equal half, so the callback waits for its next turn instead of throwing.
    if (!seen && std::filesystem::file_size(part, ec) == half) {
      seen = true;
      // The rest is released only from here, so a download that kept the bytes in memory would run
      // into the time-out.
      server.Release(zip.substr(half));
    }
  });
  EXPECT_TRUE(seen);
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(test::ReadFile(file), zip);
  EXPECT_FALSE(std::filesystem::exists(part));
}

void Quick(TModbusTcpClient& client, TPLC_XinJe& plc) {
  client.ConnectTimeoutMs = 300;
  client.ReadTimeoutMs = 200;
  plc.RetryPauseMs = 20;
}

TEST(CurtainTest, ReadsThePlcOnceAndSaysWhyItCouldNot) {
  test::TempDir dir;
  test::PlcSim sim(dir / "plc.jsonl");
  ASSERT_NE(sim.port(), 0);
  // The digits run from X0 on: the second is X1 and the twelfth X13, as the input names have no X8
  // or X9. Both are set, the first is not.
  ASSERT_EQ(sim.Command("inputs 010000000001"), "ok 010000000001");
  const std::string address = "127.0.0.1:" + std::to_string(sim.port());
  TModbusTcpClient client;
  TPLC_XinJe plc;
  Quick(client, plc);

  CurtainTest t = RunCurtainTest(plc, client, " " + address + " ", "X1", "X13");
  EXPECT_TRUE(t.ran);
  EXPECT_TRUE(t.read);
  EXPECT_EQ(t.result, "010000000001");
  EXPECT_EQ(t.state1, "1");
  EXPECT_EQ(t.state2, "1");
  t = RunCurtainTest(plc, client, address, "X0", "");
  EXPECT_EQ(t.state1, "0");
  EXPECT_EQ(t.state2, "");

  // Silence ends only on the time-out: a short one.
  ASSERT_EQ(sim.Command("mode silent"), "ok silent");
  client.ReadTimeoutMs = 50;
  t = RunCurtainTest(plc, client, address, "X1", "X13");
  EXPECT_FALSE(t.read);
  EXPECT_EQ(t.result.rfind("读取失败: time-out", 0), 0u) << t.result;
  EXPECT_EQ(t.state1, "");

  const std::string dead = "127.0.0.1:" + std::to_string(ClosedPort());
  t = RunCurtainTest(plc, client, dead, "X1", "X2");
  EXPECT_EQ(t.result, "连上不网口PLC地址: " + dead);
  EXPECT_FALSE(t.read);
  // The port is above 65535, the highest there is; it is reported like an unreachable PLC, with
  // the address as entered.
  t = RunCurtainTest(plc, client, "127.0.0.1:99999", "X1", "X2");
  EXPECT_EQ(t.result, "连上不网口PLC地址: 127.0.0.1:99999");

  // Not a PLC: nothing is read and nothing said.
  for (const char* source : {"http://127.0.0.1:44444/getcomm3", "COM3", ""}) {
    t = RunCurtainTest(plc, client, source, "X1", "X2");
    // A false ran with an empty result marks a source that the test does not apply to, unlike a
    // failed read, which leaves a reason to show.
    EXPECT_FALSE(t.ran) << source;
    EXPECT_EQ(t.result, "") << source;
  }
}

}  // namespace
}  // namespace velmar
