// The settings forms offscreen, against the fake back office, an HTTP peer
// for pictures and update packages, and the PLC simulator. Message boxes and
// the operator's questions are answered by recording stand-ins, so the forms
// are shown without a modal loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/velmarToolUnit_crypto.h"
#include "kiosk/forms/UFrmConfig_carCamera.h"
#include "kiosk/forms/UFrmConfig_scalora.h"
#include "kiosk/forms/UFrmUrlTest.h"
#include "kiosk/forms/UFrmVersion.h"
#include "kiosk/forms/UFrmWeightUrl.h"
#include "kiosk/main/OperatorPort.h"
#include "tests/kiosk/backoffice/BackofficeFixture.h"
#include "tests/kiosk/forms/FormsApp.h"
#include "tests/kiosk/forms/ZipBytes.h"
#include "tests/kiosk/net/RawHttpServer.h"
#include "tests/support/PlcSim.h"

namespace velmar {
namespace {

// Answers the yes/no questions from a queue (no when it is empty).
class AskingOperator : public OperatorPort {
 public:
  // Messages and questions both land in shown, in the order they appear, so shown.size() counts
  // every box the form raised through this operator, of either sort.
  void Message(std::string_view text, MessageKind) override { shown.emplace_back(text); }
  // The front answer is used up by the question it serves. With answers = {true} the first
  // question gets yes and a second one gets no.
  bool Ask(std::string_view text, QuestionKind) override {
    shown.emplace_back(text);
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  // Password, number and plate requests are turned down and leave no trace in shown, so a test
  // can't learn from shown that one was made.
  bool Password(std::string_view) override { return false; }
  std::optional<std::string> Number(std::string_view) override { return std::nullopt; }
  std::optional<std::string> Plate(std::string_view, bool) override { return std::nullopt; }
  std::deque<bool> answers;
  std::vector<std::string> shown;
};

// What the operator sees of a form's wait: the text of its wait line (empty
// while the line is hidden) and whether the pointer shows it is busy.
struct WaitSign {
  QString line;
  bool busy = false;
  // The defaulted comparison lets a test check that a wait has ended with EXPECT_EQ(SignOf(form),
  // WaitSign{}): no text and no busy pointer, both at once.
  bool operator==(const WaitSign&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// WaitSign. A failed comparison then prints the wait text rather than raw bytes.
void PrintTo(const WaitSign& w, std::ostream* os) {
  *os << "\"" << w.line.toStdString() << "\"" << (w.busy ? " busy" : "");
}
// isHidden looks at the label's own flag. isVisible would be false for a label inside a closed
// form, and a wait line left up when the form closed would go unnoticed. overrideCursor gives null
// while no override is set, hence the test before shape().
WaitSign SignOf(const QWidget& form) {
  const auto* line = form.findChild<QLabel*>(QStringLiteral("lbl_wait"));
  const QCursor* cursor = QApplication::overrideCursor();
  return {line && !line->isHidden() ? line->text() : QString(),
          cursor && cursor->shape() == Qt::WaitCursor};
}

// Shared ground for the settings tests. SetUp starts the fake back office and points bo_ at it;
// Record collects a form's message boxes in refused. Tests about a wait use PumpingClient,
// WhenReached and Slow together: Slow holds a reply back, WhenReached arms an action in onPump_,
// and the client's wait runs that action while the form is still inside its click handler.
class SettingsFormsTest : public test::BackofficeTest {
 protected:
  // FormsApp comes first because Qt widgets need an application object. The extra account "site"
  // must be in the seed before the fake starts; its password is stored as the MD5 of typed_, while
  // the tests type typed_ itself. before_ is read last, as the address a cancelled or failed
  // change must leave in place.
  void SetUp() override {
    test::FormsApp();
    ordered_json seed = DefaultSeed();
    seed["users"].push_back({{"username", "site"}, {"password", Md5Lower(typed_)}});
    StartFake(seed);
    bo_->Device.deviceId = "DEV-1";
    ASSERT_TRUE(LoadDevice(*bo_, bo_->Device));
    before_ = bo_->ServerUrl();
  }
  // Every message box of the form lands in refused.
  template <class Form>
  void Record(Form& form) {
    // The callback holds this fixture and appends, so refused keeps the order of the boxes across
    // all forms recorded in one test. Tests that need a fresh list clear it themselves.
    form.refuse = [this](const QString& text) { refused.push_back(text.toStdString()); };
  }
  // show() returns at once, unlike exec(), so the test goes on to click the buttons itself.
  // Running the events once lets the show and focus events arrive before anything is checked.
  static void Show(QDialog& d) {
    d.show();
    QApplication::processEvents();
  }
  // The fake back office serves the next request at path, then holds its
  // reply back until the flag returned is set: a slow peer, whose wait the
  // operator sees.
  std::shared_ptr<std::atomic<bool>> Slow(const char* path) {
    // The flag is shared between the fault and the test, so it stays alive for whichever of the
    // two lets go of it last.
    auto release = std::make_shared<std::atomic<bool>>(false);
    fake::PeerFault f;
    f.path = path;
    f.served = true;
    f.delayMs = 10000;  // only if the flag is never set
    f.release = release;
    // One request only: a later one to the same path is answered without the delay.
    f.times = 1;
    fake_->AddFault(f);
    return release;
  }
  // A client of the back office whose waits run the window's events, as the
  // kiosk's do: what WhenReached sets up happens there.
  std::unique_ptr<UnitScalora> PumpingClient() {
    // The wait callback looks at onPump_ each time it runs, so an action may be armed long after
    // the client was made. With onPump_ empty the wait just goes on.
    auto bo = std::make_unique<UnitScalora>(
        time_, *log_,
        [this] {
          if (onPump_) onPump_();
        },
        tmp_.path());
    // Same address, account and device as bo_, but a separate client: tests that use it must check
    // its own ServerUrl and LoginUser, since bo_ doesn't follow its changes.
    bo->SetServer(before_, "Admin", password_, false);
    bo->Device = bo_->Device;
    return bo;
  }
  // Runs act in the client's wait once one more request at path has reached
  // the peer: an operator's tap that lands while the form waits.
  void WhenReached(const char* path, std::function<void()> act) {
    // The count is taken when the action is armed, so earlier requests don't trigger it. With 3
    // requests so far, a pump at 3 does nothing and the first pump at 4 runs act. The exchange
    // empties act before running it, so a wait nested inside act, or a later pump, can't run it
    // again. The path is kept as a bare pointer, so pass a string literal.
    onPump_ = [this, path, sent = RequestCount(path), act = std::move(act)]() mutable {
      if (act && RequestCount(path) > sent) std::exchange(act, nullptr)();
    };
  }
  // Run on every pump of a PumpingClient. It may hold references to a test's locals, so clear it
  // before they go out of scope if the client could still wait.
  std::function<void()> onPump_;
  // What the operator types for the account "site"; the back office holds only its digest.
  std::string typed_ = "907318";
  std::string before_;
  std::vector<std::string> refused;
};

// ---- server-address switch ----

TEST_F(SettingsFormsTest, AddressSwitchLabelsAndChoosesWithoutTheNetwork) {
  TFrmWeightUrl form(nullptr, bo_.get());
  Record(form);
  form.FCurrentUrl = "http://192.168.4.99:22570/";
  form.FExternalUrl = "http://weigh.example.com:22560/";
  Show(form);
  // Counted after the form is shown and compared after the choice is accepted, so a request caused
  // by any click in between would show up.
  const size_t requests = fake_->Journal().size();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("称重服务器网址"));
  EXPECT_EQ(form.edt_serverIp->text(), QStringLiteral("http://192.168.4.99:22570/"));
  EXPECT_EQ(form.Lbl_serverIp->text(), QStringLiteral("内网地址"));
  // The inside presets keep the host of the current address and change the port: the current one
  // ends in 22570, items[0] offers 22560, and items[2] gives 22580 below.
  EXPECT_EQ(form.items[0]->text(), QStringLiteral("内网地址 http://192.168.4.99:22560/"));
  EXPECT_EQ(form.items[4]->text(), QStringLiteral("外网地址 http://weigh.example.com:22560/"));
  EXPECT_TRUE(form.items[4]->isVisible());

  // Nothing is chosen yet, so accepting is refused and the form stays open.
  form.BtnThree->click();
  EXPECT_EQ(refused, std::vector<std::string>{"选择 新的网址？"});
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.FAccepted);

  form.items[4]->click();
  EXPECT_EQ(form.edt_newIp->text(), QStringLiteral("http://weigh.example.com:22560/"));
  EXPECT_EQ(form.Lbl_newIp->text(), QStringLiteral("外网地址"));
  // A later choice replaces the earlier one, label included: the outside preset gives way to the
  // inside one, and NewUrl() returns the latter.
  form.items[2]->click();
  EXPECT_EQ(form.Lbl_newIp->text(), QStringLiteral("内网地址"));
  form.BtnThree->click();
  EXPECT_TRUE(form.FAccepted);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.NewUrl(), "http://192.168.4.99:22580/");
  // Choose-only never contacts the back office.
  EXPECT_EQ(fake_->Journal().size(), requests);
  EXPECT_EQ(bo_->ServerUrl(), before_);

  // Shown again: a fresh choice, and no outside preset without its setting.
  form.FExternalUrl.clear();
  Show(form);
  EXPECT_FALSE(form.FAccepted);
  EXPECT_TRUE(form.edt_newIp->text().isEmpty());
  EXPECT_FALSE(form.items[4]->isVisible());
  for (QRadioButton* item : form.items) EXPECT_FALSE(item->isChecked());
  // Esc closes the form with FAccepted still false, which is how a caller tells a cancel from a
  // choice.
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.FAccepted);
}

TEST_F(SettingsFormsTest, AddressSwitchInLoginModeAppliesOnlyAWorkingAddress) {
  TFrmWeightUrl form(nullptr, bo_.get());
  Record(form);
  form.FMode = WeightUrlMode::kLoginApply;
  form.FCurrentUrl = before_;
  // The outside preset points at nothing; the last one at the back office.
  form.FExternalUrl = "http://127.0.0.1:" + std::to_string(fake_->Port());
  Show(form);
  // Just the first login is dropped. The same address then fails once and works once, so the two
  // clicks differ in nothing but the peer's behaviour.
  fake_->AddFault([] {
    fake::PeerFault f;
    f.path = "api/sys/login";
    f.drop = true;
    f.times = 1;
    return f;
  }());
  form.items[4]->click();
  form.BtnThree->click();
  EXPECT_EQ(refused.back(), "登录错误，账号或密码错误【或网络不通】");
  EXPECT_TRUE(form.isVisible());
  // The failed login must leave the client on its old address, or the kiosk would be stuck with
  // one that doesn't answer.
  EXPECT_EQ(bo_->ServerUrl(), before_);

  // The chosen preset survives the refusal, so a second click is enough to try again.
  form.BtnThree->click();
  EXPECT_EQ(refused.back(), "登录成功");
  EXPECT_TRUE(form.FAccepted);
  EXPECT_EQ(bo_->ServerUrl(), form.FExternalUrl);
  EXPECT_EQ(bo_->LoginUser(), "Admin");
}

TEST_F(SettingsFormsTest, EscWhileTheAddressSwitchLogsInChangesNothing) {
  // The operator presses Esc while the login at the new address waits, and
  // sees that it waits.
  TFrmWeightUrl* self = nullptr;
  // Set through std::exchange before the key is sent, because the wait callback runs many times
  // and Esc should be pressed once. Checked at the end, it also proves that the login did wait.
  bool escaped = false;
  WaitSign during;
  // The form needs the client in its constructor and the callback needs the form, so the callback
  // goes through self, which stays null until the form exists. The wait sign is read before Esc is
  // sent, while the login is still under way.
  UnitScalora bo(
      time_, *log_,
      [&] {
        if (self && self->isVisible() && !std::exchange(escaped, true)) {
          during = SignOf(*self);
          QTest::keyClick(self, Qt::Key_Escape);
        }
      },
      tmp_.path());
  bo.SetServer(before_, "Admin", password_, false);
  TFrmWeightUrl form(nullptr, &bo);
  self = &form;
  Record(form);
  form.FMode = WeightUrlMode::kLoginApply;
  form.FCurrentUrl = before_;
  form.FExternalUrl = "http://127.0.0.1:" + std::to_string(fake_->Port());
  Show(form);
  form.items[4]->click();
  // Both addresses lead to the same fake back office but differ as text. Without that difference
  // the last check, that the address is unchanged, would prove nothing.
  ASSERT_NE(form.NewUrl(), before_);
  const size_t logins = RequestCount("/api/sys/login");
  form.BtnThree->click();
  EXPECT_TRUE(escaped);
  EXPECT_FALSE(during.line.isEmpty());
  EXPECT_TRUE(during.busy);
  EXPECT_EQ(SignOf(form), WaitSign{});
  // The login did go out, so the form was cancelled in the middle of the request and not before
  // it.
  EXPECT_EQ(RequestCount("/api/sys/login") - logins, 1u);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.FAccepted);
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(bo.ServerUrl(), before_);
}

// ---- back-office settings ----

TEST_F(SettingsFormsTest, BackofficeWizardLogsInThenSavesTheDevice) {
  // The mark is kept as text. Choosing index 4 in the list is saved as "4" further down, and a
  // stored "7" shows as 通用配置.
  bo_->Device.tMark = "7";
  TFrmConfig_scalora form(nullptr, *bo_);
  Record(form);
  Show(form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("后台设置"));
  EXPECT_EQ(form.Page(), 0);
  EXPECT_EQ(form.edt_serverIp->text(), Q(before_));
  EXPECT_EQ(form.edt_loginUser->text(), QStringLiteral("Admin"));
  EXPECT_EQ(form.edt_deviceId->text(), QStringLiteral("DEV-1"));
  EXPECT_EQ(form.edt_tmark->currentText(), QStringLiteral("通用配置"));
  EXPECT_EQ(form.focusWidget(), form.edt_loginPwd);

  const std::string other = "http://127.0.0.1:" + std::to_string(fake_->Port());
  form.edt_serverIp->setText(Q(other));
  form.edt_loginUser->setText(QStringLiteral("site"));
  form.edt_loginPwd->setText(QStringLiteral("wrong"));
  form.BtnLoginTest->click();
  // Testing the login and going on to the next page refuse a wrong password with the same words,
  // and neither changes the page or the client's address.
  form.Btn5->click();
  EXPECT_EQ(refused,
            (std::vector<std::string>{"登录错误，账号或密码错误", "登录错误，账号或密码错误"}));
  EXPECT_EQ(form.Page(), 0);
  EXPECT_EQ(bo_->ServerUrl(), before_);

  // The leading space is dropped before hashing: the login works, and the stored digest is that of
  // typed_ without the space.
  form.edt_loginPwd->setText(Q(" " + typed_));
  form.BtnLoginTest->click();
  EXPECT_EQ(refused.back(), "登录成功");
  EXPECT_EQ(bo_->ServerUrl(), before_);  // a test keeps nothing
  // Return in the password box acts like Btn5. This time the login is kept: address, account and
  // digest move into the client.
  QTest::keyClick(form.edt_loginPwd, Qt::Key_Return);
  EXPECT_EQ(form.Page(), 1);
  EXPECT_EQ(bo_->ServerUrl(), other);
  EXPECT_EQ(bo_->LoginPassword(), Md5Lower(typed_));
  // The weighbridge number came with the device, so the focus goes to the operation password, the
  // box still to be filled. With no number the focus goes to the number instead, as the next test
  // shows.
  EXPECT_EQ(form.focusWidget(), form.edt_reprintPassword);

  form.edt_loadometerName->setText(QStringLiteral(" 二号磅 "));
  form.edt_tmark->setCurrentIndex(4);
  // Enter in an empty password saves nothing.
  QTest::keyClick(form.edt_reprintPassword, Qt::Key_Return);
  EXPECT_EQ(RequestCount("/api/sys/saveBaseLoadometerDevice"), 0u);
  form.BtnThree->click();
  EXPECT_EQ(refused.back(), "操作密码 不能为空？");
  form.edt_reprintPassword->setText(QStringLiteral("2468"));
  QTest::keyClick(form.edt_reprintPassword, Qt::Key_Return);
  EXPECT_TRUE(form.FAccepted);
  EXPECT_FALSE(form.isVisible());
  const auto saved = fake_->Device("DEV-1");
  ASSERT_TRUE(saved);
  // Index 4 goes out as the string "4", not as a number.
  EXPECT_EQ((*saved)["tMark"], "4");
  EXPECT_EQ((*saved)["loadometerName"], "二号磅");
  // The operation password leaves the form as a single MD5 digest, never as typed.
  EXPECT_EQ(LastBody("/api/sys/saveBaseLoadometerDevice")["reprintPassword"], Md5Lower("2468"));

  // Shown again: both passwords empty, back on the first page.
  Show(form);
  EXPECT_FALSE(form.FAccepted);
  EXPECT_EQ(form.Page(), 0);
  EXPECT_TRUE(form.edt_loginPwd->text().isEmpty());
  EXPECT_TRUE(form.edt_reprintPassword->text().isEmpty());
}

TEST_F(SettingsFormsTest, BackofficeStepOneHoldsEvenWhenClosedWithoutSaving) {
  // An empty number makes the second page start on that box and lets the test see the save refused
  // because of it.
  bo_->Device.loadometerNo.clear();
  TFrmConfig_scalora form(nullptr, *bo_);
  Record(form);
  form.externalUrl = "http://127.0.0.1:" + std::to_string(fake_->Port());
  // The switch only fills the address; no login happens there.
  form.runSwitch = [](TFrmWeightUrl& sw) {
    sw.show();
    QApplication::processEvents();
    sw.items[4]->click();
    sw.BtnThree->click();
  };
  Show(form);
  const size_t logins = RequestCount("/api/sys/login");
  form.BtnNet->click();
  EXPECT_EQ(form.edt_serverIp->text(), Q(form.externalUrl));
  EXPECT_EQ(RequestCount("/api/sys/login"), logins);

  form.edt_loginUser->setText(QStringLiteral("site"));
  form.edt_loginPwd->setText(Q(typed_));
  form.Btn5->click();
  EXPECT_EQ(form.Page(), 1);
  EXPECT_EQ(form.focusWidget(), form.edt_loadometerNo);
  form.BtnThree->click();
  EXPECT_EQ(refused.back(), "地磅编号 不能为空？");
  // Btn7 leaves without saving the device. The login of the first page was already applied and is
  // not taken back.
  form.Btn7->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.FAccepted);
  EXPECT_EQ(bo_->ServerUrl(), form.externalUrl);
  EXPECT_EQ(bo_->LoginUser(), "site");

  // With no address stored the focus starts on the address box, not on the password.
  bo_->SetServer("", "", "", false);
  Show(form);
  EXPECT_EQ(form.focusWidget(), form.edt_serverIp);
}

TEST_F(SettingsFormsTest, AClickWhileALoginWaitsStartsNoSecondOne) {
  // A client whose wait clicks the form's button again, as an impatient
  // operator would while the window's events run.
  std::function<void()> impatient;
  // The client's wait takes the action out before calling it, so a click that started another
  // login and another wait would not click again without end.
  UnitScalora bo(
      time_, *log_,
      [&] {
        if (auto again = std::exchange(impatient, nullptr)) again();
      },
      tmp_.path());
  bo.SetServer(fake_->BaseUrl(), "Admin", password_, false);

  TFrmConfig_scalora wizard(nullptr, bo);
  Record(wizard);
  Show(wizard);
  wizard.edt_loginUser->setText(QStringLiteral("site"));
  wizard.edt_loginPwd->setText(Q(typed_));
  size_t logins = RequestCount("/api/sys/login");
  impatient = [&] { wizard.Btn5->click(); };
  wizard.Btn5->click();
  // The second click came while the first login was waiting and must have been ignored: one
  // request, one box, one page forward.
  EXPECT_EQ(RequestCount("/api/sys/login") - logins, 1u);
  EXPECT_EQ(refused, std::vector<std::string>{"登录成功"});
  EXPECT_EQ(wizard.Page(), 1);

  TFrmWeightUrl sw(nullptr, &bo);
  Record(sw);
  sw.FMode = WeightUrlMode::kLoginApply;
  sw.FCurrentUrl = bo.ServerUrl();
  sw.FExternalUrl = fake_->BaseUrl();
  Show(sw);
  sw.items[4]->click();
  // Counted again because the wizard above has already logged in once.
  logins = RequestCount("/api/sys/login");
  impatient = [&] { sw.BtnThree->click(); };
  sw.BtnThree->click();
  EXPECT_EQ(RequestCount("/api/sys/login") - logins, 1u);
  EXPECT_EQ(refused.back(), "登录成功");
}

// The operator cancels while a step of the wizard waits on a slow back
// office: the form closes at once, and what the back office answers later
// changes nothing and shows nothing. While the step waits, the form says so.
TEST_F(SettingsFormsTest, CancelWhileTheWizardWaitsChangesNothingAndSaysNothing) {
  using Form = TFrmConfig_scalora;
  struct Case {
    const char* name;
    bool onDevicePage;  // the step waits on page "地磅档案"
    const char* path;   // the request it waits on
    // A pointer to member names the button without needing a form: the table is built first, and
    // each case picks the button out of its own new form.
    QPushButton* Form::*step;
    std::function<void(Form&)> cancel;
  };
  const auto btn6 = [](Form& f) { f.Btn6->click(); };
  const Case cases[] = {
      {"登录测试, 取消退出", false, "/api/sys/login", &Form::BtnLoginTest, btn6},
      {"下一步, 取消退出", false, "/api/sys/login", &Form::Btn5, btn6},
      {"下一步, Esc", false, "/api/sys/login", &Form::Btn5,
       [](Form& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"保存更新, 完成", true, "/api/sys/saveBaseLoadometerDevice", &Form::BtnThree,
       [](Form& f) { f.Btn7->click(); }},
  };
  // Another address of the same back office, and a login that works there.
  const std::string other = "http://127.0.0.1:" + std::to_string(fake_->Port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own client, so a login kept by one case can't hide a change, or the lack
    // of one, in the next.
    auto bo = PumpingClient();
    Form form(nullptr, *bo);
    Record(form);
    Show(form);
    form.edt_serverIp->setText(Q(other));
    form.edt_loginUser->setText(QStringLiteral("site"));
    form.edt_loginPwd->setText(Q(typed_));
    // To reach the device page the case logs in first. That must happen before url and user are
    // read, because this login is rightly kept and the cancel must not undo it.
    if (c.onDevicePage) {
      form.Btn5->click();
      ASSERT_EQ(form.Page(), 1);
      form.edt_reprintPassword->setText(QStringLiteral("2468"));
    }
    const std::string url = bo->ServerUrl(), user = bo->LoginUser();
    // The login that led to the device page has reported its success here. It is cleared so that
    // any box found later comes from the cancelled step.
    refused.clear();
    const auto release = Slow(c.path);
    WaitSign during;
    // The order inside matters: the wait sign is read while the form still waits, then the form is
    // cancelled, and then the reply is let go. Released earlier, the answer could arrive before
    // the cancel and the case would test an ordinary success.
    WhenReached(c.path, [&] {
      during = SignOf(form);
      c.cancel(form);
      *release = true;  // the answer comes only after the cancel
    });
    (form.*c.step)->click();
    EXPECT_FALSE(during.line.isEmpty());
    EXPECT_TRUE(during.busy);
    EXPECT_EQ(SignOf(form), WaitSign{});
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.FAccepted);
    // GoogleTest evaluates the streamed text only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(refused.empty()) << refused.front();
    EXPECT_EQ(bo->ServerUrl(), url);
    EXPECT_EQ(bo->LoginUser(), user);
    onPump_ = nullptr;  // it knows this case's form only
  }
}

// ---- device settings ----

DeviceSettings Sample() {
  DeviceSettings v;
  v.leftIp = "192.168.1.11";
  v.rightIp = "192.168.1.12";
  v.rightEnabled = false;
  v.videoIp = "192.168.1.13";
  v.videoIp2 = "192.168.1.14";
  v.pictureUpload = false;
  v.weightUrl = "http://127.0.0.1:44444/getcomm";
  v.weightRate = "250";
  v.curtainRate = "500";
  v.curtainSource = "192.168.1.50";
  v.curtainEnabled = false;
  v.curtain1Input = "x5";
  v.curtain2Input = "X13";
  v.logoUrl = "http://192.168.4.99:22570/logo.jpg";
  return v;
}

TEST_F(SettingsFormsTest, DeviceSettingsGoBackRaisedAndChecked) {
  TFrmConfig_carCamera form;
  Record(form);
  form.SetValues(Sample());
  Show(form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("系统设置"));
  EXPECT_EQ(form.edt_raster1->currentText(), QStringLiteral("X5"));

  form.BtnYes->click();
  EXPECT_TRUE(refused.empty());
  EXPECT_TRUE(form.FAccepted);
  // Read after the form has closed: the boxes keep their contents, and a caller takes the settings
  // from them once FAccepted is true.
  const DeviceSettings v = form.Values();
  EXPECT_EQ(v.weightRate, "300");
  EXPECT_EQ(v.curtainRate, "800");
  EXPECT_EQ(v.leftIp, "192.168.1.11");
  EXPECT_FALSE(v.rightEnabled);
  EXPECT_FALSE(v.pictureUpload);
  EXPECT_FALSE(v.curtainEnabled);
  EXPECT_EQ(v.curtain1Input, "X5");
  EXPECT_EQ(v.curtain2Input, "X13");
  EXPECT_EQ(v.logoUrl, "http://192.168.4.99:22570/logo.jpg");

  // A stored name outside the list selects nothing, and a curtain needs one.
  DeviceSettings odd = Sample();
  // X9 isn't in the list, so nothing is selected and the form refuses to close. The curtain is
  // switched off in Sample() and its input is still required.
  odd.curtain2Input = "X9";
  odd.weightRate = "100";
  form.SetValues(odd);
  Show(form);
  EXPECT_EQ(form.edt_raster2->currentIndex(), -1);
  form.BtnYes->click();
  EXPECT_EQ(refused, std::vector<std::string>{"光栅2不能为空！"});
  EXPECT_FALSE(form.FAccepted);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.focusWidget(), form.edt_raster2);
  // The stored 100 already shows as 300, although the form was refused: raising a rate doesn't
  // depend on the settings being accepted.
  EXPECT_EQ(form.edt_weightIPRate->text(), QStringLiteral("300"));

  // Fills the boxes with the defaults and leaves the form open. Nothing is accepted by it, as the
  // Esc at the end shows.
  form.BtnDefault->click();
  EXPECT_EQ(form.edt_leftIp->text(), QStringLiteral("192.168.1.201"));
  EXPECT_EQ(form.edt_rasterIp->text(), QStringLiteral("http://127.0.0.1:44444/getcomm3"));
  EXPECT_EQ(form.edt_weightIPRate->text(), QStringLiteral("300"));

  // The rate boxes take digits only.
  form.edt_rasterIPRate->clear();
  form.edt_rasterIPRate->setFocus();
  // Keys are judged one at a time: the minus, the letter and the point are dropped, and 9, 0, 0
  // remain. Pasted text is treated differently, as the next test shows.
  QTest::keyClicks(form.edt_rasterIPRate, QStringLiteral("-9a.00"));
  EXPECT_EQ(form.edt_rasterIPRate->text(), QStringLiteral("900"));

  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.FAccepted);
}

// An input method or a paste hands the box a whole text at once, past the
// key filter: the same rule holds for it, and a text the keys could not have
// typed is refused whole rather than read as a number it was not meant to be.
TEST_F(SettingsFormsTest, RateBoxesTakeOnlyTextTheirKeysCouldType) {
  TFrmConfig_carCamera form;
  Record(form);
  form.SetValues(Sample());
  Show(form);
  struct Way {
    const char* name;
    std::function<void(QLineEdit*, const QString&)> put;
  } ways[] = {
      {"input method",
       [](QLineEdit* box, const QString& text) {
         QInputMethodEvent commit;
         commit.setCommitString(text);
         QApplication::sendEvent(box, &commit);
       }},
      {"paste", [](QLineEdit* box, const QString& text) { box->insert(text); }},
  };
  // kept is what an empty box holds afterwards, so an empty string means the text was refused
  // whole. Filtering "900.5" digit by digit would give 9005, a rate nobody meant. Full-width
  // digits count as digits in Unicode, so a check by character class alone would let them in.
  struct Case {
    const char* name;
    QString text;
    QString kept;
  } cases[] = {
      {"emoji", QStringLiteral("9😀00"), {}},
      {"minus", QStringLiteral("-900"), {}},
      {"decimal", QStringLiteral("900.5"), {}},
      {"blank", QStringLiteral("9 00"), {}},
      {"tab", QStringLiteral("9\t00"), {}},
      {"full-width digits", QStringLiteral("９００"), {}},
      {"digits", QStringLiteral("900"), QStringLiteral("900")},
  };
  for (QLineEdit* box : {form.edt_weightIPRate, form.edt_rasterIPRate}) {
    for (const Way& way : ways) {
      for (const Case& c : cases) {
        SCOPED_TRACE(box->objectName().toStdString() + " " + way.name + " " + c.name);
        // Emptied for each case, so a text kept from the case before can't pass for this one's
        // result.
        box->clear();
        box->setFocus();
        way.put(box, c.text);
        EXPECT_EQ(box->text().toStdString(), c.kept.toStdString());
      }
      // Into a rate already there: refused whole, the rate stays.
      way.put(box, QStringLiteral("😀"));
      // The 900 was left by the "digits" case, which therefore has to stay last in the table.
      EXPECT_EQ(box->text().toStdString(), "900");
    }
  }
  form.BtnYes->click();
  ASSERT_TRUE(form.FAccepted);
  // 900 lies above both floors, 300 and 800, so it comes back unchanged.
  EXPECT_EQ(form.Values().weightRate, "900");
  EXPECT_EQ(form.Values().curtainRate, "900");
}

// Encodes a real picture, since the form must be able to decode it. The buffer has to be open for
// writing before save, and the length of the result is used for the reply header and the expected
// status line.
std::string PngBytes() {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

TEST_F(SettingsFormsTest, TheAddressBoxesShowTheDefaultAddressesWhole) {
  TFrmConfig_carCamera form;
  Show(form);
  form.BtnDefault->click();
  for (QLineEdit* box : {form.edt_weightIp, form.edt_rasterIp}) {
    SCOPED_TRACE(box->objectName().toStdString());
    // With the cursor at the end, a text that fits has not scrolled: the
    // cursor stands right of the whole text's width.
    box->end(false);
    // The rectangle is in the box's own coordinates. If a text 260 pixels wide sat in a box 200
    // wide, the box would scroll and the cursor would stand near 200, short of 260, and the check
    // would fail.
    const QRect cursor = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_GE(cursor.center().x(), box->fontMetrics().horizontalAdvance(box->text()))
        << "box " << box->width() << " px for " << box->text().toStdString();
  }
}

TEST_F(SettingsFormsTest, DeviceSettingsWebAndVoiceTests) {
  const std::string png = PngBytes();
  // The length in the header is taken from the picture itself, so the reply is complete when the
  // connection closes.
  test::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                             std::to_string(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
  TFrmConfig_carCamera form;
  Record(form);
  std::vector<std::string> opened;
  QString status;
  bool picture = false;
  // Takes the place of the modal run. The page form is only valid during this call, so its status
  // and picture flag are copied out here.
  form.runUrlTest = [&](TFrmUrlTest& test) {
    opened.push_back(test.FTitle + " " + test.FUrl);
    Show(test);
    status = test.StatusText();
    picture = test.ShowsPicture();
    EXPECT_EQ(test.windowTitle(), Q(test.FTitle));
  };
  std::vector<std::string> spoken;
  bool speechWorks = false;
  // Reads speechWorks at each call, so the test can turn a failing voice into a working one
  // without wiring the form again.
  form.speak = [&](std::string_view text) {
    spoken.emplace_back(text);
    return speechWorks;
  };
  DeviceSettings v = Sample();
  v.logoUrl.clear();
  form.SetValues(v);
  Show(form);

  // With no logo address the form says so and doesn't open the page form at all.
  form.BtnServerIp->click();
  EXPECT_EQ(refused, std::vector<std::string>{"未配置后台信息与logo.jpg图片"});
  EXPECT_TRUE(opened.empty());

  v.logoUrl = server.Url("logo.jpg");
  form.SetValues(v);
  form.BtnServerIp->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "测试打开 - logo图片 " + server.Url("logo.jpg"));
  EXPECT_EQ(status, Q("HTTP 200  image/png  " + std::to_string(png.size()) + " 字节"));
  EXPECT_TRUE(picture);
  ASSERT_EQ(server.Requests().size(), 1u);
  // rfind with position 0 can match only at the start, so this checks that the request line begins
  // with this text.
  EXPECT_EQ(server.Requests()[0].rfind("GET /logo.jpg HTTP/1.1", 0), 0u);

  // The search site is only named here: a test never leaves loopback.
  form.runUrlTest = [&](TFrmUrlTest& test) { opened.push_back(test.FTitle + " " + test.FUrl); };
  form.BtnWebTest->click();
  EXPECT_EQ(opened.back(), "测试打开 - 百度一下 https://www.baidu.com/");

  form.BtnSpVoice->click();
  EXPECT_EQ(refused.back(), "文字转语音 播放失败");
  speechWorks = true;
  form.BtnSpVoice->click();
  // Still the two boxes from before, the missing logo and the failed voice: speech that works
  // shows no box.
  EXPECT_EQ(refused.size(), 2u);
  EXPECT_EQ(spoken, (std::vector<std::string>(2, "正在测试文字转语音，请稍等")));
}

TEST_F(SettingsFormsTest, UrlTestSaysWhatCameBackOrWhyNothingDid) {
  TFrmUrlTest test;
  test.FUrl = "http://127.0.0.1:1/x";
  // The fetch is replaced, so nothing goes out to the address above. Showing the form is enough to
  // load it, as the status checked right after Show proves.
  test.fetch = [](const std::string&) {
    HttpReply r;
    r.error = "Connection refused";
    return r;
  };
  Show(test);
  EXPECT_EQ(test.StatusText(), QStringLiteral("打开失败: Connection refused"));
  // FTitle was never set, so this is the title the form falls back on.
  EXPECT_EQ(test.windowTitle(), QStringLiteral("网页测试"));
  test.fetch = [](const std::string&) {
    HttpReply r;
    // A reply may carry both a status and an error, and the line then shows them all. The body
    // <html>404</html> has 6 + 3 + 7 = 16 characters, the 16 字节 of the expected text.
    r.status = 404;
    r.body = "<html>404</html>";
    r.contentType = "text/html";
    r.error = "HTTP/1.1 404 Not Found";
    return r;
  };
  test.Load();
  EXPECT_EQ(test.StatusText(),
            QStringLiteral("HTTP 404  text/html  16 字节  HTTP/1.1 404 Not Found"));
  EXPECT_FALSE(test.ShowsPicture());
  // The fetch set above would still answer with the 404, so the different text shows that the
  // scheme is checked before anything is fetched.
  test.FUrl = "file:///etc/hostname";
  test.Load();
  EXPECT_EQ(test.StatusText(), QStringLiteral("不是网页地址"));
  test.Panel1->click();
  EXPECT_FALSE(test.isVisible());
}

TEST_F(SettingsFormsTest, CurtainTestColoursEachCurtainByItsInput) {
  test::TempDir dir;
  test::PlcSim sim(dir / "plc.jsonl");
  ASSERT_NE(sim.port(), 0);
  // The simulator's answer is checked as well, so a wrong setup fails here and not later as a
  // wrong colour. The sixth digit is the 1; counted from X0 that is X5, hence red for the first
  // curtain and blue for the second.
  ASSERT_EQ(sim.Command("inputs 000001000000"), "ok 000001000000");
  TFrmConfig_carCamera form;
  Record(form);
  form.plcClient.ConnectTimeoutMs = 300;
  form.plcClient.ReadTimeoutMs = 200;
  form.plc.RetryPauseMs = 20;
  DeviceSettings v = Sample();
  // A web address is not read as a PLC: the button leaves the result box as it was. The host:port
  // entered below is.
  v.curtainSource = "http://127.0.0.1:44444/getcomm3";
  form.SetValues(v);
  Show(form);
  form.edt_rasterTest->setText(QStringLiteral("untouched"));
  form.BtnRasterTest->click();
  EXPECT_EQ(form.edt_rasterTest->text(), QStringLiteral("untouched"));

  form.edt_rasterIp->setText(Q("127.0.0.1:" + std::to_string(sim.port())));
  form.BtnRasterTest->click();
  EXPECT_EQ(form.edt_rasterTest->text(), QStringLiteral("000001000000"));
  EXPECT_TRUE(form.edt_raster1->styleSheet().contains(QStringLiteral("red")));   // X5
  EXPECT_TRUE(form.edt_raster2->styleSheet().contains(QStringLiteral("blue")));  // X13

  // A failed read shows no state: both boxes black, not the last read's colours.
  // Silence ends only on the time-out: a short one.
  ASSERT_EQ(sim.Command("mode silent"), "ok silent");
  form.plcClient.ReadTimeoutMs = 50;
  form.BtnRasterTest->click();
  EXPECT_TRUE(form.edt_rasterTest->text().startsWith(QStringLiteral("读取失败")))
      << form.edt_rasterTest->text().toStdString();
  EXPECT_TRUE(form.edt_raster1->styleSheet().contains(QStringLiteral("black")));
  EXPECT_TRUE(form.edt_raster2->styleSheet().contains(QStringLiteral("black")));
  EXPECT_TRUE(refused.empty());
}

TEST_F(SettingsFormsTest, TheCurtainTestKeepsTheWindowAnswering) {
  test::TempDir dir;
  test::PlcSim sim(dir / "plc.jsonl");
  ASSERT_NE(sim.port(), 0);
  ASSERT_EQ(sim.Command("mode silent"), "ok silent");
  TFrmConfig_carCamera* self = nullptr;
  // Counts the calls made once self is set; the short-circuit in the callback skips the count
  // before that. Only the first call clicks, so the test makes a single second click.
  int pumps = 0;
  bool offWhileRunning = false;
  TFrmConfig_carCamera form(nullptr, [&] {
    QApplication::processEvents();
    if (self && ++pumps == 1) {
      // Looked at before the second click. Qt ignores click() on a disabled button, so switching
      // the button off is what keeps a second read from starting inside the first.
      offWhileRunning = !self->BtnRasterTest->isEnabled();
      self->BtnRasterTest->click();  // an impatient second click does nothing
    }
  });
  self = &form;
  Record(form);
  form.plcClient.ConnectTimeoutMs = 300;
  // Each try waits out this time-out: three of them are many pumps long.
  form.plcClient.ReadTimeoutMs = 50;
  form.plc.RetryPauseMs = 20;
  DeviceSettings v = Sample();
  v.curtainSource = "127.0.0.1:" + std::to_string(sim.port());
  form.SetValues(v);
  Show(form);
  form.BtnRasterTest->click();
  EXPECT_GT(pumps, 0);
  EXPECT_TRUE(offWhileRunning);
  // The button must come back after a failed read too, or the operator couldn't try again.
  EXPECT_TRUE(form.BtnRasterTest->isEnabled());
  EXPECT_TRUE(form.edt_rasterTest->text().startsWith(QStringLiteral("读取失败")))
      << form.edt_rasterTest->text().toStdString();
}

// ---- version and update ----

class VersionFormTest : public SettingsFormsTest {
 protected:
  // Changes the client's own copy of the two settings; both must exist in the seed, as the results
  // are used without a check. Call it before showing the form, which works out the package address
  // when shown.
  void Offer(const std::string& download, const char* version) {
    bo_->FindBaseConfig("Download")->configName = download;
    bo_->FindBaseConfig("DownloadVersion")->configName = version;
  }
  std::string Zip() { return test::ZipBytes(3000); }
  // The promised length is given apart from the body. The true size makes a whole download; a
  // larger one makes a cut download, since the connection closes early.
  std::string ZipAnswer(std::size_t promised) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
           std::to_string(promised) + "\r\nConnection: close\r\n\r\n" + Zip();
  }
  void Wire(TFrmVersion& form) {
    // Records the address in place of opening a browser or folder on the test machine, and reports
    // success.
    form.openUrl = [this](const QUrl& url) {
      opened.push_back(url.toString().toStdString());
      return true;
    };
  }
  // Only the path: a test that downloads has to create the folder. tmp_ belongs to the base class,
  // so it exists by the time this is set.
  std::filesystem::path app_ = tmp_.path() / "app";
  AskingOperator dialogs;
  std::vector<std::string> opened;
};

TEST_F(VersionFormTest, DownloadsOnceAndEndsOnlyWhenTheOperatorSaysSo) {
  std::filesystem::create_directories(app_);
  test::RawHttpServer server(ZipAnswer(Zip().size()));
  Offer(server.Url("dl/"), "21.08.01.01");
  TFrmVersion form(nullptr, *bo_, dialogs, app_);
  Wire(form);
  form.FVersionTag = "21.07.07.83";
  Show(form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("版本更新"));
  EXPECT_EQ(form.edt_version->text(), QStringLiteral("v1.21.07.07.83"));
  EXPECT_EQ(form.lbl_msg->text(), QStringLiteral(" 有新版可以更新！ v1.21.08.01.01"));
  // The address is the download folder, then velmarScalora, the offered version and .zip, so the
  // folder setting has to end in a slash.
  EXPECT_EQ(form.edt_exeUrl->text(), Q(server.Url("dl/velmarScalora21.08.01.01.zip")));
  EXPECT_EQ(form.focusWidget(), form.edt_version);

  const auto package = app_ / "velmarScalora21.08.01.01.zip";
  const std::string folder = QUrl::fromLocalFile(Q(app_.string())).toString().toStdString();
  // No answer is queued, so the question about closing gets a no: the package is saved, its folder
  // opened, and the form stays.
  form.BtnExeSave->click();
  EXPECT_EQ(test::ReadFile(package), Zip());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_NE(dialogs.shown[0].find("是否立即关闭软件"), std::string::npos);
  EXPECT_EQ(opened, std::vector<std::string>{folder});
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.FCloseRequested);

  // On disk already: offered at once, without a second download.
  dialogs.answers = {true};
  form.BtnExeSave->click();
  // Still one request in all, although the button was pressed twice.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(dialogs.shown.size(), 2u);
  EXPECT_TRUE(form.FCloseRequested);
  EXPECT_FALSE(form.isVisible());

  Show(form);
  EXPECT_FALSE(form.FCloseRequested);
  opened.clear();
  form.BtnExe->click();
  form.BtnHelp->click();
  // Two clicks open three things, in this order: the package address, the folder and the manual.
  EXPECT_EQ(opened, (std::vector<std::string>{
                        server.Url("dl/velmarScalora21.08.01.01.zip"), folder,
                        QUrl::fromLocalFile(Q((app_ / "无人地磅软件操作.doc").string()))
                            .toString()
                            .toStdString()}));
}

TEST_F(VersionFormTest, AClickWhileTheDownloadRunsStartsNoSecondOne) {
  std::filesystem::create_directories(app_);
  test::RawHttpServer server(ZipAnswer(Zip().size()));
  Offer(server.Url("dl/"), "21.08.01.01");
  TFrmVersion* self = nullptr;
  bool clicked = false;
  // The callback runs during the download. The flag is set before the click, so a nested download,
  // if one started, would not click again.
  TFrmVersion form(nullptr, *bo_, dialogs, app_, [&] {
    if (self && !std::exchange(clicked, true)) self->BtnExeSave->click();
  });
  self = &form;
  Wire(form);
  form.FVersionTag = "21.07.07.83";
  Show(form);
  form.BtnExeSave->click();
  // Without this the single request below would prove nothing, since the second click might never
  // have happened.
  EXPECT_TRUE(clicked);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(test::ReadFile(app_ / "velmarScalora21.08.01.01.zip"), Zip());
}

TEST_F(VersionFormTest, APackageThatDoesNotOpenIsFetchedAgain) {
  // What an older kiosk kept from a cut download or an error page.
  std::filesystem::create_directories(app_);
  const auto package = app_ / "velmarScalora21.08.01.01.zip";
  // The name is right and the content isn't a zip, so a check for the file's existence alone would
  // offer this page as the update.
  test::WriteFile(package, "<html>502 Bad Gateway</html>");
  test::RawHttpServer server(ZipAnswer(Zip().size()));
  Offer(server.Url("dl/"), "21.08.01.01");
  TFrmVersion form(nullptr, *bo_, dialogs, app_);
  Wire(form);
  form.FVersionTag = "21.07.07.83";
  Show(form);
  form.BtnExeSave->click();
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(test::ReadFile(package), Zip());
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(VersionFormTest, ClosingTheFormEndsTheDownloadAndKeepsNothing) {
  std::filesystem::create_directories(app_);
  const std::string zip = Zip();
  const std::size_t half = zip.size() / 2;
  // The header promises the whole package but only half is sent; Hold keeps the connection open
  // until Release sends the rest.
  test::RawHttpServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
          std::to_string(zip.size()) + "\r\nConnection: close\r\n\r\n" + zip.substr(0, half),
      test::RawHttpServer::Mode::Hold);
  Offer(server.Url("dl/"), "21.08.01.01");
  TFrmVersion* self = nullptr;
  bool closed = false;
  WaitSign during;
  // The download grows under this name, so the final name never holds half a package while data is
  // still coming.
  const auto part = app_ / "velmarScalora21.08.01.01.zip.part";
  // The operator closes the form once the first half has arrived; the rest
  // of the package would come right after.
  TFrmVersion form(nullptr, *bo_, dialogs, app_, [&] {
    // The file doesn't exist at the first pumps. With an error code file_size doesn't throw but
    // returns the largest value, which can't equal half, so the callback simply waits for a later
    // pump.
    std::error_code ec;
    if (self && self->isVisible() && !closed && std::filesystem::file_size(part, ec) == half) {
      closed = true;
      during = SignOf(*self);
      self->SBtnClose->click();
      server.Release(zip.substr(half));
    }
  });
  self = &form;
  Wire(form);
  // Bounds the test: if closing the form didn't end the download, it would still stop after five
  // seconds.
  form.downloadLimits.totalTimeout = std::chrono::seconds(5);
  form.FVersionTag = "21.07.07.83";
  Show(form);
  form.BtnExeSave->click();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(during.line.isEmpty());
  EXPECT_TRUE(during.busy);
  EXPECT_EQ(SignOf(form), WaitSign{});
  EXPECT_FALSE(form.isVisible());
  // Neither the package nor the .part file may be left, or the next attempt would start from
  // leftovers.
  EXPECT_TRUE(std::filesystem::is_empty(app_));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(form.FCloseRequested);
}

TEST_F(VersionFormTest, ACutDownloadOrABadVersionOffersNothing) {
  std::filesystem::create_directories(app_);
  // Three times the real length is promised, so the body ends after a third and the download
  // counts as cut.
  test::RawHttpServer server(ZipAnswer(Zip().size() * 3));
  Offer(server.Url("dl/"), "21.08.01.01");
  TFrmVersion form(nullptr, *bo_, dialogs, app_);
  Wire(form);
  form.FVersionTag = "21.07.07.83";
  Show(form);
  form.BtnExeSave->click();
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(std::filesystem::is_empty(app_));
  // The failure raises no dialog through the operator; it is found in the version log.
  EXPECT_NE(Log("scalora_version_").find("下载更新包失败"), std::string::npos);

  // The version becomes part of a file name and a web address. The first would climb out of the
  // folder, the second would add a folder, and the third has an empty part between its dots.
  for (const char* version : {"../../bin/velmarScalora", "21.08/01", "21..08"}) {
    SCOPED_TRACE(version);
    Offer(server.Url("dl/"), version);
    // The form works out its offer when it is shown, so it has to be hidden and shown again to see
    // the new version.
    form.hide();
    Show(form);
    EXPECT_EQ(form.edt_exeUrl->text(), QString());
    EXPECT_EQ(form.lbl_msg->text(), QStringLiteral(" 新版版本号无效，不能更新！ "));
    form.BtnExeSave->click();
    form.BtnExe->click();
  }
  // The count is still the one from the cut download, so neither button reached the server for a
  // version that was refused.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(std::filesystem::is_empty(app_));
}

}  // namespace
}  // namespace velmar
