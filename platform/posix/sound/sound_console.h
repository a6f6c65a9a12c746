// --speaker=console: the PC speaker itself. On a Linux virtual console that is the door's
// own terminal, through KIOCSOUND; otherwise through the PC-speaker input device
// (/dev/input/by-path/*-event-spkr, EV_SND / SND_TONE). Only where the host lets the
// door use them; nothing is forced.
#pragma once

#include <memory>
#include <string>

#include "platform/sound_sink.h"

namespace pc {

// Null when neither way is open to the door; why says so.
std::unique_ptr<SoundSink> open_console_sound(std::string& why);

}  // namespace pc
