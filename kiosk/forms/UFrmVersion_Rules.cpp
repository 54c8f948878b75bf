#include "kiosk/forms/UFrmVersion_Rules.h"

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
  if (!IsPrivateAddress(serverUrl) && !external.empty()) base = external;
  const bool plain = version.empty() || IsPlainVersion(version);
  o.message = " 已经是 最新版！ ";
  if (!plain) return o;
  const std::string name = "velmarScalora" + version + ".zip";
  if (IsWebAddress(base + name)) {
    o.exeUrl = base + name;
    o.packageName = name;
  }
  // Tags sort as texts, byte by byte.
  if (!version.empty() && std::string_view(versionTag) < std::string_view(version))
    o.message = " 有新版可以更新！ v1." + version;
  return o;
}

VersionOffer MakeVersionOffer(std::string_view versionTag, const UnitScalora& bo) {
  auto value = [&](std::string_view code) {
    const TSCBaseConfig* c = bo.FindBaseConfig(code);
    return c ? c->configName : std::string();
  };
  return MakeVersionOffer(versionTag, value("Download"), value("DownloadExternal"),
                          value("DownloadVersion"), bo.ServerUrl());
}

bool DownloadPackage(std::string_view url, const std::filesystem::path& file, std::string& error,
                     const PackageDownload& limits, const PumpHook& pump) {
  error.clear();
  if (!IsWebAddress(url)) {
    error = "not an http address: " + std::string(url);
    return false;
  }
  HttpRequest request;
  request.url = std::string(url);
  request.headerLines = {"Accept: */*", "User-Agent: " + std::string(kBrowserUserAgent)};
  request.connectTimeout = limits.connectTimeout;
  request.readTimeout = limits.totalTimeout;
  request.maxReplyBytes = limits.maxBytes;
  const HttpReply reply = HttpGet(request, pump);
  if (!reply.ok) {
    error = reply.statusLine.empty() ? reply.error : reply.statusLine + " " + reply.error;
    return false;
  }
  const std::filesystem::path part = file.string() + ".part";
  std::error_code ec;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
    out.flush();
    if (!out) {
      error = "cannot write " + part.string();
      std::filesystem::remove(part, ec);
      return false;
    }
  }
  std::filesystem::rename(part, file, ec);
  if (ec) {
    error = ec.message();
    std::filesystem::remove(part, ec);
    return false;
  }
  return true;
}

}  // namespace velmar
