// The serial driver against the virtual 8250 and 8259 of the fake machine, with a scripted
// caller's line behind COM2 (or the port a test names).
#include "door/serial.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/devices.h"
#include "platform/fake/fake_line.h"
#include "platform/pc.h"
#include "platform/posix/lines/line_fd.h"
#include "platform/posix/lines/line_telnet.h"
#include "tests/support/door_machine.h"

namespace {

constexpr std::uint16_t kCom2 = 0x2F8;

void old_handler() {}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serial = SerialDriver{};
    machine.set_serial_line(2, &line);
    pc::set_vector(0x0B, old_handler);
    pc::set_vector(0x0C, old_handler);
  }
  void TearDown() override { com_close(); }

  std::uint8_t reg(std::uint16_t offset) { return pc::port_in(kCom2 + offset); }
  std::uint16_t divisor_register() {
    std::uint8_t lcr = reg(3);
    pc::port_out(kCom2 + 3, lcr | 0x80);
    std::uint16_t d = static_cast<std::uint16_t>(reg(1) << 8 | reg(0));
    pc::port_out(kCom2 + 3, lcr);
    return d;
  }
  std::string read_all() {
    std::string s;
    while (com_char_ready()) s.push_back(static_cast<char>(com_read()));
    return s;
  }

  DoorMachine machine;
  pc::FakeLine line{&machine};
};

TEST_F(SerialTest, OpenInstallsTheHandlerAndRaisesTheLines) {
  pc::port_out(kCom2 + 4, 0x10);  // a bit set before the door: kept
  com_open(2);
  ASSERT_TRUE(serial.port_open);
  EXPECT_EQ(serial.uart_base, kCom2);
  EXPECT_EQ(serial.irq_vector, 0x0B);
  EXPECT_EQ(serial.saved_vector, &old_handler);
  EXPECT_EQ(pc::get_vector(0x0B), &com_receive_interrupt);
  EXPECT_EQ(reg(4), 0x1B);                                  // DTR, RTS, OUT2 and the old bit
  EXPECT_EQ(reg(1), 0x01);                                  // received-data interrupt only
  EXPECT_EQ(pc::state().interrupts.pic_mask & 0x08, 0);     // IRQ 3 unmasked
  EXPECT_EQ(pc::state().interrupts.pic_mask & 0x10, 0x10);  // IRQ 4 left alone
  EXPECT_EQ(reg(2) & 0xC0, 0xC0);                           // FIFO on
  EXPECT_FALSE(serial.xoff_received);
  EXPECT_TRUE(serial.cts_flow_control);
  EXPECT_TRUE(pc::state().interrupts.enabled);
}

TEST_F(SerialTest, CloseLeavesDtrRaisedAndPutsTheOldHandlerBack) {
  com_open(2);
  com_close();
  EXPECT_FALSE(serial.port_open);
  EXPECT_EQ(pc::get_vector(0x0B), &old_handler);
  EXPECT_EQ(pc::state().interrupts.pic_mask & 0x08, 0x08);
  EXPECT_EQ(reg(1), 0x00);
  EXPECT_EQ(reg(4), 0x01);                       // DTR only: RTS and OUT2 off
  EXPECT_EQ(line.modem_control() & 0x01, 0x01);  // the host line keeps DTR up
  EXPECT_EQ(reg(2) & 0xC0, 0x00);                // FIFO off
  EXPECT_TRUE(pc::state().interrupts.enabled);

  // Bytes that come after the close wait in the host line: the IRQ is masked.
  line.send("late");
  machine.idle();
  EXPECT_EQ(line.pending(), 4u);
}

TEST_F(SerialTest, ComOneAndThreeUseIrqFour) {
  pc::FakeLine other{&machine};
  machine.set_serial_line(3, &other);
  com_open(3);
  EXPECT_EQ(serial.uart_base, 0x3E8);
  EXPECT_EQ(serial.irq_vector, 0x0C);
  EXPECT_EQ(pc::state().interrupts.pic_mask & 0x10, 0);
  other.send("k");
  machine.idle();
  EXPECT_EQ(read_all(), "k");
  com_close();
  EXPECT_EQ(pc::state().interrupts.pic_mask & 0x10, 0x10);
}

TEST_F(SerialTest, BadPortsAndASecondOpenChangeNothing) {
  for (int port : {0, 5, -1}) {
    com_open(static_cast<std::int16_t>(port));
    EXPECT_FALSE(serial.port_open) << port;
  }
  com_set_params(2400, 8, 0, 1);
  EXPECT_TRUE(line.divisors.empty());
  EXPECT_EQ(pc::get_vector(0x0B), &old_handler);

  com_open(2);
  com_open(1);
  EXPECT_EQ(serial.uart_base, kCom2);
  EXPECT_EQ(pc::get_vector(0x0C), &old_handler);
  com_close();
  com_close();  // closed already: nothing
  EXPECT_EQ(pc::get_vector(0x0B), &old_handler);
}

TEST_F(SerialTest, LineControlValues) {
  com_open(2);
  struct Case {
    int data, parity, stop;
    int expected;  // -1: unchanged
  };
  const Case cases[] = {{8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {8, 2, 2, 0x0F}, {5, 0, 2, 0x04},
                        {6, 2, 1, 0x09}, {8, 3, 1, -1},   {4, 0, 1, -1},   {9, 0, 1, -1},
                        {8, 0, 0, -1},   {8, 0, 3, -1},   {8, -1, 1, -1}};
  for (const Case& c : cases) {
    pc::port_out(kCom2 + 3, 0x55);  // a recognisable previous value
    com_set_line(static_cast<std::int16_t>(c.data), static_cast<std::int16_t>(c.parity),
                 static_cast<std::int16_t>(c.stop));
    EXPECT_EQ(reg(3), c.expected < 0 ? 0x55 : c.expected)
        << c.data << "," << c.parity << "," << c.stop;
  }
}

TEST_F(SerialTest, SpeedsGiveTheirDivisors) {
  com_open(2);
  com_set_line(8, 0, 1);
  struct Case {
    std::int32_t speed;
    int divisor;  // -1: the line keeps its speed
  };
  const Case cases[] = {{2400, 48}, {9600, 12}, {38400, 3},  {115200, 1},  {57600, 2}, {300, 384},
                        {19200, 6}, {0, -1},    {-9600, -1}, {230400, -1}, {1, -1},    {2, 57600}};
  for (const Case& c : cases) {
    com_set_speed(9600);
    line.divisors.clear();
    com_set_speed(c.speed);
    int expected = c.divisor < 0 ? 12 : c.divisor;
    EXPECT_EQ(divisor_register(), expected) << c.speed;
    EXPECT_EQ(reg(3), 0x03) << "DLAB off again, line control kept, " << c.speed;
    if (c.divisor > 0 && c.divisor != 12) {
      ASSERT_EQ(line.divisors.size(), 1u) << c.speed;
      EXPECT_EQ(line.divisors.back(), c.divisor);
    }
  }
}

TEST_F(SerialTest, SetParamsSetsSpeedThenLine) {
  com_open(2);
  com_set_params(2400, 8, 0, 1);
  EXPECT_EQ(divisor_register(), 48);
  EXPECT_EQ(reg(3), 0x03);
  ASSERT_FALSE(line.line_controls.empty());
  EXPECT_EQ(line.line_controls.back(), 0x03);
  EXPECT_EQ(line.divisors.back(), 48);
}

TEST_F(SerialTest, ReceivedBytesReachTheRingInOrder) {
  com_open(2);
  EXPECT_EQ(com_read(), 255);  // empty ring
  EXPECT_EQ(serial.ring_head, 0);

  line.send(std::string("ab\xFF\x00z", 5));
  machine.idle();
  EXPECT_EQ(read_all(), std::string("ab\xFF\x00z", 5));
  EXPECT_GT(pc::state().interrupts.end_of_interrupts, 0u);
}

TEST_F(SerialTest, AFullRingLeavesFurtherBytesWithTheHostUntilTheDoorReads) {
  com_open(2);
  std::string first(1023, '\0');
  for (int i = 0; i < 1023; ++i) first[i] = static_cast<char>('A' + i % 26);
  line.send(first);
  line.send("XYZ");
  machine.idle();
  EXPECT_EQ(line.pending(), 3u) << "the UART took more than the ring holds";
  EXPECT_EQ(read_all(), first);
  machine.idle();
  EXPECT_EQ(read_all(), "XYZ");

  // A paste far larger than the ring arrives whole and in order, a ring at a time, with
  // the door reading bit by bit in between (across the wrap).
  std::string paste;
  for (int i = 0; i < 64 * 1024; ++i)
    paste.push_back(static_cast<char>(' ' + (i * 7 + i / 97) % 90));
  line.send(paste);
  std::string got;
  for (int i = 0; i < 100000 && got.size() < paste.size(); ++i) {
    machine.idle();
    for (int k = 0; k < 300 && com_char_ready(); ++k) got.push_back(static_cast<char>(com_read()));
  }
  EXPECT_EQ(got.size(), paste.size());
  EXPECT_TRUE(got == paste);
}

TEST_F(SerialTest, WithoutTheRingsRoomReportedAFullRingDropsNewBytes) {
  // A UART that does not know the ring (bytes that cannot wait anywhere else): the ring
  // keeps what it holds and the handler drops what comes on top.
  com_open(2);
  pc::set_receive_room(kCom2, nullptr);
  std::string first(1023, 'q');
  line.send(first);
  machine.idle();
  line.send("XYZ");
  machine.idle();
  EXPECT_EQ(line.pending(), 0u);
  EXPECT_EQ(read_all(), first);
  line.send("after");
  machine.idle();
  EXPECT_EQ(read_all(), "after");
}

TEST_F(SerialTest, ALongSendGivesTheLocalScreenItsFramesWithoutWaiting) {
  // A caller who takes everything at once: the door never waits while it sends, and the
  // local screen still gets a chance for a frame every few hundred bytes.
  com_open(2);
  for (int i = 0; i < 64 * 1024; ++i) com_send(static_cast<std::uint8_t>('a' + i % 26));
  EXPECT_EQ(line.transmitted.size(), 64u * 1024);
  EXPECT_EQ(machine.idles, 0);
  EXPECT_GE(machine.frames_due, 64 * 1024 / 200);
}

// A host line fills its transmit window inline; the window is cut where the next output
// progress is due, so the frames come as often through it as through a line without one,
// a byte at a time or a run at a time, across the window's refills and the line's writes.
TEST(SerialOnAHostLine, TheOutputProgressComesEveryFewHundredBytesThroughTheWindow) {
  constexpr int kBytes = 60000;  // within the line's capacity: no reader needed
  for (bool runs : {false, true}) {
    SCOPED_TRACE(runs ? "com_write" : "com_send");
    DoorMachine machine;
    serial = SerialDriver{};
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    {
      pc::FdLine line(sv[0], sv[0], false);
      machine.set_serial_line(1, &line);
      com_open(1);
      const int before = machine.frames_due;
      const std::string text(kBytes, '\xDB');
      if (runs) {
        for (std::size_t at = 0; at < text.size(); at += 1000) com_write(text.substr(at, 1000));
      } else {
        for (char c : text) com_send(static_cast<std::uint8_t>(c));
      }
      const int frames = machine.frames_due - before;
      EXPECT_GE(frames, kBytes / pc::SerialLine::kBytesPerProgress - 1);
      EXPECT_LE(frames, kBytes / pc::SerialLine::kBytesPerProgress + 1);
      com_close();
      pc::uart_flush_transmit();
      machine.set_serial_line(1, nullptr);
    }
    // Every byte reached the socket, in order.
    std::string got(kBytes + 1, '\0');
    std::size_t n = 0;
    while (n < got.size()) {
      ssize_t r = recv(sv[1], got.data() + n, got.size() - n, MSG_DONTWAIT);
      if (r <= 0) break;
      n += static_cast<std::size_t>(r);
    }
    EXPECT_EQ(n, static_cast<std::size_t>(kBytes));
    close(sv[0]);
    close(sv[1]);
  }
}

// Runs through a host line go inline where they can: every byte value, the telnet
// escape (which never goes through the window) among them, reaches the caller in order,
// and a caller's XOFF in the middle of the runs holds the output until the XON.
TEST(SerialOnAHostLine, RunsArriveByteForByteAroundEscapesAndAnXoff) {
  DoorMachine machine;
  serial = SerialDriver{};
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string text;
  for (int i = 0; i < 40000; ++i) text.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  int holds = 0;
  {
    pc::TelnetLine line(sv[0]);
    machine.set_serial_line(1, &line);
    com_open(1);
    machine.on_idle = [&] {
      ++holds;
      ASSERT_EQ(send(sv[1], "\x11", 1, 0), 1);  // the caller's XON
    };
    const std::size_t half = text.size() / 2;
    for (std::size_t at = 0; at < half; at += 997)
      com_write(std::string_view(text).substr(at, std::min<std::size_t>(997, half - at)));
    ASSERT_EQ(send(sv[1], "\x13", 1, 0), 1);  // XOFF
    // The line looks at its input at most every tenth of a millisecond of sending: the
    // look after this pause, within a few hundred bytes, finds the XOFF.
    usleep(2000);
    for (std::size_t at = half; at < text.size(); at += 1500)
      com_write(std::string_view(text).substr(at, 1500));
    machine.on_idle = nullptr;
    com_close();
    pc::uart_flush_transmit();
    machine.set_serial_line(1, nullptr);
  }
  EXPECT_GT(holds, 0) << "the XOFF held nothing";
  EXPECT_FALSE(serial.xoff_received);
  // What the caller got, telnet's doubled 0xFF (and any negotiation) taken off.
  std::string got;
  char buffer[65536];
  for (;;) {
    ssize_t r = recv(sv[1], buffer, sizeof buffer, MSG_DONTWAIT);
    if (r <= 0) break;
    got.append(buffer, static_cast<std::size_t>(r));
  }
  std::string data;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != '\xFF') {
      data.push_back(got[i]);
    } else if (i + 1 < got.size() && got[i + 1] == '\xFF') {
      data.push_back('\xFF');
      ++i;
    } else {
      i += 2;  // a negotiation: IAC, verb, option
    }
  }
  EXPECT_EQ(data.size(), text.size());
  EXPECT_TRUE(data == text)
      << "the bytes differ from the first at "
      << std::mismatch(data.begin(), data.end(), text.begin(), text.end()).first - data.begin();
  close(sv[0]);
  close(sv[1]);
}

TEST_F(SerialTest, BytesThatArriveDuringALongSendAreTakenWithoutAWait) {
  // The caller's XOFF comes while the door sends: it is seen within a few hundred bytes,
  // though the door never waits and never polls for input itself. The hold it starts is
  // the door's first wait; the caller's XON then lets the rest go.
  com_open(2);
  std::size_t sent_when_held = 0;
  machine.on_idle = [&] {
    if (sent_when_held == 0) sent_when_held = line.transmitted.size();
    line.send("\x11");
  };
  for (int i = 0; i < 20000; ++i) {
    if (i == 1000) line.send("\x13");
    com_send('x');
  }
  EXPECT_EQ(line.transmitted.size(), 20000u);
  ASSERT_GT(sent_when_held, 0u) << "the XOFF was never taken";
  EXPECT_LT(sent_when_held, 1000u + 400u);
  EXPECT_FALSE(serial.xoff_received);
  machine.on_idle = nullptr;
}

TEST_F(SerialTest, XonAndXoffNeverEnterTheRing) {
  com_open(2);
  line.send(
      "A\x13"
      "B");
  machine.idle();
  machine.idle();
  EXPECT_EQ(read_all(), "AB");
  EXPECT_FALSE(serial.xoff_received);  // B released the XOFF

  line.send("\x13");
  machine.idle();
  EXPECT_TRUE(serial.xoff_received);
  line.send("\x11");
  machine.idle();
  EXPECT_FALSE(serial.xoff_received);
  EXPECT_EQ(read_all(), "");

  serial.xon_xoff_enabled = false;
  line.send("\x13\x11");
  machine.idle();
  EXPECT_EQ(read_all(), "\x13\x11");
  EXPECT_FALSE(serial.xoff_received);
}

TEST_F(SerialTest, XoffHoldsOutputUntilTheCallersNextByte) {
  com_open(2);
  line.send("\x13");
  machine.idle();
  ASSERT_TRUE(serial.xoff_received);
  std::uint64_t start = machine.now_ms();
  line.send_at(start + 600000, "B");  // ten minutes later: the wait has no limit
  com_send('x');
  EXPECT_GE(machine.now_ms(), start + 600000);
  EXPECT_EQ(line.transmitted, "x");
  EXPECT_EQ(read_all(), "B");
  // It waited in idle blocks, handing the CPU back, not in a spin.
  EXPECT_GT(machine.idles, 1000);
}

TEST_F(SerialTest, AnXoffHoldDoesNotUseUpTheBytesBudget) {
  // Ten minutes of XOFF, then a transmitter that is busy for a moment more: the byte
  // still goes out, whether the XOFF came before the byte or while it waited.
  struct Case {
    const char* name;
    std::uint64_t xoff_at_ms;  // 0: already standing when the byte comes
  };
  for (const Case& c : {Case{"XOFF before the byte", 0}, Case{"XOFF while it waits", 200}}) {
    pc::FakeLine caller{&machine};
    machine.set_serial_line(2, &caller);
    com_open(2);
    caller.set_reading(false);
    if (c.xoff_at_ms == 0) {
      caller.send("\x13");
      machine.idle();
      ASSERT_TRUE(serial.xoff_received) << c.name;
    } else {
      caller.send_at(machine.now_ms() + c.xoff_at_ms, "\x13");
    }
    const std::uint64_t release = machine.now_ms() + 600000;
    caller.send_at(release, "\x11");
    machine.on_idle = [&] {
      if (machine.now_ms() >= release + 300) caller.set_reading(true);
    };
    com_send('x');
    EXPECT_EQ(caller.transmitted, "x") << c.name;
    EXPECT_GE(machine.now_ms(), release + 300) << c.name;
    EXPECT_FALSE(serial.xoff_received) << c.name;
    machine.on_idle = nullptr;
    com_close();
    machine.set_serial_line(2, &line);
  }
}

TEST_F(SerialTest, XoffWaitEndsWhenTheCarrierDrops) {
  com_open(2);
  line.send("\x13");
  machine.idle();
  machine.on_idle = [&] {
    if (machine.now_ms() >= 5000) line.set_carrier(false);
  };
  com_send('x');
  EXPECT_GE(machine.now_ms(), 5000u);
  EXPECT_LT(machine.now_ms(), 5300u);
  EXPECT_FALSE(com_carrier());
}

TEST_F(SerialTest, ByteIsDroppedAfterEighteenTicksWithoutCts) {
  com_open(2);
  line.set_cts(false);
  std::uint32_t t0 = pc::tick_count();
  com_send('a');
  std::uint32_t spent = pc::tick_count() - t0;
  EXPECT_EQ(line.transmitted, "");
  EXPECT_GE(spent, 17u);  // the first change may come at once
  EXPECT_LE(spent, 19u);

  line.set_cts(true);
  com_send('b');  // a fresh budget
  EXPECT_EQ(line.transmitted, "b");

  serial.cts_flow_control = false;  // CTS ignored
  line.set_cts(false);
  com_send('c');
  EXPECT_EQ(line.transmitted, "bc");
}

TEST_F(SerialTest, ByteIsDroppedWhenTheTransmitterStaysBusy) {
  com_open(2);
  line.set_reading(false);  // the caller stops reading
  std::uint32_t t0 = pc::tick_count();
  com_send('a');
  com_send('b');
  std::uint32_t spent = pc::tick_count() - t0;
  EXPECT_EQ(line.transmitted, "");
  EXPECT_GE(spent, 34u);
  EXPECT_LE(spent, 38u);
  line.set_reading(true);
  com_send('c');
  EXPECT_EQ(line.transmitted, "c");
}

TEST_F(SerialTest, SendRaisesTheModemLinesAgain) {
  com_open(2);
  pc::port_out(kCom2 + 4, 0x00);
  com_send('x');
  EXPECT_EQ(reg(4) & 0x0B, 0x0B);
}

TEST_F(SerialTest, CarrierFollowsDcd) {
  com_open(2);
  EXPECT_TRUE(com_carrier());
  line.set_carrier(false);
  EXPECT_FALSE(com_carrier());
}

TEST_F(SerialTest, WithoutAnOpenPortNothingIsSentAndThereIsNoCarrier) {
  // A remote caller whose port number opened nothing: the door ends at its first
  // carrier test instead of talking to a port it does not have.
  com_open(7);
  EXPECT_FALSE(com_carrier());
  EXPECT_FALSE(com_char_ready());
  EXPECT_EQ(com_read(), 255);
  com_send('x');
  EXPECT_EQ(line.transmitted, "");
}

TEST_F(SerialTest, AnOpenPortWithNoLineBehindItHasNoCarrierAndDoesNotStall) {
  machine.set_serial_line(2, nullptr);
  com_open(2);
  std::uint32_t t0 = pc::tick_count();
  for (int i = 0; i < 10; ++i) com_send('x');
  EXPECT_EQ(pc::tick_count(), t0);
  EXPECT_FALSE(com_carrier());
}

// The driver takes its UART's line for each run of bytes: a line the machine puts behind
// the port while it is open (or takes away) is the one the next run reaches.
TEST_F(SerialTest, EachRunReachesTheLineBehindThePortAsItStandsThen) {
  com_open(2);
  com_write("abc");
  pc::FakeLine other{&machine};
  machine.set_serial_line(2, &other);
  com_write("def");
  com_send('g');
  machine.set_serial_line(2, nullptr);
  com_write("lost");
  machine.set_serial_line(2, &line);
  com_write("hij");
  EXPECT_EQ(line.transmitted, "abchij");
  EXPECT_EQ(other.transmitted, "defg");
}

// Modem control that a byte writes unchanged reaches the line once; RTS dropped (by the
// port's close) is raised again by the next byte.
TEST_F(SerialTest, UnchangedModemControlReachesTheLineOnce) {
  com_open(2);
  const std::size_t writes = line.modem_controls.size();
  com_write(std::string(500, 'x'));
  EXPECT_EQ(line.modem_controls.size(), writes);
  pc::port_out(kCom2 + 4, 0x09);  // RTS off, as com_close leaves it
  com_write("y");
  ASSERT_EQ(line.modem_controls.size(), writes + 2);
  EXPECT_EQ(line.modem_control(), 0x0B);
}

}  // namespace
