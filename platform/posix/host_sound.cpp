/*
 * Turns the speaker setting into a sound sink and falls back to a silent one, so a failed open
 * still gives the caller a sink. An empty setting tries ALSA, then the console, and ends silent
 * without a note; a named choice is tried alone, and its failure is told in note. valid_sound_spec
 * accepts the same forms without opening anything, so the two must change together.
 */
#include "platform/posix/host_sound.h"

#include <string_view>

#include "platform/posix/sound_alsa.h"
#include "platform/posix/sound_console.h"
#include "platform/posix/sound_wav.h"

namespace pc {
namespace {

constexpr char kAudioDevice[] = "default";
constexpr char kWavPrefix[] = "wav:";
constexpr char kAudioPrefix[] = "audio:";

// spec is prefix followed by at least one character.
bool has_prefix(const std::string& spec, std::string_view prefix) {
  return spec.size() > prefix.size() && spec.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool valid_sound_spec(const std::string& spec) {
  return spec.empty() || spec == "audio" || spec == "console" || spec == "off" ||
         has_prefix(spec, kWavPrefix) || has_prefix(spec, kAudioPrefix);
}

std::unique_ptr<SoundSink> open_host_sound(const std::string& spec, std::string& note) {
  // Cleared first, so text left from an earlier call cannot pass for this one's.
  note.clear();
  std::string why;
  if (spec.empty()) {
    if (auto sink = open_alsa_sound(kAudioDevice, why)) return sink;
    if (auto sink = open_console_sound(why)) return sink;
    return std::make_unique<SilentSink>();
  }
  if (spec == "audio") {
    if (auto sink = open_alsa_sound(kAudioDevice, why)) return sink;
  } else if (has_prefix(spec, kAudioPrefix)) {
    // sizeof counts the closing zero, hence the - 1: "audio:" gives 7 - 1 = 6, so "audio:hw:0"
    // opens "hw:0".
    if (auto sink = open_alsa_sound(spec.substr(sizeof kAudioPrefix - 1), why)) return sink;
  } else if (spec == "console") {
    if (auto sink = open_console_sound(why)) return sink;
  } else if (has_prefix(spec, kWavPrefix)) {
    if (auto sink = WavSink::open(spec.substr(sizeof kWavPrefix - 1), why)) return sink;
  } else if (spec == "off") {
    return std::make_unique<SilentSink>();
  } else {
    why = "unknown speaker \"" + spec + "\" (audio, audio:DEVICE, console, wav:PATH or off)";
  }
  note = why + "; the speaker is silent";
  return std::make_unique<SilentSink>();
}

std::unique_ptr<SoundSink> open_host_sound(const std::string& spec) {
  std::string note;
  return open_host_sound(spec, note);
}

}  // namespace pc
