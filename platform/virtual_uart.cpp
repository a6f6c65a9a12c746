// The four virtual 8250-family UARTs at 3F8h, 2F8h, 3E8h and 2E8h, each backed by the host
// line that the machine gives for its COM port.
//
// Reception: the UART takes bytes from its line only as its receive buffer is read, a FIFO
// load (16 bytes with the FIFO on, 1 without) at a time, so bytes that arrive while the
// door is busy wait in the host's buffers. A byte waiting raises the received-data
// interrupt, which deliver_interrupts turns into a call of the installed handler.
//
// Transmission: a byte written to the transmit holding register goes to the line, which
// may gather a burst and hand it to the host in one write at flush.
#include <array>
#include <cstdint>

#include "platform/devices.h"
#include "platform/pc.h"
#include "platform/serial_line.h"

namespace pc {

namespace {

constexpr std::uint8_t kDlab = 0x80;
constexpr std::uint8_t kOut2 = 0x08;
constexpr std::uint8_t kLoopback = 0x10;
constexpr std::uint8_t kDataReady = 0x01;
constexpr std::uint8_t kTransmitEmpty = 0x20 | 0x40;  // holding register and shifter empty
constexpr std::uint8_t kCts = 0x10;
constexpr std::uint8_t kModemStatusBits = 0xF0;  // CTS, DSR, RI, DCD
// An interrupt call takes at most this many bytes from the host before it ends, so a
// caller sending without pause cannot keep the door inside its handler.
constexpr int kBytesPerDelivery = 4096;

struct Uart {
  int com = 0;
  std::uint16_t base = 0;
  std::uint8_t irq_bit = 0;  // in the 8259 mask
  std::uint8_t vector = 0;

  std::uint8_t ier = 0, lcr = 0, mcr = 0, fcr = 0, scratch = 0;
  std::uint8_t dll = 0x0C, dlm = 0;  // 9600 bits per second at power-on
  std::uint16_t applied_divisor = 0;
  std::uint8_t applied_lcr = 0xFF;
  std::uint8_t applied_mcr = 0xFF;

  std::array<std::uint8_t, 16> rx{};
  int rx_head = 0, rx_count = 0;
  int delivered = 0;  // bytes taken during the current interrupt call
  bool in_interrupt = false;
  bool sent_since_flush = false;
  bool armed = false;  // received-data interrupt enabled and gated through by OUT2

  SerialLine* line() const { return machine().serial_line(com); }
  bool fifo_on() const { return fcr & 0x01; }

  // True when a received byte waits in the receive buffer, taking the next FIFO load from
  // the line when the buffer is empty.
  bool data_waiting() {
    if (rx_count > 0) return true;
    if (in_interrupt && delivered >= kBytesPerDelivery) return false;
    SerialLine* l = line();
    if (!l) return false;
    rx_head = 0;
    rx_count = static_cast<int>(l->receive(rx.data(), fifo_on() ? rx.size() : 1));
    if (in_interrupt) delivered += rx_count;
    return rx_count > 0;
  }

  std::uint8_t read_receive_buffer() {
    if (!data_waiting()) return rx[rx_head];  // an empty buffer repeats its last byte
    std::uint8_t byte = rx[rx_head];
    rx_head = (rx_head + 1) % static_cast<int>(rx.size());
    --rx_count;
    return byte;
  }

  std::uint8_t modem_status() {
    SerialLine* l = line();
    // Nothing behind the port: the transmitter is free, but there is no carrier.
    if (!l) return kCts;
    return l->modem_status() & kModemStatusBits;
  }

  std::uint8_t line_status() {
    std::uint8_t value = 0;
    if (data_waiting()) value |= kDataReady;
    SerialLine* l = line();
    if (!l || l->transmit_ready()) value |= kTransmitEmpty;
    return value;
  }

  std::uint8_t interrupt_id() {
    std::uint8_t value = (ier & 0x01) && data_waiting() ? 0x04 : 0x01;
    if (fifo_on()) value |= 0xC0;
    return value;
  }

  void transmit(std::uint8_t byte) {
    if (mcr & kLoopback) return;
    if (SerialLine* l = line()) {
      l->transmit(byte);
      sent_since_flush = true;
    }
  }

  // Hands the settings to the line once they stand: the divisor when DLAB goes off again.
  void apply_settings() {
    SerialLine* l = line();
    if (!l) return;
    auto divisor = static_cast<std::uint16_t>(dlm << 8 | dll);
    if (!(lcr & kDlab) && divisor != 0 && divisor != applied_divisor) {
      l->set_divisor(divisor);
      applied_divisor = divisor;
    }
    auto line_bits = static_cast<std::uint8_t>(lcr & 0x3F);
    if (line_bits != applied_lcr) {
      l->set_line_control(line_bits);
      applied_lcr = line_bits;
    }
  }

  void arm();

  void apply_modem_control() {
    if (mcr == applied_mcr) return;
    if (SerialLine* l = line()) {
      l->set_modem_control(mcr);
      applied_mcr = mcr;
    }
  }

  std::uint8_t in(int offset) {
    switch (offset) {
      case 0:
        return (lcr & kDlab) ? dll : read_receive_buffer();
      case 1:
        return (lcr & kDlab) ? dlm : ier;
      case 2:
        return interrupt_id();
      case 3:
        return lcr;
      case 4:
        return mcr;
      case 5:
        return line_status();
      case 6:
        return modem_status();
      default:
        return scratch;
    }
  }

  void out(int offset, std::uint8_t value) {
    switch (offset) {
      case 0:
        if (lcr & kDlab) {
          dll = value;
        } else {
          transmit(value);
        }
        break;
      case 1:
        if (lcr & kDlab) {
          dlm = value;
        } else {
          ier = value & 0x0F;
          arm();
        }
        break;
      case 2:
        fcr = value & 0xC1;
        if (value & 0x02) rx_count = 0;  // clear the receive FIFO
        break;
      case 3:
        lcr = value;
        apply_settings();
        break;
      case 4:
        mcr = value & 0x1F;
        arm();
        apply_modem_control();
        break;
      case 7:
        scratch = value;
        break;
      default:
        break;  // line and modem status are read-only
    }
  }

  // The received-data interrupt reaches the CPU: enabled in the UART, gated by OUT2,
  // unmasked in the 8259 and with a handler on the vector.
  InterruptHandler interrupt_path(const Interrupts& irq) const {
    if (!armed || (irq.pic_mask & irq_bit)) return nullptr;
    return irq.vectors[vector];
  }
};

std::array<Uart, 4> make_uarts() {
  std::array<Uart, 4> uarts{};
  static constexpr std::uint16_t bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (int i = 0; i < 4; ++i) {
    uarts[i].com = i + 1;
    uarts[i].base = bases[i];
    bool irq4 = (i % 2) == 0;  // COM1 and COM3 on IRQ 4, COM2 and COM4 on IRQ 3
    uarts[i].irq_bit = irq4 ? 0x10 : 0x08;
    uarts[i].vector = irq4 ? 0x0C : 0x0B;
  }
  return uarts;
}

std::array<Uart, 4> uarts = make_uarts();
// How many UARTs could raise the received-data interrupt: the port accesses of a door
// without an open port pass through delivery at once.
int armed_uarts = 0;

void Uart::arm() {
  bool now = (ier & 0x01) && (mcr & kOut2);
  if (now != armed) armed_uarts += now ? 1 : -1;
  armed = now;
}

Uart* uart_at(std::uint16_t port, int& offset) {
  offset = port & 0x07;
  switch (port & ~0x07) {
    case 0x3F8:
      return &uarts[0];
    case 0x2F8:
      return &uarts[1];
    case 0x3E8:
      return &uarts[2];
    case 0x2E8:
      return &uarts[3];
    default:
      return nullptr;
  }
}

}  // namespace

bool uart_port_in(std::uint16_t port, std::uint8_t& value) {
  int offset = 0;
  Uart* u = uart_at(port, offset);
  if (!u) return false;
  value = u->in(offset);
  return true;
}

bool uart_port_out(std::uint16_t port, std::uint8_t value) {
  int offset = 0;
  Uart* u = uart_at(port, offset);
  if (!u) return false;
  u->out(offset, value);
  return true;
}

void uart_deliver_interrupts() {
  if (armed_uarts == 0) return;
  Interrupts& irq = state().interrupts;
  if (!irq.enabled || irq.in_handler) return;
  for (Uart& u : uarts) {
    InterruptHandler handler = u.interrupt_path(irq);
    if (!handler) continue;
    u.delivered = 0;
    // The interrupt is raised again after each end of interrupt while bytes wait (after an
    // XON or XOFF the handler leaves the rest for its next call).
    while (u.interrupt_path(irq) == handler && u.data_waiting()) {
      std::uint32_t eois = irq.end_of_interrupts;
      irq.enabled = false;
      irq.in_handler = true;
      u.in_interrupt = true;
      handler();
      u.in_interrupt = false;
      irq.in_handler = false;
      irq.enabled = true;
      if (irq.end_of_interrupts == eois) break;  // no EOI: the 8259 holds further calls
      if (u.delivered >= kBytesPerDelivery) break;
    }
  }
}

void uart_flush_transmit() {
  for (Uart& u : uarts) {
    if (!u.sent_since_flush) continue;
    u.sent_since_flush = false;
    if (SerialLine* l = u.line()) l->flush();
  }
}

void reset_uarts() {
  uarts = make_uarts();
  armed_uarts = 0;
}

}  // namespace pc
