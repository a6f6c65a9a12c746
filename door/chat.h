// Chat between the sysop and the caller, and the screen save and restore it uses.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"

extern bool in_chat;
extern std::array<std::uint8_t, pc::kVideoBytes> chat_screen;

void chat_mode();
void chat_word_wrap(std::uint8_t ch);
void screen_save(int left, int top, int right, int bottom, std::uint8_t* buffer);
void screen_restore(int left, int top, int right, int bottom, const std::uint8_t* buffer);
