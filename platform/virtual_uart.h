// The four virtual 8250-family UARTs as the port decoder sees them (platform/ only). The
// register accesses the serial driver makes for every byte it sends are decoded and
// answered here, inline, from state the UART and its line keep; what asks the host (a
// load from the line, a look, an interrupt delivery) is in virtual_uart.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"
#include "platform/serial_line.h"
#include "platform/uart_8250.h"

namespace pc {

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
  // mcr while the line has it (applied_mcr), else 0xFF, which no write matches: a write of
  // modem control that changes nothing is one compare with it.
  std::uint8_t settled_mcr = 0xFF;
  // The divisor latch or loopback is on: the transmit holding register's writes do not
  // reach the line (one test for both, kept as LCR and MCR are written).
  bool tx_aside = false;

  std::array<std::uint8_t, 16> rx{};
  int rx_head = 0, rx_count = 0;
  int delivered = 0;  // bytes taken during the current interrupt call
  bool in_interrupt = false;
  bool sent_since_flush = false;
  bool armed = false;          // received-data interrupt enabled and gated through by OUT2
  ReceiveRoom room = nullptr;  // the receive buffer its handler fills, as its driver reports

  SerialLine* line_ = nullptr;  // the machine's line for this COM port, once asked
  bool line_known = false;

  SerialLine* line() {
    if (!line_known) find_line();
    return line_;
  }
  void find_line();
  // The line for a register access: through a port block it is the block's, known and
  // never null (a UART without a line is reached the general way); otherwise found when
  // first needed.
  template <bool Known>
  [[gnu::always_inline]] SerialLine* line_for(SerialLine* known) {
    if constexpr (Known) {
      if (!known) __builtin_unreachable();
      return known;
    } else {
      return line();
    }
  }
  bool fifo_on() const { return fcr & 0x01; }

  // True when a received byte waits in the receive buffer; an empty buffer takes the
  // next load from the line, when the line may have one.
  bool data_waiting() {
    if (rx_count > 0) return true;
    SerialLine* l = line();
    return l && l->input_waiting() && load();
  }
  bool load();  // a FIFO load (or less, as the receive buffer has room) from the line
  // Bytes the handler's buffer takes now, beyond those already in the UART.
  int room_left() const;
  bool wants_input() const;

  std::uint8_t read_receive_buffer() {
    if (!data_waiting()) return rx[rx_head];  // an empty buffer repeats its last byte
    std::uint8_t byte = rx[rx_head];
    rx_head = (rx_head + 1) & 0x0F;
    --rx_count;
    return byte;
  }

  template <bool Known>
  [[gnu::always_inline]] std::uint8_t modem_status(SerialLine* known) {
    SerialLine* l = line_for<Known>(known);
    // Nothing behind the port: the transmitter is free, but there is no carrier.
    if (!l) return uart8250::kCts;
    return l->modem_status();
  }

  // The line looked up once for both halves: data ready (as data_waiting) and the
  // transmitter.
  template <bool Known>
  [[gnu::always_inline]] std::uint8_t line_status(SerialLine* known) {
    constexpr std::uint8_t kTransmitterEmpty = uart8250::kHoldingEmpty | uart8250::kShifterEmpty;
    SerialLine* l = line_for<Known>(known);
    if (!l) return rx_count > 0 ? uart8250::kDataReady | kTransmitterEmpty : kTransmitterEmpty;
    // The usual case while the door sends, answered without a call: nothing received, and
    // room in the transmit window up to its cut (the test the byte's write makes next).
    if (rx_count == 0 && !l->input_waiting() && l->transmit_uncut()) [[likely]]
      return kTransmitterEmpty;
    std::uint8_t value = rx_count > 0 || (l->input_waiting() && load()) ? uart8250::kDataReady : 0;
    if (l->transmit_ready()) value |= kTransmitterEmpty;
    return value;
  }

  std::uint8_t interrupt_id() {
    std::uint8_t value = (ier & 0x01) && data_waiting() ? 0x04 : 0x01;
    if (fifo_on()) value |= 0xC0;
    return value;
  }

  template <bool Known>
  void transmit(std::uint8_t byte, SerialLine* known);  // below: it may make the progress due

  void apply_settings();  // the divisor once DLAB goes off again, the line bits
  void apply_modem_control();
  void arm();

  // Tested in the order of the driver's accesses for each byte it sends (line status,
  // modem status, modem control) with plain branches: an indirect jump through a table
  // mispredicts on that rotating pattern. Known: the access comes through a port block.
  template <bool Known>
  [[gnu::always_inline]] std::uint8_t in(int offset, SerialLine* known = nullptr) {
    if (offset & 0x04) {  // modem control, line status, modem status, scratch
      if (offset == uart8250::kLineStatus) return line_status<Known>(known);
      if (offset == uart8250::kModemStatus) return modem_status<Known>(known);
      if (offset == uart8250::kModemControl) {
        if (mcr > 0x1F) __builtin_unreachable();  // five bits are kept
        return mcr;
      }
      return scratch;
    }
    if (offset == uart8250::kData) return (lcr & uart8250::kDlab) ? dll : read_receive_buffer();
    if (offset == uart8250::kInterruptEnable) return (lcr & uart8250::kDlab) ? dlm : ier;
    return offset == uart8250::kInterruptId ? interrupt_id() : lcr;
  }

  template <bool Known>
  [[gnu::always_inline]] void out(int offset, std::uint8_t value, SerialLine* known = nullptr) {
    // The transmit holding register and modem control come with every byte sent; a write
    // of modem control that changes nothing is a compare.
    if (offset == uart8250::kData) {
      if (tx_aside) [[unlikely]]
        transmit_aside(value);
      else
        transmit<Known>(value, known);
    } else if (offset == uart8250::kModemControl) {
      if ((value & 0x1F) != settled_mcr) [[unlikely]]
        write_modem_control(value);
    } else {
      out_setting(offset, value);
    }
  }
  void out_setting(int offset, std::uint8_t value);  // IER/DLM, FCR, LCR, scratch
  void write_modem_control(std::uint8_t value);
  // A write of the transmit holding register while tx_aside: the divisor's low byte, or
  // nothing (loopback).
  void transmit_aside(std::uint8_t value);
  void update_tx_aside() { tx_aside = (lcr & uart8250::kDlab) || (mcr & uart8250::kLoopback); }

  // The received-data interrupt reaches the CPU: enabled in the UART, gated by OUT2,
  // unmasked in the 8259 and with a handler on the vector.
  InterruptHandler interrupt_path(const Interrupts& irq) const {
    if (!armed || (irq.pic_mask & irq_bit)) return nullptr;
    return irq.vectors[vector];
  }
};

struct UartBlock {
  std::array<Uart, 4> uarts;
  // The UARTs that could raise the received-data interrupt, in COM order.
  std::array<Uart*, 4> armed{};
  int armed_count = 0;
  std::array<Uart*, 0x80> by_block{};  // port >> 3 to its UART, below port 400h
  std::uint64_t bytes_received = 0;    // taken from the lines so far (uart_bytes_received)
  // A line's transmit window reached its cut: the next output_progress does its work.
  bool progress_due = false;
};
extern UartBlock uart_block;

template <bool Known>
inline void Uart::transmit(std::uint8_t byte, SerialLine* known) {
  if (SerialLine* l = line_for<Known>(known)) {
    if (l->transmit(byte)) uart_block.progress_due = true;
    sent_since_flush = true;
  }
}

// The UART whose registers include port, or null: 3F8h, 2F8h, 3E8h, 2E8h, found by the
// port's block of eight in a table rather than by comparisons.
inline Uart* uart_at(std::uint16_t port) {
  return port < 0x400 ? uart_block.by_block[port >> 3] : nullptr;
}

void uart_deliver_pending();  // runs the handlers of UARTs that have bytes for them

// The port decoder: the UARTs first, then the other devices.
[[gnu::always_inline]] inline std::uint8_t port_in(std::uint16_t port) {
  if (Uart* u = uart_at(port)) return u->in<false>(port & 0x07);
  return other_port_in(port);
}

[[gnu::always_inline]] inline void port_out(std::uint16_t port, std::uint8_t value) {
  if (Uart* u = uart_at(port))
    u->out<false>(port & 0x07, value);
  else
    other_port_out(port, value);
}

inline PortBlock port_block(std::uint16_t base) {
  Uart* u = (base & 0x07) == 0 ? uart_at(base) : nullptr;
  SerialLine* l = u ? u->line() : nullptr;
  if (!l) return PortBlock{base, nullptr, nullptr};
  return PortBlock{base, u, l};
}

template <std::uint16_t Offset>
[[gnu::always_inline]] inline std::uint8_t port_in(const PortBlock& ports) {
  static_assert(Offset < 8, "a block has eight ports");
  if (ports.uart) return ports.uart->in<true>(Offset, ports.line);
  return port_in(static_cast<std::uint16_t>(ports.base + Offset));
}

template <std::uint16_t Offset>
[[gnu::always_inline]] inline void port_out(const PortBlock& ports, std::uint8_t value) {
  static_assert(Offset < 8, "a block has eight ports");
  if (ports.uart)
    ports.uart->out<true>(Offset, value, ports.line);
  else
    port_out(static_cast<std::uint16_t>(ports.base + Offset), value);
}

class PortRun {
 public:
  [[gnu::always_inline]] explicit PortRun(const PortBlock& ports)
      : uart_(*ports.uart),
        line_(*ports.line),
        window_(line_.inline_window()),
        start_(window_.next),
        modem_(line_.modem_status()),
        mcr_(uart_.mcr),
        settled_mcr_(uart_.settled_mcr),
        quiet_(uart_.rx_count == 0 && !line_.input_waiting()),
        aside_(uart_.tx_aside) {}
  [[gnu::always_inline]] ~PortRun() {
    if (window_.next == start_) return;
    line_.end_inline(window_.next);
    uart_.sent_since_flush = true;
  }
  PortRun(const PortRun&) = delete;
  PortRun& operator=(const PortRun&) = delete;

  // Modem status and modem control as they stand; line status while nothing is received
  // and the window has room up to its cut (the general read would load from the line, or
  // ask it whether the transmitter is free).
  template <std::uint16_t Offset>
  [[gnu::always_inline]] bool in(std::uint8_t& value) const {
    if constexpr (Offset == uart8250::kModemStatus) {
      value = modem_;
      return true;
    } else if constexpr (Offset == uart8250::kModemControl) {
      value = mcr_;
      return true;
    } else if constexpr (Offset == uart8250::kLineStatus) {
      if (!quiet_ || window_.next == window_.cut) return false;
      value = uart8250::kHoldingEmpty | uart8250::kShifterEmpty;
      return true;
    } else {
      return false;
    }
  }
  // A write of modem control that changes nothing; a byte into the transmit window.
  template <std::uint16_t Offset>
  [[gnu::always_inline]] bool out(std::uint8_t value) {
    if constexpr (Offset == uart8250::kModemControl) {
      return (value & 0x1F) == settled_mcr_;
    } else if constexpr (Offset == uart8250::kData) {
      return !aside_ && window_.put(value);
    } else {
      return false;
    }
  }

 private:
  Uart& uart_;
  SerialLine& line_;
  SerialLine::InlineWindow window_;
  char8_t* const start_;
  const std::uint8_t modem_, mcr_, settled_mcr_;
  const bool quiet_, aside_;
};

[[gnu::always_inline]] inline bool output_progress_pending() {
  return uart_block.progress_due;
}

[[gnu::always_inline]] inline void enable_interrupts() {
  the_pc.interrupts.enabled = true;
}

[[gnu::always_inline]] inline void output_progress() {
  if (uart_block.progress_due) output_progress_now();
}

}  // namespace pc
