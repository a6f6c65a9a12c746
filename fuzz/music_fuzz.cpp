// play_music on the fake machine with any bytes: it must end, within the durations it
// computes, with the speaker off. The first byte picks foreground or background and
// whether the sysop presses Ctrl-C (and when); the rest is the tune.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/fake/recording_sink.h"
#include "tests/support/door_machine.h"
#include "viewer/music.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  DoorMachine fake;
  pc::RecordingSink sink(fake);
  fake.set_sound(&sink);
  music_init();
  std::uint8_t options = data[0];
  music.music_background = (options & 1) != 0;
  if (options & 2) fake.push_key_at((options >> 2) * 250u, 3);
  ShortText tune(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  play_music(tune);

  // No note or pause lasts longer than 65535 ms, and each takes at least one character.
  if (fake.now_ms() > tune.size() * 65535ull) {
    std::fprintf(stderr, "tune of %zu bytes ran %llu ms\n", tune.size(),
                 static_cast<unsigned long long>(fake.now_ms()));
    std::abort();
  }
  if (sink.tone() != 0) {
    std::fprintf(stderr, "the speaker is still sounding after the tune\n");
    std::abort();
  }
  if (music.music_tempo < 32 || music.music_tempo > 255 || music.music_length < 1 ||
      music.music_length > 64 || music.music_octave > 6 || music.music_articulation < 6 ||
      music.music_articulation > 8) {
    std::fprintf(stderr, "a setting left its range\n");
    std::abort();
  }
  fake.set_sound(nullptr);
  return 0;
}
