// PLACEHOLDER until the drop-file readers land.
#include "door/drop_files.h"
#include "door/startup.h"
bool door_file_present(std::string_view) { return false; }
ShortText trim_blanks(std::string_view t) { return ShortText(t); }
void read_door_sys() { door_startup_failure("\xFE Drop file readers are not built yet"); }
void read_pcboard_sys() { read_door_sys(); }
void read_sfdoors_dat() { read_door_sys(); }
void read_dorinfo1_def() { read_door_sys(); }
void read_callinfo_bbs() { read_door_sys(); }
