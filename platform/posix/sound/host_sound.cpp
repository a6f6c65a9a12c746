/*
 * Turns the speaker text into one open sink. Empty text tries audio, then the console, then
 * settles for silence without a note. A speaker asked for by name gets no second choice: the
 * opener's reason travels through why into note, and a SilentSink stands in, so the caller has a
 * sink on every path.
 */
#include "platform/posix/sound/host_sound.h"

#include <string_view>

#include "platform/posix/sound/sound_alsa.h"
#include "platform/posix/sound/sound_console.h"
#include "platform/posix/sound/sound_wav.h"

namespace pc {
namespace {

constexpr char kAudioDevice[] = "default";
constexpr char kWavPrefix[] = "wav:";
constexpr char kAudioPrefix[] = "audio:";

// text is prefix followed by at least one character.
bool has_prefix(const std::string& text, std::string_view prefix) {
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Accepts the same forms as the branches of open_host_sound, so a form added to one must be added
// to the other. A bare "wav:" or "audio:" is refused in both.
bool valid_speaker_text(const std::string& speaker_text) {
  return speaker_text.empty() || speaker_text == "audio" || speaker_text == "console" ||
         speaker_text == "off" || has_prefix(speaker_text, kWavPrefix) ||
         has_prefix(speaker_text, kAudioPrefix);
}

std::unique_ptr<SoundSink> open_host_sound(const std::string& speaker_text, std::string& note) {
  note.clear();
  std::string why;
  if (speaker_text.empty()) {
    if (auto sink = open_alsa_sound(kAudioDevice, why)) return sink;
    if (auto sink = open_console_sound(why)) return sink;
    return std::make_unique<SilentSink>();
  }
  if (speaker_text == "audio") {
    if (auto sink = open_alsa_sound(kAudioDevice, why)) return sink;
  } else if (has_prefix(speaker_text, kAudioPrefix)) {
    // sizeof counts the closing null, hence the minus 1: "audio:hw:1" loses 6 characters and
    // leaves "hw:1".
    if (auto sink = open_alsa_sound(speaker_text.substr(sizeof kAudioPrefix - 1), why)) return sink;
  } else if (speaker_text == "console") {
    if (auto sink = open_console_sound(why)) return sink;
  } else if (has_prefix(speaker_text, kWavPrefix)) {
    if (auto sink = WavSink::open(speaker_text.substr(sizeof kWavPrefix - 1), why)) return sink;
  } else if (speaker_text == "off") {
    return std::make_unique<SilentSink>();
  } else {
    why =
        "unknown speaker \"" + speaker_text + "\" (audio, audio:DEVICE, console, wav:PATH or off)";
  }
  // Reached only when a named speaker did not open or the text matched no form.
  note = why + "; the speaker is silent";
  return std::make_unique<SilentSink>();
}

std::unique_ptr<SoundSink> open_host_sound(const std::string& speaker_text) {
  std::string note;
  return open_host_sound(speaker_text, note);
}

}  // namespace pc
