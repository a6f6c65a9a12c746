// The four virtual 8250-family UARTs at 3F8h, 2F8h, 3E8h and 2E8h, each backed by the host
// line that the machine gives for its COM port.
//
// Reception: the UART takes bytes from its line only as its receive buffer is read, a FIFO
// load (16 bytes with the FIFO on, 1 without) at a time, and never more than the buffer
// its interrupt handler fills has room for (when the driver reports that room), so bytes
// that arrive while the door is busy, or more than it can hold, wait in the host's
// buffers. A byte waiting raises the received-data interrupt, which is delivered (the
// installed handler called) when the door calls into the machine (polls, idle blocks,
// waits) and at each output progress: every few hundred bytes sent the lines are looked
// at (each asks the host when its own interval has passed), so a door sending a long
// file still sees its caller's XOFF.
//
// Transmission: a byte written to the transmit holding register goes to the line, which
// may gather a burst and hand it to the host in one write at flush.
#include "platform/virtual_uart.h"

#include "platform/devices.h"

namespace pc {

namespace {

// An interrupt call without a reported room takes at most this many bytes from the host
// before it ends, so a caller sending without pause cannot keep the door inside it.
constexpr int kBytesPerDelivery = 4096;

void make_block(UartBlock& block) {
  block = UartBlock{};
  for (int i = 0; i < 4; ++i) {
    Uart& u = block.uarts[i];
    u.com = i + 1;
    u.base = uart8250::kBases[i];
    bool irq4 = (i % 2) == 0;  // COM1 and COM3 on IRQ 4, COM2 and COM4 on IRQ 3
    u.irq_bit = irq4 ? 0x10 : 0x08;
    u.vector = irq4 ? 0x0C : 0x0B;
    block.by_block[uart8250::kBases[i] >> 3] = &u;
  }
}

void rebuild_armed_list() {
  uart_block.armed_count = 0;
  for (Uart& u : uart_block.uarts)
    if (u.armed) uart_block.armed[uart_block.armed_count++] = &u;
}

}  // namespace

UartBlock uart_block;
namespace {
// The table of ports points into uart_block itself, so it is filled in place.
const bool uarts_made = (make_block(uart_block), true);
}  // namespace

void Uart::find_line() {
  line_known = true;
  line_ = machine().serial_line(com);
  if (line_) line_->look(true);  // the modem lines and any input as they stand now
}

int Uart::room_left() const {
  // The handler's buffer as it stands (the handler stores as it reads), less what the
  // UART holds already.
  if (room) return room() - rx_count;
  return in_interrupt ? kBytesPerDelivery - delivered : kBytesPerDelivery;
}

bool Uart::wants_input() const {
  return interrupt_path(state().interrupts) != nullptr && room_left() > 0;
}

bool Uart::load() {
  int max = fifo_on() ? static_cast<int>(rx.size()) : 1;
  int left = room_left();
  if (left < max) max = left;
  if (max <= 0) return false;
  rx_head = 0;
  rx_count = static_cast<int>(line_->receive(rx.data(), static_cast<std::size_t>(max)));
  if (in_interrupt) delivered += rx_count;
  uart_block.bytes_received += static_cast<std::uint64_t>(rx_count);
  return rx_count > 0;
}

void Uart::out_setting(int offset, std::uint8_t value) {
  switch (offset) {
    case uart8250::kInterruptEnable:
      if (lcr & uart8250::kDlab) {
        dlm = value;
      } else {
        ier = value & 0x0F;
        arm();
      }
      break;
    case uart8250::kInterruptId:
      fcr = value & 0xC1;
      if (value & 0x02) rx_count = 0;  // clear the receive FIFO
      break;
    case uart8250::kLineControl:
      lcr = value;
      update_tx_aside();
      apply_settings();
      break;
    case uart8250::kScratch:
      scratch = value;
      break;
    default:
      break;  // line and modem status are read-only
  }
}

void Uart::write_modem_control(std::uint8_t value) {
  mcr = value & 0x1F;
  update_tx_aside();
  arm();
  apply_modem_control();
  settled_mcr = mcr == applied_mcr ? mcr : 0xFF;
}

void Uart::transmit_aside(std::uint8_t value) {
  if (lcr & uart8250::kDlab) dll = value;  // loopback alone: the byte never leaves
}

void Uart::apply_settings() {
  SerialLine* l = line();
  if (!l) return;
  auto divisor = static_cast<std::uint16_t>(dlm << 8 | dll);
  if (!(lcr & uart8250::kDlab) && divisor != 0 && divisor != applied_divisor) {
    l->set_divisor(divisor);
    applied_divisor = divisor;
  }
  auto line_bits = static_cast<std::uint8_t>(lcr & 0x3F);
  if (line_bits != applied_lcr) {
    l->set_line_control(line_bits);
    applied_lcr = line_bits;
  }
}

void Uart::apply_modem_control() {
  if (mcr == applied_mcr) return;
  if (SerialLine* l = line()) {
    l->set_modem_control(mcr);
    applied_mcr = mcr;
  }
}

void Uart::arm() {
  bool now = (ier & 0x01) && (mcr & uart8250::kOut2);
  if (now == armed) return;
  armed = now;
  if (armed) line();  // an armed UART's line is open before its first byte arrives
  rebuild_armed_list();
}

void output_progress_now() {
  const Interrupts& irq = state().interrupts;
  if (!irq.enabled || irq.in_handler) return;  // due still: at the first call after
  uart_block.progress_due = false;
  for (int i = 0; i < uart_block.armed_count; ++i)
    if (SerialLine* l = uart_block.armed[i]->line()) l->look(false);
  // A door sending a long output does not wait, so the local screen gets its frames here.
  machine().present_if_due();
  uart_deliver_pending();
}

void uart_deliver_pending() {
  Interrupts& irq = state().interrupts;
  if (!irq.enabled || irq.in_handler) return;
  for (int i = 0; i < uart_block.armed_count; ++i) {
    Uart& u = *uart_block.armed[i];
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
      if (!u.room && u.delivered >= kBytesPerDelivery) break;
    }
  }
}

void uart_deliver_interrupts() {
  if (uart_block.armed_count == 0) return;
  for (int i = 0; i < uart_block.armed_count; ++i)
    if (SerialLine* l = uart_block.armed[i]->line()) l->look(false);
  uart_deliver_pending();
}

std::uint64_t uart_bytes_received() {
  return uart_block.bytes_received;
}

bool uart_wants_input(int com) {
  if (com < 1 || com > 4) return false;
  return uart_block.uarts[com - 1].wants_input();
}

void uart_flush_transmit() {
  for (Uart& u : uart_block.uarts) {
    if (!u.line_known || !u.line_) continue;
    if (!u.sent_since_flush && !u.line_->output_pending()) continue;
    u.sent_since_flush = false;
    u.line_->flush();
  }
}

void uart_forget_lines() {
  for (Uart& u : uart_block.uarts) {
    u.line_known = false;
    u.line_ = nullptr;
  }
}

bool line_holds_output(std::uint16_t uart_base) {
  Uart* u = uart_at(uart_base);
  SerialLine* l = u ? u->line() : nullptr;
  return l && l->holds_output();
}

void set_receive_room(std::uint16_t uart_base, ReceiveRoom room) {
  if (Uart* u = uart_at(uart_base)) u->room = room;
}

void reset_uarts() {
  make_block(uart_block);
}

}  // namespace pc
