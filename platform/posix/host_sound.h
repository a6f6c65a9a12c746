// The host sound sinks behind the virtual speaker, from --speaker=.
#pragma once

#include <memory>
#include <string>

#include "platform/sound_sink.h"

namespace pc {

// "audio", "console", "wav:PATH", "off", or empty for the default (audio, then console,
// then silent). Never fails: what cannot be opened is silent.
std::unique_ptr<SoundSink> open_host_sound(const std::string& spec);

}  // namespace pc
