#pragma once
#include <string>
#include <string_view>

namespace velmar {

// Speech through libespeak-ng: linked through velmar_common_speech.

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
