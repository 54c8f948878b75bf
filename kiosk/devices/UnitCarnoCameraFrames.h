#pragma once
#include <optional>
#include <string>
#include <string_view>

// Command frames of the LED display and voice box that hang on a plate
// camera's serial line. Texts are given in UTF-8 and travel in GBK.

namespace velmar {

constexpr char kSpeakCommand = '0';
constexpr char kShowCommand = 'b';

// Longest texts (GBK bytes) whose length still fits the frame's length byte.
constexpr std::size_t kMaxSpeakTextBytes = 254;
constexpr std::size_t kMaxShowTextBytes = 236;

// Speak frame: option 0, 1 or 2 as given, anything else as 1. Empty when the
// text is too long for the length byte.
std::optional<std::string> BuildSpeakFrame(std::string_view text, int option);

// Show frame on display line `line` (0..255). Empty when the text is too long
// or the line does not fit a byte.
std::optional<std::string> BuildShowFrame(std::string_view text, int line);

// Command '0' or 'b' as above; any other command gives no frame.
std::optional<std::string> BuildDisplayFrame(std::string_view text, char command, int lineOrOption);

}  // namespace velmar
