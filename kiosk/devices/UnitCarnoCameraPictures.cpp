/*
 * Saves camera pictures as new jpg files and hands back their path relative to the program's
 * folder. The two public savers build a folder and a naming plan from cleaned text; SaveUnder
 * checks that the target stays below its base folder, makes the folder and tries names until one
 * is free. WriteNewFile tells a taken name, which leads to the next try, from a real failure,
 * which ends the save.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "common/AppPaths.h"
#include "common/velmarLogUnit.h"
#include "common/velmarToolUnit.h"
#include "kiosk/devices/UnitCarnoCamera.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Names tried after the first one collides; beyond the usual ten the counter
// goes on, so an earlier picture is never overwritten.
constexpr int kUsualTries = 10;
// Counters run from 0 to 999; when all of those names are taken the save fails.
constexpr int kMaxTries = 1000;

// Is `p` (normalised) inside `base` (normalised)?
bool Inside(const fs::path& base, const fs::path& p) {
  // Both paths are normalised and compared part by part. "/a/Log/../x" becomes "/a/x" and fails at
  // the third part, and "/a/Log2" is not inside "/a/Log" although the text begins alike. A path
  // equal to the base counts as inside.
  const fs::path b = base.lexically_normal();
  const fs::path q = p.lexically_normal();
  auto bi = b.begin(), qi = q.begin();
  for (; bi != b.end(); ++bi, ++qi) {
    if (bi->empty()) continue;  // trailing separator
    if (qi == q.end() || *bi != *qi) return false;
  }
  return true;
}

// Exists asks for another name; Failed means that another name would not be tried.
enum class Create { Ok, Exists, Failed };

// Creates the file only when it does not exist yet and writes every byte.
Create WriteNewFile(const fs::path& file, std::string_view bytes) {
  // O_EXCL makes the check and the creation one step, so two savers that pick the same name cannot
  // both get the file.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? Create::Exists : Create::Failed;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the loop goes on from done.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // The half-written file is removed, so a failed save leaves no broken picture under a valid
    // name.
    if (n <= 0) {
      ::close(fd);
      ::unlink(file.c_str());
      return Create::Failed;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors are reported only at close, so the file counts as saved only after this
  // succeeds.
  if (::close(fd) != 0) {
    ::unlink(file.c_str());
    return Create::Failed;
  }
  return Create::Ok;
}

struct NamePlan {
  std::string first;                         // the usual name
  std::function<std::string(int)> fallback;  // name for counter n
};

// Makes the folder, then writes under the first free name of the plan.
bool SaveUnder(std::string_view picture, const fs::path& appFolder, const fs::path& baseFolder,
               const fs::path& relFolder, const NamePlan& plan, std::string& outPath) {
  // Cleared first, so that every false return leaves the path empty.
  outPath.clear();
  // A recognition without a picture (or a camera that sent none) would
  // leave a 0-byte jpg that the weighing uploads as its evidence.
  if (picture.empty()) {
    DebugLog("图片为空，未保存：" + relFolder.generic_string(), kCarnoLogCategory);
    return false;
  }
  const fs::path folder = appFolder / relFolder;
  // Checked before any folder is created, so a path that leads outside the base leaves nothing on
  // disk.
  if (!Inside(appFolder / baseFolder, folder)) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    DebugLog("图片目录创建失败：" + folder.string(), kCarnoLogCategory);
    return false;
  }
  // Attempt -1 stands for the usual name; from 0 on, the attempt is the counter in the fallback
  // name.
  for (int attempt = -1; attempt < kMaxTries; ++attempt) {
    const std::string name = attempt < 0 ? plan.first : plan.fallback(attempt);
    const fs::path file = folder / name;
    // A name that contained a separator would have another parent folder and is refused.
    if (!Inside(folder, file) || file.parent_path() != folder) return false;
    switch (WriteNewFile(file, picture)) {
      case Create::Ok:
        outPath = (relFolder / name).generic_string();
        return true;
      case Create::Exists:
        // True once, at counter 9, so a long run of taken names gives a single log line.
        if (attempt + 1 == kUsualTries)
          DebugLog("图片名已存在十次，继续编号：" + name, kCarnoLogCategory);
        continue;
      case Create::Failed:
        DebugLog("图片保存失败：" + file.string(), kCarnoLogCategory);
        return false;
    }
  }
  return false;
}

fs::path AppFolderOf(const PictureOptions& o) {
  return o.appFolder.empty() ? AppDir() : o.appFolder;
}
std::chrono::system_clock::time_point NowOf(const PictureOptions& o) {
  return o.clock ? o.clock() : std::chrono::system_clock::now();
}
std::string RandomOf(const PictureOptions& o) {
  return o.randomDigits ? o.randomDigits(2) : RandomDigits(2);
}

}  // namespace

// "..a/b.c" becomes "__a_b.c": dots are replaced only until the first other character, so later
// ones stay. An empty text stays empty.
std::string SafeNamePart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool leading = true;
  for (char ch : text) {
    // Unsigned, because where char is signed the bytes of UTF-8 Chinese text would be negative,
    // fall below 0x20 and turn into "_".
    const unsigned char c = static_cast<unsigned char>(ch);
    if (leading && c == '.') {
      out += '_';
      continue;
    }
    leading = false;
    out += (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : ch;
  }
  return out;
}

bool SaveCameraPicture(std::string_view picture, const std::string& cameraAddress,
                       std::string& outPath, const std::string& uniqueText, bool flat, bool closeUp,
                       const std::string& plate, const PictureOptions& options) {
  // Read once, so that the date folder and the file name agree even around midnight.
  const auto now = NowOf(options);
  fs::path rel = fs::path("Log") / SafeNamePart(cameraAddress);
  if (!flat) rel /= FormatCarnoTime(now, "%Y/%m/%d");
  const std::string time = FormatCarnoTime(now, "%Y%m%d%H%M%S");
  const std::string safePlate = SafeNamePart(plate);
  const std::string unique = SafeNamePart(uniqueText);
  NamePlan plan;
  // After the time, a close-up of plate X with digits 47 is named "_X_plate47.jpg" and the full
  // picture "_X_47.jpg".
  plan.first = time + "_" + safePlate + (closeUp ? "_plate" : "_") + RandomOf(options) + ".jpg";
  // Captures locals by reference, so it may be called only until this function returns; SaveUnder
  // finishes within that time.
  plan.fallback = [&](int n) {
    return time + "_" + safePlate + "_" + unique + "_" + std::to_string(n) +
           (closeUp ? "_plate" : "") + ".jpg";
  };
  return SaveUnder(picture, AppFolderOf(options), "Log", rel, plan, outPath);
}

bool SaveErrorPicture(std::string_view picture, const std::string& cameraAddress,
                      std::string& outPath, const std::string& uniqueText, bool closeUp,
                      const std::string& tag, const PictureOptions& options) {
  const auto now = NowOf(options);
  // Grouped by month only; the camera address goes into the file name, not into a folder.
  const fs::path rel = fs::path("error") / FormatCarnoTime(now, "%Y-%m");
  const std::string time = FormatCarnoTime(now, "%Y%m%d%H%M%S");
  const std::string head = time + "_" + SafeNamePart(tag) + "_" + SafeNamePart(cameraAddress) + "_";
  const std::string unique = SafeNamePart(uniqueText);
  NamePlan plan;
  plan.first = head + RandomOf(options) + (closeUp ? "_plate" : "") + ".jpg";
  plan.fallback = [&](int n) {
    return head + unique + "_" + std::to_string(n) + (closeUp ? "_plate" : "") + ".jpg";
  };
  return SaveUnder(picture, AppFolderOf(options), "error", rel, plan, outPath);
}

}  // namespace velmar
