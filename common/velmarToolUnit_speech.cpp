/*
 * Turns text into speech with espeak-ng, on the audio device or into a wav file. The first voice
 * made loads the library, looks up its functions and starts the engine; later voices reuse that
 * outcome, good or bad. Speaking sets the output mode, synthesizes and waits; for a file, a
 * callback gathers the samples in a buffer that is written out afterwards. The engine, its lock
 * and the pointer to that buffer are shared by the whole process, so voices take turns.
 */
#include "common/velmarToolUnit_speech.h"

#include <dlfcn.h>
#include <espeak-ng/espeak_ng.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <vector>

#include "common/velmarLogUnit.h"

namespace velmar {

namespace {

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

namespace {

// The engine's library is loaded when the first voice is made, not when the
// program starts: it brings the sound server's and the codecs' libraries
// with it, some thirty, which a program or command that never speaks would
// load for nothing at every start.
struct EspeakApi {
  // decltype does not evaluate its operand, so these lines take only the function types from the
  // header and make no link-time reference to the library.
  decltype(&espeak_ng_InitializePath) initializePath = nullptr;
  decltype(&espeak_ng_Initialize) initialize = nullptr;
  decltype(&espeak_ng_ClearErrorContext) clearErrorContext = nullptr;
  decltype(&espeak_ng_GetStatusCodeMessage) statusCodeMessage = nullptr;
  decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
  decltype(&espeak_ng_SetVoiceByName) setVoiceByName = nullptr;
  decltype(&espeak_ng_InitializeOutput) initializeOutput = nullptr;
  decltype(&espeak_ng_Synthesize) synthesize = nullptr;
  decltype(&espeak_ng_Synchronize) synchronize = nullptr;
  decltype(&espeak_ng_GetSampleRate) sampleRate = nullptr;
};

template <class F>
bool Resolve(void* lib, const char* name, F& fn, std::string& error) {
  fn = reinterpret_cast<F>(dlsym(lib, name));
  if (!fn) error = std::string("espeak-ng: ") + name + " missing from " + VELMAR_ESPEAK_LIBRARY;
  return fn != nullptr;
}

// Loads the library once per process and never unloads it: the engine
// keeps global state for the process's life.
bool LoadEspeak(EspeakApi& api, std::string& error) {
  void* lib = dlopen(VELMAR_ESPEAK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    error = std::string("espeak-ng: cannot load ") + VELMAR_ESPEAK_LIBRARY;
    return false;
  }
  // The chain stops at the first function not found: error names that one, and the pointers after
  // it stay null.
  return Resolve(lib, "espeak_ng_InitializePath", api.initializePath, error) &&
         Resolve(lib, "espeak_ng_Initialize", api.initialize, error) &&
         Resolve(lib, "espeak_ng_ClearErrorContext", api.clearErrorContext, error) &&
         Resolve(lib, "espeak_ng_GetStatusCodeMessage", api.statusCodeMessage, error) &&
         Resolve(lib, "espeak_SetSynthCallback", api.setSynthCallback, error) &&
         Resolve(lib, "espeak_ng_SetVoiceByName", api.setVoiceByName, error) &&
         Resolve(lib, "espeak_ng_InitializeOutput", api.initializeOutput, error) &&
         Resolve(lib, "espeak_ng_Synthesize", api.synthesize, error) &&
         Resolve(lib, "espeak_ng_Synchronize", api.synchronize, error) &&
         Resolve(lib, "espeak_ng_GetSampleRate", api.sampleRate, error);
}

// espeak-ng is one engine per process with global state: every use goes
// through this lock.
struct EspeakEngine {
  std::mutex m;
  // Set before the first attempt, so a failed start is not repeated; error keeps its reason for
  // later voices.
  bool tried = false;
  bool ok = false;
  std::string error;
  EspeakApi api;
  std::vector<short>* sink = nullptr;  // samples while writing a file
};

EspeakEngine& Engine() {
  static EspeakEngine e;
  return e;
}

// Only for a status the loaded engine gave.
std::string StatusText(const EspeakApi& api, espeak_ng_STATUS status) {
  char buf[512] = {0};
  api.statusCodeMessage(status, buf, sizeof buf);
  return buf;
}

// Runs while Speak holds the engine lock, so it must not lock m itself: a std::mutex cannot be
// taken twice by one thread. A null wav marks the end of synthesis, and returning 0 lets the
// engine go on.
int CollectSamples(short* wav, int count, espeak_EVENT*) {
  auto& e = Engine();
  if (wav && count > 0 && e.sink) e.sink->insert(e.sink->end(), wav, wav + count);
  return 0;
}

// Called with the engine lock held.
bool InitEngine(EspeakEngine& e) {
  if (e.tried) return e.ok;
  e.tried = true;
  if (!LoadEspeak(e.api, e.error)) return false;
  const EspeakApi& api = e.api;
  // Null leaves the data folder to espeak-ng's own search; this must come before initialize, which
  // loads the data from there.
  api.initializePath(nullptr);
  espeak_ng_ERROR_CONTEXT ctx = nullptr;
  espeak_ng_STATUS st = api.initialize(&ctx);
  // Freed whatever the status, since StatusText needs only the status code.
  if (ctx) api.clearErrorContext(&ctx);
  if (st != ENS_OK) {
    e.error = "espeak-ng: " + StatusText(api, st);
    return false;
  }
  api.setSynthCallback(CollectSamples);
  st = api.setVoiceByName("cmn");
  if (st != ENS_OK) {
    e.error = "espeak-ng voice cmn: " + StatusText(api, st);
    return false;
  }
  e.ok = true;
  return true;
}

// Appends the low bytes of v, lowest first, whatever the host's byte order: 22050 (0x5622) in 4
// bytes becomes 22 56 00 00.
void PutLE(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::string& file, const std::vector<short>& samples, int rate) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string h = "RIFF";
  // The RIFF size counts what follows this field: 36 more header bytes and the data. 1000 samples
  // give 2000 data bytes and 2036 here.
  PutLE(h, 36 + dataBytes, 4);
  h += "WAVEfmt ";
  PutLE(h, 16, 4);
  PutLE(h, 1, 2);  // PCM
  PutLE(h, 1, 2);  // mono
  PutLE(h, static_cast<uint32_t>(rate), 4);
  // Bytes per second, then bytes per sample and bits per sample, as 16-bit mono gives them: a rate
  // of 22050 makes 44100, 2 and 16.
  PutLE(h, static_cast<uint32_t>(rate) * 2, 4);
  PutLE(h, 2, 2);
  PutLE(h, 16, 2);
  h += "data";
  PutLE(h, dataBytes, 4);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(h.data(), static_cast<std::streamsize>(h.size()));
  for (short s : samples) {
    const auto u = static_cast<uint16_t>(s);
    const char b[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    out.write(b, 2);
  }
  // Flushed before the test, so a failure to write out buffered data, as on a full disk, is
  // reported too.
  return static_cast<bool>(out.flush());
}

}  // namespace

EspeakVoice::EspeakVoice(std::string wavFile) : wavFile_(std::move(wavFile)) {
  auto& e = Engine();
  std::lock_guard<std::mutex> lock(e.m);
  ready_ = InitEngine(e);
  if (!ready_) error_ = e.error;
}

bool EspeakVoice::Speak(std::string_view text) {
  auto& e = Engine();
  std::lock_guard<std::mutex> lock(e.m);
  if (!ready_) {
    error_ = e.error.empty() ? "speech engine not loaded" : e.error;
    return false;
  }
  error_.clear();
  const bool toFile = !wavFile_.empty();
  std::vector<short> samples;
  const auto mode = toFile ? ENOUTPUT_MODE_SYNCHRONOUS
                           : static_cast<espeak_ng_OUTPUT_MODE>(ENOUTPUT_MODE_SYNCHRONOUS |
                                                                ENOUTPUT_MODE_SPEAK_AUDIO);
  const EspeakApi& api = e.api;
  // Set at every call, because the engine is shared and another voice may have left it in the
  // other mode.
  espeak_ng_STATUS st = api.initializeOutput(mode, 0, nullptr);
  if (st == ENS_OK) st = api.setVoiceByName("cmn");
  if (st == ENS_OK) {
    // Points at a local vector, so it must be null again before Speak returns; the reset below
    // also runs when synthesis fails.
    e.sink = toFile ? &samples : nullptr;
    const std::string t(text);
    // The size includes the terminating NUL, which the copy in t supplies: a string_view need not
    // end in one.
    st = api.synthesize(t.c_str(), t.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                        nullptr);
    if (st == ENS_OK) st = api.synchronize();
    e.sink = nullptr;
  }
  if (st != ENS_OK) {
    error_ = StatusText(api, st);
    return false;
  }
  if (toFile && !WriteWav(wavFile_, samples, api.sampleRate())) {
    error_ = "cannot write " + wavFile_;
    return false;
  }
  return true;
}

bool SpeakText(std::string_view text) {
  // Checked before the voice is made, so blank text does not load the engine.
  if (Trim(text).empty()) return false;
  EspeakVoice voice;
  if (!voice.Ready()) {
    DebugLog("加载报错" + voice.ErrorText(), "SAPI_SpVoice");
    return false;
  }
  return SpeakWithVoice(text, voice);
}

bool SpeakWithVoice(std::string_view text, SpeechVoice& voice) {
  const std::string_view t = Trim(text);
  if (t.empty()) return false;
  // The voice gets the trimmed text. False covers blank text as well as failure, but only failure
  // is logged.
  if (voice.Speak(t)) return true;
  DebugLog("播放报错" + voice.ErrorText(), "SAPI_SpVoice");
  return false;
}

}  // namespace velmar
