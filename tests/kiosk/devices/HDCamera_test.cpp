/*
 * Checks the camera settings, the control that shows and snaps two cameras, and the simulated
 * network library beneath it. In the control tests the settings, SDK and player are built before
 * the control, so they are destroyed after it. Where simulated cameras run on real sockets,
 * pictures and status events arrive on other threads and results are polled with WaitFor. Where
 * exact order matters, a scripted SDK and a counting player share one call log, and the test
 * raises the events itself. The last test leaves the control out and drives the library against a
 * hand-written peer.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

// Every wait here is for something that must happen; the limit only ends a
// broken run, so it is generous enough for a loaded machine or a sanitizer.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 30000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds returns without a sleep,
  // and even a zero limit gives it one try. The steady clock keeps the limit right when the system
  // time is changed.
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
  // Each oddity here tests a parsing rule: CRLF line ends, a comment, blanks around 8554 and a
  // bIsTcp that is no number. The last one must fall back to its default without spoiling the keys
  // after it.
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
  // SetCameras takes four texts but also writes the fields changed just above, as the checks on
  // IfShowMainCode and TheadPort2 show. The address of 30 characters comes back as 25 when the
  // file is read again.
  ASSERT_TRUE(d->SetCameras("operator", "s3cret", std::string(30, '1'), "127.0.0.2"));
  const std::string text = test::ReadFile(path);
  // The comment and the hand-written length survive, so saving must change the existing text and
  // not build a new file from the fields.
  EXPECT_NE(text.find("; cameras of lane 2"), std::string::npos);
  EXPECT_NE(text.find("CameraLength=320"), std::string::npos);
  EXPECT_EQ(text.find("CameraLength2"), std::string::npos) << "lengths are never written";
  EXPECT_NE(text.find("IfShowMainCode=0"), std::string::npos);

  // A second object reads from disk, so these checks can't pass on values merely left in d.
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
  // The mask 0077 picks the permission bits of group and others. Any one of them set would let
  // another account at the file.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(HDCamerasData, CutCharsCountsCharactersNotBytes) {
  // These characters take three bytes each in UTF-8, so two of them are 6 of the 12 bytes. A cut
  // after two bytes would leave a broken first character.
  EXPECT_EQ(CutChars("车头车身", 2), "车头");
  EXPECT_EQ(CutChars("abc", 5), "abc");
  EXPECT_EQ(CutChars("abc", 0), "");
}

// ---- live view through the simulated library and cameras ----

// A panel window: counts pictures and notices any call after it is closed.
struct Panel {
  // The window runs on a library thread while the test reads these fields, hence the atomics. The
  // rectangle has several members that must be read together, so it has the mutex instead.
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
      // The sleep is outside the lock, so a slow drawing holds up its caller but not a test
      // reading the area. The count goes up last: once a test sees it grow, area and width have
      // been set by that picture.
      if (drawTime.count()) std::this_thread::sleep_for(drawTime);
      ++pictures;
    };
  }
};

struct CameraPair {
  videosim::VideoCameraSim head, body;
  // Static, because it runs in the initializer list before head and body exist. Port 0 leaves the
  // choice to the system, so runs side by side don't collide; Configure asks for the real ports
  // afterwards.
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
  // The cameras differ by loopback address, so log lines, folders and settings show which one was
  // meant. EXPECT is used because ASSERT returns from the function, which a constructor does not
  // allow.
  explicit CameraPair(const test::TempDir& dir)
      : head(Opt("127.0.0.1", (dir / "head.jsonl").string())),
        body(Opt("127.0.0.2", (dir / "body.jsonl").string())) {
    EXPECT_TRUE(head.Start()) << head.Error();
    EXPECT_TRUE(body.Start()) << body.Error();
  }
  // Call it after construction, when the ports are known. It leaves user name and password alone:
  // the simulators accept the defaults, and a test that wants a refused login changes the password
  // afterwards.
  void Configure(THDCamerasData& d) const {
    d.IP = "127.0.0.1";
    d.TheadPort = head.LoginPort();
    d.CameraPort = head.StreamPort();
    d.IP2 = "127.0.0.2";
    d.TheadPort2 = body.LoginPort();
    d.CameraPort2 = body.StreamPort();
  }
};

// Empty while the folder is not there yet, so a test can wait for a line.
std::string ErrorLogText(const test::TempDir& dir) {
  std::string all;
  std::error_code ec;
  // With an error code the iterator does not throw on a missing folder but equals the end, so the
  // loop runs zero times. Files are joined in directory order, so callers search the text and
  // don't rely on its sequence.
  for (auto& e : std::filesystem::directory_iterator(dir / "Log", ec))
    if (e.path().extension() == ".log") all += test::ReadFile(e.path());
  return all;
}

// A port that refuses every connection: bound and never listening, kept
// bound while the test runs so no other program gets it.
class RefusingVideoPort {
 public:
  explicit RefusingVideoPort(const char* ip) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // The port was left at 0, so bind chose a free one; it is read back here in network byte
    // order.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingVideoPort() { close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST(HDCameraControl, LiveViewSnapshotsAndRestart) {
  test::TempDir dir;
  CameraPair cams(dir);
  THDCamerasData data(dir / "HDCamera.ini");
  cams.Configure(data);
  NetSDKSim sdk;
  DllPlayerSim player;
  int guid = 0;
  // The generator is counted, so snapshot names are predictable: the first picture taken is GUID1,
  // the second GUID2.
  THDCameraControl ctl(sdk, player, &data, dir.path(), {},
                       [&] { return "GUID" + std::to_string(++guid); });
  Panel left, right;
  ctl.SetPanel(1, left.Window(), {10, 20, 330, 260});
  ctl.SetPanel(2, right.Window(), {340, 20, 660, 260});
  ctl.InitHDCameraChannels();
  // More than two pictures from each camera show a running stream, not just one picture after the
  // start.
  ASSERT_TRUE(WaitFor([&] { return left.pictures > 2 && right.pictures > 2; }));
  EXPECT_EQ(left.width, 64);
  {
    std::lock_guard l(left.m);
    EXPECT_EQ(left.area.left, 10);
    EXPECT_EQ(left.area.bottom, 260);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctl.StreamHeader(1).data()), 4), "VSIM");

  // 0 means both cameras, head first. That order is why the head picture gets GUID1 and the body
  // picture GUID2 below.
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
    // FF D8 is the marker that starts a JPEG file.
    EXPECT_EQ(jpg.substr(0, 2), "\xFF\xD8");
  }

  // The head camera restarts and reports its login again: a new live view
  // replaces the old one.
  const int oldPlay = ctl.PlayHandle(1);
  ASSERT_EQ(cams.head.SendEvent(4), 1);
  // The handle may be 0 between the old view and the new one, so being different from the old
  // handle is not enough; it must be positive too.
  ASSERT_TRUE(WaitFor([&] { return ctl.PlayHandle(1) > 0 && ctl.PlayHandle(1) != oldPlay; }));
  ASSERT_TRUE(WaitFor([&] { return cams.head.Plays() == 2; }));
  // The camera's own journal must show that the old play ended. A new handle alone would not tell
  // whether two streams were now running.
  EXPECT_NE(test::ReadFile(dir / "head.jsonl").find("\"play-end\""), std::string::npos);
  // The panel's counter is not reset by a restart, so only growth from here on proves that the new
  // stream delivers.
  const int before = left.pictures;
  EXPECT_TRUE(WaitFor([&] { return left.pictures > before + 2; }));

  ctl.CloseChannels();
  EXPECT_EQ(ctl.UserHandle(1), 0);
  EXPECT_EQ(ctl.PlayHandle(1), 0);
  EXPECT_EQ(ctl.UserHandle(2), 0);
  EXPECT_FALSE(ctl.Snapshot(1));
  // GUID1 was the name here before; a failed snapshot must not leave the old picture looking like
  // a new one.
  EXPECT_EQ(ctl.SnapshotFile(1), "");
}

// The two cameras fail at different stages: the head is reached but rejects the password, the body
// refuses the connection. The status texts must keep these apart, with 登陆 for the first and 连接 for
// the second.
TEST(HDCameraControl, LoginFailuresAreLoggedWithoutPassword) {
  test::TempDir dir;
  CameraPair cams(dir);
  THDCamerasData data(dir / "HDCamera.ini");
  cams.Configure(data);
  data.Password = "wrong-pass-4711";
  RefusingVideoPort refusing("127.0.0.2");  // nothing listens for the body camera
  data.TheadPort2 = refusing.port();
  NetSDKSim sdk;
  DllPlayerSim player;
  THDCameraControl ctl(sdk, player, &data, dir.path());
  ctl.InitHDCameraChannels();
  ASSERT_TRUE(WaitFor([&] { return !ctl.StatusText(1).empty() && !ctl.StatusText(2).empty(); }));
  EXPECT_EQ(ctl.StatusText(1), "登陆 车头IP：127.0.0.1 失败");
  EXPECT_EQ(ctl.StatusText(2), "连接 车身IP：127.0.0.2 失败");
  EXPECT_FALSE(ctl.Snapshot(0)) << "no live view, no picture";

  // The line is written after the status text, outside the lock.
  std::string log;
  EXPECT_TRUE(WaitFor([&] {
    // The text is kept outside the lambda so that a failed wait prints what was last read.
    log = ErrorLogText(dir);
    return log.find("  登陆 车头IP：127.0.0.1 失败\r\n") != std::string::npos;
  })) << log;
  // Only the first part of the password is searched for, so a shortened copy of it would be found
  // as well.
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
  // The blanks make the texts differ, so the comparison of both addresses has to ignore them.
  same.IP2 = " 127.0.0.1 ";
  {
    // The inner scope ends this control before the next one registers with the same SDK and
    // player.
    THDCameraControl ctl(sdk, player, &same, dir.path());
    ctl.InitHDCameraChannels();
    // No wait is needed: the login handle is there when InitHDCameraChannels returns, while the
    // camera's answer comes later as an event.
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
    // Cleared only once the body camera is live. The control holds a pointer to the settings, so
    // this shows that a snapshot looks at the address of the moment and not at the one used for
    // the login.
    noHead.IP = "  ";
    EXPECT_FALSE(ctl.Snapshot(0));
    EXPECT_EQ(ctl.SnapshotFile(2), "");
    EXPECT_TRUE(ctl.Snapshot(2));
    EXPECT_NE(ctl.SnapshotFile(2), "");
  }

  // An address that is no folder name stays below Log.
  EXPECT_EQ(SafeFolderName("../../etc"), "___.._etc");
  // Leading dots are replaced but inner ones stay, as the plain address below shows. In the case
  // above, the first two dots and both slashes become underscores while the second pair of dots
  // remains.
  EXPECT_EQ(SafeFolderName(".."), "__");
  EXPECT_EQ(SafeFolderName("a\\b\n"), "a_b_");
  EXPECT_EQ(SafeFolderName("127.0.0.1"), "127.0.0.1");
}

TEST(HDCameraControl, LostStreamFailsSnapshotsUntilTheStreamIsBack) {
  test::TempDir dir;
  CameraPair cams(dir);
  THDCamerasData data(dir / "HDCamera.ini");
  cams.Configure(data);
  NetSDKSim sdk;
  DllPlayerSim player;
  THDCameraControl ctl(sdk, player, &data, dir.path());
  Panel left, right;
  ctl.SetPanel(1, left.Window(), {});
  ctl.SetPanel(2, right.Window(), {});
  ctl.InitHDCameraChannels();
  ASSERT_TRUE(WaitFor([&] { return left.pictures > 0 && right.pictures > 0; }));
  // Leaves a file name behind, so that the empty name checked after the loss shows it was cleared
  // and not simply never set.
  ASSERT_TRUE(ctl.Snapshot(1));

  // The head camera's stream fails while its login stays: its last picture
  // is no longer the scene, so no snapshot of it.
  cams.head.DropStreams();
  ASSERT_TRUE(WaitFor([&] { return ctl.PlayHandle(1) == 0; }));
  EXPECT_GT(ctl.UserHandle(1), 0);
  EXPECT_FALSE(ctl.Snapshot(1));
  EXPECT_EQ(ctl.SnapshotFile(1), "");
  // A snapshot of both is true when one camera delivers, even if that is the second. This differs
  // from a missing head address, which ends the call before the body camera is tried.
  EXPECT_TRUE(ctl.Snapshot(0)) << "the body camera is still live";
  EXPECT_EQ(ctl.SnapshotFile(1), "");
  EXPECT_NE(ctl.SnapshotFile(2), "");
  // The line is written after the handle goes, outside the lock.
  EXPECT_TRUE(WaitFor([&] {
    return ErrorLogText(dir).find("车头 127.0.0.1 live view lost") != std::string::npos;
  }));

  // The camera reports its login again: a new stream, and snapshots with it.
  ASSERT_EQ(cams.head.SendEvent(4), 1);
  ASSERT_TRUE(WaitFor([&] { return ctl.PlayHandle(1) > 0; }));
  const int before = left.pictures;
  // A positive play handle says only that a stream was started. The snapshot needs a picture from
  // it, so one must arrive first.
  ASSERT_TRUE(WaitFor([&] { return left.pictures > before; }));
  EXPECT_TRUE(ctl.Snapshot(1));

  // A camera that restarts drops its login and its stream alike.
  cams.body.DropAll();
  ASSERT_TRUE(WaitFor([&] { return ctl.PlayHandle(2) == 0; }));
  EXPECT_FALSE(ctl.Snapshot(2));
}

TEST(HDCameraControl, OnlyLoopbackCamerasAreReached) {
  test::TempDir dir;
  CameraPair cams(dir);
  THDCamerasData data(dir / "HDCamera.ini");
  cams.Configure(data);
  // The default body address, on the ports where the head camera listens:
  // connecting to 0.0.0.0 would log in to it.
  data.IP2 = "0.0.0.0";
  data.TheadPort2 = cams.head.LoginPort();
  data.CameraPort2 = cams.head.StreamPort();
  NetSDKSim sdk;
  DllPlayerSim player;
  THDCameraControl ctl(sdk, player, &data, dir.path());
  ctl.InitHDCameraChannels();
  EXPECT_EQ(ctl.UserHandle(2), 0);
  ASSERT_TRUE(WaitFor([&] { return ctl.PlayHandle(1) > 0; }));
  EXPECT_NE(ErrorLogText(dir).find("[E]InitHDCameraChannels：车身 0.0.0.0:"), std::string::npos);

  // Several of these do mean this machine: localhost, ::1 and the short form 127.1. They are
  // refused all the same, because only a loopback address written out in full counts. The port is
  // one where a camera really listens, so the 0 is due to the address and not to a dead port.
  for (const char* ip : {"0.0.0.0", "192.168.1.64", "localhost", "::1", "", "127.1"}) {
    EXPECT_EQ(sdk.IP_NET_DVR_Login(ip, cams.head.LoginPort(), "admin", "907318", 0), 0) << ip;
    // The live view is tried with the valid login of camera 1, which leaves the address as the
    // reason for the refusal.
    const TLiveViewSettings block{cams.head.StreamPort(), 0, 0, 0};
    EXPECT_EQ(sdk.IP_NET_DVR_RealPlayEx(ctl.UserHandle(1), ip, "admin", "907318", nullptr, &block,
                                        nullptr),
              0)
        << ip;
  }
}

TEST(HDCameraControl, DestroyWhileCallbacksRun) {
  test::TempDir dir;
  CameraPair cams(dir);
  THDCamerasData data(dir / "HDCamera.ini");
  cams.Configure(data);
  NetSDKSim sdk;
  DllPlayerSim player;
  for (int round = 0; round < 5; ++round) {
    // The panels outlive the control, so a late call would find a living object and set its flag
    // instead of touching freed memory.
    Panel left, right;
    // Slow drawing makes it likely that a callback is inside the window when the destructor
    // starts, so the destructor has to wait for it.
    left.drawTime = right.drawTime = 5ms;  // a window that is slow to draw
    {
      THDCameraControl ctl(sdk, player, &data, dir.path());
      ctl.SetPanel(1, left.Window(), {});
      ctl.SetPanel(2, right.Window(), {});
      ctl.InitHDCameraChannels();
      ASSERT_TRUE(WaitFor([&] { return left.pictures > 0 && right.pictures > 0; }));
      cams.head.SendEvent(4);  // a restart racing with the destruction
      // Even rounds destroy the control right after the event, odd ones 3 ms later, to meet the
      // restart at different points.
      if (round % 2) std::this_thread::sleep_for(3ms);
    }
    left.closed = right.closed = true;
    // Gives a straggling callback time to show itself: 100 ms is twenty times the drawing time.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(left.calledAfterClose);
    EXPECT_FALSE(right.calledAfterClose);
  }
}

// ---- stream headers from a library that sends too little ----

// Records every call in order in one log shared with the player.
class ScriptedVideoSdk : public INetSdk {
 public:
  // What one call to start a live view was given. The settings block is copied, as the caller's
  // pointer need not hold after the call. Starts are kept here; the shared log gets only stops and
  // logouts.
  struct Play {
    int login;
    std::string ip, userName, password;
    TLiveViewSettings block;
  };
  explicit ScriptedVideoSdk(std::vector<std::string>& log) : log_(log) {}
  StatusEventCallBack status = nullptr;
  void* statusUser = nullptr;
  RealDataCallBack data = nullptr;
  void* dataUser = nullptr;
  std::vector<Play> plays;
  int logoutAnswer = 0;
  int IP_NET_DVR_Init() override { return 0; }
  int IP_NET_DVR_Login(const std::string&, int, const std::string&, const std::string&,
                       int) override {
    // Succeeds for any address and reports nothing by itself; a test calls Status when the camera
    // should seem logged in. The control logs in the head first, so the head gets 7 and the body
    // 8.
    return nextLogin_++;
  }
  int IP_NET_DVR_Logout(int h) override {
    log_.push_back("logout " + std::to_string(h));
    return logoutAnswer;
  }
  int IP_NET_DVR_LogoutAll() override { return 0; }
  int IP_NET_DVR_SetStatusEventCallBack(StatusEventCallBack cb, void* u) override {
    status = cb;
    statusUser = u;
    return 0;
  }
  int IP_NET_DVR_SetRealDataCallBack(RealDataCallBack, void*) override { return 0; }
  int IP_NET_DVR_RealPlayEx(int login, const std::string& ip, const std::string& user,
                            const std::string& password, RealDataCallBack cb,
                            const TLiveViewSettings* block, void* u) override {
    plays.push_back({login, ip, user, password, *block});
    // Only the callback of the latest play is kept, which is enough for tests that feed data to a
    // single camera.
    data = cb;
    dataUser = u;
    return nextPlay_++;
  }
  int IP_NET_DVR_StopRealPlay(int h) override {
    log_.push_back("stop-real-play " + std::to_string(h));
    return 0;
  }
  // Needs a control to have registered its callback first. It runs on the caller's thread, so its
  // effects can be checked at once without WaitFor.
  void Status(int login, int event, int param1 = 0) { status(login, event, param1, 0, statusUser); }

 private:
  std::vector<std::string>& log_;
  // Logins count from 7 and plays from 9, so with two cameras the numbers don't overlap and a
  // mix-up of the two kinds of handle shows.
  int nextLogin_ = 7;
  int nextPlay_ = 9;
};

class CountingPlayer : public DllPlayerSim {
 public:
  explicit CountingPlayer(std::vector<std::string>& log) : log_(log) {}
  std::vector<int> opened;
  int stopAnswer = 0;
  int IP_TPS_OpenStream(int port, const uint8_t* h, uint32_t size, int index, int n) override {
    opened.push_back(index);
    return DllPlayerSim::IP_TPS_OpenStream(port, h, size, index, n);
  }
  int IP_TPS_Stop(int port) override {
    log_.push_back("stop " + std::to_string(port));
    // The attempt is logged before the answer is chosen, so failed stops appear too. With an
    // answer set, the real player is not called and its port stays as it was.
    return stopAnswer ? stopAnswer : DllPlayerSim::IP_TPS_Stop(port);
  }

 private:
  std::vector<std::string>& log_;
};

TEST(HDCameraControl, LiveViewBlockFollowsTheSettings) {
  // The transport is passed through unchanged, even 2, while the flag turns around: main code true
  // gives stream 0, false gives stream 1.
  struct Case {
    bool mainCode;
    int tcp;
    int stream;
  } cases[] = {{true, 0, 0}, {false, 1, 1}, {true, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tcp);
    test::TempDir dir;
    THDCamerasData data(dir / "HDCamera.ini");
    data.UserName = "op";
    data.Password = "pw";
    data.IP = "127.0.0.1";
    data.CameraPort = 8554;
    data.IP2 = "127.0.0.2";
    data.CameraPort2 = 9554;
    data.IfShowMainCode = c.mainCode;
    data.bIsTcp = c.tcp;
    std::vector<std::string> calls;
    ScriptedVideoSdk sdk(calls);
    CountingPlayer player(calls);
    THDCameraControl ctl(sdk, player, &data, dir.path());
    ctl.InitHDCameraChannels();
    // The body reports first and so takes play 9, leaving 10 for the head. A control that went by
    // the order of events instead of the login handle would mix up addresses and ports.
    sdk.Status(8, kVideoEventLoggedIn);
    sdk.Status(7, kVideoEventLoggedIn);
    ASSERT_EQ(sdk.plays.size(), 2u);
    const ScriptedVideoSdk::Play& body = sdk.plays[0];
    const ScriptedVideoSdk::Play& head = sdk.plays[1];
    EXPECT_EQ(body.login, 8);
    EXPECT_EQ(body.ip, "127.0.0.2");
    EXPECT_EQ(head.ip, "127.0.0.1");
    EXPECT_EQ(head.userName, "op");
    EXPECT_EQ(head.password, "pw");
    for (auto [play, port] : {std::pair{&head, 8554}, {&body, 9554}}) {
      EXPECT_EQ(play->block.port, port);
      EXPECT_EQ(play->block.transport, c.tcp);
      EXPECT_EQ(play->block.stream, c.stream);
      EXPECT_EQ(play->block.reserved, 0);
    }
    EXPECT_EQ(ctl.PlayHandle(1), 10);
    EXPECT_EQ(ctl.PlayHandle(2), 9);
  }
}

TEST(HDCameraControl, HandlesWhoseCloseFailsAreKeptAndRetried) {
  test::TempDir dir;
  THDCamerasData data(dir / "HDCamera.ini");
  data.IP = "127.0.0.1";
  data.IP2 = "127.0.0.2";
  std::vector<std::string> calls;
  ScriptedVideoSdk sdk(calls);
  CountingPlayer player(calls);
  THDCameraControl ctl(sdk, player, &data, dir.path());
  ctl.InitHDCameraChannels();
  sdk.Status(7, kVideoEventLoggedIn);
  sdk.Status(8, kVideoEventLoggedIn);
  ASSERT_EQ(ctl.PlayHandle(1), 9);
  ASSERT_EQ(ctl.PlayHandle(2), 10);

  // One call of CloseChannels per step. If both answers are -1, all four handles stay, and the
  // logout is tried although the stop failed. Once stops succeed, plays 9 and 10 become 0 while
  // logins 7 and 8 stay. The third step therefore only logs out, and the fourth has nothing left
  // to do.
  struct Step {
    int stopAnswer, logoutAnswer;
    int play1, user1, play2, user2;
    std::vector<std::string> calls;
  } steps[] = {
      {-1, -1, 9, 7, 10, 8, {"stop 9", "logout 7", "stop 10", "logout 8"}},
      {0, -1, 0, 7, 0, 8, {"stop 9", "logout 7", "stop 10", "logout 8"}},
      {0, 0, 0, 0, 0, 0, {"logout 7", "logout 8"}},
      {0, 0, 0, 0, 0, 0, {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::PrintToString(s.calls));
    player.stopAnswer = s.stopAnswer;
    sdk.logoutAnswer = s.logoutAnswer;
    calls.clear();
    ctl.CloseChannels();
    // The stop entries come from the player, whose port number is the play handle. A StopRealPlay
    // call on the SDK is logged under another word and would fail this comparison.
    EXPECT_EQ(calls, s.calls);
    EXPECT_EQ(ctl.PlayHandle(1), s.play1);
    EXPECT_EQ(ctl.UserHandle(1), s.user1);
    EXPECT_EQ(ctl.PlayHandle(2), s.play2);
    EXPECT_EQ(ctl.UserHandle(2), s.user2);
  }
}

TEST(HDCameraControl, StreamLostClearsOnlyTheCurrentPlay) {
  test::TempDir dir;
  THDCamerasData data(dir / "HDCamera.ini");
  data.IP = "127.0.0.1";
  // The same address as the head means one login only, handle 7, so the play numbers belong to one
  // camera.
  data.IP2 = "127.0.0.1";
  std::vector<std::string> calls;
  ScriptedVideoSdk sdk(calls);
  CountingPlayer player(calls);
  THDCameraControl ctl(sdk, player, &data, dir.path());
  ctl.InitHDCameraChannels();
  sdk.Status(7, kVideoEventLoggedIn);
  ASSERT_EQ(ctl.PlayHandle(1), 9);
  // A restart replaced play 9 by 10; the late word that 9 was lost changes
  // nothing, the loss of 10 clears it.
  sdk.Status(7, kVideoEventLoggedIn);
  ASSERT_EQ(ctl.PlayHandle(1), 10);
  // Drops what the restart itself logged when it replaced play 9.
  calls.clear();
  sdk.Status(7, kVideoEventStreamLost, 9);
  EXPECT_EQ(ctl.PlayHandle(1), 10);
  sdk.Status(7, kVideoEventStreamLost, 10);
  EXPECT_EQ(ctl.PlayHandle(1), 0);
  // Exactly one entry: the late word about 9 stopped nothing, and the loss of 10 stopped its
  // player port without a logout.
  EXPECT_EQ(calls, std::vector<std::string>{"stop 10"});
  EXPECT_FALSE(ctl.Snapshot(1));
}

TEST(HDCameraControl, StreamHeaderIsReadOnlyWhenLongEnough) {
  test::TempDir dir;
  THDCamerasData data(dir / "HDCamera.ini");
  data.IP = "127.0.0.1";
  data.IP2 = "127.0.0.1";
  std::vector<std::string> calls;
  ScriptedVideoSdk sdk(calls);
  CountingPlayer player(calls);
  THDCameraControl ctl(sdk, player, &data, dir.path());
  ctl.InitHDCameraChannels();
  ASSERT_NE(sdk.status, nullptr);
  sdk.status(7, kVideoEventLoggedIn, 0, 0, sdk.statusUser);
  ASSERT_EQ(ctl.PlayHandle(1), 9);
  ASSERT_NE(sdk.data, nullptr);

  // The calls below pass this same buffer and vary only the stated size, so the size alone
  // decides: 100 bytes open nothing, 600 open header 0, and the full length opens headers 0 and 1.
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

  // The callback ran on this thread, so the lines are already written and the log can be read
  // without a wait.
  const std::string log = ErrorLogText(dir);
  EXPECT_NE(log.find("[E]RealDataCallBack[lRealHandle：9]"), std::string::npos) << log;
}

// A camera peer written by hand, so that a stream can carry messages of
// sizes the simulator never sends: listens on two loopback ports, answers
// the login and the play request, sends the first messages, the later ones
// once released, and keeps both connections open until it is destroyed.
class HandCamera {
 public:
  HandCamera(std::vector<std::vector<uint8_t>> first, std::vector<std::vector<uint8_t>> later)
      : first_(std::move(first)), later_(std::move(later)) {
    loginFd_ = Listen(&loginPort_);
    streamFd_ = Listen(&streamPort_);
    // Started last, when both sockets listen and the ports are known. A client that connects
    // before the thread reaches accept waits in the backlog.
    thread_ = std::thread([this] { Run(); });
  }
  // Shutting down the listening sockets wakes a thread still in accept, and done_ ends a wait on
  // the condition variable. The descriptors are closed only after the join, because the thread
  // uses them until then; those never accepted are still -1.
  ~HandCamera() {
    ::shutdown(loginFd_, SHUT_RDWR);
    ::shutdown(streamFd_, SHUT_RDWR);
    {
      std::lock_guard l(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    for (int fd : {loginFd_, streamFd_, login_, stream_})
      if (fd >= 0) ::close(fd);
  }
  void Release() {
    {
      std::lock_guard l(m_);
      // The flag stays set, so a release that comes before the thread starts waiting is not lost.
      released_ = true;
    }
    cv_.notify_all();
  }
  uint16_t LoginPort() const { return loginPort_; }
  uint16_t StreamPort() const { return streamPort_; }

 private:
  static int Listen(uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
  }
  // Reads byte by byte so that nothing after the line end is consumed. The request itself is
  // ignored, which is why any user name and password will do; false means the peer closed or
  // failed.
  static bool SkipLine(int fd) {
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1)
      if (c == '\n') return true;
    return false;
  }
  static bool Send(int fd, const void* data, size_t size) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a signal that would end the test
    // program. A partial send counts as failure.
    return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }
  void Run() {
    // The login connection must be accepted and answered before the stream one, in the order the
    // client opens them. On failure the thread just returns and leaves the open sockets to the
    // destructor.
    login_ = ::accept4(loginFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (login_ < 0 || !SkipLine(login_) || !Send(login_, "OK\n", 3)) return;
    stream_ = ::accept4(streamFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (stream_ < 0 || !SkipLine(stream_) || !Send(stream_, "OK\n", 3)) return;
    for (const auto& m : first_)
      if (!Send(stream_, m.data(), m.size())) return;
    std::unique_lock l(m_);
    cv_.wait(l, [this] { return done_ || released_; });
    for (const auto& m : later_)
      if (!done_ && !Send(stream_, m.data(), m.size())) return;
    cv_.wait(l, [this] { return done_; });
  }

  std::vector<std::vector<uint8_t>> first_, later_;
  int loginFd_ = -1, streamFd_ = -1, login_ = -1, stream_ = -1;
  uint16_t loginPort_ = 0, streamPort_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool released_ = false;
  std::thread thread_;
};

// A stream waits for a message as long as the one before it, so that each
// picture wakes its thread once; shorter ones after a longer one, the last
// of them with nothing after it, still arrive whole once the (here short)
// gathering wait is over.
TEST(NetSDKSim, StreamMessagesOfAnySizeArriveWholeAndInOrder) {
  auto frame = [](uint32_t bytes, uint8_t fill) {
    // A message carries 8 bytes before the picture, beginning with its size. The callback gets the
    // picture only: frame(30, 4) makes a payload of 38 bytes, of which 30 bytes of value 4 must
    // arrive.
    std::vector<uint8_t> payload(8 + bytes, fill);
    videowire::PutU32(payload.data(), bytes);
    return videowire::MakeMessage(videowire::kMsgFrame, payload.data(),
                                  static_cast<uint32_t>(payload.size()));
  };
  const auto block = videowire::MakeHeaderBlock({64, 48, 25}, true);
  HandCamera camera({videowire::MakeMessage(videowire::kMsgHeader, block.data(),
                                            static_cast<uint32_t>(block.size())),
                     frame(9000, 1), frame(9000, 2)},
                    {frame(1, 3), frame(30, 4)});
  NetSDKSim sdk;
  sdk.GatherWaitMs = 20;
  struct Seen {
    std::mutex m;
    std::vector<std::pair<int, std::vector<uint8_t>>> data;
  } seen;
  const int login = sdk.IP_NET_DVR_Login("127.0.0.1", camera.LoginPort(), "u", "p", 0);
  ASSERT_GT(login, 0);
  TLiveViewSettings settings{camera.StreamPort(), 0, 0, 0};
  const int play = sdk.IP_NET_DVR_RealPlayEx(
      login, "127.0.0.1", "u", "p",
      [](int, int type, const uint8_t* buffer, uint32_t size, const TFrameInfo*, void* user) {
        // The callback is a plain function pointer, so the lambda captures nothing and finds its
        // target through the user pointer. The bytes are copied, so the later checks don't depend
        // on the library's buffer.
        auto* s = static_cast<Seen*>(user);
        std::lock_guard l(s->m);
        s->data.emplace_back(type, std::vector<uint8_t>(buffer, buffer + size));
      },
      &settings, &seen);
  ASSERT_GT(play, 0);
  // The shorter pictures come while the stream waits for a long one.
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard l(seen.m);
    // Three are the header and both pictures of 9000 bytes. The short ones are held back until
    // then, so the last length seen is a long one.
    return seen.data.size() >= 3;
  }));
  camera.Release();
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard l(seen.m);
    return seen.data.size() >= 5;
  }));
  EXPECT_EQ(sdk.IP_NET_DVR_StopRealPlay(play), 0);
  EXPECT_EQ(sdk.IP_NET_DVR_Logout(login), 0);
  // Locked only after the stop. The callback takes this lock too, so holding it during a stop that
  // waits for the callback would hang.
  std::lock_guard l(seen.m);
  // Exactly five: a message split in two or delivered twice would change the number.
  ASSERT_EQ(seen.data.size(), 5u);
  EXPECT_EQ(seen.data[0].first, kVideoDataHeader);
  EXPECT_EQ(seen.data[0].second, block);
  const std::pair<uint32_t, uint8_t> frames[] = {{9000, 1}, {9000, 2}, {1, 3}, {30, 4}};
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE(i);
    // Entry 0 is the header, so picture i is found at i + 1.
    const auto& [type, bytes] = seen.data[i + 1];
    EXPECT_EQ(type, kVideoDataFrame);
    EXPECT_EQ(bytes, std::vector<uint8_t>(frames[i].first, frames[i].second));
  }
}

}  // namespace
}  // namespace velmar
