// Chat between the sysop and the caller.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"

extern bool in_chat;  // true while chat runs; defined and reset in door/kit_state.cpp
extern std::array<std::uint8_t, pc::kVideoBytes> chat_screen;

void chat_mode();
void chat_word_wrap(std::uint8_t ch);
