// PLACEHOLDER until the music work lands.
#include "platform/devices.h"
namespace pc {
bool speaker_port_in(std::uint16_t, std::uint8_t&) { return false; }
bool speaker_port_out(std::uint16_t, std::uint8_t) { return false; }
void reset_speaker() {}
}  // namespace pc
