#pragma once
// What the weighing checks of `velmar-devtool lane` share: the kept
// workbooks' cells, the truck on and off the scale, the driver's texts.
#include <map>
#include <utility>

#include "tests/tools/lane/LaneScriptRun.h"

namespace velmar::test {

// The cells of a kept workbook's sheet, as `velmar-devtool xlsx-cells` lists them.
class Workbook {
 public:
  static Workbook Read(const std::filesystem::path& file) {
    Workbook w;
    const char* bin = std::getenv("VELMAR_BIN_DIR");
    SpawnOptions o;
    o.argv = {std::string(bin ? bin : ".") + "/velmar-devtool", "xlsx-cells", file.string()};
    const RunResult r = RunProgram(o, std::chrono::seconds(60));
    EXPECT_TRUE(r.Success()) << file << ": " << r.error;
    size_t at = 0;
    while (at < r.output.size()) {
      size_t end = r.output.find('\n', at);
      if (end == std::string::npos) end = r.output.size();
      const std::string line = r.output.substr(at, end - at);
      at = end + 1;
      const size_t comma = line.find(','), tab = line.find('\t');
      if (comma == std::string::npos || tab == std::string::npos || tab < comma) continue;
      const int row = std::stoi(line.substr(0, comma));
      const int col = std::stoi(line.substr(comma + 1, tab - comma - 1));
      w.cells_[{row, col}] = line.substr(tab + 1);
    }
    return w;
  }
  std::string At(int row, int col) const {
    auto it = cells_.find({row, col});
    return it == cells_.end() ? std::string() : it->second;
  }
  // The value beside a label of the first column ("车牌号:").
  std::string Beside(const std::string& label) const {
    for (const auto& [at, text] : cells_)
      if (at.second == 1 && text == label) return At(at.first, 2);
    ADD_FAILURE() << "no label " << label;
    return {};
  }
  // The ticket's heading rows, where a reprint is marked.
  std::string Heading() const { return At(1, 1) + "|" + At(2, 1); }

 private:
  std::map<std::pair<int, int>, std::string> cells_;
};

// The truck on the scale: the weight read at three ticks, so all readings agree.
inline std::string OnScale(const std::string& kg, int ticks = 3) {
  return "scale {\"code\":0,\"value\":\"" + kg + "\",\"stable\":true}\ntick weight " +
         std::to_string(ticks) + "\n";
}
// Off the scale past the exit curtain (camera 3 took it, so curtain 2).
inline const std::string kDriveOff =
    OnScale("0") + "curtain 0 1\ntick curtain\ncurtain 0 0\ntick curtain\n";

// What the driver is told: the line, the exit side's display and voice, the
// kiosk's speech.
inline Lines Told(const std::string& text) {
  return Join({{"msg " + text}, Say(13, text), {"speak " + text}});
}

// The events with each ticket shortened to its caption (the kept file's
// number depends on what the folder already holds).
inline Lines Captions(const Lines& events) {
  Lines out;
  for (const auto& e : events)
    out.push_back(e.starts_with("ticket ") ? e.substr(0, e.find(' ', 7)) : e);
  return out;
}

// A weighing that went through: pictures taken and uploaded, the driver told
// to wait while it is written, the ticket printed, and only then the barrier
// opened.
inline Lines Weighed(int picture, const std::string& caption) {
  const std::string done = caption + "已打印,请拿小票后下磅";
  return Join({{"snapshot 1 Log/snapshot/1_" + std::to_string(picture) + ".jpg",
                "snapshot 2 Log/snapshot/2_" + std::to_string(picture + 1) + ".jpg"},
               Told("正在上传图片,稍等"),
               {"msg 上传图片成功"},
               Told("正在保存称重数据,请稍等"),
               {"ticket " + caption, "msg " + done, "gate 13"},
               Say(13, done),
               {"speak " + done}});
}

}  // namespace velmar::test
