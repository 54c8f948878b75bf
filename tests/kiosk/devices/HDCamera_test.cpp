#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "kiosk/devices/DllPlayerSim.h"
#include "kiosk/devices/HDCameraControl.h"
#include "kiosk/devices/HDFileOperate.h"
#include "kiosk/devices/NetSDKSim.h"
#include "kiosk/devices/NetSDKWire.h"
#include "tests/support/TempDir.h"
#include "tools/video-camera-sim/VideoCameraSim.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// ---- HDCamera.ini ----

TEST(HDCamerasData, DefaultsWithoutFile) {
  test::TempDir dir;
  THDCamerasData d(dir / "HDCamera.ini");
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(d.UserName, "admin");
  EXPECT_EQ(d.Password, "907318");
  EXPECT_TRUE(d.IfShowMainCode);
  EXPECT_EQ(d.IP, "0.0.0.0");
  EXPECT_EQ(d.IP2, "0.0.0.0");
  EXPECT_EQ(d.CameraPort, 554);
  EXPECT_EQ(d.TheadPort2, 8091);
  EXPECT_EQ(d.CameraLength2, 240);
}

TEST(HDCamerasData, RoundTripKeepsHandWrittenLengthAndCutsAddresses) {
  test::TempDir dir;
  const auto path = dir / "HDCamera.ini";
  test::WriteFile(path,
                  "; cameras of lane 2\r\n[CAMERA]\r\nCameraLength=320\r\nIfShowMainCode=2\r\n"
                  "bIsTcp=x\r\nCameraPort= 8554 \r\n");
  auto d = CreateHDCamerasData(path);
  EXPECT_EQ(d->CameraLength, 320);
  EXPECT_TRUE(d->IfShowMainCode) << "any number but 0 is true";
  EXPECT_EQ(d->bIsTcp, 0) << "not a number: default";
  EXPECT_EQ(d->CameraPort, 8554);

  d->IfShowMainCode = false;
  d->TheadPort2 = 9001;
  ASSERT_TRUE(d->SetCameras("operator", "s3cret", std::string(30, '1'), "127.0.0.2"));
  const std::string text = test::ReadFile(path);
  EXPECT_NE(text.find("; cameras of lane 2"), std::string::npos);
  EXPECT_NE(text.find("CameraLength=320"), std::string::npos);
  EXPECT_EQ(text.find("CameraLength2"), std::string::npos) << "lengths are never written";
  EXPECT_NE(text.find("IfShowMainCode=0"), std::string::npos);

  THDCamerasData back(path);
  ASSERT_TRUE(back.Load());
  EXPECT_EQ(back.UserName, "operator");
  EXPECT_EQ(back.Password, "s3cret");
  EXPECT_EQ(back.IP, std::string(25, '1'));
  EXPECT_EQ(back.IP2, "127.0.0.2");
  EXPECT_FALSE(back.IfShowMainCode);
  EXPECT_EQ(back.TheadPort2, 9001);
  EXPECT_EQ(back.CameraLength, 320);
}

TEST(HDCamerasData, NewFileHoldingThePasswordIsPrivate) {
  test::TempDir dir;
  THDCamerasData d(dir / "HDCamera.ini");
  ASSERT_TRUE(d.SetCameras("admin", "907318", "127.0.0.1", "127.0.0.2"));
  struct stat st {};
  ASSERT_EQ(stat((dir / "HDCamera.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(HDCamerasData, CutCharsCountsCharactersNotBytes) {
  EXPECT_EQ(CutChars("车头车身", 2), "车头");
  EXPECT_EQ(CutChars("abc", 5), "abc");
  EXPECT_EQ(CutChars("abc", 0), "");
}

// ---- live view through the simulated library and cameras ----

// A panel window: counts pictures and notices any call after it is closed.
struct Panel {
  std::atomic<int> pictures{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> calledAfterClose{false};
  std::atomic<int> width{0};
  std::mutex m;
  TRect area;
  std::chrono::milliseconds drawTime{0};
  VideoWindow Window() {
    return [this](const TVideoPicture& p, const TRect& a) {
      if (closed) calledAfterClose = true;
      {
        std::lock_guard l(m);
        area = a;
      }
      width = p.width;
      if (drawTime.count()) std::this_thread::sleep_for(drawTime);
      ++pictures;
    };
  }
};

struct CameraPair {
  videosim::VideoCameraSim head, body;
  static videosim::VideoCameraSim::Options Opt(const char* address, const std::string& journal) {
    videosim::VideoCameraSim::Options o;
    o.address = address;
    o.loginPort = 0;
    o.streamPort = 0;
    o.width = 64;
    o.height = 48;
    o.fps = 25;
    o.journal = journal;
    return o;
  }
  explicit CameraPair(const test::TempDir& dir)
      : head(Opt("127.0.0.1", (dir / "head.jsonl").string())),
        body(Opt("127.0.0.2", (dir / "body.jsonl").string())) {
    EXPECT_TRUE(head.Start()) << head.Error();
    EXPECT_TRUE(body.Start()) << body.Error();
  }
  void Configure(THDCamerasData& d) const {
    d.IP = "127.0.0.1";
    d.TheadPort = head.LoginPort();
    d.CameraPort = head.StreamPort();
    d.IP2 = "127.0.0.2";
    d.TheadPort2 = body.LoginPort();
    d.CameraPort2 = body.StreamPort();
  }
};

std::string ErrorLogText(const test::TempDir& dir) {
  std::string all;
  for (auto& e : std::filesystem::directory_iterator(dir / "Log"))
    if (e.path().extension() == ".log") all += test::ReadFile(e.path());
  return all;
}

TEST(HDCameraControl, LiveViewSnapshotsAndRestart) {
  test::TempDir dir;
  CameraPair cams(dir);
  THDCamerasData data(dir / "HDCamera.ini");
  cams.Configure(data);
  NetSDKSim sdk;
  DllPlayerSim player;
  int guid = 0;
  THDCameraControl ctl(sdk, player, &data, dir.path(), {},
                       [&] { return "GUID" + std::to_string(++guid); });
  Panel left, right;
  ctl.SetPanel(1, left.Window(), {10, 20, 330, 260});
  ctl.SetPanel(2, right.Window(), {340, 20, 660, 260});
  ctl.InitHDCameraChannels();
  ASSERT_TRUE(WaitFor([&] { return left.pictures > 2 && right.pictures > 2; }));
  EXPECT_EQ(left.width, 64);
  {
    std::lock_guard l(left.m);
    EXPECT_EQ(left.area.left, 10);
    EXPECT_EQ(left.area.bottom, 260);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctl.StreamHeader(1).data()), 4), "VSIM");

  ASSERT_TRUE(ctl.Snapshot(0));
  const std::string month = [] {
    char b[16];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(b, sizeof b, "%Y-%m", &tm);
    return std::string(b);
  }();
  EXPECT_EQ(ctl.SnapshotFile(1), "Log/127.0.0.1/" + month + "/GUID1.jpg");
  EXPECT_EQ(ctl.SnapshotFile(2), "Log/127.0.0.2/" + month + "/GUID2.jpg");
  for (int which : {1, 2}) {
    std::string jpg = test::ReadFile(dir / ctl.SnapshotFile(which));
    ASSERT_GT(jpg.size(), 100u);
    EXPECT_EQ(jpg.substr(0, 2), "\xFF\xD8");
  }

  // The head camera restarts and reports its login again: a new live view
  // replaces the old one.
  const int oldPlay = ctl.PlayHandle(1);
  ASSERT_EQ(cams.head.SendEvent(4), 1);
  ASSERT_TRUE(WaitFor([&] { return ctl.PlayHandle(1) > 0 && ctl.PlayHandle(1) != oldPlay; }));
  ASSERT_TRUE(WaitFor([&] { return cams.head.Plays() == 2; }));
  EXPECT_NE(test::ReadFile(dir / "head.jsonl").find("\"play-end\""), std::string::npos);
  const int before = left.pictures;
  EXPECT_TRUE(WaitFor([&] { return left.pictures > before + 2; }));

  ctl.CloseChannels();
  EXPECT_EQ(ctl.UserHandle(1), 0);
  EXPECT_EQ(ctl.PlayHandle(1), 0);
  EXPECT_EQ(ctl.UserHandle(2), 0);
  EXPECT_FALSE(ctl.Snapshot(1));
  EXPECT_EQ(ctl.SnapshotFile(1), "");
}

TEST(HDCameraControl, LoginFailuresAreLoggedWithoutPassword) {
  test::TempDir dir;
  CameraPair cams(dir);
  THDCamerasData data(dir / "HDCamera.ini");
  cams.Configure(data);
  data.Password = "wrong-pass-4711";
  cams.body.Stop();  // nothing listens for the body camera any more
  NetSDKSim sdk;
  DllPlayerSim player;
  THDCameraControl ctl(sdk, player, &data, dir.path());
  ctl.InitHDCameraChannels();
  ASSERT_TRUE(WaitFor([&] { return !ctl.StatusText(1).empty() && !ctl.StatusText(2).empty(); }));
  EXPECT_EQ(ctl.StatusText(1), "登陆 车头IP：127.0.0.1 失败");
  EXPECT_EQ(ctl.StatusText(2), "连接 车身IP：127.0.0.2 失败");
  EXPECT_FALSE(ctl.Snapshot(0)) << "no live view, no picture";

  const std::string log = ErrorLogText(dir);
  EXPECT_NE(log.find("  登陆 车头IP：127.0.0.1 失败\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong-pass"), std::string::npos);
  EXPECT_EQ(test::ReadFile(dir / "head.jsonl").find("wrong-pass"), std::string::npos);
}

TEST(HDCameraControl, WhichCamerasAreLoggedInAndSnapped) {
  test::TempDir dir;
  CameraPair cams(dir);
  NetSDKSim sdk;
  DllPlayerSim player;

  // The same address twice: the head camera only.
  THDCamerasData same(dir / "same.ini");
  cams.Configure(same);
  same.IP2 = " 127.0.0.1 ";
  {
    THDCameraControl ctl(sdk, player, &same, dir.path());
    ctl.InitHDCameraChannels();
    EXPECT_GT(ctl.UserHandle(1), 0);
    EXPECT_EQ(ctl.UserHandle(2), 0);
  }

  // No head address: a snapshot of both answers false and takes no body
  // picture, though the body camera is live.
  THDCamerasData noHead(dir / "nohead.ini");
  cams.Configure(noHead);
  {
    THDCameraControl ctl(sdk, player, &noHead, dir.path());
    Panel right;
    ctl.SetPanel(2, right.Window(), {});
    ctl.InitHDCameraChannels();
    ASSERT_TRUE(WaitFor([&] { return right.pictures > 0; }));
    noHead.IP = "  ";
    EXPECT_FALSE(ctl.Snapshot(0));
    EXPECT_EQ(ctl.SnapshotFile(2), "");
    EXPECT_TRUE(ctl.Snapshot(2));
    EXPECT_NE(ctl.SnapshotFile(2), "");
  }

  // An address that is no folder name stays below Log.
  EXPECT_EQ(SafeFolderName("../../etc"), "___.._etc");
  EXPECT_EQ(SafeFolderName(".."), "__");
  EXPECT_EQ(SafeFolderName("a\\b\n"), "a_b_");
  EXPECT_EQ(SafeFolderName("127.0.0.1"), "127.0.0.1");
}

TEST(HDCameraControl, DestroyWhileCallbacksRun) {
  test::TempDir dir;
  CameraPair cams(dir);
  THDCamerasData data(dir / "HDCamera.ini");
  cams.Configure(data);
  NetSDKSim sdk;
  DllPlayerSim player;
  for (int round = 0; round < 5; ++round) {
    Panel left, right;
    left.drawTime = right.drawTime = 5ms;  // a window that is slow to draw
    {
      THDCameraControl ctl(sdk, player, &data, dir.path());
      ctl.SetPanel(1, left.Window(), {});
      ctl.SetPanel(2, right.Window(), {});
      ctl.InitHDCameraChannels();
      ASSERT_TRUE(WaitFor([&] { return left.pictures > 0 && right.pictures > 0; }));
      cams.head.SendEvent(4);  // a restart racing with the destruction
      if (round % 2) std::this_thread::sleep_for(3ms);
    }
    left.closed = right.closed = true;
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(left.calledAfterClose);
    EXPECT_FALSE(right.calledAfterClose);
  }
}

// ---- stream headers from a library that sends too little ----

class ScriptedSdk : public INetSdk {
 public:
  StatusEventCallBack status = nullptr;
  void* statusUser = nullptr;
  RealDataCallBack data = nullptr;
  void* dataUser = nullptr;
  int IP_NET_DVR_Init() override { return 0; }
  int IP_NET_DVR_Login(const std::string&, int, const std::string&, const std::string&,
                       int) override {
    return 7;
  }
  int IP_NET_DVR_Logout(int) override { return 0; }
  int IP_NET_DVR_LogoutAll() override { return 0; }
  int IP_NET_DVR_SetStatusEventCallBack(StatusEventCallBack cb, void* u) override {
    status = cb;
    statusUser = u;
    return 0;
  }
  int IP_NET_DVR_SetRealDataCallBack(RealDataCallBack, void*) override { return 0; }
  int IP_NET_DVR_RealPlayEx(int, const std::string&, const std::string&, const std::string&,
                            RealDataCallBack cb, const TLiveViewSettings*, void* u) override {
    data = cb;
    dataUser = u;
    return 9;
  }
  int IP_NET_DVR_StopRealPlay(int) override { return 0; }
};

class CountingPlayer : public DllPlayerSim {
 public:
  std::vector<int> opened;
  int IP_TPS_OpenStream(int port, const uint8_t* h, uint32_t size, int index, int n) override {
    opened.push_back(index);
    return DllPlayerSim::IP_TPS_OpenStream(port, h, size, index, n);
  }
};

TEST(HDCameraControl, StreamHeaderIsReadOnlyWhenLongEnough) {
  test::TempDir dir;
  THDCamerasData data(dir / "HDCamera.ini");
  data.IP = "127.0.0.1";
  data.IP2 = "127.0.0.1";
  ScriptedSdk sdk;
  CountingPlayer player;
  THDCameraControl ctl(sdk, player, &data, dir.path());
  ctl.InitHDCameraChannels();
  ASSERT_NE(sdk.status, nullptr);
  sdk.status(7, kVideoEventLoggedIn, 0, 0, sdk.statusUser);
  ASSERT_EQ(ctl.PlayHandle(1), 9);
  ASSERT_NE(sdk.data, nullptr);

  auto block = videowire::MakeHeaderBlock({64, 48, 25}, true);
  // Too short for the first header: refused, nothing read or opened.
  sdk.data(9, kVideoDataHeader, block.data(), 100, nullptr, sdk.dataUser);
  EXPECT_TRUE(player.opened.empty());
  // Long enough for the first header but not the second one it announces.
  sdk.data(9, kVideoDataHeader, block.data(), 600, nullptr, sdk.dataUser);
  EXPECT_EQ(player.opened, std::vector<int>{0});
  // Whole block: both headers.
  player.opened.clear();
  sdk.data(9, kVideoDataHeader, block.data(), static_cast<uint32_t>(block.size()), nullptr,
           sdk.dataUser);
  EXPECT_EQ(player.opened, (std::vector<int>{0, 1}));

  const std::string log = ErrorLogText(dir);
  EXPECT_NE(log.find("[E]RealDataCallBack[lRealHandle：9]"), std::string::npos) << log;
}

}  // namespace
}  // namespace velmar
