// A scripted caller's line for tests: bytes the caller sends (now, or when the fake
// machine's clock reaches a time), every byte the door transmits, settable CTS and DCD,
// and a caller who stops reading (the transmitter never becomes ready).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_line.h"

namespace pc {

class FakeMachine;

class FakeLine : public SerialLine {
 public:
  // Timed bytes are released by clock's virtual time; without a clock only immediate ones.
  explicit FakeLine(const FakeMachine* clock = nullptr) : clock_(clock) { update_status(); }

  // --- the caller's side ------------------------------------------------------------------
  void send(std::string_view bytes);                          // available now
  void send_at(std::uint64_t at_ms, std::string_view bytes);  // when the clock reaches at_ms
  std::size_t pending() const;                                // bytes not yet taken by the UART
  void set_cts(bool on) {
    cts_ = on;
    update_status();
  }
  void set_carrier(bool on) {
    dcd_ = on;
    update_status();
  }
  void set_reading(bool on) { reading_ = on; }  // false: transmit_ready stays false
  // true: the caller's end is there but takes nothing (transmit_ready stays false, and the
  // line says it holds output, as a full socket does); false: it takes everything.
  void set_holding(bool on) { room_ = on ? 0 : kNoHold; }
  // The caller's end takes n more bytes, then holds output again.
  void let_through(std::size_t n) { room_ = n; }

  // --- what the door did ------------------------------------------------------------------
  std::string transmitted;  // every byte, in order
  std::string flushed;      // the bytes handed over at flushes
  int flushes = 0;
  std::vector<std::uint16_t> divisors;
  std::vector<std::uint8_t> line_controls;
  std::vector<std::uint8_t> modem_controls;
  std::uint8_t modem_control() const { return modem_controls.empty() ? 0 : modem_controls.back(); }

  // --- SerialLine -------------------------------------------------------------------------
  void set_divisor(std::uint16_t divisor) override { divisors.push_back(divisor); }
  void set_line_control(std::uint8_t lcr) override { line_controls.push_back(lcr); }
  void set_modem_control(std::uint8_t mcr) override { modem_controls.push_back(mcr); }
  void look(bool now) override;
  std::size_t receive(std::uint8_t* buffer, std::size_t max) override;
  void flush() override;
  bool holds_output() const override { return room_ == 0 && dcd_; }

 protected:
  bool transmit_ready_slow() override { return reading_ && room_ > 0; }
  void transmit_slow(std::uint8_t byte) override {
    transmitted.push_back(static_cast<char>(byte));
    if (room_ != kNoHold && room_ > 0) --room_;
  }

 private:
  void update_status();
  bool bytes_due() const;  // a chunk of the script is due by the clock

  struct Chunk {
    std::uint64_t at_ms;
    std::string bytes;
  };
  const FakeMachine* clock_;
  std::deque<Chunk> script_;  // in order of time
  static constexpr std::size_t kNoHold = ~std::size_t{0};
  bool cts_ = true, dcd_ = true, reading_ = true;
  std::size_t room_ = kNoHold;  // bytes the caller's end takes before it holds output
};

}  // namespace pc
