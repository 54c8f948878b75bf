#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmar {

// A decoded picture, 8-bit RGB, rows top to bottom.
struct TVideoPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

struct TRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Where the player draws: the window of a panel. The GUI shell supplies it;
// it is called on the library's stream thread with each decoded picture and
// the area given to IP_TPS_PlayByArea, so it must hand the picture over to
// its own thread. Once IP_TPS_Stop or IP_TPS_ReleaseAll returns, it is not
// running and is never called again.
using VideoWindow = std::function<void(const TVideoPicture& picture, const TRect& area)>;

// The player library: decodes a stream handed over piece by piece and
// draws it into a window; "port" is the play handle of the stream.
class IDllPlayer {
 public:
  virtual ~IDllPlayer() = default;
  // 0 = the header was understood; streamIndex 0 main header, 1 second one.
  virtual int IP_TPS_OpenStream(int port, const uint8_t* header, uint32_t size, int streamIndex,
                                int bufferFrames) = 0;
  virtual int IP_TPS_InputVideoData(int port, const uint8_t* data, uint32_t size,
                                    uint32_t frameValue1, uint32_t frameValue2) = 0;
  virtual int IP_TPS_PlayByArea(int port, VideoWindow window, int left, int top, int right,
                                int bottom) = 0;
  virtual int IP_TPS_Stop(int port) = 0;  // 0 = stopped
  virtual int IP_TPS_ReleaseAll() = 0;
  // pictureType 1 = jpg. 0 = written.
  virtual int IP_TPS_CatchPicByFileName(int port, const std::string& fileName, int pictureType) = 0;
};

}  // namespace velmar
