// being written
#include "door/input.h"

#include "door/console.h"
std::uint8_t door_read_key() {
  return console_read_key();
}
std::uint8_t sysop_read_local_key() {
  return console_read_key();
}
