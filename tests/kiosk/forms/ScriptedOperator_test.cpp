// The scripted operator: the lane core's tests answer dialogs with it, so it
// must apply each dialog's own rules and refuse questions nobody expected.
#include "kiosk/forms/ScriptedOperator.h"

#include <gtest/gtest.h>

#include "common/velmarToolUnit_crypto.h"

namespace velmar {
namespace {

using Kind = OperatorAnswer::Kind;

ScriptedOperator WithAnswers(std::initializer_list<const char*> lines, bool lane = false) {
  ScriptedOperator op(lane);
  for (const char* line : lines) {
    auto a = OperatorAnswer::Parse(line);
    EXPECT_TRUE(a) << line;
    if (a) op.Queue(*a);
  }
  return op;
}

TEST(ScriptedOperator, ParsesTheLaneScriptsAnswerWords) {
  auto p = OperatorAnswer::Parse("password 907318");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, Kind::kPassword);
  EXPECT_EQ(p->text, "907318");
  EXPECT_EQ(OperatorAnswer::Parse("plate  闽A12345 ")->text, "闽A12345");
  EXPECT_EQ(OperatorAnswer::Parse("yes")->kind, Kind::kYes);
  for (const char* bad : {"", "maybe", "yes please", "Yes"})
    EXPECT_FALSE(OperatorAnswer::Parse(bad)) << bad;
}

TEST(ScriptedOperator, FormsTakeTheirAnswersAndLeaveTheRestForTheNextDialog) {
  for (const char* bad : {"card", "button ", "type", "tile"})
    EXPECT_FALSE(OperatorAnswer::Parse(bad)) << bad;
  EXPECT_EQ(OperatorAnswer::Parse("tile 3")->kind, Kind::kTile);
  auto op =
      WithAnswers({"card 0000000255", "ok", "type ckb_tareWeigh 0", "button BtnLeave", "yes"});
  const size_t form = op.OpenForm("TFrmNFC");
  auto card = op.FormAnswer(form, {Kind::kCard, Kind::kButton, Kind::kType});
  ASSERT_TRUE(card);
  EXPECT_EQ(card->text, "0000000255");
  // A box the form opens takes the next answer; the form then goes on.
  op.Message("闽A12345的皮重 14已使用三次", OperatorPort::MessageKind::kBox);
  EXPECT_EQ(op.FormAnswer(form, {Kind::kCard, Kind::kButton, Kind::kType})->text,
            "ckb_tareWeigh 0");
  EXPECT_EQ(op.FormAnswer(form, {Kind::kCard, Kind::kButton, Kind::kType})->text, "BtnLeave");
  // An answer for another dialog is not the form's: it closes and the
  // answer stays.
  EXPECT_FALSE(op.FormAnswer(form, {Kind::kCard, Kind::kButton, Kind::kType}));
  op.CloseForm(form, "nfc未绑定商品", "cancel");
  EXPECT_EQ(op.Pending(), 1u);
  ASSERT_EQ(op.Transcript().size(), 2u);
  EXPECT_EQ(op.Transcript()[0].form, "TFrmNFC");
  EXPECT_EQ(op.Transcript()[0].text, "nfc未绑定商品");
  EXPECT_EQ(op.Transcript()[1].answer, "ok");
}

TEST(ScriptedOperator, AnswersEachDialogInTurn) {
  const std::string digest = Md5Lower(Md5Lower("1234"));
  auto op = WithAnswers({"yes", "no", "ok", "password 1234", "number 12.5", "plate 粤B12345"});
  EXPECT_TRUE(op.Ask("未过磅,确定清空车牌吗？", OperatorPort::QuestionKind::kShort));
  EXPECT_FALSE(op.Ask("重新称重?", OperatorPort::QuestionKind::kLong));
  op.Message("补打失败", OperatorPort::MessageKind::kBox);
  EXPECT_TRUE(op.Password(digest));
  EXPECT_EQ(op.Number("重量"), "12.5");
  EXPECT_EQ(op.Plate("闽A12345", true), "粤B12345");
  EXPECT_TRUE(op.Unexpected().empty());

  const std::vector<std::pair<std::string, std::string>> shown = {
      {"TFrmChoiseMessage", "yes"},
      {"TFrmChoiseMessage3", "no"},
      {"TFrmOKMessage", "ok"},
      {"TFrmPasswordUpdate", "password"},
      {"TFrmTareWeighUpdate", "number 12.5"},
      {"TFrmCarKeyboard", "plate 粤B12345"}};
  ASSERT_EQ(op.Transcript().size(), shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(op.Transcript()[i].form, shown[i].first);
    EXPECT_EQ(op.Transcript()[i].answer, shown[i].second);
  }
}

TEST(ScriptedOperator, RefusalsKeepTheDialogOpenForTheNextAnswer) {
  auto op = WithAnswers({"password 99ab", "ok", "password", "ok", "password 1234"});
  EXPECT_TRUE(op.Password(Md5Lower(Md5Lower("1234"))));
  std::vector<std::string> texts;
  for (auto& s : op.Transcript()) texts.push_back(s.form + " " + s.text + " " + s.answer);
  EXPECT_EQ(texts, (std::vector<std::string>{"TFrmPasswordUpdate  password",
                                             "MessageBox 操作密码 错误！ ok",
                                             "MessageBox 操作密码 不能为空！ ok"}));

  // Each dialog is told as it closes: a refusal box before its pad, and the
  // pad with the answer that closed it.
  auto told = WithAnswers({"password 99ab", "ok", "password 1234"});
  std::vector<std::string> closed;
  told.OnClosed(
      [&](const ScriptedOperator::Shown& s) { closed.push_back(s.form + " " + s.answer); });
  EXPECT_TRUE(told.Password(Md5Lower(Md5Lower("1234"))));
  EXPECT_FALSE(told.Ask("未过磅,确定下地磅吗？", OperatorPort::QuestionKind::kShort));
  EXPECT_EQ(closed, (std::vector<std::string>{"MessageBox ok", "TFrmPasswordUpdate password",
                                              "TFrmChoiseMessage cancel"}));

  // Letters and a minus sign never reach the number; five decimals become four.
  auto pad = WithAnswers({"number -1.23456x"});
  EXPECT_EQ(pad.Number("重量"), "1.2345");

  auto plate = WithAnswers({"plate 闽112345", "ok", "plate 闽A1234", "ok", "cancel"});
  EXPECT_EQ(plate.Plate("", true), std::nullopt);
  EXPECT_EQ(plate.Transcript()[1].text, "非法车牌号");
  EXPECT_TRUE(plate.Unexpected().empty());
  EXPECT_EQ(plate.Pending(), 0u);
}

TEST(ScriptedOperator, UnexpectedQuestionsAreCancelledAndNoted) {
  auto op = WithAnswers({"plate 闽A12345"});
  EXPECT_FALSE(op.Ask("确定关闭吗？", OperatorPort::QuestionKind::kShort));
  EXPECT_EQ(op.Pending(), 1u);  // the plate answer waits for its keyboard
  EXPECT_EQ(op.Plate("", true), "闽A12345");
  EXPECT_FALSE(op.Password("x"));  // nothing left
  EXPECT_EQ(op.Unexpected(),
            (std::vector<std::string>{"TFrmChoiseMessage: 确定关闭吗？", "TFrmPasswordUpdate: "}));

  // The lane script cancels a dialog it has no answer for without a fuss.
  auto lane = WithAnswers({}, true);
  EXPECT_EQ(lane.Number("重量"), std::nullopt);
  EXPECT_TRUE(lane.Unexpected().empty());
  EXPECT_EQ(lane.Transcript().at(0).answer, "cancel");
}

}  // namespace
}  // namespace velmar
