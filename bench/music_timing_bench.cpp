// How long a minute of music really takes: plays a tune whose periods add up to 60
// seconds (in pieces of at most 255 characters, as display files hand them over) on the
// real clock through a host sound sink, and prints the measured length against the sum
// of the periods. Run by bench/music_timing.sh.
//
//   music_timing_bench [--speaker=SPEAKER] [--seconds=N]
//
// The tune plays on the real program's machine (headless), whose delay_ms keeps to
// deadlines carried from one wait to the next, with the sink --speaker=SPEAKER opens; the
// sum of the periods comes from the same tune played on the fake machine's virtual clock.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/machine/options.h"
#include "platform/posix/machine/posix_machine.h"
#include "tests/support/door_machine.h"
#include "viewer/music.h"

namespace {

using Clock = std::chrono::steady_clock;

// Pieces of music of every kind: notes of several lengths and tempos, dots, legato and
// staccato, pauses, numbered notes, very short notes.
const char* const kPieces[] = {
    "T120 L4 MN O3 C D E F G A B > C < B A G F E D C P4",
    "T150 L8 ML C. D. E. F. MS G A B > C MN < L16 CDEFGAB>C<BAGFEDC P8.",
    "T255 L64 CDEFGAB>CDEFGAB>CDEFGAB<<<BAGFEDC P64 N1 N20 N40 N60 N84",
    "T90 L2 MN O2 C E G > C < P2 O3 L32 C#D#F#G#A# D-E-G-A-B- T200 L8 CEGCEG",
};

double sum_of_periods_ms(const std::vector<std::string>& tune) {
  DoorMachine fake;
  music_init();
  for (const auto& piece : tune) play_music(ShortText(piece));
  return static_cast<double>(fake.now_us()) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string speaker_text = "off";
  double seconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--speaker=", 10) == 0) {
      speaker_text = argv[i] + 10;
    } else if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      seconds = std::atof(argv[i] + 10);
    } else {
      std::fprintf(stderr, "usage: %s [--speaker=SPEAKER] [--seconds=N]\n", argv[0]);
      return 2;
    }
  }

  std::vector<std::string> tune;
  double expected = 0;
  while (expected < seconds * 1000) {
    tune.emplace_back(kPieces[tune.size() % std::size(kPieces)]);
    expected = sum_of_periods_ms(tune);
  }

  std::size_t waits = 0;
  {
    DoorMachine count;
    music_init();
    for (const auto& piece : tune) play_music(ShortText(piece));
    waits = count.delays.size();
  }

  pc::Options options;
  options.speaker = speaker_text;
  double measured = 0;
  {
    pc::SysopLog log;                                 // none: reports go to standard error
    pc::PosixMachine machine(options, nullptr, log);  // headless; reports a sink it cannot open
    pc::install_machine(&machine);
    music_init();
    auto start = Clock::now();
    for (const auto& piece : tune) play_music(ShortText(piece));
    measured = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    pc::install_machine(nullptr);
  }

  double drift = measured - expected;
  std::printf("speaker %s: %zu pieces, %zu waits\n", speaker_text.c_str(), tune.size(), waits);
  std::printf("sum of periods %.1f ms, measured %.1f ms, drift %+.1f ms (%+.4f%%)\n", expected,
              measured, drift, drift / expected * 100);
  return 0;
}
