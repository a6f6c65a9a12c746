// PLACEHOLDER until the music player lands.
#include "viewer/music.h"
MusicSettings music;
void music_init() { music = MusicSettings{}; music.music_hook = default_music_hook; }
void play_music(const ShortText&) {}
void default_music_hook(std::uint16_t, std::uint16_t) {}
void speaker_tone(std::uint16_t) {}
void speaker_off() {}
