/*
 * Plays raw RGB streams and saves their last picture as a jpg. Opening a stream creates its port
 * and sets the picture size, each piece of data is then one whole picture, and stopping removes
 * the port. The map has its own lock and each port another, so a slow window holds up only its own
 * stream. Shared ownership keeps a port alive for a call that found it just before it was stopped.
 */
#include "kiosk/devices/DllPlayerSim.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>

#include "kiosk/devices/NetSDK.h"
#include "kiosk/devices/NetSDKWire.h"

namespace velmar {
namespace {

// libjpeg knows only the address of mgr, and OnJpegError casts it back to the whole struct, so mgr
// must stay the first member.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  // libjpeg requires error_exit not to return; its default handler would end the process.
  std::longjmp(err->jump, 1);
}

// Encodes into memory; no C++ object with a destructor lives across setjmp.
bool EncodeJpeg(const TVideoPicture& picture, int quality, unsigned char** out,
                unsigned long* outSize, char* message) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.message[0] = 0;
  // Set before jpeg_create_compress, so an error in any of the calls below lands here and the
  // compressor is released.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // The caller passes a null buffer and size 0, so libjpeg allocates the memory itself and the
  // caller frees it.
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Rows are packed without padding: a picture 640 wide has 1920 bytes per row.
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.rgb.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool WriteJpegFile(const std::string& fileName, const TVideoPicture& picture, int quality,
                   std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  // The encoder trusts width and height when it steps through rgb, so the buffer must match them
  // exactly: 640 x 480 needs 921600 bytes.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
    return fail("no picture");
  unsigned char* data = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  bool encoded = EncodeJpeg(picture, quality, &data, &size, message);
  if (!encoded) {
    std::free(data);
    return fail(message);
  }
  // Written beside and renamed, so a reader never sees half a picture.
  std::string temp = fileName + ".part";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f && std::fwrite(data, 1, size, f) == size;
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here first.
  if (f && std::fclose(f) != 0) ok = false;
  std::free(data);
  if (ok) ok = std::rename(temp.c_str(), fileName.c_str()) == 0;
  if (!ok) {
    std::remove(temp.c_str());
    return fail("cannot write " + fileName);
  }
  return true;
}

// The map lock is released on return, before the caller takes the port's draw lock.
std::shared_ptr<DllPlayerSim::Port> DllPlayerSim::Find(int port) {
  std::lock_guard l(m_);
  auto it = ports_.find(port);
  return it == ports_.end() ? nullptr : it->second;
}

int DllPlayerSim::IP_TPS_OpenStream(int port, const uint8_t* header, uint32_t size, int streamIndex,
                                    int) {
  if (port <= 0) return -1;
  auto format = videowire::ParseStreamHeader(header, size);
  if (!format) return -1;
  std::shared_ptr<Port> p;
  {
    std::lock_guard l(m_);
    // Opening an existing port again keeps its window and last picture; only the size is replaced.
    auto& slot = ports_[port];
    if (!slot) slot = std::make_shared<Port>();
    p = slot;
  }
  // The second header describes the sub stream, which this player never
  // shows; it is accepted and not used.
  if (streamIndex != 0) return 0;
  std::lock_guard d(p->draw);
  p->width = static_cast<int>(format->width);
  p->height = static_cast<int>(format->height);
  return 0;
}

int DllPlayerSim::IP_TPS_InputVideoData(int port, const uint8_t* data, uint32_t size, uint32_t,
                                        uint32_t) {
  auto p = Find(port);
  if (!p || !data) return -1;
  std::lock_guard d(p->draw);
  // Width 0 means no main header has arrived yet. Data must be exactly one picture, 12 bytes for a
  // 2 x 2 stream.
  if (p->stopped || p->width == 0 ||
      size != static_cast<uint32_t>(p->width) * static_cast<uint32_t>(p->height) * 3)
    return -1;
  p->last.width = p->width;
  p->last.height = p->height;
  p->last.rgb.assign(data, data + size);
  // Runs with draw held, which lets IP_TPS_Stop wait for it. The window must therefore not call
  // the player for the same port, as the lock is not recursive.
  if (p->window) p->window(p->last, p->area);
  return 0;
}

int DllPlayerSim::IP_TPS_PlayByArea(int port, VideoWindow window, int left, int top, int right,
                                    int bottom) {
  auto p = Find(port);
  if (!p) return -1;
  std::lock_guard d(p->draw);
  // The port may have been stopped between Find and the lock.
  if (p->stopped) return -1;
  p->window = std::move(window);
  p->area = {left, top, right, bottom};
  return 0;
}

int DllPlayerSim::IP_TPS_Stop(int port) {
  if (port <= 0) return -1;
  std::shared_ptr<Port> p;
  {
    std::lock_guard l(m_);
    auto it = ports_.find(port);
    if (it == ports_.end()) return 0;  // never opened: nothing to stop
    p = it->second;
    // Taken out of the map first, so new calls no longer find the port while this one waits for a
    // running draw.
    ports_.erase(it);
  }
  std::lock_guard d(p->draw);  // waits for a picture being drawn
  p->stopped = true;
  p->window = nullptr;
  return 0;
}

int DllPlayerSim::IP_TPS_ReleaseAll() {
  std::map<int, std::shared_ptr<Port>> all;
  {
    std::lock_guard l(m_);
    // Emptied in one step, so waiting for each port below does not block the map.
    all.swap(ports_);
  }
  for (auto& [port, p] : all) {
    std::lock_guard d(p->draw);
    p->stopped = true;
    p->window = nullptr;
  }
  return 0;
}

int DllPlayerSim::IP_TPS_CatchPicByFileName(int port, const std::string& fileName,
                                            int pictureType) {
  if (pictureType != 1) return -1;
  auto p = Find(port);
  if (!p) return -1;
  TVideoPicture picture;
  {
    std::lock_guard d(p->draw);
    if (p->stopped || p->last.rgb.empty()) return -1;
    // The copy lets the stream go on while the picture is encoded and written.
    picture = p->last;
  }
  // -2 tells a failed encoding or write from -1, where there was nothing to save or the type is
  // not jpg.
  return WriteJpegFile(fileName, picture, 90) ? 0 : -2;
}

}  // namespace velmar
