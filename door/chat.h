// Chat between the sysop and the caller.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"

// True while chat runs. The flag is the PC's (pc::Pc::sysop_chat), written by chat alone:
// the machine lets a watcher's characters through as chat text meanwhile.
inline bool in_chat() {
  return pc::state().sysop_chat;
}
extern std::array<std::uint8_t, pc::kVideoBytes> chat_screen;

void chat_mode();
void chat_word_wrap(std::uint8_t ch);
