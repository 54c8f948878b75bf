#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kiosk/devices/DllPlayer.h"

namespace velmar {

// The player for the raw RGB streams of the simulated cameras: keeps the last
// picture per stream, hands each one to the stream's window and writes
// snapshots as jpg files.
class DllPlayerSim : public IDllPlayer {
 public:
  int IP_TPS_OpenStream(int port, const uint8_t* header, uint32_t size, int streamIndex,
                        int bufferFrames) override;
  int IP_TPS_InputVideoData(int port, const uint8_t* data, uint32_t size, uint32_t frameValue1,
                            uint32_t frameValue2) override;
  int IP_TPS_PlayByArea(int port, VideoWindow window, int left, int top, int right,
                        int bottom) override;
  int IP_TPS_Stop(int port) override;
  int IP_TPS_ReleaseAll() override;
  int IP_TPS_CatchPicByFileName(int port, const std::string& fileName, int pictureType) override;

 private:
  struct Port {
    std::mutex draw;  // held while a picture is taken in, drawn or saved
    bool stopped = false;
    int width = 0, height = 0;
    TVideoPicture last;
    VideoWindow window;
    TRect area;
  };
  std::shared_ptr<Port> Find(int port);

  std::mutex m_;  // the map only
  std::map<int, std::shared_ptr<Port>> ports_;
};

// Writes an RGB picture as a baseline jpg; false with the reason in error.
bool WriteJpegFile(const std::string& fileName, const TVideoPicture& picture, int quality,
                   std::string* error = nullptr);

}  // namespace velmar
