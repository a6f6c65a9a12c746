// The host sound sinks behind the virtual speaker, from --speaker=.
#pragma once

#include <memory>
#include <string>

#include "platform/sound_sink.h"

namespace pc {

// "audio" (the sound system's default device), "audio:DEVICE" (an ALSA device by name,
// such as hw:1 or null), "console", "wav:PATH", "off", or empty for the default (audio,
// then console, then silent). Never fails: what cannot be opened is silent.
std::unique_ptr<SoundSink> open_host_sound(const std::string& speaker_text);

// The same; note tells why a sink that was asked for by name (audio, console, wav:PATH)
// could not be opened and the door is silent instead, or why speaker_text names no speaker
// at all. It stays empty when the default found nothing: no sound device is no error.
std::unique_ptr<SoundSink> open_host_sound(const std::string& speaker_text, std::string& note);

// True for the forms open_host_sound knows (for checking --speaker= at start).
bool valid_speaker_text(const std::string& speaker_text);

}  // namespace pc
