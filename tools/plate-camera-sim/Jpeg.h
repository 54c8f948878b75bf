#pragma once
#include <string>

namespace platesim {

// A small baseline JPEG: a grey-blue gradient with a plate-coloured band,
// varied by `seed` so consecutive pictures differ.
std::string MakeJpeg(int width, int height, unsigned seed);

}  // namespace platesim
