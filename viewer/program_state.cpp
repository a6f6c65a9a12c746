/*
 * Restores defaults layer by layer, leaving music_hook null until music_init runs.
 */
#include "viewer/program_state.h"

#include "door/kit_state.h"
#include "platform/pc.h"
#include "viewer/music.h"

void reset_program_state() {
  pc::reset_pc();
  reset_door_state();
  music = MusicSettings{};
}
