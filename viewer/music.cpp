// ANSI music: the BASIC PLAY notation played on the PC speaker.
//
// The player reads the tune one command at a time and keeps its settings (tempo, default
// length, octave, articulation, foreground or background) for the whole run. In the
// foreground it drives the speaker itself; in the background every sound and every
// silence goes through music_hook.
//
// Long notes: the dot base and the period saturate at 65535 (a note or pause lasts at
// most 65.535 seconds), and the sound part, articulation x period, is computed in 32 bits.
// A 16-bit product would wrap for a long note and leave it almost silent; in 32 bits a
// long note keeps its articulation: tempo 32, a dotted whole note is 11250 ms, 9844 of
// them sounding.
#include "viewer/music.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "door/console.h"
#include "platform/ascii_text.h"
#include "platform/pc.h"
#include "platform/rounding.h"

MusicSettings music;

const std::array<std::uint16_t, 85> note_frequencies = {
    0,    65,   70,   73,   78,   82,   87,   93,   98,   104,  110,  117,  123,  131,  139,
    147,  156,  165,  175,  185,  196,  208,  220,  233,  247,  262,  277,  294,  311,  330,
    349,  370,  392,  415,  440,  466,  494,  523,  554,  587,  622,  659,  698,  740,  784,
    831,  880,  932,  987,  1047, 1109, 1175, 1245, 1329, 1397, 1480, 1568, 1661, 1760, 1865,
    1976, 2093, 2217, 2349, 2489, 2637, 2794, 2960, 3136, 3322, 3520, 3729, 3951, 4186, 4435,
    4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};

namespace {

constexpr std::uint32_t kTimerInput = 1193181;
constexpr std::uint16_t kCounter2 = 0x42;
constexpr std::uint16_t kTimerCommand = 0x43;
constexpr std::uint16_t kSpeakerGate = 0x61;
constexpr std::uint8_t kSquareWaveOnCounter2 = 0xB6;
constexpr std::uint8_t kCtrlC = 3;

// The semitone of each note letter within its octave: its position in this text.
constexpr char kSemitones[] = "CcDdEFfGgAaB";

// A note past B sharp of the top octave has no table entry; it is played as a frequency
// too low for the speaker, which leaves the speaker as it is.
constexpr std::uint16_t kNoSuchNote = 1;

std::uint16_t saturate16(std::uint32_t value) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(value, 0xFFFF));
}

bool has_char(std::string_view text, std::size_t position) {
  return position >= 1 && position <= text.size();
}

char char_at(std::string_view text, std::size_t position) {
  return text[position - 1];
}

int semitone_of(char letter) {
  for (int i = 0; kSemitones[i] != 0; ++i) {
    if (kSemitones[i] == letter) return i + 1;
  }
  return 0;
}

std::uint16_t frequency_of(int index) {
  if (index < 0 || index >= static_cast<int>(note_frequencies.size())) return kNoSuchNote;
  return note_frequencies[static_cast<std::size_t>(index)];
}

// The timing of one note: its period, the part that sounds and the silent rest, in
// milliseconds.
struct NoteDurations {
  std::uint16_t period = 0;
  std::uint16_t sound = 0;
  std::uint16_t rest = 0;
};

NoteDurations note_durations(std::uint16_t length, std::uint16_t base, std::uint16_t tempo,
                             std::uint8_t articulation) {
  double exact = static_cast<double>(base) / tempo / length * 240.0;
  NoteDurations d;
  // Also catches a tempo or length of 0 (infinite) and NaN before the conversion.
  d.period = !(exact < 65535.0) ? std::uint16_t{0xFFFF}
                                : static_cast<std::uint16_t>(pc::round_to_long(exact));
  d.sound = saturate16((std::uint32_t{articulation} * d.period + 4) / 8);
  d.rest = d.sound >= d.period ? 0 : static_cast<std::uint16_t>(d.period - d.sound);
  return d;
}

// A pause's length in milliseconds: (240 div q) * (base div tempo).
std::uint16_t pause_duration(std::uint16_t q, std::uint16_t base, std::uint16_t tempo) {
  if (q == 0 || tempo == 0) return 0;
  return saturate16(std::uint32_t{240u / q} * (base / tempo));
}

void play_note(std::uint16_t frequency, const NoteDurations& d) {
  if (music.music_background) {
    music.music_hook(frequency, d.sound);
    if (d.rest != 0) music.music_hook(0, d.rest);
    return;
  }
  speaker_tone(frequency);
  delay_ms(d.sound);
  if (d.rest != 0) {
    speaker_off();
    delay_ms(d.rest);
  }
}

// A lettered note: the letter at position, an optional sharp or flat, a length, dots.
void letter_note(std::string_view text, std::size_t& p, char letter) {
  int n = semitone_of(letter);
  ++p;
  if (has_char(text, p)) {
    char sign = char_at(text, p);
    if (sign == '#' || sign == '+') {
      ++n;
      ++p;
    } else if (sign == '-') {
      --n;
      ++p;
    }
  }
  std::uint16_t length = music.music_length;
  if (has_char(text, p) && char_at(text, p) >= '0' && char_at(text, p) <= '9') {
    length = read_music_number(text, p);
    if (length == 0) length = music.music_length;
  }
  std::uint16_t base = apply_dots(text, p, 1000);
  NoteDurations d = note_durations(length, base, music.music_tempo, music.music_articulation);
  play_note(frequency_of(12 * music.music_octave + n), d);
}

void numbered_note(std::string_view text, std::size_t& p) {
  ++p;
  std::uint16_t n = read_music_number(text, p);
  n = std::clamp<std::uint16_t>(n, 1, 84);
  std::uint16_t base = apply_dots(text, p, 1000);
  NoteDurations d =
      note_durations(music.music_length, base, music.music_tempo, music.music_articulation);
  play_note(note_frequencies[n], d);
}

void pause(std::string_view text, std::size_t& p) {
  speaker_off();
  ++p;
  std::uint16_t q = read_music_number(text, p);
  if (q < 1 || q > 64) q = music.music_length;
  std::uint16_t base = apply_dots(text, p, 1000);
  std::uint16_t length = pause_duration(q, base, music.music_tempo);
  if (music.music_background) {
    music.music_hook(0, length);
  } else {
    delay_ms(length);
  }
}

void mode_command(std::string_view text, std::size_t& p) {
  ++p;
  if (!has_char(text, p)) return;
  switch (ascii_upper(text[p - 1])) {
    case 'S':
      music.music_articulation = 6;
      break;
    case 'N':
      music.music_articulation = 7;
      break;
    case 'L':
      music.music_articulation = 8;
      break;
    case 'B':
      music.music_background = true;
      break;
    case 'F':
      music.music_background = false;
      break;
    default:
      break;
  }
  ++p;
}

// The sysop's Ctrl-C ends the tune; any other key waiting is read and dropped.
bool stop_requested() {
  if (!console_key_waiting()) return false;
  return console_read_key() == kCtrlC;
}

// The speaker must not go on sounding when the program ends in the middle of a tune.
class SpeakerOffOnUnwind {
 public:
  ~SpeakerOffOnUnwind() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    try {
      speaker_off();
    } catch (...) {
    }
  }

 private:
  int exceptions_ = std::uncaught_exceptions();
};

void default_music_hook(std::uint16_t frequency, std::uint16_t duration) {
  if (frequency != 0) {
    speaker_tone(frequency);
  } else {
    speaker_off();
  }
  delay_ms(duration);
}

}  // namespace

void music_init() {
  music = MusicSettings{};
  music.music_hook = default_music_hook;
}

std::uint16_t read_music_number(std::string_view text, std::size_t& position) {
  std::uint16_t value = 0;
  while (has_char(text, position)) {
    char ch = char_at(text, position);
    if (ch < '0' || ch > '9') break;
    value = static_cast<std::uint16_t>(value * 10 + (ch - '0'));
    ++position;
  }
  return value;
}

std::uint16_t apply_dots(std::string_view text, std::size_t& position, std::uint16_t base) {
  while (has_char(text, position)) {
    char ch = char_at(text, position);
    if (ch != '.' && ch != ',') break;
    base = saturate16(std::uint32_t{base} + base / 2);
    ++position;
  }
  return base;
}

void speaker_tone(std::uint16_t frequency) {
  if (frequency <= 18) return;
  auto divisor = static_cast<std::uint16_t>(kTimerInput / frequency);
  if ((pc::port_in(kSpeakerGate) & 0x03) != 0x03) {
    // The mode command goes first: it stops channel 2, so opening the gate cannot let
    // the previous tone sound for an instant.
    pc::port_out(kTimerCommand, kSquareWaveOnCounter2);
    pc::port_out(kSpeakerGate, pc::port_in(kSpeakerGate) | 0x03);
  }
  pc::port_out(kCounter2, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::port_out(kCounter2, static_cast<std::uint8_t>(divisor >> 8));
}

void speaker_off() {
  pc::port_out(kSpeakerGate, static_cast<std::uint8_t>(pc::port_in(kSpeakerGate) & ~0x03));
}

void play_music(std::string_view text) {
  if (music.music_hook == nullptr) music.music_hook = default_music_hook;
  SpeakerOffOnUnwind guard;
  std::size_t p = 1;
  while (p <= text.size()) {
    char ch = ascii_upper(text[p - 1]);
    switch (ch) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G':
        letter_note(text, p, ch);
        if (stop_requested()) {
          speaker_off();
          return;
        }
        break;
      case 'N':
        numbered_note(text, p);
        break;
      case 'P':
        pause(text, p);
        break;
      case 'L':
        ++p;
        music.music_length = read_music_number(text, p);
        if (music.music_length < 1 || music.music_length > 64) music.music_length = 4;
        break;
      case 'O':
        ++p;
        music.music_octave = std::min<std::uint16_t>(read_music_number(text, p), 6);
        break;
      case 'T':
        ++p;
        music.music_tempo = read_music_number(text, p);
        if (music.music_tempo < 32 || music.music_tempo > 255) music.music_tempo = 120;
        break;
      case '<':
        if (music.music_octave > 0) --music.music_octave;
        ++p;
        break;
      case '>':
        if (music.music_octave < 6) ++music.music_octave;
        ++p;
        break;
      case 'M':
        mode_command(text, p);
        break;
      default:
        ++p;
        break;
    }
  }
  speaker_off();
}
