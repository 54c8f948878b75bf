#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "velmarComm/main_frames.h"
#include "velmarComm/main_service.h"

namespace velmar {
namespace {

std::string PortName(int port) { return "串口" + std::to_string(port); }
// "comm" for port 1, "comm2" and "comm3" for the others.
std::string CommName(int port) { return port == 1 ? "comm" : "comm" + std::to_string(port); }

// Frame parser output: console lines to stdout, traces to the trace files.
class ServiceSink : public FrameSink {
 public:
  explicit ServiceSink(CommLogs& logs) : logs_(logs) {}
  void Console(const std::string& line) override { logs_.Console(line); }
  void Trace(const std::string& name, const std::string& l1, const std::string& l2,
             const std::string& l3) override {
    logs_.AddTextLogDebug(name, l1, l2, l3);
  }

 private:
  CommLogs& logs_;
};

// The whole of a regular file; false with the reason when it cannot be
// read (missing, a folder, a read error).
bool ReadConfigText(const std::filesystem::path& path, std::string& text, std::string& error) {
  auto fail = [&](int e) {
    error = "read " + path.string() + ": " + std::generic_category().message(e);
    return false;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISDIR(st.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
    ::close(fd);
    return fail(e);
  }
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// Time after a published reading before the next read, per port.
std::chrono::milliseconds SettleTime(int port) {
  return std::chrono::milliseconds(port == 1 ? 100 : port == 2 ? 50 : 30);
}

// Layouts whose indicators only talk when asked keep their reading over
// silent reads.
bool KeepsReadingWhenSilent(int port, int flag) {
  return (port == 1 && (flag == 2 || flag == 4)) || flag == 4;
}

// One frame that does not read is a bad frame; reads that have brought
// nothing readable for this long are a device that no longer speaks the
// port's layout (reset to another baud rate, replaced), and its last
// reading is no longer the weight on the scale.
constexpr std::chrono::seconds kUnreadableFor{2};

// A failed port is opened again at most this often, however many requests
// ask for it.
constexpr std::chrono::seconds kRestartEvery{1};
// A failure that keeps coming is said again after this many repeats
// (about ten minutes at the restart limit).
constexpr uint64_t kRepeatsSaid = 600;

}  // namespace

std::string ResponseJSON::Dump() const {
  nlohmann::ordered_json j;
  j["code"] = code;
  j["message"] = message;
  j["value"] = value;
  j["stable"] = stable;
  j["unit"] = unit;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ScaledValue(const std::string& value, int unitRate) {
  if (value.empty()) return "0";
  if (unitRate == 1) return value;
  double v = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || p != value.data() + value.size()) v = 0;
  return FloatText(v / unitRate);
}

CommService::CommService(const std::filesystem::path& root) : root_(root), logs_(root) {}

CommService::~CommService() { Stop(); }

void CommService::Stop() {
  stopping_ = true;
  for (auto& rec : ports_) {
    std::lock_guard<std::mutex> lock(rec.taskLock);
    if (rec.task.joinable()) rec.task.join();
  }
}

CommData CommService::Snapshot(int port) {
  auto& rec = ports_[port - 1];
  std::lock_guard<std::mutex> lock(rec.lock);
  return rec.data;
}

std::optional<int> CommService::Start() {
  std::string err;
  if (!logs_.OpenErrorLog(err)) {
    logs_.ConsoleLog(err);
    return 1;
  }
  logs_.GoError("启动称重服务成功!");

  const auto path = std::filesystem::path(root_.string() + conFile);
  std::string text;
  if (!ReadConfigText(path, text, err)) {
    logs_.ConsoleLog(err);
    return 1;
  }
  auto ini = ConfigFile::Parse(text, err);
  if (!ini) {
    logs_.ConsoleLog(path.string() + ": " + err);
    return 1;
  }

  auto settings = LoadPorts(*ini);
  if (!ini->Problem().empty()) {
    logs_.ConsoleLog(path.string() + ": " + ini->Problem());
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    ports_[i].data = settings[i];
    ports_[i].data.CommOpenStatus = 1;
  }
  for (int port = 1; port <= 3; ++port) {
    CommData& d = ports_[port - 1].data;
    if (!d.CommPort.empty() && d.CommRate > 0) {
      logs_.Console(PortName(port) + " 串口编号为" + d.CommPort + " 波特率为" +
                    std::to_string(d.CommRate) + "！");
      logs_.Console("     校验位为" + std::to_string(d.CommParity) + " 数据位为" +
                    std::to_string(d.CommByteSize) + " 停止位为" + std::to_string(d.CommStopBits));
    } else {
      logs_.Console(PortName(port) + " 参数缺少无法打开！");
      logs_.ConsoleLog(PortName(port) + " 参数缺少无法打开！");
      d.CommOpenStatus = 0;
    }
  }
  for (int port = 1; port <= 3; ++port) {
    CommData& d = ports_[port - 1].data;
    if (d.CommOpenStatus != 1) continue;
    d.CommValue.clear();
    d.LastValue.clear();
    d.CommStable = false;
    ports_[port - 1].lastStart = std::chrono::steady_clock::now();
    StartTask(port);
  }
  return std::nullopt;
}

void CommService::StartTask(int port) {
  auto& rec = ports_[port - 1];
  std::lock_guard<std::mutex> lock(rec.taskLock);
  if (stopping_) return;
  // The task being replaced has already marked its port failed and is at
  // most finishing its log lines.
  if (rec.task.joinable()) rec.task.join();
  rec.task = std::thread([this, port] { getData(port); });
}

void CommService::getData(int port) {
  auto& rec = ports_[port - 1];
  goserial::Config cfg;
  {
    std::lock_guard<std::mutex> lock(rec.lock);
    if (rec.data.CommOpenStatus != 1) return;
    cfg.Name = rec.data.CommPort;
    cfg.Baud = rec.data.CommRate;
    cfg.Parity = static_cast<uint8_t>(rec.data.CommParity);
    cfg.ByteSize = static_cast<uint8_t>(rec.data.CommByteSize);
    cfg.StopBits = static_cast<uint8_t>(rec.data.CommStopBits);
    cfg.ReadTimeout = std::chrono::milliseconds(500);
  }
  auto [serial, err] = goserial::OpenPort(cfg);
  {
    std::lock_guard<std::mutex> lock(rec.lock);
    rec.awaitingOpen = false;
    if (err) rec.data.CommOpenStatus = -1;
  }
  if (err) {
    if (NewFailure(rec, "open " + err.text, PortName(port) + " 打开失败！")) {
      logs_.Console(PortName(port) + " 打开失败！");
      logs_.ConsoleLog(err.text);
      logs_.GoError(PortName(port) + " 打开失败！");
    }
    return;
  }
  ReadLoop(port, *serial);
}

bool CommService::NewFailure(PortRecord& rec, const std::string& failure, const std::string& line) {
  if (failure == rec.failure) {
    if (++rec.repeats >= kRepeatsSaid) FailureRepeats(rec);
    return false;
  }
  FailureRepeats(rec);
  rec.failure = failure;
  rec.failureLine = line;
  return true;
}

void CommService::FailureRepeats(PortRecord& rec) {
  if (rec.repeats == 0) return;
  const std::string said = rec.failureLine + " 又重复 " + std::to_string(rec.repeats) + " 次";
  rec.repeats = 0;
  logs_.ConsoleLog(said);
  logs_.GoError(said);
}

void CommService::ReadLoop(int port, goserial::Port& serial) {
  auto& rec = ports_[port - 1];
  // Settings are fixed once the service runs.
  const CommData cfg = Snapshot(port);
  ServiceSink sink(logs_);
  std::string buf(1024, '\0');
  std::string fault;
  // Since the first read after the last readable frame that brought bytes
  // but no reading; and whether the reading has been given up for it.
  std::optional<std::chrono::steady_clock::time_point> unreadableSince;
  bool givenUp = false;
  auto unreadable = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (!unreadableSince) unreadableSince = now;
    if (givenUp || now - *unreadableSince < kUnreadableFor) return;
    givenUp = true;
    {
      std::lock_guard<std::mutex> lock(rec.lock);
      rec.data.CommValue = "0";
      rec.data.CommStable = false;
      rec.data.LastValue = "0";
    }
    logs_.ConsoleLog(PortName(port) + " 读取的数据无法识别，读数置为0");
  };
  while (!stopping_) {
    auto r = serial.Read(buf.data(), buf.size());
    if (r.err) {
      if (r.err.Hangup()) {
        fault = r.err.text;
        break;
      }
      logs_.ConsoleLog(r.err.text);
      // A line error repeats at once; give the device a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string_view bytes(buf.data(), r.count);
    if (r.count > 0) {
      if (cfg.LogDebug)
        logs_.ConsoleLog(PortName(port) + " " + show16String(bytes) + "长度为" +
                         std::to_string(r.count) + " " + std::string(bytes));
      if (static_cast<long long>(r.count) < cfg.CommReadByte) {
        unreadable();
        continue;
      }
      CommData got = getValue(bytes, cfg.CommFlag, sink);
      if (got.CommValue.empty()) {
        unreadable();
        continue;
      }
      unreadableSince.reset();
      givenUp = false;
      if (!rec.failure.empty()) {
        FailureRepeats(rec);
        rec.failure.clear();
      }
      bool changed;
      {
        std::lock_guard<std::mutex> lock(rec.lock);
        rec.data.CommValue = got.CommValue;
        rec.data.CommStable = got.CommStable;
        changed = got.CommValue != rec.data.LastValue;
        rec.data.LastValue = got.CommValue;
      }
      if (changed) logs_.ConsoleLog(PortName(port) + " 读取数值:" + got.CommValue);
      std::this_thread::sleep_for(SettleTime(port));
      continue;
    }
    if (KeepsReadingWhenSilent(port, cfg.CommFlag)) {
      logs_.ConsoleLog(PortName(port) + " 读取数据的长度为0");
      continue;
    }
    bool changed;
    {
      std::lock_guard<std::mutex> lock(rec.lock);
      rec.data.CommValue = "0";
      rec.data.CommStable = false;
      changed = rec.data.LastValue != "0";
      rec.data.LastValue = "0";
    }
    if (changed) logs_.ConsoleLog(PortName(port) + " 读取数据的长度为0");
  }
  serial.Close();
  if (stopping_ && fault.empty()) return;
  {
    std::lock_guard<std::mutex> lock(rec.lock);
    rec.data.CommOpenStatus = -1;
  }
  if (NewFailure(rec, "fault " + fault, CommName(port) + "发生错误 " + fault)) {
    logs_.Console(CommName(port) + "发生错误 " + fault);
    logs_.GoError(CommName(port) + "口异常退出，需要重新启动");
    logs_.GoError(fault);
  }
}

ResponseJSON CommService::ReadPort(int port) {
  const auto began = std::chrono::steady_clock::now();
  auto& rec = ports_[port - 1];
  ResponseJSON r;
  bool restart = false;
  bool logDebug;
  {
    std::lock_guard<std::mutex> lock(rec.lock);
    CommData& d = rec.data;
    logDebug = d.LogDebug;
    r.unit = d.CommUnit;
    r.value = "0";
    // A failed port stays failed until a restarted reader has opened it:
    // till then there is no reading, not a reading of nothing.
    if (d.CommOpenStatus == 1 && !rec.awaitingOpen) {
      r.code = 0;
      r.message = PortName(port) + " 数值获取成功！";
      r.stable = d.CommStable;
      r.value = ScaledValue(d.CommValue, d.UnitRate);
    } else if (d.CommOpenStatus != 0) {
      r.code = 2;
      r.message = PortName(port) + " 无法打开！电子秤没开 或 未连接 [重启com口] ";
      if (d.CommOpenStatus == -1 && began - rec.lastStart >= kRestartEvery) {
        d.CommOpenStatus = (!d.CommPort.empty() && d.CommRate >= 1) ? 1 : 0;
        if (d.CommOpenStatus == 1) {
          d.CommValue.clear();
          d.LastValue.clear();
          d.CommStable = false;
          rec.awaitingOpen = true;
          rec.lastStart = began;
          restart = true;
        }
      }
    } else {
      r.code = 1;
      r.message = PortName(port) + " 参数缺少无法打开！没值";
    }
  }
  if (restart) StartTask(port);
  if (port == 1 && logDebug) {
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf, spent.count(), std::chars_format::fixed).ptr;
    logs_.ConsoleLog("读取 串口1数据 用时: " + std::string(buf, end));
  }
  return r;
}

ResponseJSON CommService::Demo() {
  bool layout1 = false;
  for (auto& rec : ports_) {
    std::lock_guard<std::mutex> lock(rec.lock);
    layout1 = layout1 || rec.data.CommFlag == 1;
  }
  unsigned n;
  {
    std::lock_guard<std::mutex> lock(demoLock_);
    n = demo_() % (layout1 ? 1000u : 100000u);
  }
  const std::string num = std::to_string(n);
  logs_.Console("读取随机数据值: " + num + "Kg");
  ResponseJSON r;
  r.code = 0;
  r.message = std::string(commVersion) + " 演示值为" + num + "Kg";
  r.value = num;
  r.stable = true;
  r.unit = "Kg";
  return r;
}

}  // namespace velmar
