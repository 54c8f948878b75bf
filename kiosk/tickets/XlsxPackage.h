#pragma once
#include <cstdint>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

namespace velmar {

inline constexpr const char* kRelDrawing =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
inline constexpr const char* kRelImage =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr const char* kNsRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A ticket template is tens of kilobytes. What its zip directory claims is
// believed only up to these bounds, so a damaged or hostile file cannot make
// a print allocate gigabytes before a byte is read.
inline constexpr std::uint64_t kMaxTemplatePartBytes = 32ull << 20;
inline constexpr std::uint64_t kMaxTemplateBytes = 64ull << 20;

// An .xlsx file held in memory as its parts (name, bytes) in the order they
// were read, with the content-type bookkeeping that adding or dropping a
// part needs. It knows nothing of sheets or pictures.
class XlsxPackage {
 public:
  // Refuses, naming the file, a package whose entries claim more than the
  // bounds above or give other than they claim.
  bool Read(const std::filesystem::path& file, std::string& error);
  // Writes every part, [Content_Types].xml first as the format's readers expect.
  bool Write(const std::filesystem::path& file, std::string& error) const;

  std::string* Part(const std::string& name);
  const std::string* Part(const std::string& name) const;
  void SetPart(const std::string& name, std::string data);
  void RemovePart(const std::string& name);
  // Parses an XML part; false when it is missing or not XML.
  bool Load(const std::string& name, pugi::xml_document& doc) const;
  // prefix + the first free number + "." + ext.
  std::string UniqueName(const std::string& prefix, const std::string& ext) const;

  void RemoveContentTypeOverride(const std::string& part);
  void EnsureContentType(const std::string& part, const std::string& type);
  void EnsureDefaultType(const std::string& ext, const std::string& type);

 private:
  std::vector<std::pair<std::string, std::string>> parts_;
};

// A relationship target resolved against the folder of the part that owns it.
std::string ResolveTarget(const std::string& ownerPart, const std::string& target);
// The relationships part of a part ("xl/_rels/workbook.xml.rels").
std::string RelsPathOf(const std::string& part);
// Relative target of `part` seen from the folder of `owner` (both below "xl/").
std::string RelativeTarget(const std::string& owner, const std::string& part);
// A document as UTF-8 text without added white space.
std::string XmlText(const pugi::xml_document& doc);

}  // namespace velmar
