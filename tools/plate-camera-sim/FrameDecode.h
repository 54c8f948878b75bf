#pragma once
#include <string>
#include <string_view>

namespace platesim {

// What arrived on a camera's serial line, in words.
struct DecodedSerial {
  std::string kind;  // "speak", "show", "text" (raw text) or "broken"
  bool crcOk = false;
  int option = -1;   // speak: option byte
  int line = -1;     // show: display line
  std::string text;  // UTF-8
  std::string problem;
};

DecodedSerial DecodeSerial(std::string_view bytes);

}  // namespace platesim
