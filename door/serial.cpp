// The serial port driver: the caller's modem on an 8250-family UART, through its registers.
// Reception runs by interrupt into receive_ring; transmission is polled a byte at a time
// with CTS and XON/XOFF flow control and a per-byte tick budget.
#include "door/serial.h"

#include "door/caller_info.h"
#include "platform/caller_settings.h"
#include "platform/pc.h"
#include "platform/uart_8250.h"

namespace {

// UART register offsets (from uart_base) and bits.
using namespace pc::uart8250;

constexpr std::uint8_t kXoff = 0x13;
constexpr std::uint8_t kXon = 0x11;

constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint16_t kPicMask = 0x21;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

constexpr std::uint16_t kRingSize = 1024;

struct PortEntry {
  std::uint16_t base;
  std::uint16_t vector;
};
constexpr PortEntry kPorts[4] = {
    {kBases[0], 0x0C}, {kBases[1], 0x0B}, {kBases[2], 0x0C}, {kBases[3], 0x0B}};

// The IRQ's bit in the 8259 mask: IRQ 3 for vector 0Bh, IRQ 4 for vector 0Ch.
std::uint8_t irq_mask_bit() {
  return serial.irq_vector == 0x0B ? 0x08 : 0x10;
}

// A register of the open port's UART, outside a run of bytes (com_write takes the UART's
// port block for its run).
template <std::uint16_t Offset>
std::uint8_t reg_in() {
  return pc::port_in(static_cast<std::uint16_t>(serial.uart_base + Offset));
}
template <std::uint16_t Offset>
void reg_out(std::uint8_t value) {
  pc::port_out(static_cast<std::uint16_t>(serial.uart_base + Offset), value);
}

// One cycle of a hold (an XOFF standing, or a caller's end that takes nothing): the door's
// watch, if one is installed, then an idle block that hands the CPU back.
class HoldCycles {
 public:
  void cycle() {
    if (serial.hold_watch) serial.hold_watch(first_);
    first_ = false;
    pc::idle();
  }

 private:
  bool first_ = true;
};

// The XOFF wait: output holds while the caller's XOFF stands and the carrier is up. The
// receive handler clears the flag when the caller's next byte arrives; meanwhile the
// wait hands the CPU back instead of spinning. True when it held output at all.
inline bool wait_while_xoff(HoldCycles& hold) {
  if (!serial.xon_xoff_enabled) return false;
  bool held = false;
  while (serial.xoff_received) {
    if (!(reg_in<kModemStatus>() & kDcd)) {
      // The caller hung up during the hold (not while the door is already ending).
      if (pc::caller_settings().end_on_hangup && !pc::ending()) pc::halt(0, "the caller hung up");
      break;
    }
    held = true;
    hold.cycle();
  }
  return held;
}

// The tick budget of one byte. The tick count is first read when the byte has to wait
// (a free transmitter sends at once, without a look at the clock); from then on every
// tick that passes costs the budget, however many pass between two looks (a wait that
// hands the CPU back may see the count move by several), so the budget is time, not a
// number of looks. The ticks of a hold (an XOFF, or a caller's end still taking earlier
// bytes) are the caller's, not the byte's: the first change seen after a hold costs one
// tick, however far the count moved during it.
class TickBudget {
 public:
  // False once the budget is used up.
  bool still_left() {
    std::uint32_t now = pc::tick_count() & 0xFFFF;
    if (!started_) {
      started_ = true;
      reference_ = now;
      return true;
    }
    if (now == reference_) return true;
    budget_ -= after_hold_ ? 1 : static_cast<int>((now - reference_) & 0xFFFF);
    after_hold_ = false;
    reference_ = now;
    return budget_ > 0;
  }
  // True when no tick has passed since the last look: the transmitter is merely busy.
  bool same_tick() {
    if (!started_) return still_left();
    return (pc::tick_count() & 0xFFFF) == reference_;
  }
  void held() { after_hold_ = started_; }

 private:
  bool started_ = false;
  bool after_hold_ = false;
  std::uint32_t reference_ = 0;
  int budget_ = send_tick_budget;
};

// Bytes the ring takes before it is full (one slot stays free to tell full from empty).
int ring_room() {
  int unread = (serial.ring_tail - serial.ring_head + kRingSize) % kRingSize;
  return kRingSize - 1 - unread;
}

}  // namespace

void com_open(std::int16_t port) {
  if (serial.port_open) return;
  if (port < 1 || port > 4) return;
  serial.uart_base = kPorts[port - 1].base;
  serial.irq_vector = kPorts[port - 1].vector;

  pc::disable_interrupts();
  auto vector = static_cast<std::uint8_t>(serial.irq_vector);
  serial.saved_vector = pc::get_vector(vector);
  pc::set_vector(vector, com_receive_interrupt);
  serial.ring_head = 0;
  serial.ring_tail = 0;
  // The UART takes from the caller's line only what the ring can hold; the rest waits on
  // the host's side of the line until the door reads.
  pc::set_receive_room(serial.uart_base, ring_room);
  reg_out<kModemControl>(static_cast<std::uint8_t>(reg_in<kModemControl>() | kDtrRtsOut2));
  reg_out<kInterruptEnable>(0x01);
  pc::port_out(kPicMask, static_cast<std::uint8_t>(pc::port_in(kPicMask) & ~irq_mask_bit()));
  pc::enable_interrupts();

  com_set_fifo(14);
  serial.cts_flow_control = true;
  serial.xoff_received = false;
  serial.port_open = true;
}

void com_close() {
  if (!serial.port_open) return;
  serial.port_open = false;
  com_set_fifo(0);

  pc::disable_interrupts();
  pc::port_out(kPicMask, static_cast<std::uint8_t>(pc::port_in(kPicMask) | irq_mask_bit()));
  reg_out<kInterruptEnable>(0x00);
  reg_out<kModemControl>(static_cast<std::uint8_t>(reg_in<kModemControl>() & ~kOut2));
  pc::set_vector(static_cast<std::uint8_t>(serial.irq_vector), serial.saved_vector);
  pc::set_receive_room(serial.uart_base, nullptr);
  pc::enable_interrupts();

  // RTS off; DTR stays raised so the caller is not hung up.
  reg_out<kModemControl>(static_cast<std::uint8_t>(reg_in<kModemControl>() & ~kRts));
}

void com_set_fifo(std::int16_t level) {
  std::uint8_t value = 0x00;
  switch (level) {
    case 1:
      value = 0x01;
      break;
    case 4:
      value = 0x41;
      break;
    case 8:
      value = 0x81;
      break;
    case 14:
      value = 0xC1;
      break;
    default:
      break;
  }
  reg_out<kInterruptId>(value);
}

void com_set_speed(std::int32_t speed) {
  // Speeds the UART cannot run (0, negative, above 115200 bits per second, or so low that
  // the divisor would not fit in 16 bits) leave the line as it is.
  if (speed <= 0 || speed > kDivisorClock) return;
  std::int32_t divisor = kDivisorClock / speed;
  if (divisor > 0xFFFF) return;

  pc::disable_interrupts();
  std::uint8_t line_control = reg_in<kLineControl>();
  reg_out<kLineControl>(static_cast<std::uint8_t>(line_control | kDlab));
  reg_out<kData>(static_cast<std::uint8_t>(divisor & 0xFF));
  reg_out<kInterruptEnable>(static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
  reg_out<kLineControl>(line_control);
  pc::enable_interrupts();
}

void com_set_line(std::int16_t data_bits, std::int16_t parity, std::int16_t stop_bits) {
  if (parity < 0 || parity > 2 || data_bits < 5 || data_bits > 8 || stop_bits < 1 || stop_bits > 2)
    return;
  auto value = static_cast<std::uint8_t>(data_bits - 5);
  if (stop_bits == 2) value |= 0x04;
  if (parity == 1) value |= 0x18;
  if (parity == 2) value |= 0x08;
  pc::disable_interrupts();
  reg_out<kLineControl>(value);
  pc::enable_interrupts();
}

void com_set_params(std::int32_t speed, std::int16_t data_bits, std::int16_t parity,
                    std::int16_t stop_bits) {
  if (!serial.port_open) return;
  com_set_speed(speed);
  com_set_line(data_bits, parity, stop_bits);
}

// With no port open there is no line: no carrier, nothing received, nothing sent. A
// caller counted as remote without a port therefore ends at the first carrier test.
bool com_carrier() {
  if (!serial.port_open) return false;
  return (reg_in<kModemStatus>() & kDcd) != 0;
}

bool com_char_ready() {
  return serial.port_open && serial.ring_head != serial.ring_tail;
}

std::uint8_t com_read() {
  std::uint16_t head = serial.ring_head;
  if (head == serial.ring_tail) return 255;
  std::uint8_t byte = serial.receive_ring[head];
  serial.ring_head = static_cast<std::uint16_t>((head + 1) % kRingSize);
  return byte;
}

void com_watch_holds(void (*watch)(bool first_cycle)) {
  serial.hold_watch = watch;
}

namespace {

// The byte to the transmit holding register, with interrupts off around the write; then
// the machine's output progress, which is due every few hundred bytes.
[[gnu::always_inline]] inline void transmit(const pc::PortBlock& ports, std::uint8_t byte) {
  pc::disable_interrupts();
  pc::port_out<kData>(ports, byte);
  pc::enable_interrupts();
  pc::output_progress();
}

// A byte that finds CTS down, an XOFF standing or the transmitter busy: it waits, within
// its tick budget, or as long as the caller holds output.
[[gnu::noinline]] void send_when_ready(std::uint8_t byte) {
  TickBudget budget;
  HoldCycles hold;
  if (serial.cts_flow_control) {
    while (!(reg_in<kModemStatus>() & kCts)) {
      if (!budget.still_left()) return;
      pc::idle();
    }
  }

  if (wait_while_xoff(hold)) budget.held();

  for (;;) {
    if (reg_in<kLineStatus>() & kHoldingEmpty) {
      transmit(pc::port_block(serial.uart_base), byte);  // the wait may have changed the line
      return;
    }
    if (budget.same_tick()) {
      if (wait_while_xoff(hold)) {
        budget.held();
        continue;  // straight back to the transmitter
      }
      pc::idle();  // the transmitter is busy: hand the CPU back until it may be free
    } else if (pc::line_holds_output(serial.uart_base)) {
      // The caller's end is still taking the bytes before this one: it holds output as
      // an XOFF does, for as long as it lasts, and the byte waits instead of being given
      // up; a caller who hangs up ends the hold. The door's watch sees every cycle.
      budget.held();
      hold.cycle();
    } else if (!budget.still_left()) {
      return;
    }
  }
}

// What a byte's sending depends on beyond the registers and the caller's XOFF: the port
// block and settings that stay as they are through a run (a wait may change them: they
// are taken again after one).
struct SendRules {
  pc::PortBlock ports;  // the open port's UART
  // The modem status bits a byte needs to go without a second look: the carrier with
  // --end-on-hangup, CTS with CTS flow control.
  std::uint8_t go_bits;
  bool end_on_hangup;
  bool unheld;
  bool cts_flow_control;
  bool xon_xoff_enabled;
};

SendRules send_rules() {
  const bool end_on_hangup = pc::caller_settings().end_on_hangup;
  const auto go_bits =
      static_cast<std::uint8_t>((end_on_hangup ? kDcd : 0) | (serial.cts_flow_control ? kCts : 0));
  return SendRules{pc::port_block(serial.uart_base),
                   go_bits,
                   end_on_hangup,
                   serial.unheld_depth > 0,
                   serial.cts_flow_control,
                   serial.xon_xoff_enabled};
}

// RTS raised: modem control read, and written with DTR, RTS and OUT2 on.
[[gnu::always_inline]] inline void raise_rts(const pc::PortBlock& ports) {
  pc::port_out<kModemControl>(
      ports, static_cast<std::uint8_t>(pc::port_in<kModemControl>(ports) | kDtrRtsOut2));
}

// The rest of a byte's tests once modem control is written, each as the byte's first
// look found it (busy: the transmitter read busy): unheld output goes as it stands; a
// standing XOFF or a busy transmitter make it wait. False after a wait.
bool send_rest(const SendRules& rules, std::uint8_t byte, bool busy) {
  if (rules.unheld || (!busy && !(rules.xon_xoff_enabled && serial.xoff_received) &&
                       (pc::port_in<kLineStatus>(rules.ports) & kHoldingEmpty))) {
    transmit(rules.ports, byte);
    return true;
  }
  send_when_ready(byte);
  return false;
}

// A byte whose modem status lacks a bit of go_bits: the carrier is gone (the door ends,
// unless it is ending already), or CTS is down (the byte waits for it).
// (The slow paths take the rules afresh: the run's stay in registers.)
[[gnu::noinline]] bool send_past_modem(std::uint8_t modem, std::uint8_t byte) {
  const SendRules rules = send_rules();
  if (rules.end_on_hangup && !(modem & kDcd) && !pc::ending()) pc::halt(0, "the caller hung up");
  raise_rts(rules.ports);
  if (!rules.unheld && rules.cts_flow_control && !(modem & kCts)) {
    send_when_ready(byte);
    return false;
  }
  return send_rest(rules, byte, false);
}

// A byte that found an XOFF flag standing (which counts only with XON/XOFF on), or the
// transmitter busy.
[[gnu::noinline]] bool send_held(std::uint8_t byte, bool busy) {
  return send_rest(send_rules(), byte, busy);
}

// One byte through the UART's registers: the modem status (the carrier with
// --end-on-hangup, and CTS), RTS raised, then the caller's XOFF and the transmitter. The
// modem status read once serves the carrier and CTS. A byte for which everything stands
// ready goes at once, after one test of each; any other takes the slow path, and false
// says it waited (the wait may have run the door's watch).
[[gnu::always_inline]] inline bool send_byte(const SendRules& rules, std::uint8_t byte) {
  const pc::PortBlock& ports = rules.ports;
  const std::uint8_t modem = pc::port_in<kModemStatus>(ports);
  if ((modem & rules.go_bits) != rules.go_bits) [[unlikely]]
    return send_past_modem(modem, byte);
  raise_rts(ports);
  if (serial.xoff_received) [[unlikely]]
    return send_held(byte, false);
  if (!(pc::port_in<kLineStatus>(ports) & kHoldingEmpty)) [[unlikely]]
    return send_held(byte, true);
  transmit(ports, byte);
  return true;
}

}  // namespace

void com_send(std::uint8_t byte) {
  if (!serial.port_open) return;
  send_byte(send_rules(), byte);
}

namespace {

// The bytes from at on for which the machine answers each access of send_byte from its
// state (pc::PortRun: the modem lines ready, RTS up already, no XOFF, nothing received,
// room in the transmit window, no output progress due): the same accesses in the same
// order, in a loop without a call, so that the port's state stays in registers from one
// byte to the next. Returns at the first byte that needs more; send_byte then makes that
// byte's accesses again (the reads change nothing, and nothing else was done).
std::size_t send_inline(const SendRules& rules, std::string_view bytes, std::size_t at) {
  pc::PortRun run(rules.ports);
  for (; at < bytes.size() && !pc::output_progress_pending(); ++at) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    std::uint8_t modem = 0, control = 0, status = 0;
    if (!run.in<kModemStatus>(modem) || (modem & rules.go_bits) != rules.go_bits) break;
    if (!run.in<kModemControl>(control) ||
        !run.out<kModemControl>(static_cast<std::uint8_t>(control | kDtrRtsOut2)))
      break;
    if (serial.xoff_received) break;
    if (!run.in<kLineStatus>(status) || !(status & kHoldingEmpty)) break;
    pc::disable_interrupts();
    const bool sent = run.out<kData>(byte);
    pc::enable_interrupts();
    if (!sent) break;
  }
  return at;
}

// The bytes from at on, each as com_send sends it, under rules (kept in registers through
// the run) until one of them waits; returns where the run stopped: after the byte that
// waited, or at the end. Direct: the rules' port block reaches its UART itself, which the
// accesses then need not test, and the machine answers most of them from its state.
template <bool Direct>
std::size_t send_run(const SendRules& rules, std::string_view bytes, std::size_t at) {
  if constexpr (Direct) {
    if (!rules.ports.uart) __builtin_unreachable();
    for (;;) {
      at = send_inline(rules, bytes, at);
      if (at == bytes.size()) return at;
      if (!send_byte(rules, static_cast<std::uint8_t>(bytes[at++]))) return at;
    }
  }
  while (at < bytes.size())
    if (!send_byte(rules, static_cast<std::uint8_t>(bytes[at++]))) break;
  return at;
}

}  // namespace

void com_write(std::string_view bytes) {
  std::size_t at = 0;
  // After a wait the rules are taken again: what the door's watch did to the port (closed
  // it, say) counts.
  while (serial.port_open && at < bytes.size()) {
    const SendRules rules = send_rules();
    at = rules.ports.uart ? send_run<true>(rules, bytes, at) : send_run<false>(rules, bytes, at);
  }
}

void com_receive_interrupt() {
  if ((reg_in<kInterruptId>() & 0x07) == 0x04) {
    do {
      std::uint8_t ch = reg_in<kData>();
      if (serial.xon_xoff_enabled) {
        if (ch == kXoff) {
          serial.xoff_received = true;
          break;
        }
        if (ch == kXon) {
          serial.xoff_received = false;
          break;
        }
      }
      serial.xoff_received = false;
      // A full ring (1023 unread bytes) keeps what it holds; further bytes are dropped
      // until the door reads, rather than wrapping onto the unread ones.
      auto next = static_cast<std::uint16_t>((serial.ring_tail + 1) % kRingSize);
      if (next != serial.ring_head) {
        serial.receive_ring[serial.ring_tail] = ch;
        serial.ring_tail = next;
      }
    } while (reg_in<kLineStatus>() & kDataReady);
  }
  pc::port_out(kPicCommand, kEndOfInterrupt);
}
