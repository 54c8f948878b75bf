#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The plate-camera library as the kiosk sees it: the calls it makes, with the
// arguments and results it relies on, and the camera's built-in voice clips.
// Texts crossing this interface are UTF-8; serial bytes are passed through as
// they are (the display and voice box read GBK).

namespace velmar {

// Connection handle of the library; 0 = no connection.
using IceHandle = std::uintptr_t;

// One recognition as the library reports it. The views are valid only for
// the duration of the callback.
struct IcePlateResult {
  std::string_view ip;
  std::string_view plate;
  std::string_view color;
  std::string_view fullPicture;     // scene picture, jpg bytes
  std::string_view closeUpPicture;  // plate close-up, jpg bytes
};

// Called on a thread of the library, one call at a time per connection.
using IcePlateCallback = void (*)(void* context, const IcePlateResult& result);

class IceSdk {
 public:
  virtual ~IceSdk() = default;

  virtual void ICE_IPCSDK_Init() = 0;
  // Closes every connection still open.
  virtual void ICE_IPCSDK_Fini() = 0;

  // Connects to the camera with a live preview into `window` (0: none) and
  // registers the recognition callback; 0 when the camera cannot be reached.
  virtual IceHandle ICE_IPCSDK_OpenPreview(const std::string& ip, int streamType, int preview,
                                           std::uintptr_t window, IcePlateCallback callback,
                                           void* context) = 0;
  // Once this returns, the callback of that handle is not running and will not
  // be called again.
  virtual void ICE_IPCSDK_Close(IceHandle handle) = 0;

  // 1 = camera online.
  virtual int ICE_IPCSDK_GetStatus(IceHandle handle) = 0;
  // 1 = the barrier was told to open.
  virtual int ICE_IPCSDK_OpenGate(IceHandle handle) = 0;
  // Manual capture. 1 = a plate was read: plate, colour and the scene picture
  // (at most pictureCapacity bytes) are filled in.
  virtual int ICE_IPCSDK_Trigger(IceHandle handle, std::string& plate, std::string& color,
                                 std::string& picture, std::size_t pictureCapacity) = 0;
  // Passes bytes to the camera's serial line; 1 = accepted.
  virtual int ICE_IPCSDK_TransSerialPort(IceHandle handle, std::string_view bytes) = 0;
  // Plays the comma list of clip numbers; 1 = accepted.
  virtual int ICE_IPCSDK_BroadcastGroup(IceHandle handle, const std::string& clipList) = 0;
  virtual void ICE_IPCSDK_EndTalk(IceHandle handle) = 0;
};

// The camera's voice clips: 146 texts numbered from 0.
constexpr int kVoiceClipCount = 146;
std::string_view VoiceClipText(int index);  // "" outside the table

// Clip number of the whole text (ASCII letters without regard to case) as
// decimal text, or " " when the table has no such text.
std::string VoiceIndexOf(std::string_view text);

// One clip number per character of the UTF-8 text, joined by ","; a
// character without a clip contributes " ".
std::string TextToVoiceIndexes(std::string_view text);

}  // namespace velmar
