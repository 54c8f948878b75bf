// The operator dialogs offscreen: Enter and Esc, focus, the rule that no
// button is ever pressed by Return, the texts and the results.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>

#include "common/velmarToolUnit_crypto.h"
#include "kiosk/forms/QtOperator.h"
#include "kiosk/forms/UFrmCarKeyboard.h"
#include "kiosk/forms/UFrmChoiseMessage3.h"
#include "kiosk/forms/UFrmNFC_CardForm.h"
#include "kiosk/forms/UFrmOKMessage.h"
#include "kiosk/forms/UFrmPasswordUpdate.h"
#include "tests/kiosk/forms/FormsApp.h"

namespace velmar {
namespace {

// Most tests show a dialog without blocking, send it synthetic keys and clicks, and then read its
// public widgets and result flags. Because the same object is often shown a second time, the tests
// also check that an earlier answer does not survive a new showing. The operator port is
// different: its calls block until the dialog closes, so the steps that answer it are queued
// before each call. The card form tests extend the base fixture with a small form whose look-up
// result each test supplies as a function. Every fixture brings up the application object first,
// since Qt allows no widget without one.
class DialogTest : public ::testing::Test {
 protected:
  // Test bodies build their widgets after this has run, so the application exists in time.
  // Repeated calls are cheap: the application is a static that is made once and shared by all
  // tests of the program.
  void SetUp() override { test::FormsApp(); }
  // Shows the dialog without blocking, as exec() would show it.
  static void Show(QDialog& d) {
    // show() returns at once, so the test keeps control. Running the pending events then lets
    // showing, focus and layout settle before anything is checked.
    d.show();
    QApplication::processEvents();
  }
  // A key press and release, as a keyboard or card reader sends them.
  static void Key(QWidget* w, Qt::Key key) { QTest::keyClick(w, key); }
};

// Holds a factory rather than a box, so each round of the loop builds its own fresh box and
// destroys it at the end of the round.
struct MessageCase {
  const char* name;
  std::function<std::unique_ptr<TFrmMessageBase>()> make;
  QSize size;
};

std::vector<MessageCase> MessageCases() {
  return {
      {"TFrmChoiseMessage", [] { return std::make_unique<TFrmChoiseMessage>(); }, {872, 414}},
      {"TFrmChoiseMessage3", [] { return std::make_unique<TFrmChoiseMessage3>(); }, {1140, 464}},
      {"TFrmOKMessage", [] { return std::make_unique<TFrmOKMessage>(); }, {1142, 456}}};
}

// Looks the text widget up by object name because its type differs: a line edit in the short box,
// a plain text edit in the two longer ones. The result is null if no child has that name.
QWidget* MessageWidget(TFrmMessageBase& box) { return box.findChild<QWidget*>("edt_msg"); }

TEST_F(DialogTest, MessageBoxesConfirmOnlyThroughTheirButton) {
  for (const MessageCase& c : MessageCases()) {
    SCOPED_TRACE(c.name);
    auto box = c.make();
    box->FMessage = QStringLiteral("未过磅,确定下地磅吗？");
    Show(*box);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("消息提示"));
    EXPECT_EQ(box->size(), c.size);
    // Equal minimum and maximum sizes mean that the box cannot be resized.
    EXPECT_EQ(box->minimumSize(), box->maximumSize());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    // The short question's one line never takes the focus (see below).
    if (std::string(c.name) != "TFrmChoiseMessage") {
      // focusWidget() is the child that holds the focus within this window, so the check does not
      // depend on the window being the active one.
      EXPECT_EQ(box->focusWidget(), MessageWidget(*box));
    }

    // Return in the focused text presses nothing.
    Key(MessageWidget(*box), Qt::Key_Return);
    EXPECT_TRUE(box->isVisible());
    // Return in a QDialog clicks its default button, and push buttons in a dialog are auto-default
    // unless told otherwise. Both properties must therefore be off on every button, including
    // those the Return above did not reach.
    for (QPushButton* b : box->findChildren<QPushButton*>())
      EXPECT_FALSE(b->isDefault() || b->autoDefault()) << b->objectName().toStdString();

    QTest::mouseClick(box->BtnSave, Qt::LeftButton);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(box->FConfirmed);

    // Shown again it starts unconfirmed, and Esc answers no.
    Show(*box);
    // The same object was confirmed just above, so false here proves that showing clears the old
    // answer. Without that, Esc on a reused box would still read as yes.
    EXPECT_FALSE(box->FConfirmed);
    Key(box.get(), Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(box->FConfirmed);
  }
}

TEST_F(DialogTest, MessageBoxesShowTheirTexts) {
  const QString longText = QStringLiteral("该车辆已有一条未完成的过磅记录，是否作废后重新称重？");
  TFrmChoiseMessage shortBox;
  shortBox.FMessage = longText;
  Show(shortBox);
  EXPECT_EQ(shortBox.edt_msg->text(), longText);
  EXPECT_EQ(shortBox.BtnSave->text(), QStringLiteral("是"));
  EXPECT_EQ(shortBox.BtnClose->text(), QStringLiteral("否"));
  QTest::mouseClick(shortBox.BtnClose, Qt::LeftButton);
  EXPECT_FALSE(shortBox.FConfirmed);

  // The longer boxes wrap what does not fit on one line.
  TFrmChoiseMessage3 question;
  TFrmOKMessage message;
  // The list type is spelled out because pointers to two different classes do not deduce to one
  // common element type.
  for (TFrmMessageBase* box : std::initializer_list<TFrmMessageBase*>{&question, &message}) {
    box->FMessage = longText;
    Show(*box);
    // The cast is unchecked and holds only for these two boxes; the short box has a line edit
    // under the same name and is tested separately above.
    auto* area = static_cast<QPlainTextEdit*>(MessageWidget(*box));
    EXPECT_EQ(area->toPlainText(), longText);
    EXPECT_TRUE(area->isReadOnly());
    // The text has no line break, so it is a single block, and more than one layout line can only
    // come from wrapping. The count means something only once the box has been shown and laid out.
    EXPECT_GT(area->document()->firstBlock().layout()->lineCount(), 1);
    box->reject();
  }
  EXPECT_EQ(message.BtnSave->text(), QStringLiteral("确定"));
  EXPECT_FALSE(message.BtnClose->isVisible());
}

// A card swipe (digits and Enter) while the short question is open must not
// replace the question; a long question reads from its start.
TEST_F(DialogTest, ShortQuestionLineIsReadOnlyUnfocusedAndShowsItsStart) {
  TFrmChoiseMessage box;
  box.FMessage = QStringLiteral("该车辆已有一条未完成的过磅记录，是否作废后重新称重？请确认");
  Show(box);
  EXPECT_TRUE(box.edt_msg->isReadOnly());
  EXPECT_EQ(box.edt_msg->focusPolicy(), Qt::NoFocus);
  EXPECT_NE(box.focusWidget(), box.edt_msg);
  EXPECT_FALSE(box.edt_msg->hasSelectedText());
  EXPECT_EQ(box.edt_msg->cursorPosition(), 0);
  // The first character is in view: its place lies at the line's left.
  const QRect start = box.edt_msg->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  EXPECT_GE(start.right(), 0);
  EXPECT_LT(start.left(), box.edt_msg->width() / 4);

  // With the line refusing focus, the dialog may have no focused child at all; the keys then go to
  // the dialog itself.
  QWidget* keys = box.focusWidget() ? box.focusWidget() : &box;
  QTest::keyClicks(keys, "0000000255");
  Key(keys, Qt::Key_Return);
  // QTest delivers keys to the widget it is given, focused or not. This second swipe therefore
  // tests the read-only rule itself, where the first one tests the focus rule.
  QTest::keyClicks(box.edt_msg, "0000000255");
  Key(box.edt_msg, Qt::Key_Return);
  EXPECT_EQ(box.edt_msg->text(), box.FMessage);
  EXPECT_TRUE(box.isVisible());
  EXPECT_FALSE(box.FConfirmed);
  box.reject();
}

TEST_F(DialogTest, TouchingTheOkMessageConfirmsIt) {
  TFrmOKMessage box;
  box.FMessage = QStringLiteral("补打失败");
  Show(box);
  // A plain text edit is a scroll area, so real touches arrive at its viewport and not at the
  // edit. The click has to be sent there to take the same path.
  QTest::mouseClick(box.edt_msg->viewport(), Qt::LeftButton);
  EXPECT_TRUE(box.FConfirmed);
  EXPECT_FALSE(box.isVisible());

  // Showing clears the first confirmation, so the true read below comes from the click on the
  // dialog's own corner.
  Show(box);
  QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(box.FConfirmed);
}

TEST_F(DialogTest, DialogIsCentredOnTheMainWindow) {
  QWidget main;
  main.setGeometry(200, 150, 1600, 1000);
  main.show();
  TFrmChoiseMessage box(&main);
  Show(box);
  // The Manhattan length is the horizontal plus the vertical distance. Centres are rounded to
  // whole pixels, so a difference of up to 2 is allowed.
  EXPECT_LE((box.frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
  box.reject();
}

TEST_F(DialogTest, PasswordPadTakesDigitsFromKeysAndKeyboard) {
  TFrmPasswordUpdate pad;
  std::vector<QString> refusals;
  // The pad reports a refusal through this callback, so the texts can be collected without a
  // second dialog opening.
  pad.refuse = [&](const QString& t) { refusals.push_back(t); };
  // The pad expects the MD5 digest of the lower-case MD5 digest, never the password itself.
  pad.FExpected = Md5Lower(Md5Lower("1234"));
  Show(pad);
  EXPECT_EQ(pad.windowTitle(), QStringLiteral("输入操作密码"));
  EXPECT_EQ(pad.lbl_tareWeigh->text(), QStringLiteral("请输入 操作密码："));
  EXPECT_EQ(pad.edt_tareWeigh->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(pad.Sbtn_38->isVisible());

  // Keys the pad does not accept are dropped one by one: of these five only 1 and 2 stay.
  QTest::keyClicks(pad.edt_tareWeigh, "1a-2.");
  EXPECT_EQ(pad.edt_tareWeigh->text(), QStringLiteral("12"));
  // Starting from 12, the keys give 123, then 1239, back to 123, and finally 1234.
  for (const char* key : {"sbtn_3", "sbtn_9", "sbtn_back", "sbtn_4"})
    QTest::mouseClick(pad.findChild<QPushButton*>(key), Qt::LeftButton);
  EXPECT_EQ(pad.edt_tareWeigh->text(), QStringLiteral("1234"));
  EXPECT_EQ(pad.focusWidget(), pad.edt_tareWeigh);  // the keys never take it

  QTest::mouseClick(pad.SpeedButton1, Qt::LeftButton);
  EXPECT_TRUE(pad.edt_tareWeigh->text().isEmpty());
  Key(pad.edt_tareWeigh, Qt::Key_Return);  // blank: Enter does nothing
  EXPECT_TRUE(refusals.empty());
  EXPECT_TRUE(pad.isVisible());
}

TEST_F(DialogTest, PasswordPadRefusesAndStaysOpenUntilTheRightPassword) {
  TFrmPasswordUpdate pad;
  std::vector<QString> refusals;
  pad.refuse = [&](const QString& t) { refusals.push_back(t); };
  pad.FExpected = Md5Lower(Md5Lower("1234"));
  Show(pad);
  // The button refuses a blank field with a message, whereas Enter on a blank field is silent.
  // That is why the first refusal comes from a click and the second from Return.
  QTest::mouseClick(pad.BtnSave, Qt::LeftButton);
  QTest::keyClicks(pad.edt_tareWeigh, "4321");
  Key(pad.edt_tareWeigh, Qt::Key_Return);
  EXPECT_EQ(refusals, (std::vector<QString>{QStringLiteral("操作密码 不能为空！"),
                                            QStringLiteral("操作密码 错误！")}));
  EXPECT_TRUE(pad.isVisible());
  EXPECT_FALSE(pad.FOk);

  // Cleared first, so the next attempt does not depend on whether a refused password stays in the
  // field.
  pad.edt_tareWeigh->clear();
  QTest::keyClicks(pad.edt_tareWeigh, "1234");
  // Key_Enter is the numeric keypad's key and a different code from Key_Return; both must confirm.
  Key(pad.edt_tareWeigh, Qt::Key_Enter);
  EXPECT_TRUE(pad.FOk);
  EXPECT_FALSE(pad.isVisible());

  // Shown again: cleared and not OK; Esc leaves it so.
  Show(pad);
  EXPECT_FALSE(pad.FOk);
  EXPECT_TRUE(pad.edt_tareWeigh->text().isEmpty());
  Key(&pad, Qt::Key_Escape);
  EXPECT_FALSE(pad.FOk);

  // No expected digest: nothing is accepted.
  TFrmPasswordUpdate open;
  // The copied callback still refers to the same list, so this pad's refusal is the last entry
  // there.
  open.refuse = pad.refuse;
  Show(open);
  QTest::keyClicks(open.edt_tareWeigh, "1234");
  QTest::mouseClick(open.BtnSave, Qt::LeftButton);
  EXPECT_FALSE(open.FOk);
  EXPECT_EQ(refusals.back(), QStringLiteral("操作密码 错误！"));
}

TEST_F(DialogTest, NumberPadTakesUpToFourDecimalsAndNoSign) {
  TFrmTareWeighUpdate pad;
  // No step here should be refused, so any refusal fails the test and shows its text.
  pad.refuse = [](const QString& t) { ADD_FAILURE() << t.toStdString(); };
  pad.SetCaption(QStringLiteral("重量"));
  // Set before showing, with blanks around it, to see that the field starts with the trimmed
  // number.
  pad.FInitial2 = " 7.5 ";
  Show(pad);
  EXPECT_EQ(pad.windowTitle(), QStringLiteral("重量"));
  EXPECT_EQ(pad.lbl_tareWeigh->text(), QStringLiteral("请输入 数字："));
  EXPECT_EQ(pad.edt_tareWeigh->text(), QStringLiteral("7.5"));
  EXPECT_TRUE(pad.Sbtn_38->isVisible());

  pad.edt_tareWeigh->clear();
  // The minus is dropped, 12.3456 uses up the four decimals, and 7, 8 and x are then dropped too.
  QTest::keyClicks(pad.edt_tareWeigh, "-12.345678x");
  EXPECT_EQ(pad.edt_tareWeigh->text(), QStringLiteral("12.3456"));
  Key(pad.edt_tareWeigh, Qt::Key_Return);  // the number pad confirms by its button only
  EXPECT_TRUE(pad.isVisible());

  QTest::mouseClick(pad.SpeedButton1, Qt::LeftButton);
  for (const char* key : {"sbtn_0", "Sbtn_38", "sbtn_5"})
    QTest::mouseClick(pad.findChild<QPushButton*>(key), Qt::LeftButton);
  EXPECT_EQ(pad.edt_tareWeigh->text(), QStringLiteral("0.5"));

  QTest::mouseClick(pad.SpeedButton1, Qt::LeftButton);
  QTest::mouseClick(pad.BtnSave, Qt::LeftButton);
  EXPECT_TRUE(pad.FOk);
  // The empty field becomes 0 on confirming, so a caller that gets a result always has a number to
  // work with.
  EXPECT_EQ(pad.Text(), "0");  // blank means 0
}

// An input method, a paste or a program's insert reach the edit without a
// key press; the pad's rule holds for them as for the keys.
TEST_F(DialogTest, PadsCheckTextHoweverItComesIn) {
  // Text that comes in as a whole is taken or refused as a whole. 12.5 leaves the password pad
  // empty rather than at 12 or 125, and 1.23456 leaves the number pad empty, although typing it
  // key by key would stop at four decimals.
  struct Case {
    const char* text;
    const char* number;    // the number pad's text afterwards
    const char* password;  // the password pad's
  } cases[] = {
      {"1234", "1234", "1234"}, {"12.5", "12.5", ""}, {"inf", "", ""}, {"nan", "", ""},
      {"1e400", "", ""},        {"0x10", "", ""},     {"-5", "", ""},  {"1.23456", "", ""},
      {"１２", "", ""},  // full-width digits from an input method
  };
  TFrmTareWeighUpdate number;
  TFrmPasswordUpdate password;
  using Way = std::function<void(QLineEdit*, const QString&)>;
  const std::vector<std::pair<const char*, Way>> ways = {
      {"input method",
       [](QLineEdit* e, const QString& t) {
         // The commit string is the finished text of an input method. sendEvent delivers it before
         // returning, so the edit can be read straight away.
         QInputMethodEvent commit;
         commit.setCommitString(t);
         QApplication::sendEvent(e, &commit);
       }},
      {"paste",
       [](QLineEdit* e, const QString& t) {
         QApplication::clipboard()->setText(t);
         e->paste();
       }},
      {"insert", [](QLineEdit* e, const QString& t) { e->insert(t); }},
  };
  for (const auto& [way, put] : ways) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way) + " " + c.text);
      for (TFrmKeypad* pad : std::initializer_list<TFrmKeypad*>{&number, &password}) {
        Show(*pad);
        // Both pads are reused for all cases, so the field is emptied to keep one case's text out
        // of the next.
        pad->edt_tareWeigh->clear();
        put(pad->edt_tareWeigh, QString::fromUtf8(c.text));
        // Read without confirming, so a refused text shows as empty and not as the 0 that a
        // confirmed blank gives.
        EXPECT_EQ(pad->Text(), pad == &number ? c.number : c.password);
        pad->reject();
      }
    }
  }
}

TEST_F(DialogTest, PlateKeyboardEditsByKeysAndChecksThePlate) {
  TFrmCarKeyboard keyboard;
  std::vector<QString> refusals;
  keyboard.refuse = [&](const QString& t) { refusals.push_back(t); };
  keyboard.edt_carNumber->setText(QStringLiteral("闽A1234"));
  Show(keyboard);
  EXPECT_EQ(keyboard.windowTitle(), QStringLiteral("车牌键盘"));
  EXPECT_TRUE(keyboard.edt_carNumber->isReadOnly());

  // One character is missing: the province counts as 2 bytes and A1234 as 5, which makes 7 where
  // the plate rule wants 8 or 9.
  QTest::mouseClick(keyboard.BtnYes, Qt::LeftButton);
  EXPECT_EQ(refusals.back(), QStringLiteral("非法车牌号"));
  EXPECT_TRUE(keyboard.isVisible());

  // From 闽A1234 the keys give 闽A1234O, 粤A1234O, 粤A1234 and 粤A12345. The province key replaces the
  // first character instead of adding one at the end.
  for (const QString& key :
       {QStringLiteral("o"), QStringLiteral("粤"), QStringLiteral("退格"), QStringLiteral("5")})
    QTest::mouseClick(keyboard.Key(key), Qt::LeftButton);
  EXPECT_EQ(keyboard.edt_carNumber->text(), QStringLiteral("粤A12345"));
  Key(keyboard.edt_carNumber, Qt::Key_Return);  // no key or button is pressed by Return
  EXPECT_TRUE(keyboard.isVisible());
  QTest::mouseClick(keyboard.BtnYes, Qt::LeftButton);
  EXPECT_TRUE(keyboard.FOk);
  EXPECT_EQ(keyboard.Plate(), "粤A12345");

  // 退格 takes a whole Chinese character; an empty text is refused even with
  // the rule off.
  keyboard.FCheckPlate = false;
  keyboard.edt_carNumber->setText(QStringLiteral("闽"));
  Show(keyboard);
  EXPECT_FALSE(keyboard.FOk);
  QTest::mouseClick(keyboard.Key(QStringLiteral("退格")), Qt::LeftButton);
  EXPECT_TRUE(keyboard.edt_carNumber->text().isEmpty());
  QTest::mouseClick(keyboard.BtnYes, Qt::LeftButton);
  EXPECT_EQ(refusals.back(), QStringLiteral("不能为空"));
  // With the plate rule off, one character is enough to be accepted.
  QTest::mouseClick(keyboard.Key(QStringLiteral("1")), Qt::LeftButton);
  QTest::mouseClick(keyboard.BtnYes, Qt::LeftButton);
  EXPECT_TRUE(keyboard.FOk);

  // The keyboard was confirmed just above, so this also shows that an old confirmation does not
  // outlast a new showing that ends with Esc.
  Show(keyboard);
  Key(&keyboard, Qt::Key_Escape);
  EXPECT_FALSE(keyboard.FOk);
}

// Works on the plain widget that a queued step receives, finding the button by object name. The
// name must be that of a push button in the dialog.
void Click(QWidget* dialog, const char* button) {
  QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
}

TEST_F(DialogTest, OperatorPortShowsEachDialogAndReadsItsResult) {
  QWidget main;
  main.resize(1600, 1000);
  main.show();
  QtOperator op(&main);

  // Ask() does not return until its dialog closes, so the step is queued first and runs from the
  // dialog's own event loop. Queued after the call, it would never get its turn.
  test::WhenOpen({[](QWidget* d) { Click(d, "BtnSave"); }});
  EXPECT_TRUE(op.Ask("确定关闭吗？", OperatorPort::QuestionKind::kShort));
  test::WhenOpen({[](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }});
  EXPECT_FALSE(op.Ask("确定关闭吗？", OperatorPort::QuestionKind::kLong));

  test::WhenOpen({[](QWidget* d) {
    EXPECT_STREQ(d->metaObject()->className(), "velmar::TFrmOKMessage");
    Click(d, "BtnSave");
  }});
  op.Message("补打失败", OperatorPort::MessageKind::kBox);

  // A wrong password is refused in a message box and the pad waits for the
  // right one.
  test::WhenOpen({[](QWidget* d) {
                    QTest::keyClicks(d->findChild<QLineEdit*>("edt_tareWeigh"), "1");
                    Click(d, "BtnSave");
                  },
                  [](QWidget* box) {
                    EXPECT_EQ(box->objectName(), QStringLiteral("MessageBox"));
                    QTest::keyClick(box, Qt::Key_Escape);
                  },
                  [](QWidget* d) {
                    auto* edit = d->findChild<QLineEdit*>("edt_tareWeigh");
                    edit->clear();
                    QTest::keyClicks(edit, "1234");
                    Click(d, "BtnSave");
                  }});
  EXPECT_TRUE(op.Password(Md5Lower(Md5Lower("1234"))));

  test::WhenOpen({[](QWidget* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("重量"));
    QTest::keyClicks(d->findChild<QLineEdit*>("edt_tareWeigh"), "20.5");
    Click(d, "BtnSave");
  }});
  EXPECT_EQ(op.Number("重量"), "20.5");
  test::WhenOpen({[](QWidget* d) { Click(d, "BtnClose"); }});
  // Closing gives no value at all, which keeps a cancelled entry apart from a blank one that was
  // confirmed as 0.
  EXPECT_EQ(op.Number("重量"), std::nullopt);

  test::WhenOpen({[](QWidget* d) {
    // The cast relies on the operator port opening this keyboard class for a plate; it is needed
    // to reach a key by its caption.
    auto* keyboard = static_cast<TFrmCarKeyboard*>(d);
    QTest::mouseClick(keyboard->Key(QStringLiteral("粤")), Qt::LeftButton);
    Click(d, "BtnYes");
  }});
  // The blanks around the given plate are gone from the result, and the province key has replaced
  // 闽.
  EXPECT_EQ(op.Plate(" 闽A12345 ", true), "粤A12345");
  test::WhenOpen({[](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }});
  EXPECT_EQ(op.Plate("闽A12345", true), std::nullopt);
}

// A card form as the card forms build on the shared part: a leave and a
// close button, and steps that a test decides.
class TestCardForm : public TFrmCardBase {
 public:
  TestCardForm(CardFormHost& host)
      : TFrmCardBase(nullptr, QStringLiteral("FrmNFCTest"), {}, host, true) {
    BtnLeave = AddButton(QStringLiteral("BtnLeave"), QStringLiteral("下地磅"),
                         QRect(30, 500, 300, 100), 40);
    BtnClose = AddButton(QStringLiteral("BtnClose"), QStringLiteral("关闭"),
                         QRect(700, 500, 300, 100), 40);
    // The flag is set before the dialog ends, so whoever reads it once the form has closed can
    // tell leaving from plain closing.
    QObject::connect(BtnLeave, &QPushButton::clicked, this, [this] {
      FLeaveRequested = true;
      reject();
    });
    QObject::connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
  }
  QPushButton* BtnLeave;
  QPushButton* BtnClose;
  std::vector<std::string> cards;
  // By default a card leads to no weighing, which leaves the form open for the next swipe.
  std::function<bool(const std::string&)> steps = [](const std::string&) { return false; };

 protected:
  // The card is recorded before the step runs, so a step can tell from the size of the list which
  // swipe it is serving.
  bool HandleCard(const std::string& cardId, const std::string&) override {
    cards.push_back(cardId);
    return steps(cardId);
  }
};

class CardFormTest : public DialogTest {
 protected:
  // The base set-up comes first because the form is itself a widget. Plate and caption are filled
  // in before the form is shown.
  void SetUp() override {
    DialogTest::SetUp();
    form_ = std::make_unique<TestCardForm>(host_);
    form_->edt_carNo->setText(QStringLiteral("闽A12345"));
    form_->lbl_inputPlate->setText(QStringLiteral("进场过磅"));
    Show(*form_);
  }
  // Types into the card field as a reader would, ending with Return. It does not check that the
  // swipe is taken, so it also serves for swipes that must be refused or dropped.
  void Swipe(const char* typed) {
    QTest::keyClicks(form_->edt_nfcIdNew, typed);
    Key(form_->edt_nfcIdNew, Qt::Key_Return);
  }
  // Empty, enabled, writable and focused: ready for the next swipe.
  void ExpectReady() {
    EXPECT_TRUE(form_->edt_nfcIdNew->text().isEmpty());
    EXPECT_TRUE(form_->edt_nfcIdNew->isEnabled());
    EXPECT_FALSE(form_->edt_nfcIdNew->isReadOnly());
    EXPECT_EQ(form_->focusWidget(), form_->edt_nfcIdNew);
  }

  // Declared before the form, so it is destroyed after it; the form was given a reference to this
  // host.
  IdleCardHost host_;
  std::unique_ptr<TestCardForm> form_;
};

TEST_F(CardFormTest, SwipeHandsTheCardIdOnAndNeverPressesAButton) {
  ExpectReady();
  EXPECT_TRUE(form_->ckb_tareWeigh->isChecked());
  Swipe("0000000255");
  // The reader types the number in decimal and the form hands on eight upper-case hex digits: 255
  // becomes 000000FF.
  EXPECT_EQ(form_->cards, std::vector<std::string>{"000000FF"});
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->FLeaveRequested);
  ExpectReady();
  // Besides ignoring Return, the buttons must not take the focus when clicked, or the next swipe
  // would miss the card field.
  for (QPushButton* b : form_->findChildren<QPushButton*>()) {
    EXPECT_FALSE(b->isDefault() || b->autoDefault()) << b->objectName().toStdString();
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
  }
}

TEST_F(CardFormTest, BadSwipesAreRefusedBeforeAnyStep) {
  // The first three are not exactly ten digits. The last one is, but it exceeds 4294967295, the
  // largest 32-bit number, and gets the message that ends in 2.
  struct Case {
    const char* typed;
    const char* message;
  } cases[] = {
      {"00000abcde", "卡号错误, 请重新刷卡"},
      {"00000002551", "卡号错误, 请重新刷卡"},
      {"12345678901234567890", "卡号错误, 请重新刷卡"},
      {"9999999999", "卡号错误, 请重新刷卡2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Swipe(c.typed);
    EXPECT_EQ(form_->edt_msgNfc->text(), QString::fromUtf8(c.message));
    ExpectReady();
  }
  EXPECT_TRUE(form_->cards.empty());

  // Enter on a blank field does nothing at all.
  form_->edt_msgNfc->clear();
  Swipe("   ");
  EXPECT_TRUE(form_->edt_msgNfc->text().isEmpty());
  EXPECT_TRUE(form_->edt_nfcIdNew->isEnabled());
}

TEST_F(CardFormTest, EveryWayOutOfASwipeButAWeighingResetsTheField) {
  form_->steps = [this](const std::string&) -> bool {
    form_->ShowMessage("nfc未绑定商品");
    return false;
  };
  Swipe("0000000001");
  EXPECT_EQ(form_->edt_msgNfc->text(), QStringLiteral("nfc未绑定商品"));  // the message stays
  ExpectReady();

  // Qt does not support exceptions passing through its event handling, so the form has to catch
  // this one and still make the field ready again.
  form_->steps = [](const std::string&) -> bool { throw std::runtime_error("lost"); };
  Swipe("0000000002");
  ExpectReady();

  form_->steps = [](const std::string&) { return true; };  // weighed: the form closes
  Swipe("0000000003");
  // True is the one outcome that leaves the field disabled, so a closing form takes no further
  // card.
  EXPECT_FALSE(form_->edt_nfcIdNew->isEnabled());
}

TEST_F(CardFormTest, ASwipeDuringALookupIsDropped) {
  form_->steps = [this](const std::string&) {
    // The reader fires again while the first look-up waits for its reply.
    if (form_->cards.size() == 1) Swipe("0000000009");
    // Runs whatever the inner swipe may have posted while the first look-up is still under way, so
    // a card taken up late would show in the list as well.
    QApplication::processEvents();
    return false;
  };
  Swipe("0000000001");
  EXPECT_EQ(form_->cards, std::vector<std::string>{"00000001"});
  ExpectReady();
}

TEST_F(CardFormTest, ClicksBesideTheFieldGiveItTheFocusBack) {
  // The focus is taken away first; otherwise the field would simply have kept it, and the check
  // would prove nothing.
  form_->edt_nfcIdNew->clearFocus();
  // Aimed near the left edge, at the box itself, because the middle of a wide check box may lie
  // beyond the part that reacts to clicks.
  QTest::mouseClick(form_->ckb_tareWeigh, Qt::LeftButton, {},
                    QPoint(15, form_->ckb_tareWeigh->height() / 2));
  EXPECT_FALSE(form_->ckb_tareWeigh->isChecked());  // the box still changes
  EXPECT_EQ(form_->focusWidget(), form_->edt_nfcIdNew);

  form_->edt_nfcIdNew->clearFocus();
  QTest::mouseClick(form_->edt_msgNfc, Qt::LeftButton);
  EXPECT_EQ(form_->focusWidget(), form_->edt_nfcIdNew);
}

}  // namespace
}  // namespace velmar
