#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/Executor.h"

// What the version form decides without a display: the version offer, the
// package's address and file, and the download of the package.
namespace velmar {

class UnitScalora;

// A version the back office may name: letters, digits, ".", "_" and "-",
// never "..", not empty. Anything else could point the package's file name
// outside the program's folder.
bool IsPlainVersion(std::string_view version);
// An http or https address (letter case of the scheme ignored).
bool IsWebAddress(std::string_view url);

// What the form shows and offers.
struct VersionOffer {
  std::string versionText;  // edt_version
  std::string exeUrl;       // edt_exeUrl; empty: nothing to download
  std::string message;      // lbl_msg
  std::string packageName;  // "velmarScalora" + version + ".zip"; empty with exeUrl
};
// versionTag: the program's; download, downloadExternal, downloadVersion:
// the back office's settings of those codes; serverUrl: the back office's
// current address. A version that is not plain, or an address that is not a
// web address, offers nothing, and the message says the offer cannot be used.
VersionOffer MakeVersionOffer(std::string_view versionTag, std::string_view download,
                              std::string_view downloadExternal, std::string_view downloadVersion,
                              std::string_view serverUrl);
// The same from the back office's settings.
VersionOffer MakeVersionOffer(std::string_view versionTag, const UnitScalora& bo);

// A zip archive that opens and holds at least one entry: what a cut
// transfer or a web page answered in its place is not.
bool IsWholeZipArchive(const std::filesystem::path& file);

// Downloads url into file: the bytes go to file + ".part" as they arrive,
// which becomes the file only once the whole reply has arrived and opens as
// a zip archive, so a cut download or an error page is never taken for a
// package. False with the reason when it failed or was cancelled; nothing
// is left behind then.
struct PackageDownload {
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(10)};
  std::chrono::milliseconds totalTimeout{std::chrono::minutes(10)};
  std::size_t maxBytes = 512u << 20;
  // Asked while the download waits; true ends it.
  std::function<bool()> cancelled;
};
bool DownloadPackage(std::string_view url, const std::filesystem::path& file, std::string& error,
                     const PackageDownload& limits = {}, const PumpHook& pump = {});

}  // namespace velmar
