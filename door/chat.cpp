// PLACEHOLDER until chat lands.
#include "door/chat.h"
bool in_chat = false;
std::array<std::uint8_t, pc::kVideoBytes> chat_screen;
void chat_mode() {}
void chat_word_wrap(std::uint8_t) {}
void screen_save(int, int, int, int, std::uint8_t*) {}
void screen_restore(int, int, int, int, const std::uint8_t*) {}
