// PLACEHOLDER until the serial work lands: no port opens.
#include "door/serial.h"
SerialDriver serial;
void com_open(std::int16_t) {}
void com_close() {}
void com_set_params(std::int32_t, std::int16_t, std::int16_t, std::int16_t) {}
void com_set_speed(std::int32_t) {}
void com_set_line(std::int16_t, std::int16_t, std::int16_t) {}
void com_set_fifo(std::int16_t) {}
bool com_carrier() { return false; }
bool com_char_ready() { return false; }
std::uint8_t com_read() { return 255; }
void com_send(std::uint8_t) {}
void com_receive_interrupt() {}
