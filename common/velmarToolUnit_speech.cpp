#include "common/velmarToolUnit_speech.h"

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

// espeak-ng is one engine per process with global state: every use goes
// through this lock.
struct EspeakEngine {
  std::mutex m;
  bool tried = false;
  bool ok = false;
  std::string error;
  std::vector<short>* sink = nullptr;  // samples while writing a file
};

EspeakEngine& Engine() {
  static EspeakEngine e;
  return e;
}

std::string StatusText(espeak_ng_STATUS status) {
  char buf[512] = {0};
  espeak_ng_GetStatusCodeMessage(status, buf, sizeof buf);
  return buf;
}

int CollectSamples(short* wav, int count, espeak_EVENT*) {
  auto& e = Engine();
  if (wav && count > 0 && e.sink) e.sink->insert(e.sink->end(), wav, wav + count);
  return 0;
}

// Called with the engine lock held.
bool InitEngine(EspeakEngine& e) {
  if (e.tried) return e.ok;
  e.tried = true;
  espeak_ng_InitializePath(nullptr);
  espeak_ng_ERROR_CONTEXT ctx = nullptr;
  espeak_ng_STATUS st = espeak_ng_Initialize(&ctx);
  if (ctx) espeak_ng_ClearErrorContext(&ctx);
  if (st != ENS_OK) {
    e.error = "espeak-ng: " + StatusText(st);
    return false;
  }
  espeak_SetSynthCallback(CollectSamples);
  st = espeak_ng_SetVoiceByName("cmn");
  if (st != ENS_OK) {
    e.error = "espeak-ng voice cmn: " + StatusText(st);
    return false;
  }
  e.ok = true;
  return true;
}

void PutLE(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::string& file, const std::vector<short>& samples, int rate) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::string h = "RIFF";
  PutLE(h, 36 + dataBytes, 4);
  h += "WAVEfmt ";
  PutLE(h, 16, 4);
  PutLE(h, 1, 2);  // PCM
  PutLE(h, 1, 2);  // mono
  PutLE(h, static_cast<uint32_t>(rate), 4);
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
  espeak_ng_STATUS st = espeak_ng_InitializeOutput(mode, 0, nullptr);
  if (st == ENS_OK) st = espeak_ng_SetVoiceByName("cmn");
  if (st == ENS_OK) {
    e.sink = toFile ? &samples : nullptr;
    const std::string t(text);
    st = espeak_ng_Synthesize(t.c_str(), t.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                              nullptr, nullptr);
    if (st == ENS_OK) st = espeak_ng_Synchronize();
    e.sink = nullptr;
  }
  if (st != ENS_OK) {
    error_ = StatusText(st);
    return false;
  }
  if (toFile && !WriteWav(wavFile_, samples, espeak_ng_GetSampleRate())) {
    error_ = "cannot write " + wavFile_;
    return false;
  }
  return true;
}

bool SpeakText(std::string_view text) {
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
  if (voice.Speak(t)) return true;
  DebugLog("播放报错" + voice.ErrorText(), "SAPI_SpVoice");
  return false;
}

}  // namespace velmar
