/*
 * Checks the serial port code in two stages: path and termios rules that need no device, then
 * open, read, write and close on a pseudo-terminal. There the test plays the device at the master
 * end while OpenPort opens the other end by path. A failed open gives a null port and an error, so
 * each test checks the error before it uses the port.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include "tests/velmarComm/CommTestSupport.h"
#include "velmarComm/goserial/serial.h"

using namespace velmar::goserial;
using velmar::test::Pty;

TEST(goserial, DevicePathKeepsAbsolutePathsAndKeepsNamesBelowDev) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/tmp/x/COM3", "/tmp/x/COM3"},
      {"COM3", "/dev/COM3"},
      {"serial/by-id/usb-1", "/dev/serial/by-id/usb-1"},
      {"../etc/passwd", std::nullopt},
      {"serial/../../tmp/x", std::nullopt},
      {"..", std::nullopt},
  };
  // A relative name is put below /dev/, and one with a ".." component gives no path, even when the
  // ".." comes after a plain directory.
  for (const auto& [name, path] : cases) EXPECT_EQ(DevicePath(name), path) << name;

  auto [port, err] = OpenPort(Config{"../tmp", 9600, std::chrono::milliseconds(500), 0, 8, 1});
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(err.code, EINVAL);
}

TEST(goserial, SettingsMapOntoTermios) {
  struct Case {
    uint8_t parity, bytes, stop;
    int baud;
    bool ok;
    tcflag_t set, clear;
  } cases[] = {
      {0, 8, 1, 9600, true, CS8 | CREAD | CLOCAL, PARENB | PARODD | CSTOPB | CRTSCTS},
      {1, 8, 1, 9600, true, CS8 | PARENB | PARODD, CSTOPB},
      {2, 7, 2, 19200, true, CS7 | PARENB | CSTOPB, PARODD},
      {0, 5, 0, 4800, true, CS5, CSTOPB | PARENB},
      {0, 6, 3, 115200, true, CS6, CSTOPB},
      {0, 0, 1, 9600, false, 0, 0},  // no data bits: the port does not open
      {0, 9, 1, 9600, false, 0, 0},
      {3, 8, 1, 9600, false, 0, 0},    // mark parity is not offered
      {0, 8, 1, 12345, true, CS8, 0},  // off the table: set when the port opens
      {0, 8, 1, 0, false, 0, 0},
      {0, 8, 1, -9600, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "parity " << int(c.parity) << " bits " << int(c.bytes)
                                    << " stop " << int(c.stop) << " baud " << c.baud);
    termios t{};
    // From a zeroed c_cflag the clear column would pass even if ApplySettings cleared nothing.
    t.c_cflag = PARODD | CSTOPB | CRTSCTS;  // leftovers from an earlier user
    Config cfg{"x", c.baud, std::chrono::milliseconds(500), c.parity, c.bytes, c.stop};
    Error e = ApplySettings(t, cfg);
    ASSERT_EQ(!e, c.ok) << e.text;
    if (!c.ok) continue;
    // CSIZE is a field of several bits, so it is compared whole: on Linux CS8 contains the bits of
    // CS6, and CS5 is zero, so testing for set bits alone would accept a wrong size.
    EXPECT_EQ(t.c_cflag & CSIZE, c.set & CSIZE);
    EXPECT_EQ(t.c_cflag & (c.set & ~CSIZE), c.set & ~CSIZE);
    EXPECT_EQ(t.c_cflag & c.clear, 0u);
    // VMIN 0 lets a read end without a single byte, so a silent device cannot hold it.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    // With software flow control on, the bytes 0x11 and 0x13 would be taken out of the data as
    // stop and go signals.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  }
}

class PortOnPty : public testing::Test {
 protected:
  // Outlives the ports, which are locals of the test bodies, so the line hangs up only where a
  // test calls CloseMaster.
  Pty pty;
  Config cfg() const { return Config{pty.device, 9600, std::chrono::milliseconds(200), 0, 8, 1}; }
};

TEST_F(PortOnPty, ReadReturnsWhatCameWhenTheTimeOutRunsOut) {
  auto [port, err] = OpenPort(cfg());
  ASSERT_FALSE(err) << err.text;
  char buf[1024];
  auto none = port->Read(buf, sizeof buf);
  // Silence is not an error: it shows as a count of 0 after the 200 ms.
  EXPECT_FALSE(none.err) << none.err.text;
  EXPECT_EQ(none.count, 0u);

  pty.Write("+0012342\r\n");
  // Ten bytes do not fill the buffer, so this read too lasts until its time-out.
  auto some = port->Read(buf, sizeof buf);
  EXPECT_FALSE(some.err);
  EXPECT_EQ(std::string(buf, some.count), "+0012342\r\n");
}

TEST_F(PortOnPty, ReadReturnsAsSoonAsTheBufferIsFull) {
  Config c = cfg();
  c.ReadTimeout = std::chrono::hours(1);  // only a full buffer can end this read
  auto [port, err] = OpenPort(c);
  ASSERT_FALSE(err) << err.text;
  pty.Write(std::string(40, 'x'));
  char buf[16];
  auto r = port->Read(buf, sizeof buf);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.count, sizeof buf);
}

TEST_F(PortOnPty, LineRunsAtTheConfiguredRateInOrOffTheTable) {
  for (int baud : {9600, 115200, 12345, 250000}) {
    Config c = cfg();
    c.Baud = baud;
    auto [port, err] = OpenPort(c);
    ASSERT_FALSE(err) << baud << ": " << err.text;
    // Asked at the master end, so it is the rate of the line itself, not what the port was told.
    EXPECT_EQ(LineSpeed(pty.master), baud);
  }
}

TEST_F(PortOnPty, WriteReachesTheOtherEnd) {
  auto [port, err] = OpenPort(cfg());
  ASSERT_FALSE(err) << err.text;
  auto w = port->Write("\x01\x06\x01\xF4");
  EXPECT_FALSE(w.err);
  EXPECT_EQ(w.count, 4u);
  char buf[16];
  pollfd p{pty.master, POLLIN, 0};
  // Bounds the wait, as the read below could otherwise block for good if nothing arrived.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  // The literal is compared up to its first zero byte, so a frame containing 00 would need an
  // explicit length.
  EXPECT_EQ(std::string(buf, ::read(pty.master, buf, sizeof buf)), "\x01\x06\x01\xF4");
}

TEST_F(PortOnPty, SecondOpenIsRefusedWhileTheFirstStaysUsable) {
  auto [first, err1] = OpenPort(cfg());
  ASSERT_FALSE(err1);
  auto [second, err2] = OpenPort(cfg());
  EXPECT_TRUE(err2);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(err2.code, EBUSY);
  pty.Write("abc");
  char buf[8];
  // The refused open must neither take the waiting bytes nor disturb the first port's settings.
  EXPECT_EQ(first->Read(buf, sizeof buf).count, 3u);
  // Closed, the port is free again.
  EXPECT_FALSE(first->Close());
  EXPECT_TRUE(first->Close());  // closing twice is an error, not a crash
  auto [third, err3] = OpenPort(cfg());
  EXPECT_FALSE(err3) << err3.text;
}

TEST_F(PortOnPty, HangUpIsReportedAsSuch) {
  auto [port, err] = OpenPort(cfg());
  ASSERT_FALSE(err);
  pty.CloseMaster();
  char buf[64];
  auto r = port->Read(buf, sizeof buf);
  EXPECT_TRUE(r.err);
  // A hang-up must differ from silence, which reads as no error and a count of 0.
  EXPECT_TRUE(r.err.Hangup()) << r.err.text;
}

TEST(goserial, MissingDeviceOrBadSettingsOpenNothing) {
  auto [p1, e1] =
      OpenPort(Config{"/nonexistent/ttyX", 9600, std::chrono::milliseconds(500), 0, 8, 1});
  EXPECT_EQ(p1, nullptr);
  EXPECT_EQ(e1.code, ENOENT);
  Pty pty;
  auto [p2, e2] = OpenPort(Config{pty.device, 9600, std::chrono::milliseconds(500), 0, 0, 1});
  EXPECT_EQ(p2, nullptr);
  EXPECT_TRUE(e2);
  // The failed open released the device.
  auto [p3, e3] = OpenPort(Config{pty.device, 9600, std::chrono::milliseconds(500), 0, 8, 1});
  // A descriptor left behind by the failed open would make this one fail with EBUSY, as a second
  // open does above.
  EXPECT_FALSE(e3) << e3.text;
}
