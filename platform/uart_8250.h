// The 8250-family UART as a PC program sees it through its I/O ports: the register
// offsets from a port's base address and the register bits. The door's serial driver
// writes these registers; the virtual UART answers them, so both read the same names.
#pragma once

#include <cstdint>

namespace pc::uart8250 {

// The standard ports: COM1..COM4 at these base addresses; COM1 and COM3 interrupt on
// IRQ 4 (vector 0Ch), COM2 and COM4 on IRQ 3 (vector 0Bh).
constexpr std::uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// Register offsets from the base address.
constexpr std::uint16_t kData = 0;             // receive buffer / transmit holding; DLL with DLAB
constexpr std::uint16_t kInterruptEnable = 1;  // IER; DLM with DLAB
constexpr std::uint16_t kInterruptId = 2;      // IIR (read) / FIFO control (write)
constexpr std::uint16_t kLineControl = 3;
constexpr std::uint16_t kModemControl = 4;
constexpr std::uint16_t kLineStatus = 5;
constexpr std::uint16_t kModemStatus = 6;
constexpr std::uint16_t kScratch = 7;

// Line control: the divisor latch in place of the data and interrupt-enable registers.
constexpr std::uint8_t kDlab = 0x80;

// Modem control.
constexpr std::uint8_t kRts = 0x02;
constexpr std::uint8_t kOut2 = 0x08;  // gates the UART's interrupt onto the bus
constexpr std::uint8_t kDtrRtsOut2 = 0x0B;
constexpr std::uint8_t kLoopback = 0x10;

// Line status.
constexpr std::uint8_t kDataReady = 0x01;
constexpr std::uint8_t kHoldingEmpty = 0x20;  // the transmit holding register takes a byte
constexpr std::uint8_t kShifterEmpty = 0x40;  // the last byte has left the line

// Modem status.
constexpr std::uint8_t kCts = 0x10;
constexpr std::uint8_t kDcd = 0x80;
constexpr std::uint8_t kModemStatusBits = 0xF0;  // CTS, DSR, RI, DCD

// The divisor latch divides this clock: bits per second = kDivisorClock / divisor.
constexpr std::int32_t kDivisorClock = 115200;

}  // namespace pc::uart8250
