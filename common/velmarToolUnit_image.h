#pragma once
#include <filesystem>
#include <string>

namespace velmar {

// The file as standard base64 with CR LF after every 76 characters (after a
// last full line too); strip = 1 removes the line breaks. out is left empty
// when the file is missing or cannot be read.
void FileToBase64(const std::filesystem::path& file, int strip, std::string& out);

// Base64 of bytes in the same layout (exposed for the devtool and tests).
std::string Base64Lines(std::string_view bytes);

}  // namespace velmar
