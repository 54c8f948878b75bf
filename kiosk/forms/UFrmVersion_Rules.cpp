/*
 * Decides whether an update package can be offered and under which name, and fetches it without
 * leaving a half-written one. MakeVersionOffer checks the version text before it builds a file
 * name from it, then joins name and address. DownloadPackage streams the body into a side file,
 * tests that as a zip archive and only then renames it. The version form uses the same archive
 * test on a package it finds already in place.
 */
#include "kiosk/forms/UFrmVersion_Rules.h"

#include <zip.h>

#include <fstream>
#include <system_error>

#include "common/velmarToolUnit.h"
#include "kiosk/backoffice/UnitScalora.h"
#include "kiosk/main/LaneText.h"
#include "kiosk/net/HttpClient.h"

namespace velmar {

bool IsPlainVersion(std::string_view version) {
  if (version.empty() || Contains(version, "..")) return false;
  for (char c : version) {
    const bool letterOrDigit =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letterOrDigit && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

bool IsWebAddress(std::string_view url) {
  const std::string head = AsciiUpper(url.substr(0, 8));
  const std::size_t scheme = head.rfind("HTTPS://", 0) == 0  ? 8
                             : head.rfind("HTTP://", 0) == 0 ? 7
                                                             : 0;
  return scheme != 0 && url.size() > scheme;
}

VersionOffer MakeVersionOffer(std::string_view versionTag, std::string_view download,
                              std::string_view downloadExternal, std::string_view downloadVersion,
                              std::string_view serverUrl) {
  VersionOffer o;
  o.versionText = "v1." + std::string(versionTag);
  const std::string version = TrimText(downloadVersion);
  std::string base = TrimText(download);
  const std::string external = TrimText(downloadExternal);
  // The external address replaces the inner one only when the back office is reached over a
  // non-private address and an external one is set.
  if (!IsPrivateAddress(serverUrl) && !external.empty()) base = external;
  o.message = " 已经是 最新版！ ";
  if (!version.empty() && !IsPlainVersion(version)) {
    // Not a version this kiosk can name a file after: nothing can be offered.
    o.message = " 新版版本号无效，不能更新！ ";
    return o;
  }
  // Tags sort as texts, byte by byte.
  const bool newer = !version.empty() && std::string_view(versionTag) < std::string_view(version);
  // The package is offered even when it is not newer; only the message differs. An empty version
  // gives "velmarScalora.zip".
  const std::string name = "velmarScalora" + version + ".zip";
  // Nothing is put between the two, so the configured address must end in its own separator:
  // "/up/" and version "1.10" give "/up/velmarScalora1.10.zip".
  if (IsWebAddress(base + name)) {
    o.exeUrl = base + name;
    o.packageName = name;
    if (newer) o.message = " 有新版可以更新！ v1." + version;
  } else if (newer) {
    // A newer version the settings give no usable address for.
    o.message = " 新版下载地址无效，不能更新！ v1." + version;
  }
  return o;
}

VersionOffer MakeVersionOffer(std::string_view versionTag, const UnitScalora& bo) {
  auto value = [&](std::string_view code) {
    const TSCBaseConfig* c = bo.FindBaseConfig(code);
    // A setting that is not there counts as an empty one, which the other overload handles.
    return c ? c->configName : std::string();
  };
  return MakeVersionOffer(versionTag, value("Download"), value("DownloadExternal"),
                          value("DownloadVersion"), bo.ServerUrl());
}

bool IsWholeZipArchive(const std::filesystem::path& file) {
  int err = 0;
  // A zip's directory stands at its end, so a cut file does not open; ZIP_CHECKCONS adds stricter
  // consistency checks.
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) return false;
  const zip_int64_t entries = zip_get_num_entries(z, 0);
  zip_discard(z);
  return entries > 0;
}

bool DownloadPackage(std::string_view url, const std::filesystem::path& file, std::string& error,
                     const PackageDownload& limits, const PumpHook& pump) {
  error.clear();
  if (!IsWebAddress(url)) {
    error = "not an http address: " + std::string(url);
    return false;
  }
  const std::filesystem::path part = file.string() + ".part";
  std::error_code ec;
  // Failures from here on go through fail, which removes the side file. why is taken by value, so
  // the text of ec.message() is made before remove reuses ec.
  auto fail = [&](std::string why) {
    error = std::move(why);
    std::filesystem::remove(part, ec);
    return false;
  };
  HttpReply reply;
  {
    // The inner block closes the file before it is tested and renamed.
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + part.string());
    HttpRequest request;
    request.url = std::string(url);
    request.headerLines = {"Accept: */*", "User-Agent: " + std::string(kBrowserUserAgent)};
    request.connectTimeout = limits.connectTimeout;
    request.readTimeout = limits.totalTimeout;
    request.maxReplyBytes = limits.maxBytes;
    request.bodySink = [&out](std::string_view bytes) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return static_cast<bool>(out);
    };
    request.cancelled = limits.cancelled;
    reply = HttpGet(request, pump);
    // Flushing brings out a late write error, such as a full disk, while it can still turn a good
    // reply into a failure.
    out.flush();
    if (reply.ok && !out) return fail("cannot write " + part.string());
  }
  if (!reply.ok)
    return fail(reply.statusLine.empty() ? reply.error : reply.statusLine + " " + reply.error);
  if (!IsWholeZipArchive(part))
    return fail("not a whole zip archive (" +
                (reply.contentType.empty() ? std::string("no type") : reply.contentType) + ")");
  // The side file lies in the same folder as the target, so the rename stays within one file
  // system and needs no copying.
  std::filesystem::rename(part, file, ec);
  if (ec) return fail(ec.message());
  return true;
}

}  // namespace velmar
