// PLACEHOLDER until the viewer lands: a coloured greeting and a key.
#include "viewer/driver.h"

#include "door/caller_info.h"
#include "door/input.h"
#include "door/output.h"
#include "door/startup.h"
#include "platform/pc.h"
#include "viewer/music.h"

void viewer_program() {
  door_startup();
  music_init();
  caller_info.program_title = "Kelvaro v2.0";
  door_clear_screen();
  door_set_color(11, 0);
  door_writeln("Kelvaro is up. Press any key to end.");
  door_set_color(7, 0);
  door_read_key();
  pc::halt(0);
}
