// The virtual 8250s at register level: what the driver relies on of the UART, the 8259
// gates of the receive interrupt, and how bytes move between the UART and its host line.
#include <gtest/gtest.h>

#include <string>

#include "platform/devices.h"
#include "platform/fake/fake_line.h"
#include "platform/pc.h"
#include "tests/support/door_machine.h"

namespace {

constexpr std::uint16_t kCom1 = 0x3F8;

std::string received;
int handler_calls = 0;

// A minimal receive handler: takes everything the UART holds, then ends the interrupt.
void take_all() {
  ++handler_calls;
  while (pc::port_in(kCom1 + 5) & 0x01) received.push_back(static_cast<char>(pc::port_in(kCom1)));
  pc::port_out(0x20, 0x20);
}
// Takes one byte per interrupt: the UART must raise the interrupt again for the rest.
void take_one() {
  ++handler_calls;
  received.push_back(static_cast<char>(pc::port_in(kCom1)));
  pc::port_out(0x20, 0x20);
}
// Never ends the interrupt.
void no_eoi() {
  ++handler_calls;
  received.push_back(static_cast<char>(pc::port_in(kCom1)));
}

class VirtualUartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    received.clear();
    handler_calls = 0;
    machine.set_serial_line(1, &line);
  }
  // Opens every gate of COM1's receive interrupt to handler.
  void open_path(pc::InterruptHandler handler) {
    pc::set_vector(0x0C, handler);
    pc::port_out(kCom1 + 1, 0x01);
    pc::port_out(kCom1 + 4, 0x0B);
    pc::port_out(0x21, pc::port_in(0x21) & ~0x10);
  }

  DoorMachine machine;
  pc::FakeLine line{&machine};
};

TEST_F(VirtualUartTest, EveryGateOfTheInterruptPathMatters) {
  struct Gate {
    const char* name;
    void (*close)();
  };
  const Gate gates[] = {
      {"interrupt enable", [] { pc::port_out(kCom1 + 1, 0x00); }},
      {"OUT2", [] { pc::port_out(kCom1 + 4, 0x03); }},
      {"8259 mask", [] { pc::port_out(0x21, pc::port_in(0x21) | 0x10); }},
      {"vector", [] { pc::set_vector(0x0C, nullptr); }},
      {"interrupts disabled", [] { pc::disable_interrupts(); }},
  };
  for (const Gate& g : gates) {
    received.clear();
    open_path(take_all);
    g.close();
    line.send("x");
    pc::deliver_interrupts();
    EXPECT_EQ(received, "") << g.name;
    EXPECT_EQ(line.pending(), 1u) << g.name << ": the byte stays with the host";
    pc::enable_interrupts();
    open_path(take_all);
    pc::deliver_interrupts();
    EXPECT_EQ(received, "x") << g.name;
  }
}

TEST_F(VirtualUartTest, HandlerRunsWithInterruptsDisabledAndIsRaisedAgainWhileBytesWait) {
  open_path(take_one);
  line.send("abc");
  pc::deliver_interrupts();
  EXPECT_EQ(received, "abc");
  EXPECT_EQ(handler_calls, 3);
  EXPECT_TRUE(pc::state().interrupts.enabled);
  EXPECT_FALSE(pc::state().interrupts.in_handler);

  // Without an end of interrupt the 8259 holds the next call back.
  received.clear();
  handler_calls = 0;
  open_path(no_eoi);
  line.send("de");
  pc::deliver_interrupts();
  EXPECT_EQ(handler_calls, 1);
}

TEST_F(VirtualUartTest, ReceiveTakesAFifoLoadFromTheHostAtATime) {
  line.send(std::string(40, 'q'));
  pc::port_out(kCom1 + 2, 0xC1);  // FIFO on
  EXPECT_EQ(pc::port_in(kCom1 + 5) & 0x01, 0x01);
  EXPECT_EQ(line.pending(), 24u);  // 16 in the UART
  pc::port_out(kCom1 + 2, 0x00);   // FIFO off: one byte at a time
  for (int i = 0; i < 16; ++i) pc::port_in(kCom1);
  EXPECT_EQ(pc::port_in(kCom1 + 5) & 0x01, 0x01);
  EXPECT_EQ(line.pending(), 23u);
}

TEST_F(VirtualUartTest, InterruptIdentification) {
  EXPECT_EQ(pc::port_in(kCom1 + 2), 0x01);  // nothing pending
  line.send("z");
  EXPECT_EQ(pc::port_in(kCom1 + 2), 0x01);  // received-data interrupt not enabled
  pc::port_out(kCom1 + 1, 0x01);
  EXPECT_EQ(pc::port_in(kCom1 + 2), 0x04);
  pc::port_out(kCom1 + 2, 0xC1);
  EXPECT_EQ(pc::port_in(kCom1 + 2), 0xC4);
}

TEST_F(VirtualUartTest, DivisorReachesTheLineWhenDlabGoesOff) {
  pc::port_out(kCom1 + 3, 0x83);
  pc::port_out(kCom1 + 0, 0x30);
  pc::port_out(kCom1 + 1, 0x00);
  EXPECT_TRUE(line.divisors.empty());  // half-written divisors never reach the line
  pc::port_out(kCom1 + 3, 0x03);
  ASSERT_EQ(line.divisors.size(), 1u);
  EXPECT_EQ(line.divisors[0], 48);
  EXPECT_EQ(line.line_controls.back(), 0x03);
  EXPECT_EQ(pc::port_in(kCom1 + 1), 0x00);  // IER again, not the divisor's high byte
}

TEST_F(VirtualUartTest, TransmitGoesToTheLineAndIsHandedOverAtFlush) {
  pc::port_out(kCom1, 'h');
  pc::port_out(kCom1, 'i');
  EXPECT_EQ(line.transmitted, "hi");
  EXPECT_EQ(line.flushes, 0);
  pc::uart_flush_transmit();
  EXPECT_EQ(line.flushed, "hi");
  pc::uart_flush_transmit();  // nothing new: the line is not bothered
  EXPECT_EQ(line.flushes, 1);

  EXPECT_EQ(pc::port_in(kCom1 + 5) & 0x20, 0x20);
  line.set_reading(false);
  EXPECT_EQ(pc::port_in(kCom1 + 5) & 0x20, 0x00);
}

TEST_F(VirtualUartTest, ModemStatusAndControl) {
  EXPECT_EQ(pc::port_in(kCom1 + 6), 0x90);  // CTS and DCD
  line.set_carrier(false);
  line.set_cts(false);
  EXPECT_EQ(pc::port_in(kCom1 + 6), 0x00);
  pc::port_out(kCom1 + 4, 0x03);
  EXPECT_EQ(line.modem_control(), 0x03);
  pc::port_out(kCom1 + 7, 0x5A);
  EXPECT_EQ(pc::port_in(kCom1 + 7), 0x5A);  // scratch

  // A port with no line: free to send into nothing, no carrier.
  EXPECT_EQ(pc::port_in(0x2F8 + 6), 0x10);
  EXPECT_EQ(pc::port_in(0x2F8 + 5) & 0x21, 0x20);
}

// The driver's fast path reaches the registers through a port block: the block answers as
// the ports do, and a write of the transmit holding register with the divisor latch or
// loopback on never reaches the line.
TEST_F(VirtualUartTest, APortBlockAnswersAsThePortsDo) {
  const pc::PortBlock block = pc::port_block(kCom1);
  ASSERT_NE(block.uart, nullptr);
  line.set_cts(false);
  EXPECT_EQ(pc::port_in<6>(block), pc::port_in(kCom1 + 6));
  EXPECT_EQ(pc::port_in<5>(block), pc::port_in(kCom1 + 5));
  pc::port_out<4>(block, 0x0B);
  EXPECT_EQ(pc::port_in<4>(block), 0x0B);
  EXPECT_EQ(line.modem_control(), 0x0B);

  pc::port_out<0>(block, 'a');
  pc::port_out(kCom1 + 3, 0x83);  // DLAB on: the data register is the divisor's low byte
  pc::port_out<0>(block, 0x30);
  pc::port_out(kCom1 + 3, 0x03);
  pc::port_out<4>(block, 0x1B);  // loopback: the byte stays in the UART
  pc::port_out<0>(block, 'b');
  pc::port_out<4>(block, 0x0B);
  pc::port_out<0>(block, 'c');
  EXPECT_EQ(line.transmitted, "ac");
  ASSERT_FALSE(line.divisors.empty());
  EXPECT_EQ(line.divisors.back(), 0x30);

  // A port without a line has no block of its own: its accesses go the general way.
  const pc::PortBlock none = pc::port_block(0x2F8);
  EXPECT_EQ(none.uart, nullptr);
  EXPECT_EQ(pc::port_in<6>(none), 0x10);
  pc::port_out<0>(none, 'x');
}

}  // namespace
