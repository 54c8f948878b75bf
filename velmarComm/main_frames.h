#pragma once
// Indicator frame parsers: one read of a port in, one reading out. Pure: the
// console lines and traces they write go to a sink the caller supplies.
#include <string>
#include <string_view>

#include "velmarComm/CommData.h"

namespace velmar {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void Console(const std::string& line) = 0;
  // A trace of up to three lines under a trace name ("ComFlag2", "ComFlag4").
  virtual void Trace(const std::string& name, const std::string& line1, const std::string& line2,
                     const std::string& line3) = 0;
};

// Finds one reading in the bytes of one read; only CommValue and CommStable
// are set (CommValue empty when there is no reading).
CommData getValue(std::string_view bytes, int flag, FrameSink& sink);

std::string reverseString(std::string_view text);
// "02 2B 30 " - every byte followed by a blank.
std::string show16String(std::string_view bytes);
// The bytes from the last STX to the end; empty when fewer than 17 bytes or no STX.
std::string get18String(std::string_view bytes);

// Shortest plain decimal text that reads back as the same 32-bit float.
std::string FloatText(double v);

}  // namespace velmar
