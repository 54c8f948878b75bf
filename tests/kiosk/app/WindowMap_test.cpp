// velmar-devtool window-map, which a demo script uses to click the running
// kiosk: every control is listed, placed as the window places it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/Process.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

struct Place {
  int cx = 0, cy = 0, x = 0, y = 0, w = 0, h = 0;
};

RunResult WindowMap(std::vector<std::string> args) {
  SpawnOptions o;
  o.argv = {(test::BinDir() / "velmar-devtool").string(), "window-map"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = {{"QT_QPA_PLATFORM", "offscreen"}};
  return RunProgram(o, std::chrono::seconds(60));
}

std::map<std::string, Place> Places(const std::string& output) {
  // Qt's own warnings share the output: only lines of seven fields count.
  std::map<std::string, Place> places;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, rest;
    Place p;
    if (fields >> name >> p.cx >> p.cy >> p.x >> p.y >> p.w >> p.h && !(fields >> rest))
      places[name] = p;
  }
  return places;
}

TEST(WindowMapDevtool, PlacesFollowTheScreenSize) {
  struct Case {
    std::vector<std::string> args;
    int width, top, camera, closeGap;
  } cases[] = {
      {{}, 1920, 540, 384, 50},
      // The row's sizes shrink with the window's.
      {{"--size", "1280x800"}, 1280, 400, 300, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const RunResult r = WindowMap(c.args);
    ASSERT_TRUE(r.Success()) << r.error << r.output;
    auto places = Places(r.output);
    // Buttons the lane hides at start are placed too.
    for (const char* name : {"BtnWeight", "BtnWeightPassword", "BtnG1", "BtnClose", "edt_carNo"})
      ASSERT_TRUE(places.count(name)) << name;
    EXPECT_EQ(places["RzPanel_Top"].h, c.top);
    EXPECT_EQ(places["RzPanel_TopLeft"].w, c.camera);
    const Place& close = places["BtnClose"];
    EXPECT_EQ(close.x + close.w, c.width - c.closeGap);
    // The point a script clicks lies on the button.
    EXPECT_GE(close.cx, close.x);
    EXPECT_LT(close.cx, close.x + close.w);
    EXPECT_GE(close.cy, close.y);
    EXPECT_LT(close.cy, close.y + close.h);
  }
}

TEST(WindowMapDevtool, RefusesASizeThatIsNone) {
  for (const char* size : {"1920", "0x600", "axb", "1920x", "99999x100"}) {
    SCOPED_TRACE(size);
    const RunResult r = WindowMap({"--size", size});
    EXPECT_EQ(r.status.code, 2);
  }
}

}  // namespace
}  // namespace velmar
