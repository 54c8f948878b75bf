#include "kiosk/forms/DialogGallery.h"

#include <QLineEdit>

#include "kiosk/forms/UFrmCarKeyboard.h"
#include "kiosk/forms/UFrmChoiseMessage3.h"
#include "kiosk/forms/UFrmOKMessage.h"
#include "kiosk/forms/UFrmPasswordUpdate.h"

namespace velmar {

QStringList DialogNames() {
  return {QStringLiteral("TFrmChoiseMessage"),   QStringLiteral("TFrmChoiseMessage3"),
          QStringLiteral("TFrmOKMessage"),       QStringLiteral("TFrmPasswordUpdate"),
          QStringLiteral("TFrmTareWeighUpdate"), QStringLiteral("TFrmCarKeyboard")};
}

std::unique_ptr<QDialog> MakeDialog(const QString& name, const QString& text) {
  auto message = [&](auto box, const char* sample) -> std::unique_ptr<QDialog> {
    box->FMessage = text.isEmpty() ? QString::fromUtf8(sample) : text;
    return box;
  };
  if (name == QStringLiteral("TFrmChoiseMessage"))
    return message(std::make_unique<TFrmChoiseMessage>(), "未过磅,确定下地磅吗？");
  if (name == QStringLiteral("TFrmChoiseMessage3"))
    return message(std::make_unique<TFrmChoiseMessage3>(),
                   "该车辆已有一条未完成的过磅记录，是否作废后重新称重？");
  if (name == QStringLiteral("TFrmOKMessage"))
    return message(std::make_unique<TFrmOKMessage>(), "请拿小票下磅,没有则联系管理员补打");
  if (name == QStringLiteral("TFrmPasswordUpdate")) return std::make_unique<TFrmPasswordUpdate>();
  if (name == QStringLiteral("TFrmTareWeighUpdate")) {
    auto pad = std::make_unique<TFrmTareWeighUpdate>();
    pad->SetCaption(QStringLiteral("重量"));
    pad->FExpected = text.toStdString();
    return pad;
  }
  if (name == QStringLiteral("TFrmCarKeyboard")) {
    auto keyboard = std::make_unique<TFrmCarKeyboard>();
    keyboard->edt_carNumber->setText(text.isEmpty() ? QStringLiteral("闽A12345") : text);
    return keyboard;
  }
  return nullptr;
}

}  // namespace velmar
