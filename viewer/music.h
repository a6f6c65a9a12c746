// ANSI music on the PC speaker.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

using MusicHook = void (*)(std::uint16_t frequency, std::uint16_t duration);

struct MusicSettings {
  std::uint8_t music_articulation = 7;
  std::uint16_t music_tempo = 120;
  std::uint16_t music_length = 4;
  std::uint16_t music_octave = 3;
  bool music_background = false;
  MusicHook music_hook = nullptr;  // default_music_hook once music_init has run
};

extern MusicSettings music;

void music_init();  // initial settings, default_music_hook installed
void play_music(const ShortText& text);
void default_music_hook(std::uint16_t frequency, std::uint16_t duration);
void speaker_tone(std::uint16_t frequency);
void speaker_off();
