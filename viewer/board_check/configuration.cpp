// The configuration file, read as door_read_config reads it.
#include <string>

#include "platform/ascii_text.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "viewer/board_check/checker.h"
#include "viewer/board_check/report_text.h"

namespace board_check {

// Reads the configuration through one cursor: four text lines, then the locked speed as a number,
// so the order of the reads decides which line each value comes from. A file that cannot be opened
// or read gets one finding and ends the check with config_read_ still false, which makes
// check_drop_file return at once. Otherwise type_, drop_path_ and drop_named_ are left for
// check_drop_file, which has to run after this.
void Checker::check_config(const std::string& config) {
  FileBytes f = read_file(config, 0);
  std::string file = host_path(config);
  if (f.open_error != 0) {
    add(file, 0, open_failure(f.open_error) + ": the door reports \"Unable to open file\"");
    return;
  }
  if (f.read_error != 0) {
    add(file, 0, "read error (DOS error " + std::to_string(f.read_error) + ")");
    return;
  }
  DoorLines lines(f.bytes);
  if (f.bytes.substr(0, 3) == kByteOrderMark)
    add(file, 1, "begins with a UTF-8 byte order mark: the door reads it as part of line 1");
  DoorLine type = lines.read();
  DoorLine drop = lines.read();
  DoorLine name = lines.read();
  DoorLine free = lines.read();
  for (const DoorLine* l : {&type, &drop, &name, &free}) check_text_line(file, *l, "one");
  NumberField locked = lines.number();
  config_read_ = true;

  type_ = upcase_text(type.text);
  if (!drop_format(type_.view()))
    add(file, type.line,
        "BBS type " + quoted(type_.view()) +
            " is none the door knows: it ends with \"invalid BBS type\" (local mode starts)");

  drop_path_ = drop.text;
  drop_named_ = !pc::drop_option().empty();
  if (drop_named_) drop_path_ = ShortText(pc::drop_option());
  std::string ignored;
  if (!pc::resolve_dos_name(drop_path_.view(), ignored)) {
    std::string where = drop_named_ ? "--drop" : file;
    add(where, drop_named_ ? 0 : drop.line,
        "drop directory " + quoted(drop_path_.view()) + " names drive " +
            std::string(1, drop_path_[0]) + ": without a --drive mapping for it");
  }

  // Zero passes without a finding; -1 is a number but is reported.
  if (!locked.ok)
    add(file, locked.line,
        "locked speed " + quoted(locked.run) +
            " is not a number: the door ends with \"Error in configuration file\"");
  else if (locked.value < 0)
    add(file, locked.line, "locked speed " + std::to_string(locked.value) + " is not a speed");
}

}  // namespace board_check
