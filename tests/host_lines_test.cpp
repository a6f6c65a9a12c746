// The host lines behind the virtual UARTs: raw descriptors, TCP, a pseudo-terminal
// standing for a serial device, and the choice of line by its name.
#include "platform/posix/lines/host_lines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/posix/lines/line_fd.h"
#include "platform/posix/lines/line_tty.h"

namespace {

std::string receive_some(pc::SerialLine& line, std::size_t want) {
  std::string s;
  std::uint8_t buf[256];
  for (int i = 0; i < 500 && s.size() < want; ++i) {
    std::size_t n = line.receive(buf, sizeof buf);
    s.append(reinterpret_cast<char*>(buf), n);
    if (n == 0) usleep(1000);
  }
  return s;
}

std::string read_fd(int fd, std::size_t want) {
  std::string s;
  char buf[4096];
  for (int i = 0; i < 500 && s.size() < want; ++i) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
      s.append(buf, n);
    else
      usleep(1000);
  }
  return s;
}

void set_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

class HostLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }  // as the door's host program does
};

TEST_F(HostLinesTest, RawSocketCarriesBytesBothWaysAndEndOfFileDropsCarrier) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string error;
  auto line = pc::open_host_line("fd:" + std::to_string(sv[0]), error);
  ASSERT_TRUE(line) << error;
  set_nonblocking(sv[1]);

  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  for (char c : all_bytes) line->transmit(static_cast<std::uint8_t>(c));
  line->flush();
  EXPECT_EQ(read_fd(sv[1], 256), all_bytes);  // nothing added, nothing translated

  ASSERT_EQ(write(sv[1], "\xFF\x13z", 3), 3);
  EXPECT_EQ(receive_some(*line, 3), "\xFF\x13z");
  EXPECT_EQ(line->modem_status() & 0x90, 0x90);

  ASSERT_EQ(write(sv[1], "bye", 3), 3);
  close(sv[1]);
  // Bytes sent before the hang-up are still read; then the carrier goes.
  EXPECT_EQ(receive_some(*line, 3), "bye");
  receive_some(*line, 1);
  EXPECT_EQ(line->modem_status() & 0x80, 0);
}

TEST_F(HostLinesTest, ABurstFromTheCallerArrivesWholeAFifoLoadAtATime) {
  // The line reads ahead of the UART; what it holds must come out in order, nothing lost
  // or repeated, across many reads of the host and many small loads.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pc::FdLine line(sv[0], sv[0], true);
  std::string burst;
  for (int i = 0; i < 40000; ++i) burst.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
  ASSERT_EQ(write(sv[1], burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
  std::string got;
  std::uint8_t load[16];
  for (int i = 0; i < 20000 && got.size() < burst.size(); ++i) {
    std::size_t n = line.receive(load, sizeof load);
    got.append(reinterpret_cast<char*>(load), n);
    if (n == 0) usleep(200);
  }
  EXPECT_EQ(got.size(), burst.size());
  EXPECT_TRUE(got == burst);
  close(sv[1]);
}

TEST_F(HostLinesTest, WriteToAGoneCallerDropsCarrierWithoutEndingTheProgram) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  {
    pc::FdLine line(in[0], p[1], false);  // standard input and output, as stdio has them
    close(p[0]);                          // the reader of the door's output goes away
    for (int i = 0; i < 100; ++i) line.transmit('x');
    line.flush();
    EXPECT_EQ(line.modem_status() & 0x80, 0);
  }
  close(p[1]);
  close(in[0]);
  close(in[1]);
}

TEST_F(HostLinesTest, CallerWhoStopsReadingMakesTheTransmitterBusyAndNamesWhatToWaitFor) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pc::FdLine line(sv[0], sv[0], true, 4096);
  int sent = 0;
  while (line.transmit_ready() && sent < 16 * 1024 * 1024) {
    line.transmit('a');
    ++sent;
  }
  EXPECT_LT(sent, 16 * 1024 * 1024) << "the transmitter never became busy";
  EXPECT_FALSE(line.transmit_ready());
  line.flush();  // never blocks: what the host does not take stays pending
  EXPECT_GE(line.output_pending(), 4096u);
  // The machine's wait blocks on the descriptor until the host takes more: it is not
  // writable while the caller does not read.
  ASSERT_EQ(line.output_fd(), sv[0]);
  pollfd p{line.output_fd(), POLLOUT, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0);
  // Once the caller reads again the wait wakes, a flush hands over the rest, and the
  // caller gets every byte.
  set_nonblocking(sv[1]);
  std::size_t got = read_fd(sv[1], static_cast<std::size_t>(sent) - line.output_pending()).size();
  EXPECT_EQ(poll(&p, 1, 1000), 1);
  line.flush();
  EXPECT_TRUE(line.transmit_ready());
  for (int i = 0; i < 100 && line.output_pending() > 0; ++i) {
    got += read_fd(sv[1], 1).size();
    line.flush();
  }
  EXPECT_EQ(line.output_pending(), 0u);
  EXPECT_EQ(line.output_fd(), -1);
  got += read_fd(sv[1], static_cast<std::size_t>(sent) - got).size();
  EXPECT_EQ(got, static_cast<std::size_t>(sent));
  close(sv[1]);
}

// The line hands its gathered bytes to the host from where it gathered them; what the host
// does not take at once follows, in order, through partial writes, full bursts, flushes in
// between and a caller who reads in small bites.
TEST_F(HostLinesTest, WhatTheHostTakesInPartFollowsInOrder) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int small = 4096;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  set_nonblocking(sv[1]);
  pc::FdLine line(sv[0], sv[0], true);
  std::string sent, got;
  char buf[1500];
  auto read_a_bite = [&] {
    ssize_t n = read(sv[1], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
  };
  for (int i = 0; i < 200000; ++i) {
    while (!line.transmit_ready()) {
      read_a_bite();
      line.flush();
    }
    const char c = static_cast<char>(i * 7 % 251);
    line.transmit(static_cast<std::uint8_t>(c));
    sent.push_back(c);
    if (i % 9000 == 0) line.flush();
    if (i % 700 == 0) read_a_bite();
  }
  for (int i = 0; i < 10000 && (line.output_pending() > 0 || got.size() < sent.size()); ++i) {
    line.flush();
    read_a_bite();
  }
  EXPECT_EQ(line.output_pending(), 0u);
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "the bytes arrived out of order";
  close(sv[1]);
}

TEST_F(HostLinesTest, TcpConnectsToTheBoardsPort) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string port = std::to_string(ntohs(addr.sin_port));

  std::string error;
  auto line = pc::open_host_line("tcp:127.0.0.1:" + port, error);
  ASSERT_TRUE(line) << error;
  int board = accept(listener, nullptr, nullptr);
  ASSERT_GE(board, 0);
  set_nonblocking(board);
  line->transmit('h');
  line->transmit(0xFF);
  line->flush();
  EXPECT_EQ(read_fd(board, 2), "h\xFF");
  ASSERT_EQ(write(board, "k", 1), 1);
  EXPECT_EQ(receive_some(*line, 1), "k");
  close(board);
  receive_some(*line, 1);
  EXPECT_EQ(line->modem_status() & 0x80, 0);

  // Nobody listens any more.
  close(listener);
  EXPECT_FALSE(pc::open_host_line("tcp:127.0.0.1:" + port, error));
  EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

TEST_F(HostLinesTest, PseudoTerminalStandsForASerialDevice) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  std::string error;
  auto line = pc::open_host_line(name, error);
  ASSERT_TRUE(line) << error;
  set_nonblocking(master);

  line->set_line_control(0x03);
  line->set_divisor(48);
  termios tio{};
  ASSERT_EQ(tcgetattr(master, &tio), 0);
  EXPECT_EQ(tio.c_cflag & HUPCL, 0u);  // closing the device leaves DTR up
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & PARENB, 0u);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B2400));

  EXPECT_EQ(receive_some(*line, 1), "");         // nothing to read is not a hang-up
  EXPECT_EQ(line->modem_status() & 0x90, 0x90);  // no modem lines: CTS, and DCD while open
  for (char c : std::string("\r\n\xFF")) line->transmit(static_cast<std::uint8_t>(c));
  line->flush();
  EXPECT_EQ(read_fd(master, 3), "\r\n\xFF");  // raw: no output translation
  ASSERT_EQ(write(master, "\r\x03", 2), 2);
  EXPECT_EQ(receive_some(*line, 2), "\r\x03");  // raw: no signals, no CR translation

  close(master);
  receive_some(*line, 1);
  EXPECT_EQ(line->modem_status() & 0x80, 0);
}

TEST_F(HostLinesTest, AnySpeedTheDeviceTakesIsSet) {
  // The pseudo-terminal takes any speed; its master reads the settings of its other side.
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  std::vector<std::string> notes;
  std::string error;
  auto line = pc::open_host_line(name, error, [&](const std::string& n) { notes.push_back(n); });
  ASSERT_TRUE(line) << error;
  struct Case {
    std::uint16_t divisor;
    unsigned speed;
    speed_t code;  // what termios reads, for a standard speed
  } cases[] = {{8, 14400, 0},        {4, 28800, 0},     {7, 16457, 0},
               {1, 115200, B115200}, {12, 9600, B9600}, {1047, 110, B110},
               {6, 19200, B19200},   {65535, 2, 0},     {3, 38400, B38400}};
  for (const Case& c : cases) {
    line->set_divisor(c.divisor);
    EXPECT_EQ(pc::tty_speed(master), c.speed) << c.divisor;
    termios tio{};
    ASSERT_EQ(tcgetattr(master, &tio), 0);
    if (c.code) {
      EXPECT_EQ(cfgetospeed(&tio), c.code) << c.divisor;
    }
  }
  line->set_line_control(0x1B);  // 7 data bits, even parity: the speed stays
  EXPECT_EQ(pc::tty_speed(master), 38400u);
  EXPECT_TRUE(notes.empty()) << notes.front();
  close(master);
}

TEST_F(HostLinesTest, ASpeedTheDeviceRefusesIsReportedOnce) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  // Devices of narrower range: one that takes standard speeds only and refuses the rest,
  // one that runs the nearest standard speed below without a word.
  const pc::TtySpeedControl strict{[](int fd, unsigned bps) {
                                     for (unsigned ok : {9600u, 19200u, 38400u, 115200u})
                                       if (bps == ok) return pc::set_tty_speed(fd, bps);
                                     return false;
                                   },
                                   pc::tty_speed};
  const pc::TtySpeedControl rounding{
      [](int fd, unsigned bps) {
        return pc::set_tty_speed(fd, bps >= 19200 ? 19200 : bps >= 9600 ? 9600 : 2400);
      },
      pc::tty_speed};
  for (const auto* device : {&strict, &rounding}) {
    SCOPED_TRACE(device == &strict ? "refusing" : "rounding");
    std::vector<std::string> notes;
    std::string error;
    auto line = pc::open_tty_line(
        name, error, [&](const std::string& n) { notes.push_back(n); }, *device);
    ASSERT_TRUE(line) << error;
    line->set_divisor(12);  // 9600: taken
    EXPECT_TRUE(notes.empty());
    line->set_divisor(8);  // 14400
    line->set_divisor(8);  // the same again, as at the next open of the port
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "the device refuses 14400 bits per second; it runs at 9600");
    line->set_divisor(4);  // 28800, another speed: told again
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1], device == &strict
                            ? "the device refuses 28800 bits per second; it runs at 9600"
                            : "the device refuses 28800 bits per second; it runs at 19200");
    line->set_divisor(3);  // 38400 is a speed both take (the rounding one as 19200: not)
    EXPECT_EQ(notes.size(), device == &strict ? 2u : 3u);
  }
  close(master);
}

TEST(DescriptorNumber, DigitsAloneAndNoMoreThanAnIntHolds) {
  const std::pair<const char*, int> cases[] = {
      {"0", 0},   {"7", 7},           {"123456789", 123456789},
      {"", -1},   {"1234567890", -1}, {"+3", -1},
      {"-3", -1}, {"3 ", -1},         {" 3", -1},
      {"x1", -1},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(pc::descriptor_number(text), number) << text;
}

TEST_F(HostLinesTest, BadLineNamesAreReported) {
  const char* bad[] = {"fd:",        "fd:x1",     "fd:99999",           "telnet:-3",
                       "tcp:nohost", "tcp::7000", "/nonexistent/ttyS9", "/dev/null"};
  for (const char* line_text : bad) {
    std::string error;
    EXPECT_FALSE(pc::open_host_line(line_text, error)) << line_text;
    EXPECT_FALSE(error.empty()) << line_text;
  }
}

}  // namespace
