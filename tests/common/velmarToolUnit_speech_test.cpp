#include "common/velmarToolUnit_speech.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/velmarLogUnit.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

class RecordingVoice : public SpeechVoice {
 public:
  explicit RecordingVoice(bool works = true) : works_(works) {}
  bool Speak(std::string_view text) override {
    spoken.emplace_back(text);
    return works_;
  }
  std::string ErrorText() const override { return works_ ? "" : "device busy"; }
  std::vector<std::string> spoken;

 private:
  bool works_;
};

// The program-wide log on a temporary folder with the debug switch on.
class SpeechLog : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLog(dir_ / "Log", DebugLayout::Watchdog);
    velmarLog().SetDebugLogEnabled(true);
  }
  void TearDown() override { velmarLog().SetDebugLogEnabled(false); }
  std::string SpeechLines() {
    std::string all;
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_.path(), ec))
      if (e.path().filename().string().rfind("SAPI_SpVoice", 0) == 0)
        all += test::ReadFile(e.path());
    return all;
  }
  test::TempDir dir_;
};

TEST_F(SpeechLog, SpeaksTheTrimmedTextOnce) {
  RecordingVoice voice;
  EXPECT_TRUE(SpeakWithVoice("  请上磅 \r\n", voice));
  EXPECT_EQ(voice.spoken, std::vector<std::string>{"请上磅"});
  EXPECT_EQ(SpeechLines(), "");
}

TEST_F(SpeechLog, BlankTextSpeaksNothing) {
  RecordingVoice voice;
  EXPECT_FALSE(SpeakWithVoice(" \t", voice));
  EXPECT_FALSE(SpeakWithVoice("", voice));
  EXPECT_FALSE(SpeakText("   "));
  EXPECT_TRUE(voice.spoken.empty());
}

TEST_F(SpeechLog, FailedSpeechIsLoggedAndFalse) {
  RecordingVoice voice(false);
  EXPECT_FALSE(SpeakWithVoice("称重完成", voice));
  EXPECT_NE(SpeechLines().find("播放报错device busy"), std::string::npos) << SpeechLines();
}

TEST_F(SpeechLog, RealVoiceWritesMandarinSpeechToWav) {
  const auto wav = dir_ / "speech.wav";
  EspeakVoice voice(wav.string());
  ASSERT_TRUE(voice.Ready()) << voice.ErrorText();
  EXPECT_TRUE(SpeakWithVoice("正在启动过磅服务请稍等", voice)) << voice.ErrorText();
  const std::string data = test::ReadFile(wav);
  ASSERT_GT(data.size(), 44u + 22050u);  // header and well over a second of sound
  EXPECT_EQ(data.substr(0, 4), "RIFF");
  EXPECT_EQ(data.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(data.substr(36, 4), "data");
  bool sound = false;
  for (size_t i = 44; i + 1 < data.size() && !sound; i += 2)
    sound = std::abs(static_cast<int16_t>(static_cast<uint8_t>(data[i]) |
                                          (static_cast<uint8_t>(data[i + 1]) << 8))) > 1000;
  EXPECT_TRUE(sound);
}

bool SpeechEngineMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("libespeak-ng") != std::string::npos) return true;
  return false;
}

// A program that never speaks starts without the speech engine and the sound
// libraries behind it; the first voice loads it. In a fresh process: an
// earlier test in this one may have made a voice already.
TEST_F(SpeechLog, TheFirstVoiceLoadsTheEngineNotTheStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto wav = (dir_ / "first.wav").string();
  EXPECT_EXIT(
      {
        const bool atStart = SpeechEngineMapped();
        EspeakVoice voice(wav);
        std::_Exit(!atStart && voice.Ready() && SpeechEngineMapped() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SpeechLog, AudioDevicePathSpeaksOrFailsCleanly) {
  if (SpeakText("测试")) GTEST_SKIP() << "an audio device is present and spoke";
  // No device here: false, and the reason is in the speech log.
  EXPECT_NE(SpeechLines().find("报错"), std::string::npos);
}

}  // namespace
}  // namespace velmar
