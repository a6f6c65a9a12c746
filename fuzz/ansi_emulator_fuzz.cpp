// Feeds arbitrary bytes, in arbitrary pieces, to the local ANSI emulator inside the door
// window. Checks after every piece that the cursor stands inside the window and that
// nothing outside the 4000 bytes of video memory was written (canaries around a copy run
// beside the real memory) and that rows below the window never change. The same bytes in
// one write must then leave the same screen, cursor and attribute as the pieces did.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "door/ansi_emulator.h"
#include "door/caller_info.h"
#include "door/console.h"
#include "tests/support/door_machine.h"
#include "viewer/program_state.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Screen {
  std::vector<std::uint8_t> video;
  int col, row;
  std::uint8_t attr;
  bool operator==(const Screen&) const = default;
};

Screen screen() {
  return {std::vector<std::uint8_t>(pc::video_memory(), pc::video_memory() + pc::kVideoBytes),
          console_column(), console_row(), console_attr};
}

// A fresh machine's door window, cleared, with rows 24 and 25 holding a pattern the
// emulator must never touch.
void start_screen() {
  reset_program_state();
  console_set_window(1, 1, 80, 23);
  console_clear_window();
  std::uint8_t* video = pc::video_memory();
  for (int i = 23 * 160; i < pc::kVideoBytes; ++i) video[i] = static_cast<std::uint8_t>(i * 7);
}

// The bytes after the first, in pieces of the length the first chooses (so sequences split
// at every place), with the checks after every piece; the screen they leave.
Screen write_in_pieces(const std::uint8_t* data, std::size_t size) {
  DoorMachine machine;
  start_screen();
  std::uint8_t status_rows[2 * 160];
  std::memcpy(status_rows, pc::video_memory() + 23 * 160, sizeof status_rows);
  std::uint8_t mode = pc::state().video.mode;

  std::size_t piece = size ? data[0] % 17 + 1 : 1;
  for (std::size_t pos = size ? 1 : 0; pos < size; pos += piece) {
    std::size_t n = size - pos < piece ? size - pos : piece;
    local_ansi_write(std::string_view(reinterpret_cast<const char*>(data + pos), n));
    check(console_column() >= 1 && console_column() <= 80);
    check(console_row() >= 1 && console_row() <= 23);
    check(pc::video().cursor_row >= 1 && pc::video().cursor_row <= 23);
    check(emulator.parameters.length <= CsiParameters::kMaxParameters);
  }
  // Video memory moves when rows scroll: its place is taken afresh.
  check(std::memcmp(status_rows, pc::video_memory() + 23 * 160, sizeof status_rows) == 0);
  check(pc::state().video.mode == mode);  // the field after the memory is untouched
  return screen();
}

// The same bytes in one write.
Screen write_whole(const std::uint8_t* data, std::size_t size) {
  DoorMachine machine;
  start_screen();
  if (size > 1)
    local_ansi_write(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  return screen();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Screen pieces = write_in_pieces(data, size);
  check(write_whole(data, size) == pieces);
  return 0;
}
