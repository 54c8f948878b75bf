// Whether the program folder can take the writes a weighing needs. A full
// or read-only disk otherwise shows up only as a picture that cannot be
// uploaded, press after press, with nothing said to the operator and the
// logs lost on the same disk.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/UMyUtils.h"
#include "kiosk/main/UFrmMain_scalora_Lane.h"

namespace velmar {
namespace {

// One block: what the smallest write of the journal or a picture takes.
constexpr std::size_t kProbeBytes = 4096;

std::error_code LastError() { return {errno, std::generic_category()}; }

// The operator's word for the fault.
std::string FolderFaultText(const std::error_code& ec) {
  if (ec == std::errc::no_space_on_device || ec.value() == EDQUOT) return "磁盘已满";
  if (ec == std::errc::read_only_file_system) return "磁盘只读";
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return "没有写入权限";
  return ec.message();
}

}  // namespace

std::error_code TryFolderWrite(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return ec;
  const std::filesystem::path probe = folder / ".velmar-write-check";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return LastError();
  const std::string block(kProbeBytes, '\n');
  for (std::size_t done = 0; !ec && done < block.size();) {
    const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR)
      ec = n == 0 ? std::make_error_code(std::errc::no_space_on_device) : LastError();
  }
  // Some file systems tell a full disk only when the data goes out.
  if (!ec && ::fsync(fd) != 0) ec = LastError();
  if (::close(fd) != 0 && !ec) ec = LastError();
  std::error_code ignored;
  std::filesystem::remove(probe, ignored);
  return ec;
}

bool LaneCore::ProgramFolderWritable() {
  const std::filesystem::path folder = d_.appDir / UserPath::kSettingsDir;
  const std::error_code ec = folderCheck_ ? folderCheck_(folder) : TryFolderWrite(folder);
  if (!ec) return true;
  const std::string line = "程序目录无法写入: " + folder.string() + ": " + ec.message() + " (" +
                           FolderFaultText(ec) + ")";
  std::fprintf(stderr, "velmarScalora: %s\n", line.c_str());
  std::fflush(stderr);
  d_.log.ErrorLog(line);
  SetMessage("程序目录无法写入(" + FolderFaultText(ec) + ")," + std::string(kJournalFailedText));
  d_.cameras.SayText(ExitSideCamera(), kJournalFailedText);
  Speak(kJournalFailedText);
  return false;
}

}  // namespace velmar
