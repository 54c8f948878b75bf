// The camera object, its ini file and its pictures over a scripted library.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "common/IniFile.h"
#include "kiosk/devices/UnitCarnoCamera.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TempDir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using test::LocalTime;
using test::ReadFile;
using test::TempDir;

// The camera object logs through the program-wide log.
const auto* const kAppDir = ::testing::AddGlobalTestEnvironment(new test::TempAppDirEnvironment);

// A library that records what it is asked and answers as told; the test
// plays the library thread by calling Deliver.
class ScriptedSdk : public IceSdk {
 public:
  // The calls counter covers every function that takes a handle except opening and closing, which
  // have counters of their own, so a zero in calls shows that no operation got through to the
  // library.
  int opens = 0, calls = 0, closes = 0, inits = 0, finis = 0;
  // What the operations return: the camera object takes 1 as success and 0 as failure.
  int answer = 1;
  bool throwOnTrigger = false;
  std::string triggerPlate = "闽A12346";
  std::vector<std::string> serial, voice;
  IcePlateCallback callback = nullptr;
  void* context = nullptr;

  void ICE_IPCSDK_Init() override { ++inits; }
  void ICE_IPCSDK_Fini() override { ++finis; }
  // Keeps the callback and context as a real library would, but only for the latest connection: a
  // second open replaces the first. The handle is the same for every camera.
  IceHandle ICE_IPCSDK_OpenPreview(const std::string&, int, int, std::uintptr_t,
                                   IcePlateCallback cb, void* ctx) override {
    ++opens;
    callback = cb;
    context = ctx;
    return 7;
  }
  // Clearing the callback makes a later Deliver do nothing, like a closed connection.
  void ICE_IPCSDK_Close(IceHandle) override {
    ++closes;
    callback = nullptr;
  }
  int ICE_IPCSDK_GetStatus(IceHandle) override { return ++calls, answer; }
  int ICE_IPCSDK_OpenGate(IceHandle) override { return ++calls, answer; }
  // The call is counted before the throw, and plate and colour are filled in even when the answer
  // is 0. A test can therefore tell whether the camera object keeps texts that came with a failed
  // capture.
  int ICE_IPCSDK_Trigger(IceHandle, std::string& plate, std::string& color, std::string&,
                         std::size_t) override {
    ++calls;
    if (throwOnTrigger) throw std::runtime_error("library fault");
    plate = triggerPlate;
    color = "蓝色";
    return answer;
  }
  int ICE_IPCSDK_TransSerialPort(IceHandle, std::string_view bytes) override {
    serial.emplace_back(bytes);
    return ++calls, answer;
  }
  int ICE_IPCSDK_BroadcastGroup(IceHandle, const std::string& clips) override {
    voice.push_back(clips);
    return ++calls, answer;
  }
  void ICE_IPCSDK_EndTalk(IceHandle) override { ++calls; }

  // Takes the context from the test instead of using the stored one, so that a foreign pointer can
  // be passed as well. It runs on the caller's own thread, so whatever the callback does
  // synchronously is done when it returns.
  void Deliver(void* ctx, std::string plate, std::string full = "F", std::string closeUp = "C") {
    IcePlateResult r{"127.0.0.3", plate, "蓝色", full, closeUp};
    if (callback) callback(ctx, r);
  }
};

TEST(CarnoCamera, TheSixCameras) {
  ScriptedSdk sdk;
  CarnoCameraUnit unit(sdk);
  std::vector<int> told;
  unit.CreateCameras([&](int id) { told.push_back(id); });
  EXPECT_EQ(sdk.inits, 1);
  std::set<std::string> uniques;
  for (int id : {1, 2, 3, 11, 12, 13}) {
    ASSERT_NE(unit.CarnoCamera(id), nullptr);
    EXPECT_EQ(unit.CarnoCamera(id)->CameraId, id);
    uniques.insert(unit.CarnoCamera(id)->UniqueText);
  }
  EXPECT_EQ(uniques.size(), 6u);
  EXPECT_EQ(unit.CarnoCamera(4), nullptr);

  // Every camera reports to the window given at creation.
  ASSERT_TRUE(unit.CarnoCamera3->Connect("127.0.0.3", 0));
  // The camera must be connected first: until then the library holds no callback and this would
  // deliver nothing.
  sdk.Deliver(unit.CarnoCamera3.get(), "闽A1");
  EXPECT_EQ(told, std::vector<int>{3});

  // Freeing closes the open connection before the library is released.
  unit.FreeCameras();
  // One close and not six, because only camera 3 was ever connected.
  EXPECT_EQ(sdk.closes, 1);
  EXPECT_EQ(sdk.finis, 1);
  EXPECT_EQ(unit.CarnoCamera(3), nullptr);
}

// Two separate barriers: a camera with id 0 is refused at Connect, and one with a valid id but no
// connection fails every operation before the library is asked.
TEST(CarnoCamera, NothingReachesTheLibraryWithoutAConnection) {
  ScriptedSdk sdk;
  TCarnoCamera cam(sdk);
  EXPECT_FALSE(cam.Connect("127.0.0.3", 0));  // id 0 cannot connect
  EXPECT_EQ(sdk.opens, 0);
  cam.CameraId = 3;
  EXPECT_FALSE(cam.GetStatus());
  EXPECT_FALSE(cam.OpenGate());
  EXPECT_FALSE(cam.SendSerial("x"));
  EXPECT_FALSE(cam.SayText("x"));
  EXPECT_FALSE(cam.BroadcastVoice("1"));
  EXPECT_FALSE(cam.TriggerPlate());
  EXPECT_FALSE(cam.SaveLastPlate());
  EXPECT_EQ(sdk.calls, 0);
}

TEST(CarnoCamera, ResultsAreCutToTheirFieldsButPicturesStayWhole) {
  ScriptedSdk sdk;
  TCarnoCamera cam(sdk);
  cam.CameraId = 13;
  int dispatched = 0;
  cam.SetMessageWindow([&](int id) { dispatched = id; });
  ASSERT_TRUE(cam.Connect("127.0.0.13", 0));

  const std::string big(3u << 20, 'x');  // above the old 1 MiB field
  // The plate is one byte too long: 2 bytes for the Chinese character, 1 for the letter and 14 for
  // the digits make 17 in GBK, so the last digit goes. The close-up is one byte longer than the
  // full picture, so swapping the two would show in the sizes.
  sdk.Deliver(&cam, "闽A12345678901234", big, big + "y");
  const CarnoPlateResult r = cam.CopyResults();
  EXPECT_EQ(r.plate, "闽A1234567890123");  // 16 GBK bytes
  EXPECT_EQ(r.fullPicture.size(), big.size());
  EXPECT_EQ(r.closeUpPicture.size(), big.size() + 1);
  EXPECT_EQ(dispatched, 13);

  // A picture beyond any camera's is dropped rather than cut into a broken jpg.
  sdk.Deliver(&cam, "闽A1", std::string(kMaxCameraPicture + 1, 'x'), "C");
  // Only the oversized picture is lost; the close-up of the same result is still taken.
  EXPECT_TRUE(cam.CopyResults().fullPicture.empty());
  EXPECT_EQ(cam.CopyResults().closeUpPicture, "C");

  // A context that is no live camera is ignored.
  dispatched = 0;
  int stranger = 0;
  // The context points to an int, so the callback has to recognise its cameras by address before
  // it touches the object behind the pointer.
  sdk.Deliver(&stranger, "闽B1");
  EXPECT_EQ(dispatched, 0);
}

TEST(CarnoCamera, GateAndCaptureReportTheLibrary) {
  ScriptedSdk sdk;
  TCarnoCamera cam(sdk);
  cam.CameraId = 3;
  ASSERT_TRUE(cam.Connect("127.0.0.3", 0));
  EXPECT_TRUE(cam.OpenGate());
  sdk.answer = 0;
  EXPECT_FALSE(cam.OpenGate());
  EXPECT_FALSE(cam.TriggerPlate());
  // The library did fill in a plate here, but with answer 0 it must not be kept.
  EXPECT_EQ(cam.TriggeredPlate, "");

  sdk.answer = 1;
  sdk.triggerPlate = "无牌车";
  // A capture can succeed in the library and still count as failed: this text means a car without
  // a plate. Unlike after a library failure, the text stays readable in TriggeredPlate.
  EXPECT_FALSE(cam.TriggerPlate());
  EXPECT_EQ(cam.TriggeredPlate, "无牌车");

  sdk.throwOnTrigger = true;
  // The exception must not leave TriggerPlate, and the text of the capture before it has to be
  // cleared.
  EXPECT_FALSE(cam.TriggerPlate());
  EXPECT_EQ(cam.TriggeredPlate, "");
}

TEST(CarnoCamera, LastPlateRoundTripThroughTheIniFile) {
  TempDir dir;
  ScriptedSdk sdk;
  TCarnoCamera cam(sdk);
  cam.CameraId = 13;
  cam.SetAppFolder(dir.path());
  cam.SetClock([] { return LocalTime(2026, 12, 16, 9, 30, 5); });

  TCarnoCamera other(sdk);
  other.SetAppFolder(dir.path());
  EXPECT_FALSE(other.LoadLastPlate());  // no file yet

  ASSERT_TRUE(cam.Connect("127.0.0.13", 0));
  // The blanks around the plate are deliberate: the file must give it back without them.
  sdk.Deliver(&cam, " 闽A12345 ");
  ASSERT_TRUE(cam.SaveLastPlate());

  IniFile ini(dir.path() / "bin" / "CarnoCamera.ini");
  EXPECT_EQ(ini.ReadString("CAMERA", "MsgHint"), "13");
  EXPECT_EQ(ini.ReadString("CAMERA", "CarNumber"), "闽A12345");
  EXPECT_EQ(ini.ReadString("CAMERA", "CarColor"), "蓝色");
  EXPECT_EQ(ini.ReadString("CAMERA", "UpdateTime"), "2026-12-16 09:30:05");

  // Loading needs neither a connection nor an id of its own. The saved id goes into
  // LastPlateCameraId.
  ASSERT_TRUE(other.LoadLastPlate());
  EXPECT_EQ(other.LastPlateCameraId, 13);
  EXPECT_EQ(other.TriggeredPlate, "闽A12345");
  EXPECT_EQ(other.TriggeredColor, "蓝色");

  // Plate and colour are still in the file; the id 0 alone makes it unusable.
  ASSERT_TRUE(ini.WriteString("CAMERA", "MsgHint", "0"));
  EXPECT_FALSE(other.LoadLastPlate());
}

class CameraPictures : public ::testing::Test {
 protected:
  // Clock and random digits are fixed, so names are predictable and two saves with the same texts
  // are bound to collide.
  PictureOptions Options(std::string random = "42") {
    PictureOptions o;
    o.appFolder = dir.path();
    o.clock = [] { return LocalTime(2026, 3, 7, 8, 9, 10); };
    o.randomDigits = [random](int) { return random; };
    return o;
  }
  TempDir dir;
};

TEST_F(CameraPictures, NamesAndFolders) {
  std::string out;
  ASSERT_TRUE(SaveCameraPicture("scene", "127.0.0.3", out, "1700000000000", false, false,
                                "闽A12345", Options()));
  // The returned path is relative to the application folder. The unique text passed in does not
  // appear, since it is used only when the first name is taken.
  EXPECT_EQ(out, "Log/127.0.0.3/2026/03/07/20260307080910_闽A12345_42.jpg");
  EXPECT_EQ(ReadFile(dir.path() / out), "scene");

  ASSERT_TRUE(SaveCameraPicture("plate", "127.0.0.3", out, "1700000000000", true, true, "闽A12345",
                                Options()));
  EXPECT_EQ(out, "Log/127.0.0.3/20260307080910_闽A12345_plate42.jpg");

  ASSERT_TRUE(SaveErrorPicture("err", "127.0.0.13", out, "1700000000000", true, "闽A12345_闽A12346",
                               Options()));
  EXPECT_EQ(out, "error/2026-03/20260307080910_闽A12345_闽A12346_127.0.0.13_42_plate.jpg");
}

TEST_F(CameraPictures, CollidingNamesNeverOverwrite) {
  std::vector<std::string> paths;
  // Thirteen saves go past the single-digit suffixes: the first gets the random name, the next ten
  // get U1_0 to U1_9, and the last two need yet another way out. Their names are left open and
  // only their contents are checked.
  for (int i = 0; i < 13; ++i) {
    std::string out;
    ASSERT_TRUE(SaveCameraPicture("pic" + std::to_string(i), "127.0.0.3", out, "U1", false, false,
                                  "闽A1", Options()));
    paths.push_back(out);
  }
  EXPECT_EQ(paths[1], "Log/127.0.0.3/2026/03/07/20260307080910_闽A1_U1_0.jpg");
  EXPECT_EQ(paths[10], "Log/127.0.0.3/2026/03/07/20260307080910_闽A1_U1_9.jpg");
  // Read back only after all saves, so that a later picture overwriting an earlier one is noticed.
  for (int i = 0; i < 13; ++i)
    EXPECT_EQ(ReadFile(dir.path() / paths[i]), "pic" + std::to_string(i));

  std::vector<std::string> errs;
  for (int i = 0; i < 3; ++i) {
    std::string out;
    ASSERT_TRUE(
        SaveErrorPicture("e" + std::to_string(i), "127.0.0.3", out, "U1", false, "A_B", Options()));
    errs.push_back(out);
  }
  EXPECT_EQ(errs[1], "error/2026-03/20260307080910_A_B_127.0.0.3_U1_0.jpg");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(dir.path() / errs[i]), "e" + std::to_string(i));
}

TEST_F(CameraPictures, HostileTextsStayInsideTheirFolder) {
  struct Case {
    const char* address;
    const char* plate;
    const char* folder;  // below Log/, undated
    const char* name;
  };
  // Separators, control characters and leading dots each become an underscore, while later dots
  // stay: "../.." turns into "___..". The literal with \x01 is split because a hex escape would
  // otherwise swallow the following c as another digit.
  const Case cases[] = {
      {"../..", "../../etc/passwd", "Log/___..", "20260307080910____.._etc_passwd_plate42.jpg"},
      {"127.0.0.3/x",
       "a\\b\x01"
       "c",
       "Log/127.0.0.3_x", "20260307080910_a_b_c_plate42.jpg"},
      {".hidden", ".A1", "Log/_hidden", "20260307080910__A1_plate42.jpg"},
      {"..", "\n", "Log/__", "20260307080910___plate42.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plate);
    std::string out;
    ASSERT_TRUE(SaveCameraPicture("x", c.address, out, "U", true, true, c.plate, Options()));
    EXPECT_EQ(out, std::string(c.folder) + "/" + c.name);
    const fs::path full = fs::weakly_canonical(dir.path() / out);
    const fs::path log = fs::weakly_canonical(dir.path() / "Log");
    // Both paths are resolved first, so this holds only if the picture lies exactly one folder
    // below Log, whatever dots the name contains.
    EXPECT_EQ(full.parent_path().parent_path(), log);
  }
  std::string out;
  ASSERT_TRUE(SaveErrorPicture("x", "../x", out, "U", false, "../../a/b", Options()));
  EXPECT_EQ(out, "error/2026-03/20260307080910____.._a_b____x_42.jpg");
}

TEST_F(CameraPictures, RefusedPicturesLeaveNoPathAndNoFile) {
  // An empty picture is no picture: nothing is written, not even a folder.
  std::string out = "old";
  EXPECT_FALSE(SaveCameraPicture("", "127.0.0.3", out, "U", false, false, "A1", Options()));
  EXPECT_EQ(out, "");
  out = "old";
  EXPECT_FALSE(SaveErrorPicture("", "127.0.0.3", out, "U", true, "A_B", Options()));
  EXPECT_EQ(out, "");
  // Has to be checked before the next step, which creates Log itself.
  EXPECT_FALSE(fs::exists(dir.path() / "Log"));
  EXPECT_FALSE(fs::exists(dir.path() / "error"));

  // A plain file named Log keeps the folder from being created, which makes the save fail on a
  // picture that is otherwise fine.
  test::WriteFile(dir.path() / "Log", "a file where the folder should be");
  out = "old";
  EXPECT_FALSE(SaveCameraPicture("x", "127.0.0.3", out, "U", false, false, "A1", Options()));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace velmar
