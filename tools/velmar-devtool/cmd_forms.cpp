// The rules of the operator dialogs, and screenshots of the dialogs.
#include <iostream>
#include <string>

#include "kiosk/forms/UFrmCarKeyboard_Rules.h"
#include "kiosk/forms/UFrmNFC_Card.h"
#include "kiosk/forms/UFrmPasswordUpdate_Rules.h"
#include "tools/velmar-devtool/Devtool.h"

#ifdef VELMAR_DEVTOOL_FORMS_QT
#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>

#include "common/qt/OffscreenDesktop.h"
#include "kiosk/forms/DialogGallery.h"
#include "kiosk/forms/VelmarDialog.h"
#endif

namespace {

// The verdict is given twice, as printed text and as exit status. An invalid plate ends with
// kFalse, while kUsage is kept for a wrong number of words, so a script can tell the two apart.
int RunPlateValid(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  const bool valid = velmar::IsValidPlate(a.positional[0]);
  std::cout << (valid ? "true" : "false") << "\n";
  return valid ? devtool::kOk : devtool::kFalse;
}

// Compares the whole caption with the backspace key and then with the four key tables of the
// keyboard. A text made of two captions is no key, so one call of plate-key stands for one press.
bool IsPlateKey(const std::string& key) {
  if (key == velmar::kPlateBackspaceCaption) return true;
  for (auto* keys : {&velmar::PlateDigitKeys(), &velmar::PlateLetterKeys(),
                     &velmar::PlateProvinceKeys(), &velmar::PlateSpecialKeys()})
    for (std::string_view k : *keys)
      if (k == key) return true;
  return false;
}

int RunPlateKey(const devtool::Args& a) {
  if (a.positional.size() != 2) return devtool::kUsage;
  // Checked before the key is applied, so a mistyped key ends as a usage error and not as a
  // changed plate text.
  if (!IsPlateKey(a.positional[1])) {
    std::cerr << "no such key on the plate keyboard: " << a.positional[1] << "\n";
    return devtool::kUsage;
  }
  std::cout << velmar::ApplyPlateKey(a.positional[0], a.positional[1]) << "\n";
  return devtool::kOk;
}

int RunPasswordCheck(const devtool::Args& a) {
  if (a.positional.size() != 2) return devtool::kUsage;
  // The order matters: the stored digest comes first, the typed text second.
  const velmar::KeypadAnswer r = velmar::ConfirmPassword(a.positional[0], a.positional[1]);
  std::cout << (r.accepted ? std::string("OK") : r.refusal) << "\n";
  return r.accepted ? devtool::kOk : devtool::kFalse;
}

int RunCardId(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  // Prints whatever the conversion gives and reports success; unlike card-typed below, it has no
  // refusal of its own.
  std::cout << velmar::CardIdFromTyped(a.positional[0]) << "\n";
  return devtool::kOk;
}

int RunCardTyped(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  const std::string typed = velmar::TypedFromCardId(a.positional[0]);
  // An empty answer is how TypedFromCardId says that the argument is no card id; it goes to stderr
  // so stdout stays empty.
  if (typed.empty()) {
    std::cerr << "not a card id: " << a.positional[0] << "\n";
    return devtool::kFalse;
  }
  std::cout << typed << "\n";
  return devtool::kOk;
}

#ifdef VELMAR_DEVTOOL_FORMS_QT
int RunScreenshot(const devtool::Args& a) {
  if (a.positional.size() != 2) return devtool::kUsage;
  // Without a display the dialogs still render, offscreen, on a screen of
  // the kiosk's size: a form fits itself to its screen.
  QTemporaryDir desktop;
  // Has to come before the QApplication, which settles on its platform while it is constructed.
  // The temporary folder is declared earlier still, so it is removed only after the application
  // object is gone.
  velmar::UseOffscreenDesktop({QSize(1920, 1080)}, desktop.path());
  // QApplication keeps referring to argc and argv for as long as it lives, so they are static. The
  // name is a writable array because argv holds plain char pointers.
  static int argc = 1;
  static char name[] = "velmar-devtool";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const QString dialog = QString::fromStdString(a.positional[0]);
  // Declared after app, so the dialog is destroyed first; a widget must not outlive its
  // application. Without --text the dialog gets an empty text.
  auto w = velmar::MakeDialog(dialog, QString::fromStdString(a.Get("text").value_or("")));
  if (!w) {
    std::cerr << "no such dialog; one of: "
              << velmar::DialogNames().join(QStringLiteral(", ")).toStdString() << "\n";
    // An unknown dialog name counts as wrong usage; a picture that cannot be written, below, is
    // kFalse.
    return devtool::kUsage;
  }
  if (!velmar::RenderToPng(w.get(), QString::fromStdString(a.positional[1]))) {
    std::cerr << "could not write " << a.positional[1] << "\n";
    return devtool::kFalse;
  }
  std::cout << a.positional[1] << "\n";
  return devtool::kOk;
}
#endif

// One initializer runs several registrations through a lambda called on the spot, and the returned
// true merely gives the constant a value. The screenshot command is registered only in builds with
// the Qt forms, matching the condition around RunScreenshot.
const bool formsRegistered = [] {
  devtool::Register({"plate-valid", "plate-valid TEXT  (prints true/false)", {}, RunPlateValid});
  devtool::Register({"plate-key",
                     "plate-key TEXT KEY  (the text after that plate keyboard key)",
                     {},
                     RunPlateKey});
  devtool::Register({"password-check",
                     "password-check DIGEST TEXT  (OK, or the password pad's refusal)",
                     {},
                     RunPasswordCheck});
  devtool::Register(
      {"card-id", "card-id TYPED  (the card id of the digits a reader typed)", {}, RunCardId});
  devtool::Register(
      {"card-typed", "card-typed CARDID  (the digits a reader types for it)", {}, RunCardTyped});
#ifdef VELMAR_DEVTOOL_FORMS_QT
  devtool::Register({"screenshot",
                     "screenshot DIALOG OUT.png [--text TEXT]  (a dialog, offscreen)",
                     {"text"},
                     RunScreenshot});
#endif
  return true;
}();

}  // namespace
