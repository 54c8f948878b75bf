/*
 * Puts small helpers of the common library on the command line: ids, MD5, random digits, address
 * and process checks, speech, base64 and QR pictures. The static initializer at the end registers
 * the commands; main later parses the options and calls the chosen handler with them. A handler
 * checks its own positional arguments and returns kUsage when they do not fit; otherwise its exit
 * code tells how the work went.
 */
#include <charconv>
#include <filesystem>
#include <iostream>

#include "common/velmarQRCode.h"
#include "common/velmarToolUnit.h"
#include "common/velmarToolUnit_crypto.h"
#include "common/velmarToolUnit_image.h"
#include "common/velmarToolUnit_process.h"
#include "common/velmarToolUnit_speech.h"
#include "tools/velmar-devtool/Devtool.h"

namespace {

// The exit code follows the printed word, so a script can test either one.
int PrintBool(bool v) {
  std::cout << (v ? "true" : "false") << "\n";
  return v ? devtool::kOk : devtool::kFalse;
}

// An empty result counts as a failure: nothing is printed and the exit code is kFalse.
int PrintText(const std::string& s) {
  if (s.empty()) return devtool::kFalse;
  std::cout << s << "\n";
  return devtool::kOk;
}

int RunGuid(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  const std::string& form = a.positional[0];
  if (form == "braces") return PrintText(velmar::NewGuidText());
  if (form == "plain") return PrintText(velmar::NewGuidNoBraces());
  if (form == "hex") return PrintText(velmar::NewGuidHex());
  return devtool::kUsage;
}

int RunMd5(const devtool::Args& a, bool lower) {
  if (a.positional.size() != 1) return devtool::kUsage;
  return PrintText(lower ? velmar::Md5Lower(a.positional[0]) : velmar::Md5Hex(a.positional[0]));
}

int RunRandomDigits(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  const std::string& s = a.positional[0];
  int n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole argument has to be the number: "12" passes, "12x" parses but leaves p short of the
  // end, and "+12" or " 12" fails in from_chars itself.
  if (ec != std::errc() || p != s.data() + s.size()) return devtool::kUsage;
  return PrintText(velmar::RandomDigits(n));
}

int RunIsPrivate(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  return PrintBool(velmar::IsPrivateAddress(a.positional[0]));
}

int RunProc(const devtool::Args& a) {
  if (a.positional.size() != 2) return devtool::kUsage;
  if (a.positional[0] == "exists") return PrintBool(velmar::ProcessExists(a.positional[1]));
  if (a.positional[0] == "kill") return PrintBool(velmar::KillProcess(a.positional[1]));
  return devtool::kUsage;
}

int RunSpeak(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  // The same path as SpeakText, with the reason for a failure shown.
  velmar::EspeakVoice voice(a.Get("wav").value_or(""));
  if (!voice.Ready()) {
    // Reasons go to standard error, which keeps standard output to the single word true or false.
    std::cerr << "speech engine: " << voice.ErrorText() << "\n";
    return PrintBool(false);
  }
  const bool ok = velmar::SpeakWithVoice(a.positional[0], voice);
  if (!ok && !voice.ErrorText().empty()) std::cerr << "speech: " << voice.ErrorText() << "\n";
  return PrintBool(ok);
}

int RunBase64(const devtool::Args& a) {
  if (a.positional.size() != 1) return devtool::kUsage;
  const std::filesystem::path file = a.positional[0];
  std::error_code ec;
  // With the error_code overload a path that cannot be examined gives false instead of an
  // exception; a directory is turned away here too.
  if (!std::filesystem::is_regular_file(file, ec)) {
    std::cerr << "no such file: " << file.string() << "\n";
    return devtool::kFalse;
  }
  std::string out;
  velmar::FileToBase64(file, a.Has("strip") ? 1 : 0, out);
  std::cout << out;
  // Adds the line end only where the text lacks one; an empty result prints a blank line.
  if (out.empty() || out.back() != '\n') std::cout << "\n";
  return devtool::kOk;
}

int RunQr(const devtool::Args& a) {
  if (a.positional.size() != 2) return devtool::kUsage;
  // The ticket printers ask for 32 x 32; the picture is sized to the code.
  return PrintBool(velmar::SaveQRCodeBitmap(a.positional[0], a.positional[1], 32, 32));
}

// Each entry holds the name, the usage line, the options that take a value, and the handler. "wav"
// is listed, so main takes the argument after --wav as its value; --strip is not listed and
// arrives as a flag.
const bool toolsRegistered = [] {
  devtool::Register({"guid", "guid braces|plain|hex", {}, RunGuid});
  devtool::Register(
      {"md5", "md5 TEXT  (upper-case hex)", {}, [](auto& a) { return RunMd5(a, false); }});
  devtool::Register(
      {"md5lower", "md5lower TEXT  (lower-case hex)", {}, [](auto& a) { return RunMd5(a, true); }});
  devtool::Register({"random-digits", "random-digits N", {}, RunRandomDigits});
  devtool::Register({"isprivate", "isprivate TEXT  (prints true/false)", {}, RunIsPrivate});
  devtool::Register({"proc", "proc exists|kill NAME", {}, RunProc});
  devtool::Register({"speak",
                     "speak TEXT [--wav FILE]  (Mandarin voice; --wav writes a file)",
                     {"wav"},
                     RunSpeak});
  devtool::Register({"base64", "base64 FILE [--strip]", {}, RunBase64});
  devtool::Register({"qr", "qr FILE TEXT  (writes the QR code as a .bmp)", {}, RunQr});
  return true;
}();

}  // namespace
