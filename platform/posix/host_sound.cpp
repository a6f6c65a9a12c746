// PLACEHOLDER until the music work lands.
#include "platform/posix/host_sound.h"
namespace pc {
std::unique_ptr<SoundSink> open_host_sound(const std::string&) {
  return std::make_unique<SilentSink>();
}
}  // namespace pc
