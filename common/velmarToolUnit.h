#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace velmar {

// GUID texts of a random (version 4) GUID, upper-case hex; "" when the
// system's random source fails.
std::string NewGuidText();      // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 chars
std::string NewGuidNoBraces();  // 36 chars
std::string NewGuidHex();       // 32 hex digits

// Processes by executable name, compared without case on the full path and
// then on the file name; a trailing ".exe" is ignored on either side so
// callers may keep naming "velmarComm.exe". Zombies do not count.
bool ProcessExists(std::string_view exeName);
// Stops the first matching process (lowest PID) and no other.
bool KillProcess(std::string_view exeName);

// MD5 of the bytes of the text (UTF-8), as hex.
std::string Md5Hex(std::string_view text);    // upper case
std::string Md5Lower(std::string_view text);  // lower case

// 10^(n-1) + a random number in [0, 10^n), n clamped to 6 (n <= 1) and 9.
std::string RandomDigits(int n);

// Milliseconds since 1970 on the local clock, minus eight hours.
std::string UnixMillis();

// True when the host (scheme stripped) starts with "10.", "127.", "172." or
// "192.168.". Every 172. address counts, as the site's address plan does.
bool IsPrivateAddress(std::string_view urlOrHost);

// A speech voice: Speak blocks until the text has been spoken and answers
// whether it was; ErrorText says why not.
class SpeechVoice {
 public:
  virtual ~SpeechVoice() = default;
  virtual bool Speak(std::string_view text) = 0;
  virtual std::string ErrorText() const { return {}; }
};

// The real voice: espeak-ng with its Mandarin voice "cmn", synchronous.
// Without a wav file it plays on the audio device; with one it writes the
// speech there (16-bit mono PCM) instead.
class EspeakVoice : public SpeechVoice {
 public:
  explicit EspeakVoice(std::string wavFile = {});
  // False when the speech engine could not be loaded; ErrorText says why.
  bool Ready() const { return ready_; }
  bool Speak(std::string_view text) override;
  std::string ErrorText() const override { return error_; }

 private:
  std::string wavFile_;
  bool ready_ = false;
  std::string error_;
};

// Speaks with a new EspeakVoice on the audio device.
bool SpeakText(std::string_view text);
bool SpeakWithVoice(std::string_view text, SpeechVoice& voice);

}  // namespace velmar
