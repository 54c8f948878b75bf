/*
 * Keeps an xlsx file in memory as named parts, between reading it from a zip with libzip and
 * writing it out again. Edits follow one pattern: Load parses a part into a separate tree, the
 * caller changes the tree, and XmlText with SetPart puts it back; without that last step the
 * change is lost. Part names carry no leading slash, while the content type list writes them with
 * one. The free functions translate between part names and the relative targets used in
 * relationships.
 */
#include "kiosk/tickets/XlsxPackage.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace velmar {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative char values.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Integer text without the C locale.
std::string DecimalText(zip_uint64_t v) {
  // The largest 64-bit value has 20 digits, so the buffer always suffices. to_chars adds no
  // terminator, hence the string is built from the range.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

}  // namespace

// Resolves a relationship target against the folder of the part that owns it.
std::string ResolveTarget(const std::string& ownerPart, const std::string& target) {
  // A leading slash means the target counts from the package root, whatever the owner's folder.
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::string base = ownerPart.substr(0, ownerPart.find_last_of('/') + 1);
  std::vector<std::string> parts;
  std::string joined = base + target;
  std::stringstream ss(joined);
  std::string seg;
  // "xl/worksheets/" joined with "../drawings/drawing1.xml" pushes xl and worksheets, drops
  // worksheets at "..", and ends as "xl/drawings/drawing1.xml". A ".." above the root is ignored.
  while (std::getline(ss, seg, '/')) {
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// "xl/worksheets/sheet1.xml" gives "xl/worksheets/_rels/sheet1.xml.rels"; a name without a folder
// gets "_rels/" in front.
std::string RelsPathOf(const std::string& part) {
  size_t slash = part.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + name + ".rels";
}

// Relative target of `part` seen from the folder of `owner` (both below the same root).
std::string RelativeTarget(const std::string& owner, const std::string& part) {
  // For a part below the owner's own folder the prefix is simply cut: from "xl/workbook.xml",
  // "xl/worksheets/sheet1.xml" becomes "worksheets/sheet1.xml".
  std::string ownerDir = owner.substr(0, owner.find_last_of('/') + 1);
  if (part.rfind(ownerDir, 0) == 0) return part.substr(ownerDir.size());
  // Parts here sit one folder apart below "xl/".
  size_t slash = part.find('/');
  // One step up and the first folder removed: from "xl/drawings/drawing1.xml",
  // "xl/media/velmar1.png" becomes "../media/velmar1.png". This holds only for an owner exactly
  // one folder below the shared first one.
  return "../" + part.substr(slash + 1);
}

std::string XmlText(const pugi::xml_document& doc) {
  std::ostringstream out;
  // Raw format adds no indentation, so no whitespace is introduced between elements.
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// The pointer leads into parts_ itself, so adding or removing parts may invalidate it. Null means
// there is no part of exactly that name.
std::string* XlsxPackage::Part(const std::string& name) {
  for (auto& p : parts_)
    if (p.first == name) return &p.second;
  return nullptr;
}

const std::string* XlsxPackage::Part(const std::string& name) const {
  for (auto& p : parts_)
    if (p.first == name) return &p.second;
  return nullptr;
}

// Replacing keeps the part's place in the list; a new part goes to the end.
void XlsxPackage::SetPart(const std::string& name, std::string data) {
  if (auto* p = Part(name))
    *p = std::move(data);
  else
    parts_.emplace_back(name, std::move(data));
}

// Takes out the data only. Relationships and the content type entry that name the part stay until
// the caller removes them.
void XlsxPackage::RemovePart(const std::string& name) {
  parts_.erase(
      std::remove_if(parts_.begin(), parts_.end(), [&](auto& p) { return p.first == name; }),
      parts_.end());
}

// The extra flag keeps text that is a single run of spaces, as in <t> </t>, which pugixml drops by
// default. The tree has its own copy of the data.
bool XlsxPackage::Load(const std::string& name, pugi::xml_document& doc) const {
  const std::string* p = Part(name);
  return p &&
         doc.load_buffer(p->data(), p->size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
}

// Nothing is reserved: a second call before SetPart returns the same name again.
std::string XlsxPackage::UniqueName(const std::string& prefix, const std::string& ext) const {
  for (int i = 1;; ++i) {
    std::string n = prefix + std::to_string(i) + "." + ext;
    if (!Part(n)) return n;
  }
}

bool XlsxPackage::Read(const fs::path& file, std::string& error) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    error = "cannot open workbook " + file.string();
    return false;
  }
  // Clears the parts as well, so a refused template leaves nothing half read behind.
  const auto refuse = [&](const std::string& why) {
    zip_discard(z);
    parts_.clear();
    error = "the template " + file.string() + " is refused: " + why;
    return false;
  };
  zip_uint64_t total = 0;
  zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, i, 0, &st) != 0) continue;
    std::string name = st.name;
    // Names ending in a slash are folder entries and hold no data.
    if (!name.empty() && name.back() == '/') continue;
    // The size is what the zip directory claims: believed only within what
    // a ticket template can hold, and checked against what the entry gives.
    if ((st.valid & ZIP_STAT_SIZE) == 0) return refuse(name + " has no size");
    // Tested before the buffer below is allocated, so a false claim cannot demand arbitrary
    // memory.
    if (st.size > kMaxTemplatePartBytes)
      return refuse(name + " claims " + DecimalText(st.size) + " bytes, more than the " +
                    DecimalText(kMaxTemplatePartBytes) + " a ticket template may hold in one part");
    total += st.size;
    if (total > kMaxTemplateBytes)
      return refuse("its parts claim more than the " + DecimalText(kMaxTemplateBytes) +
                    " bytes a ticket template may hold");
    zip_file_t* f = zip_fopen_index(z, i, 0);
    if (!f) {
      zip_close(z);
      error = "cannot read " + name + " in " + file.string();
      return false;
    }
    std::string data(static_cast<size_t>(st.size), '\0');
    // An empty entry skips this read and counts as complete, yet still goes through the check for
    // an extra byte.
    zip_int64_t got = data.empty() ? 0 : zip_fread(f, data.data(), data.size());
    // One byte more must not come: an entry longer than its claim is as
    // damaged as a shorter one.
    char beyond = 0;
    const zip_int64_t more =
        got == static_cast<zip_int64_t>(data.size()) ? zip_fread(f, &beyond, 1) : 0;
    // The message belongs to the open entry, so it is copied before zip_fclose.
    const std::string readError = got < 0 || more < 0 ? zip_file_strerror(f) : "";
    zip_fclose(f);
    if (!readError.empty()) return refuse(name + " cannot be read (" + readError + ")");
    if (got != static_cast<zip_int64_t>(data.size()) || more != 0)
      return refuse(name + " holds other than the " + DecimalText(st.size) +
                    " bytes its zip directory claims");
    parts_.emplace_back(std::move(name), std::move(data));
  }
  // Nothing was changed, so the archive is discarded rather than closed with a write.
  zip_discard(z);
  return true;
}

void XlsxPackage::RemoveContentTypeOverride(const std::string& part) {
  pugi::xml_document ct;
  if (!Load("[Content_Types].xml", ct)) return;
  for (auto o : ct.child("Types").children("Override"))
    if (o.attribute("PartName").value() == "/" + part) {
      // The loop must end here, since its iterator stands on the node just removed.
      ct.child("Types").remove_child(o);
      break;
    }
  SetPart("[Content_Types].xml", XmlText(ct));
}

// An existing entry for the part is kept, even when its type differs from the one given.
void XlsxPackage::EnsureContentType(const std::string& part, const std::string& type) {
  pugi::xml_document ct;
  if (!Load("[Content_Types].xml", ct)) return;
  auto types = ct.child("Types");
  for (auto o : types.children("Override"))
    if (o.attribute("PartName").value() == "/" + part) return;
  auto o = types.append_child("Override");
  o.append_attribute("PartName") = ("/" + part).c_str();
  o.append_attribute("ContentType") = type.c_str();
  SetPart("[Content_Types].xml", XmlText(ct));
}

// Only the extension in the file is lowered, so ext must come in lower case: "PNG" in the list
// matches "png". Prepending puts the new entry ahead of the overrides.
void XlsxPackage::EnsureDefaultType(const std::string& ext, const std::string& type) {
  pugi::xml_document ct;
  if (!Load("[Content_Types].xml", ct)) return;
  auto types = ct.child("Types");
  for (auto d : types.children("Default"))
    if (Lower(d.attribute("Extension").value()) == ext) return;
  auto d = types.prepend_child("Default");
  d.append_attribute("Extension") = ext.c_str();
  d.append_attribute("ContentType") = type.c_str();
  SetPart("[Content_Types].xml", XmlText(ct));
}

bool XlsxPackage::Write(const fs::path& file, std::string& error) const {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) {
    error = "cannot create " + file.string();
    return false;
  }
  // [Content_Types].xml first, as the format's readers expect.
  std::vector<const std::pair<std::string, std::string>*> order;
  for (auto& p : parts_)
    if (p.first == "[Content_Types].xml")
      order.insert(order.begin(), &p);
    else
      order.push_back(&p);
  for (auto* p : order) {
    // The final 0 leaves the buffer with parts_: libzip neither copies nor frees it and reads it
    // during zip_close, so the parts must stay unchanged until then.
    zip_source_t* src = zip_source_buffer(z, p->second.data(), p->second.size(), 0);
    if (!src || zip_file_add(z, p->first.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      // The archive owns the source only after a successful add; after a failed one it must be
      // freed here.
      if (src) zip_source_free(src);
      error = "cannot write " + p->first + " to " + file.string();
      zip_discard(z);
      return false;
    }
  }
  // This is where the file is really written. A failed close leaves the handle open, so its error
  // text can still be read and it must be discarded.
  if (zip_close(z) != 0) {
    error = "cannot write " + file.string() + ": " + zip_strerror(z);
    zip_discard(z);
    return false;
  }
  return true;
}

}  // namespace velmar
