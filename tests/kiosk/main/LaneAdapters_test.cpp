/*
 * Runs the kiosk's speech, download, light-curtain, camera and program-start adapters against
 * small local doubles and checks what they answer and pass on. The speech tests drive a voice that
 * blocks in the adapter's callback until a shared count lets it go, so the order of texts is set
 * by the test and not by timing. The download and curtain tests talk to real loopback sockets, and
 * the camera test hands the adapter a fake library that gives out predictable handles. The last
 * test starts a real shell script and reads back the folder it ran in. Timeouts of 20 seconds only
 * keep a broken run from hanging.
 */
#include "kiosk/main/LaneAdapters.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kiosk/net/RawHttpServer.h"
#include "tests/support/TempDir.h"

namespace velmar::test {
namespace {

using namespace std::chrono_literals;

// A voice that holds each text until the test lets it go, and notes what it
// said and whether two texts were ever spoken at once.
class HeldVoice {
 public:
  bool Say(std::string_view text) {
    // Counted before the lock is taken: the wait below gives the mutex up, and a second caller
    // must be noticed even while the first is still held.
    if (++inside_ > 1) overlapped_ = true;
    std::unique_lock lock(m_);
    started_.emplace_back(text);
    changed_.notify_all();
    // With one text at a time, started_.size() is this text's own number, so the second text goes
    // on once released_ is at least 2.
    changed_.wait(lock, [&] { return released_ >= started_.size(); });
    spoken_.emplace_back(text);
    changed_.notify_all();
    // Still under the lock, so whoever sees the text in spoken_ also finds the count already
    // lowered.
    --inside_;
    // The text "fails" is the one way to make the voice report a failure.
    return text != "fails";
  }
  // Waits until n texts have started; false when they did not (a hang guard).
  bool WaitStarted(size_t n) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, 20s, [&] { return started_.size() >= n; });
  }
  bool WaitSpoken(size_t n) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, 20s, [&] { return spoken_.size() >= n; });
  }
  // Sets the total number of texts allowed through, not an increment; it may be called before
  // those texts start, and they then pass without being held.
  void Release(size_t n) {
    std::lock_guard lock(m_);
    released_ = n;
    changed_.notify_all();
  }
  std::vector<std::string> Spoken() {
    std::lock_guard lock(m_);
    return spoken_;
  }
  bool Overlapped() const { return overlapped_; }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  // A held text is in started_ only; it joins spoken_ once it has been released.
  std::vector<std::string> started_, spoken_;
  size_t released_ = 0;
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
};

TEST(EspeakSpeech, ANewerTextReplacesTheOneStillWaitingAndNothingIsCut) {
  HeldVoice voice;
  {
    EspeakSpeech speech([&](std::string_view t) { return voice.Say(t); });
    EXPECT_TRUE(speech.Speak("请上磅"));
    // The first text must be inside the voice before the others are queued; one still waiting
    // could itself be replaced.
    ASSERT_TRUE(voice.WaitStarted(1));
    // While the first text is being said, three more arrive: only the last
    // one is still worth saying.
    EXPECT_TRUE(speech.Speak("第二"));
    EXPECT_TRUE(speech.Speak("第三"));
    EXPECT_TRUE(speech.Speak("请后退"));
    // Lets through the text being said and one more. The two replaced texts must never reach the
    // voice, or the spoken list below would differ.
    voice.Release(2);
    ASSERT_TRUE(voice.WaitSpoken(2));
  }
  // Read after the inner block has destroyed the adapter. The voice is declared outside it because
  // the callback holds a reference to it.
  EXPECT_EQ(voice.Spoken(), (std::vector<std::string>{"请上磅", "请后退"}));
  EXPECT_FALSE(voice.Overlapped());
}

TEST(EspeakSpeech, SpeakNowWaitsForTheVoiceAndAnswersItsResult) {
  HeldVoice voice;
  EspeakSpeech speech([&](std::string_view t) { return voice.Say(t); });
  // Released in advance, since SpeakNow blocks this thread until the voice has finished.
  voice.Release(1);
  EXPECT_TRUE(speech.SpeakNow("正在启动"));
  // A queued text is being said: the synchronous one waits its turn.
  EXPECT_TRUE(speech.Speak("排队"));
  ASSERT_TRUE(voice.WaitStarted(2));
  // result starts as true, so the false expected below can only come from SpeakNow.
  std::atomic<bool> answered{false}, result{true};
  std::thread now([&] {
    result = speech.SpeakNow("fails");
    answered = true;
  });
  // Covers both the queued text, number 2, and "fails", number 3; with 2 the join would never
  // return.
  voice.Release(3);
  now.join();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(result);
  EXPECT_EQ(voice.Spoken(), (std::vector<std::string>{"正在启动", "排队", "fails"}));
  EXPECT_FALSE(voice.Overlapped());
}

// The status is kept even when the body is not: the cut-short answer promises 400 bytes and sends
// 3, which gives status 200, an empty body and an error. A peer that never answers gives -1.
TEST(HttpDownloads, KeepsTheBodyOfAWholeAnswerOnly) {
  struct Case {
    const char* name;
    std::string answer;
    RawHttpServer::Mode mode;
    long status;
    std::string body;
    bool failed;
  } cases[] = {
      {"png", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4\r\n\r\nPNG!",
       RawHttpServer::Mode::Answer, 200, "PNG!", false},
      {"not found", JsonAnswer("<html>missing</html>", "404 Not Found"),
       RawHttpServer::Mode::Answer, 404, "", true},
      {"silent", "", RawHttpServer::Mode::Silent, -1, "", true},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\nPNG",
       RawHttpServer::Mode::Answer, 200, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer peer(c.answer, c.mode);
    HttpDownloads downloads({}, 2s, 300ms);
    const DownloadReply r = downloads.Get(peer.Url("download/dravikLogo.png"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(!r.error.empty(), c.failed) << r.error;
    // One request per Get, so a failed download is not tried again behind the caller's back.
    EXPECT_EQ(peer.Requests().size(), 1u);
  }
}

TEST(HttpDownloads, AReplyAboveTheLimitIsNoFile) {
  const std::string big(64, 'x');
  RawHttpServer peer("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + big);
  // The last argument is the limit in bytes: 64 arrive against 16, and the body is dropped whole
  // rather than cut to 16.
  HttpDownloads downloads({}, 2s, 2s, 16);
  const DownloadReply r = downloads.Get(peer.Url("logo.png"));
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.error.empty());
}

// A listening loopback socket that only accepts connections.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // The port was left at 0 for bind, so the system picked a free one; it has to be read back
    // here.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The kernel completes connections from the backlog, so clients connect although accept is
    // never called.
    listen(fd_, 8);
  }
  ~Listener() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port in the address wins over the default, and a malformed one is refused. The "abc" and 70000
// cases use the listening port as default, so quietly falling back to it would connect and fail
// the test; 70000 is above the highest port, 65535.
TEST(PlcCurtains, AnAddressMayNameItsPort) {
  Listener plc;
  const std::string port = std::to_string(plc.Port());
  struct Case {
    std::string address;
    std::uint16_t defaultPort;
    bool connects;
  } cases[] = {
      {"127.0.0.1:" + port, 502, true},
      {"127.0.0.1", static_cast<std::uint16_t>(plc.Port()), true},
      {"127.0.0.1:", 502, false},
      {"127.0.0.1:abc", static_cast<std::uint16_t>(plc.Port()), false},
      {"127.0.0.1:70000", static_cast<std::uint16_t>(plc.Port()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    PlcCurtains curtains(c.defaultPort);
    EXPECT_EQ(curtains.Connect(c.address, 0), c.connects);
    EXPECT_EQ(curtains.Connected(), c.connects);
  }
}

// A camera library that connects every address and notes the preview
// windows it was given.
class PreviewSdk : public IceSdk {
 public:
  void ICE_IPCSDK_Init() override {}
  void ICE_IPCSDK_Fini() override {}
  IceHandle ICE_IPCSDK_OpenPreview(const std::string&, int, int, std::uintptr_t window,
                                   IcePlateCallback, void*) override {
    windows.push_back(window);
    // Incremented first, so the handles are 101, 102 and so on in the order of the calls, and none
    // is given twice.
    return ++next;
  }
  void ICE_IPCSDK_Close(IceHandle) override {}
  int ICE_IPCSDK_GetStatus(IceHandle) override { return 1; }
  int ICE_IPCSDK_OpenGate(IceHandle) override { return gateAnswer; }
  int ICE_IPCSDK_Trigger(IceHandle, std::string&, std::string&, std::string&,
                         std::size_t) override {
    return 0;
  }
  int ICE_IPCSDK_TransSerialPort(IceHandle, std::string_view) override { return 1; }
  int ICE_IPCSDK_BroadcastGroup(IceHandle, const std::string&) override { return 1; }
  void ICE_IPCSDK_EndTalk(IceHandle) override {}

  std::vector<std::uintptr_t> windows;
  IceHandle next = 100;
  int gateAnswer = 1;
};

TEST(CarnoCameraPorts, ConnectsIntoTheCamerasPanelAndKnowsItsHandles) {
  TempDir app;
  PreviewSdk sdk;
  CarnoCameraPorts cameras(
      sdk, [](int) {}, app.path());
  // Must come before Connect, which passes the window to the library as it opens the preview.
  // Camera 3 has none set and gets 0.
  cameras.SetPreviewWindow(13, 0x5678);
  ASSERT_TRUE(cameras.Connect(3, "127.0.0.3"));
  ASSERT_TRUE(cameras.Connect(13, "127.0.0.13"));
  EXPECT_EQ(sdk.windows, (std::vector<std::uintptr_t>{0, 0x5678}));
  EXPECT_EQ(cameras.CameraOfHandle(101), 3);
  EXPECT_EQ(cameras.CameraOfHandle(102), 13);
  EXPECT_EQ(cameras.CameraOfHandle(0), 0);
  EXPECT_TRUE(cameras.HasHandle(13));
  // What a barrier command was answered, for the lane's log.
  EXPECT_TRUE(cameras.OpenGate(13));
  EXPECT_EQ(cameras.GateAnswer(13), "应答1");
  sdk.gateAnswer = 0;
  EXPECT_FALSE(cameras.OpenGate(13));
  EXPECT_EQ(cameras.GateAnswer(13), "应答0");
  cameras.Close(13);
  // The fake library still answers 0 here, so "未连接" shows that the closed camera was recognised
  // before any answer was taken from it.
  EXPECT_FALSE(cameras.OpenGate(13));
  EXPECT_EQ(cameras.GateAnswer(13), "未连接");
  EXPECT_EQ(cameras.GateAnswer(5), "无此摄像头");
  EXPECT_FALSE(cameras.HasHandle(13));
  EXPECT_EQ(cameras.CameraOfHandle(102), 0);
  // An id the kiosk does not use answers nothing and touches nothing.
  EXPECT_FALSE(cameras.Exists(5));
  EXPECT_FALSE(cameras.Connect(5, "127.0.0.5"));
  EXPECT_FALSE(cameras.OpenGate(5));
  EXPECT_EQ(cameras.TriggeredPlate(5), "");
  // Still the two windows of cameras 3 and 13: the refused Connect(5) never reached the library.
  EXPECT_EQ(sdk.windows.size(), 2u);
  // The last plate goes to bin/CarnoCamera.ini of the given folder.
  EXPECT_TRUE(cameras.SaveLastPlate(3));
  EXPECT_TRUE(std::filesystem::exists(app.path() / "bin" / "CarnoCamera.ini"));
}

TEST(SystemPrograms, StartsTheProgramInItsOwnFolder) {
  TempDir dir;
  const auto folder = dir.path() / "apps";
  std::filesystem::create_directories(folder);
  // The script writes to this pipe by its full path, so the result arrives wherever the script is
  // started.
  const auto fifo = dir.path() / "where";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto program = folder / "velmarComm";
  WriteFile(program, "#!/bin/sh\npwd > '" + fifo.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  // Opened before the start because the script's own open for writing blocks until there is a
  // reader; O_NONBLOCK keeps this open from waiting for a writer in turn.
  const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(in, 0);
  SystemPrograms programs;
  EXPECT_FALSE(programs.Running("velmar-no-such-program"));
  ASSERT_TRUE(programs.Start(program));
  pollfd p{in, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);  // a hang guard, not a measurement
  std::string where;
  char buf[512];
  // Ends at end of file or, as the pipe is non-blocking, when nothing more is there to read.
  for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) where.append(buf, static_cast<size_t>(n));
  close(in);
  // Compared with the resolved path, since the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(where, std::filesystem::canonical(folder).string() + "\n");
  EXPECT_FALSE(programs.Start(dir.path() / "missing"));
}

}  // namespace
}  // namespace velmar::test
