// --speaker=audio: the speaker as a square wave through ALSA (and through its plugins
// PulseAudio or PipeWire). A thread of its own feeds the device; set_tone only hands the
// change over, so the door's waits keep their deadlines. Each change is placed in the
// sample stream at its moment on the monotonic clock, so note lengths come out as the
// door timed them, a short constant latency later.
#pragma once

#include <memory>
#include <string>

#include "platform/sound_sink.h"

namespace pc {

// Null when the library is not built in or the device does not open; why says so.
std::unique_ptr<SoundSink> open_alsa_sound(const std::string& device, std::string& why);

}  // namespace pc
