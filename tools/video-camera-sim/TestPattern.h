#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

namespace velmar::videosim {

// Colour bars with the camera's clock (HH:MM:SS.mmm, local time) and the
// frame number written below them, RGB rows top to bottom.
std::vector<uint8_t> TestPattern(int width, int height, std::chrono::system_clock::time_point t,
                                 uint32_t frameNumber);

}  // namespace velmar::videosim
