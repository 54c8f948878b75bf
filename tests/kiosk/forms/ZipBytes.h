#pragma once
#include <zip.h>

#include <cstddef>
#include <string>

#include "tests/support/TempDir.h"

namespace velmar::test {

// The bytes of a real zip archive holding one stored entry of `size` bytes
// that do not compress, so the archive is a little larger than `size`; the
// same bytes at every call.
inline std::string ZipBytes(std::size_t size) {
  TempDir dir;
  const auto file = dir / "p.zip";
  std::string data(size, '\0');
  unsigned x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return {};
  zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
  const zip_int64_t i = zip_file_add(z, "velmarScalora", src, ZIP_FL_OVERWRITE);
  if (i < 0) zip_source_free(src);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
  // A fixed time, so every call gives the same bytes.
  zip_file_set_mtime(z, static_cast<zip_uint64_t>(i), 1600000000, 0);
  if (zip_close(z) != 0) {
    zip_discard(z);
    return {};
  }
  return ReadFile(file);
}

}  // namespace velmar::test
