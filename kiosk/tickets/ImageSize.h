#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmar {

// The picture formats a workbook can embed, told by their first bytes.
struct ImageKind {
  std::string ext;          // the media part's extension
  std::string contentType;  // its content type in the package
};
std::optional<ImageKind> ImageKindOf(std::string_view bytes);

// Width and height in pixels of a BMP, PNG, GIF or JPEG file's bytes.
std::optional<std::pair<int, int>> ImagePixelSize(std::string_view bytes);

}  // namespace velmar
