// being written
#include "door/status_bar.h"
void status_update(bool) {}
std::int16_t minutes_on() {
  return 0;
}
std::int16_t minutes_remaining() {
  return 0;
}
void cursor_hide() {}
void cursor_restore() {}
