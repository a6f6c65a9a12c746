#include "platform/posix/host_sound.h"

#include "platform/posix/sound_alsa.h"
#include "platform/posix/sound_console.h"
#include "platform/posix/sound_wav.h"

namespace pc {
namespace {

constexpr char kAudioDevice[] = "default";
constexpr char kWavPrefix[] = "wav:";

bool is_wav(const std::string& spec) {
  return spec.rfind(kWavPrefix, 0) == 0;
}

}  // namespace

bool valid_sound_spec(const std::string& spec) {
  return spec.empty() || spec == "audio" || spec == "console" || spec == "off" ||
         (is_wav(spec) && spec.size() > sizeof kWavPrefix - 1);
}

std::unique_ptr<SoundSink> open_host_sound(const std::string& spec, std::string& note) {
  note.clear();
  std::string why;
  if (spec.empty()) {
    if (auto sink = open_alsa_sound(kAudioDevice, why)) return sink;
    if (auto sink = open_console_sound(why)) return sink;
    return std::make_unique<SilentSink>();
  }
  if (spec == "audio") {
    if (auto sink = open_alsa_sound(kAudioDevice, why)) return sink;
  } else if (spec == "console") {
    if (auto sink = open_console_sound(why)) return sink;
  } else if (is_wav(spec) && spec.size() > sizeof kWavPrefix - 1) {
    if (auto sink = WavSink::open(spec.substr(sizeof kWavPrefix - 1), why)) return sink;
  } else if (spec == "off") {
    return std::make_unique<SilentSink>();
  } else {
    why = "unknown speaker \"" + spec + "\" (audio, console, wav:PATH or off)";
  }
  note = why + "; the speaker is silent";
  return std::make_unique<SilentSink>();
}

std::unique_ptr<SoundSink> open_host_sound(const std::string& spec) {
  std::string note;
  return open_host_sound(spec, note);
}

}  // namespace pc
