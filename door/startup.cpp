// being written
#include "door/startup.h"

#include "platform/pc.h"
void door_startup() {}
void door_shutdown() {}
void door_read_config() {}
ShortText upcase_text(std::string_view text) {
  return ShortText(text);
}
void door_startup_failure(std::string_view) {
  pc::halt(0);
}
