// ANSI music on the PC speaker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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
void play_music(std::string_view text);
void speaker_tone(std::uint16_t frequency);
void speaker_off();

// Hertz of each note: entry 0 silence, entries 12 * o + 1 to 12 * o + 12 the semitones C
// to B of octave o (0 to 6).
extern const std::array<std::uint16_t, 85> note_frequencies;

// Positions are 1-based, as in the music text. Both advance position past what they read.
// A run of digits as an unsigned 16-bit number (wrapping); no digit gives 0.
std::uint16_t read_music_number(std::string_view text, std::size_t& position);
// Each "." or "," adds half of base (16 bits; see music.cpp for how large bases end).
std::uint16_t apply_dots(std::string_view text, std::size_t& position, std::uint16_t base);
