// Feeds arbitrary door output, in arbitrary pieces, through the door's output (the parser,
// the local screen and each caller profile's writer) into a scripted line. Checks that
// ansi-bbs passes every byte unchanged, that the column the VT writer reads stays inside
// the screen, that vt sends no control code an ANSI-BBS terminal would draw and vt-utf8
// nothing but well-formed UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/caller_info.h"
#include "door/caller_terminal.h"
#include "door/console.h"
#include "door/output.h"
#include "door/serial.h"
#include "platform/fake/fake_line.h"
#include "tests/support/door_machine.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Drawn control codes (not NUL, BEL, BS, TAB, LF, FF, CR, ESC) or DEL in what vt sent.
bool holds_drawn_control(const std::string& s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != 0 && c != 7 && c != 8 && c != 9 && c != 10 && c != 12 && c != 13 &&
         c != 27) ||
        c == 127)
      return true;
  return false;
}

// Well-formed UTF-8 throughout (the sequences vt-utf8 sends are ASCII).
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  DoorMachine machine;
  pc::FakeLine line(&machine);
  machine.set_serial_line(1, &line);
  caller_info.baud_rate = 38400;
  com_open(1);
  const auto profile = static_cast<CallerProfile>(data[0] % 3);
  caller_terminal.profile = profile;
  const std::size_t piece = data[0] / 3 % 13 + 1;
  std::string door(reinterpret_cast<const char*>(data + 1), size - 1);
  for (std::size_t pos = 0; pos < door.size(); pos += piece) {
    door_write(std::string_view(door).substr(pos, piece));
    check(console_column() >= 1 && console_column() <= 80);
  }
  if (profile == CallerProfile::kAnsiBbs) check(line.transmitted == door);
  if (profile == CallerProfile::kVt) check(!holds_drawn_control(line.transmitted));
  if (profile == CallerProfile::kVtUtf8) check(valid_utf8(line.transmitted));
  return 0;
}
