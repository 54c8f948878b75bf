// The demo driver's pointer commands, with a stand-in for xdotool on the
// PATH that keeps the pointer's place in a file and, like the real one, never
// returns from "mousemove --sync" to the place the pointer already rests on
// (no motion event comes); here it fails at once instead of after 15 s.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/Process.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

constexpr const char* kFakeXdotool = R"sh(#!/bin/sh
# Pointer place in $W/pointer ("X Y"); every call is logged to $W/calls.
W="$(dirname "$0")/.."
echo "$*" >> "$W/calls"
at="$(cat "$W/pointer")"
while [ $# -gt 0 ]; do
  case "$1" in
    getmouselocation)
      shift; [ "${1:-}" = --shell ] && shift
      echo "X=${at% *}"; echo "Y=${at#* }"; echo "SCREEN=0"; echo "WINDOW=2" ;;
    mousemove)
      shift; sync=0
      if [ "$1" = --sync ]; then sync=1; shift; fi
      if [ "$sync" = 1 ] && [ "$1 $2" = "$at" ]; then
        echo "waits for a motion that never comes" >&2; exit 1
      fi
      at="$1 $2"; echo "$at" > "$W/pointer"; shift 2 ;;
    click)
      echo "click $2 at $at" >> "$W/clicks"; shift 2 ;;
    *) echo "unknown: $1" >&2; exit 2 ;;
  esac
done
)sh";

class KioskDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(tmp_ / "bin/xdotool", kFakeXdotool);
    std::filesystem::permissions(tmp_ / "bin/xdotool", std::filesystem::perms::owner_all);
    test::WriteFile(tmp_ / "demo/env", "DISPLAY=:77\n");
    test::WriteFile(tmp_ / "demo/window-map", "BtnWeight 812 940\nBtnLeave 1200 940\n");
    Pointer("5 5");
  }
  void Pointer(const std::string& at) { test::WriteFile(tmp_ / "pointer", at + "\n"); }

  RunResult Demo(std::vector<std::string> args) {
    SpawnOptions o;
    o.argv = {"bash",
              std::string(std::getenv("VELMAR_SOURCE_DIR")) + "/tools/kiosk-demo/kiosk-demo.sh"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = {{"KIOSK_DEMO_DIR", (tmp_ / "demo").string()},
             {"PATH", (tmp_ / "bin").string() + ":" + std::getenv("PATH")}};
    return RunProgram(std::move(o), std::chrono::seconds(20));
  }
  std::string Clicks() { return test::ReadFile(tmp_ / "clicks"); }

  test::TempDir tmp_;
};

TEST_F(KioskDemoTest, APressClicksAtOnceWhereverThePointerRests) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* clicks;  // all clicks so far
  } cases[] = {
      {"first press", {"press", "BtnWeight"}, "click 1 at 812 940\n"},
      {"the same control again",
       {"press", "BtnWeight"},
       "click 1 at 812 940\nclick 1 at 812 940\n"},
      {"another control",
       {"press", "BtnLeave"},
       "click 1 at 812 940\nclick 1 at 812 940\nclick 1 at 1200 940\n"},
      {"a click where it rests",
       {"click", "1200", "940"},
       "click 1 at 812 940\nclick 1 at 812 940\nclick 1 at 1200 940\nclick 1 at 1200 940\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Demo(c.args);
    EXPECT_TRUE(r.Success()) << r.output;
    EXPECT_EQ(Clicks(), c.clicks);
  }
  // An unknown control is refused as a usage error, with nothing clicked.
  const RunResult unknown = Demo({"press", "BtnNone"});
  EXPECT_EQ(unknown.status.code, 2);
  EXPECT_EQ(Clicks().size(), std::string(cases[3].clicks).size());
}

}  // namespace
}  // namespace velmar
