// The camera objects through the simulated camera library against the real
// simulator process.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cstdio>

#include <jpeglib.h>

#include "kiosk/devices/ICESDKSim.h"
#include "kiosk/devices/UnitCRC16.h"
#include "kiosk/devices/UnitCarnoCamera.h"
#include "kiosk/devices/UnitCarnoCameraFrames.h"
#include "tests/kiosk/devices/PlateSimProcess.h"

namespace velmar {
namespace {

using test::PlateSimProcess;
using test::TempDir;
using test::WaitFor;

// Collects the camera ids the dispatcher is told, as the GUI queue would.
class IdQueue {
 public:
  // The lock lets a recognition callback push while the test thread waits or reads.
  void Push(int id) {
    std::lock_guard<std::mutex> lk(m_);
    ids_.push_back(id);
    cv_.notify_all();
  }
  // Ids are not removed, so n is the total since the start of the test, not the number of new
  // ones. After 30 seconds it returns what is there, which may be fewer than n, so callers check
  // the result.
  std::vector<int> WaitFor(std::size_t n) {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait_for(lk, std::chrono::seconds(30), [&] { return ids_.size() >= n; });
    return ids_;
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> lk(m_);
    return ids_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<int> ids_;
};

// Member order matters here. The unit keeps working with the library object it was built on, and
// that one talks to the simulator's port, so destruction in reverse order takes the unit first,
// then the library, the simulator and its folder. The id queue is declared last and would go
// before them all, which is why TearDown frees the cameras while the queue still exists.
class PlateCameraSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Ready()) << "simulator did not start";
    sdk = std::make_unique<IceSdkSim>(sim.Port());
    unit = std::make_unique<CarnoCameraUnit>(*sdk);
    unit->CreateCameras([this](int id) { ids.Push(id); });
  }
  void TearDown() override {
    // A simulator that did not start ends SetUp before the unit is made, and TearDown still runs
    // then.
    if (unit) unit->FreeCameras();
  }

  TempDir dir;
  // These are the addresses at which a camera exists; the journal records what each of them is
  // told.
  PlateSimProcess sim{dir / "journal.jsonl",
                      {"127.0.0.3", "127.0.0.13", "127.0.0.11", "127.0.0.12", "127.0.0.2"}};
  std::unique_ptr<IceSdkSim> sdk;
  std::unique_ptr<CarnoCameraUnit> unit;
  IdQueue ids;
};

bool IsJpeg(const std::string& b) {
  // A JPEG starts with FF D8 and ends with FF D9. The size test has to come first, because size()
  // - 2 would wrap around on an empty string.
  return b.size() > 4 && b.compare(0, 2, "\xFF\xD8") == 0 &&
         b.compare(b.size() - 2, 2, "\xFF\xD9") == 0;
}

struct JpegSize {
  unsigned width = 0, height = 0;
  bool operator==(const JpegSize&) const = default;
};

// Decodes the whole picture; {0, 0} when it is no readable jpg.
JpegSize DecodeJpeg(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  // libjpeg's own handler ends the process, and a replacement must not return to the library, so
  // this one throws to reach the catch below.
  jerr.error_exit = [](j_common_ptr) { throw std::runtime_error("bad jpeg"); };
  JpegSize size;
  jpeg_create_decompress(&cinfo);
  try {
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output width and component count are settled by jpeg_start_decompress, so the row buffer
    // cannot be sized earlier.
    std::vector<unsigned char> row(cinfo.output_width * cinfo.output_components);
    // Every row has to be read, since jpeg_finish_decompress reports an error while rows are left.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    size = {cinfo.output_width, cinfo.output_height};
  } catch (const std::exception&) {
    size = {};
  }
  // Reached after success and after a caught error alike, so the decoder's memory is released
  // either way.
  jpeg_destroy_decompress(&cinfo);
  return size;
}

TEST_F(PlateCameraSim, RecognitionSpeaksShowsThenDispatchesTheCameraId) {
  struct Case {
    int id;
    const char* ip;
    const char* clips;
    const char* serialText;
  };
  // The camera id decides what follows the plate: nothing for 13, the leaving phrase for 11 and
  // 12, the entering phrase for 2. The entering text reads 已入场, which has no clip of its own in
  // the voice table; clip 32 belongs to 已进场.
  const Case cases[] = {
      {13, "127.0.0.13", "121,76,1,2,3,4,5", "闽A12345"},
      {11, "127.0.0.11", "121,76,1,2,3,4,5,33", "闽A12345 已出场"},
      {12, "127.0.0.12", "121,76,1,2,3,4,5,33", "闽A12345 已出场"},
      {2, "127.0.0.2", "121,76,1,2,3,4,5,32", "闽A12345 已入场"},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    TCarnoCamera* cam = unit->CarnoCamera(c.id);
    // The blanks around the address check that Connect trims it before use and before storing it
    // in IP.
    ASSERT_TRUE(cam->Connect(std::string(" ") + c.ip + " ", 0));
    EXPECT_EQ(cam->IP, c.ip);
    EXPECT_EQ(sim.Command(std::string("plate ") + c.ip + " 闽A12345 黄色"), "ok 1");
    // The queue is shared by the four cameras, so the expected total grows by one per case and the
    // newest id is the last.
    const auto got = ids.WaitFor(++seen);
    ASSERT_EQ(got.size(), seen);
    EXPECT_EQ(got.back(), c.id);

    // By the time the id is dispatched, the voice clips and then the raw text
    // have gone to the camera, in that order.
    std::vector<std::string> order;
    for (auto& j : sim.Journal())
      if (j.value("camera", "") == c.ip) order.push_back(j["event"]);
    // Just the last three events are compared, because others, such as the connect, come before
    // them in the journal.
    const std::vector<std::string> tail(order.end() - 3, order.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"plate", "voice", "serial"}));
    const auto voice = sim.Events("voice", c.ip);
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(voice[0]["clips"], c.clips);
    const auto serial = sim.Events("serial", c.ip);
    ASSERT_EQ(serial.size(), 1u);
    EXPECT_EQ(serial[0]["kind"], "text");
    EXPECT_EQ(serial[0]["text"], c.serialText);

    const CarnoPlateResult r = cam->CopyResults();
    EXPECT_EQ(r.ip, c.ip);
    EXPECT_EQ(r.plate, "闽A12345");
    EXPECT_EQ(r.color, "黄色");
    EXPECT_TRUE(IsJpeg(r.fullPicture));
    EXPECT_TRUE(IsJpeg(r.closeUpPicture));
  }
}

TEST_F(PlateCameraSim, RecognisedPicturesAreSavedAsReadableFiles) {
  TCarnoCamera* cam = unit->CarnoCamera(3);
  ASSERT_TRUE(cam->Connect("127.0.0.3", 0));
  ASSERT_EQ(sim.Command("plate 127.0.0.3 粤B12345"), "ok 1");
  ASSERT_EQ(ids.WaitFor(1), std::vector<int>{3});

  // What the GUI thread does with the message: copy out, then save.
  const CarnoPlateResult r = cam->CopyResults();
  PictureOptions o;
  o.appFolder = dir.path();
  std::string closeUpPath, scenePath;
  // The two calls share the address, the unique text and the plate. The flag before the plate,
  // true for the close-up and false for the scene, has to be enough to keep the two file names
  // apart.
  ASSERT_TRUE(SaveCameraPicture(r.closeUpPicture, r.ip, closeUpPath, cam->UniqueText, false, true,
                                r.plate, o));
  ASSERT_TRUE(
      SaveCameraPicture(r.fullPicture, r.ip, scenePath, cam->UniqueText, false, false, r.plate, o));
  EXPECT_NE(closeUpPath, scenePath);
  // The returned path is relative to appFolder, which is why the folder is put in front of it for
  // reading.
  EXPECT_EQ(closeUpPath.rfind("Log/127.0.0.3/", 0), 0u) << closeUpPath;
  EXPECT_EQ(DecodeJpeg(test::ReadFile(dir.path() / scenePath)), (JpegSize{640, 360}));
  EXPECT_EQ(DecodeJpeg(test::ReadFile(dir.path() / closeUpPath)), (JpegSize{160, 48}));
}

TEST_F(PlateCameraSim, CommandsReportWhatTheCameraAnswered) {
  TCarnoCamera* cam = unit->CarnoCamera(3);
  ASSERT_TRUE(cam->Connect("127.0.0.3", 0));
  EXPECT_TRUE(cam->GetStatus());
  EXPECT_TRUE(cam->Online);

  EXPECT_TRUE(cam->OpenGate());
  EXPECT_EQ(cam->GateAnswer, 1);
  // The simulated failure changes the answer, not the delivery: the refused opening is still
  // journalled, which makes two gate events below.
  ASSERT_EQ(sim.Command("fail 127.0.0.3 gate on"), "ok");
  EXPECT_FALSE(cam->OpenGate());
  EXPECT_EQ(cam->GateAnswer, 0);
  EXPECT_EQ(sim.Events("gate", "127.0.0.3").size(), 2u);

  EXPECT_TRUE(cam->SayText("闽A12345请上磅"));
  EXPECT_TRUE(cam->SendDisplayFrame("2026-12-16", 'b', 0));
  EXPECT_TRUE(cam->SendDisplayFrame("", 'b', 2));
  // 'q' is no known command, so no frame is built and nothing is sent. The journal therefore holds
  // three serial events after four calls.
  EXPECT_FALSE(cam->SendDisplayFrame("x", 'q', 0));
  const auto serial = sim.Events("serial", "127.0.0.3");
  ASSERT_EQ(serial.size(), 3u);
  EXPECT_EQ(serial[0]["kind"], "speak");
  EXPECT_EQ(serial[0]["option"], 1);
  EXPECT_EQ(serial[0]["text"], "闽A12345请上磅");
  EXPECT_EQ(serial[1]["kind"], "show");
  EXPECT_EQ(serial[1]["line"], 0);
  EXPECT_EQ(serial[1]["text"], "2026-12-16");
  EXPECT_EQ(serial[2]["line"], 2);
  EXPECT_EQ(serial[2]["text"], "");
  for (auto& s : serial) EXPECT_EQ(s["crc"], "ok");

  // The simulator checks the check code rather than trusting it.
  std::string damaged = *BuildSpeakFrame("A", 1);
  // Flips the lowest bit of the last byte, which is the high half of the check code; the command,
  // length and text stay intact. SendSerial still returns true, as it reports delivery and not
  // whether the frame was valid.
  damaged.back() = static_cast<char>(damaged.back() ^ 1);
  EXPECT_TRUE(cam->SendSerial(damaged));
  EXPECT_EQ(sim.Events("serial", "127.0.0.3").back()["crc"], "bad");

  ASSERT_EQ(sim.Command("fail 127.0.0.3 serial on"), "ok");
  EXPECT_FALSE(cam->SayText("A"));
  // Voice clips do not go through the serial port, so they still get through while serial sending
  // fails. Clips 121 and 76 are 闽 and A.
  EXPECT_TRUE(cam->BroadcastVoice("121,76"));
  EXPECT_EQ(sim.Events("voice", "127.0.0.3").back()["texts"], "闽|A");

  ASSERT_EQ(sim.Command("status 127.0.0.3 off"), "ok");
  EXPECT_FALSE(cam->GetStatus());
  EXPECT_FALSE(cam->Online);
}

TEST_F(PlateCameraSim, ManualCapture) {
  TCarnoCamera* cam = unit->CarnoCamera(13);
  ASSERT_TRUE(cam->Connect("127.0.0.13", 0));

  // Nothing recognised yet and nothing ordered: the capture fails.
  EXPECT_FALSE(cam->TriggerPlate());
  EXPECT_EQ(cam->TriggeredPlate, "");

  ASSERT_EQ(sim.Command("trigger 127.0.0.13 闽A12346 蓝色"), "ok");
  EXPECT_TRUE(cam->TriggerPlate());
  EXPECT_EQ(cam->TriggeredPlate, "闽A12346");
  EXPECT_EQ(cam->TriggeredColor, "蓝色");

  ASSERT_EQ(sim.Command("trigger 127.0.0.13 无牌车"), "ok");
  // 无牌车 means that no plate was seen. The capture counts as failed, yet the text is kept for the
  // caller to read.
  EXPECT_FALSE(cam->TriggerPlate());
  EXPECT_EQ(cam->TriggeredPlate, "无牌车");

  ASSERT_EQ(sim.Command("trigger 127.0.0.13 fail"), "ok");
  EXPECT_FALSE(cam->TriggerPlate());
  // A failed capture clears the plate and colour of the one before, so an old plate cannot be
  // taken for a new one.
  EXPECT_EQ(cam->TriggeredPlate, "");
  EXPECT_EQ(cam->TriggeredColor, "");
  EXPECT_EQ(sim.Events("trigger", "127.0.0.13").size(), 4u);
}

TEST_F(PlateCameraSim, UnreachableOrUnassignedCamerasDoNotConnect) {
  // Unlike the unit's cameras, this one was given neither a CameraId nor a message window. Connect
  // refuses it although a camera is simulated at that address.
  TCarnoCamera unassigned(*sdk);
  EXPECT_FALSE(unassigned.Connect("127.0.0.3", 0));
  EXPECT_EQ(unassigned.Handle, 0u);
  // No camera simulated there, and an address off this machine is refused.
  EXPECT_FALSE(unit->CarnoCamera(1)->Connect("127.0.0.99", 0));
  EXPECT_FALSE(unit->CarnoCamera(1)->Connect("192.168.1.64", 0));
  EXPECT_FALSE(unit->CarnoCamera(1)->OpenGate());
  // None of the refused attempts got as far as a connection in the simulator's journal.
  EXPECT_TRUE(sim.Events("connect").empty());
}

TEST_F(PlateCameraSim, SimulatorGoneMeansOffline) {
  TCarnoCamera* cam = unit->CarnoCamera(3);
  ASSERT_TRUE(cam->Connect("127.0.0.3", 0));
  EXPECT_EQ(sim.Stop(), 0);  // SIGTERM ends it cleanly
  // Polled, because the lost connection need not be noticed at the moment the process ends.
  EXPECT_TRUE(WaitFor([&] { return !cam->GetStatus(); }));
  EXPECT_FALSE(cam->OpenGate());
  EXPECT_EQ(sim.Events("stop").size(), 1u);
}

// Each round destroys a camera while another thread keeps ordering recognitions, and checks that
// its callback is silent once the destructor has returned. Calls during the destructor are
// allowed, since destroyed is set after reset() comes back.
TEST_F(PlateCameraSim, DestroyingACameraWhileRecognitionsArrive) {
  for (int round = 0; round < 5; ++round) {
    auto cam = std::make_unique<TCarnoCamera>(*sdk);
    cam->CameraId = 3;
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> lateCall{false};
    std::atomic<int> sentAfterDestroy{0};
    cam->SetMessageWindow([&](int) {
      if (destroyed) lateCall = true;
      ++calls;
    });
    ASSERT_TRUE(cam->Connect("127.0.0.3", 0));
    std::atomic<bool> stop{false};
    std::thread feeder([&, round] {
      while (!stop) {
        // Read before the command is sent, so a plate counts as sent after the destruction only if
        // its command began after it. Reading the flag afterwards could count a plate that was
        // ordered while the camera still lived.
        const bool after = destroyed;
        sim.Command("plate 127.0.0.3 闽A1234" + std::to_string(round));
        if (after) ++sentAfterDestroy;
      }
    });
    // The race only means something while recognitions are being delivered.
    const bool delivering = WaitFor([&] { return calls > 2; });
    cam.reset();
    destroyed = true;
    // Recognitions keep coming after the camera is gone; none may reach its
    // window.
    const bool keptSending = WaitFor([&] { return sentAfterDestroy > 3; });
    stop = true;
    feeder.join();
    ASSERT_TRUE(delivering) << "round " << round << ": no recognition reached the camera";
    ASSERT_TRUE(keptSending) << "round " << round;
    EXPECT_FALSE(lateCall) << "round " << round;
  }
}

}  // namespace
}  // namespace velmar
