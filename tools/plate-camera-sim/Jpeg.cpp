/*
 * Paints an RGB picture in memory and compresses it with libjpeg into a string. Equal arguments
 * give equal pixels.
 */
#include "tools/plate-camera-sim/Jpeg.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace platesim {

std::string MakeJpeg(int width, int height, unsigned seed) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // At 640 by 360 the band covers x 161 to 479 and y 145 to 215.
      const bool band =
          y > height * 2 / 5 && y < height * 3 / 5 && x > width / 4 && x < width * 3 / 4;
      if (band) {
        p[0] = 20;
        p[1] = 60;
        p[2] = 200;
      } else {
        p[0] = static_cast<unsigned char>((x * 255 / width + seed * 37) & 0xFF);
        p[1] = static_cast<unsigned char>((y * 255 / height + seed * 11) & 0xFF);
        p[2] = 128;
      }
    }
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The default handler ends the process on a fatal libjpeg error, so no error return is needed
  // here.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 80, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Rows are handed over one at a time, straight from `rgb`, without copying.
    JSAMPROW row = &rgb[static_cast<std::size_t>(cinfo.next_scanline) * width * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The bytes must be copied before `out`, which libjpeg allocated and the caller must free.
  std::string result(reinterpret_cast<char*>(out), outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return result;
}

}  // namespace platesim
