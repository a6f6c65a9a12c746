#include "viewer/program_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "door/caller_info.h"
#include "door/chat.h"
#include "platform/caller_settings.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "tests/support/door_machine.h"
#include "tests/support/temp_dir.h"
#include "viewer/music.h"

namespace {

int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace

// A run leaves something in every layer; the one reset puts each piece back, so nothing
// of one test (or fuzz input) reaches the next.
TEST(ProgramState, OneResetPutsBackEveryLayer) {
  TempDir dir("state");
  const std::string file = dir.write("a.txt", "x");
  DoorMachine machine;
  const int descriptors = open_descriptors();

  // The platform: the PC, the program's run, the caller settings, the DOS file services.
  pc::video().mode = 7;
  pc::set_params({"kelvaro", "door.cfg"});
  pc::set_drop_option("/srv/bbs/node1");
  pc::set_exit_proc([] { pc::halt(9); });
  pc::request_end(3);
  pc::caller_settings() = {pc::CallerTerminal::kVt, true};
  pc::file_open_mode = 0x40;
  pc::set_drive_mapping('C', dir.path());
  int opens_seen = 0;
  pc::set_dos_open_hook([&](std::string_view) { ++opens_seen; });
  std::uint16_t handle = 0;
  ASSERT_EQ(pc::dos_open(file, 0, handle), 0);
  ASSERT_EQ(opens_seen, 1);
  pc::set_dos_fault_hook([](pc::DosCall, std::uint16_t) { return EIO; });
  // The door kit and the viewer.
  caller_info.minutes_left = 5;
  pc::state().sysop_chat = true;
  music.music_tempo = 200;

  reset_program_state();

  EXPECT_EQ(pc::video().mode, 3);
  EXPECT_EQ(pc::param_count(), 0);
  EXPECT_EQ(pc::drop_option(), "");
  EXPECT_EQ(pc::exit_proc(), nullptr);
  EXPECT_EQ(pc::run_program([] {
              pc::idle();  // an end request left over would end the program here
              pc::halt(7);
            }),
            7);
  EXPECT_EQ(pc::caller_settings().terminal, pc::CallerTerminal::kAnsiBbs);
  EXPECT_FALSE(pc::caller_settings().end_on_hangup);
  EXPECT_EQ(pc::file_open_mode, 2);
  std::string host;
  EXPECT_FALSE(pc::resolve_dos_name("C:\\A.TXT", host)) << "the drive mapping stays";
  std::uint32_t got = 0;
  char byte = 0;
  EXPECT_EQ(pc::dos_read(handle, &byte, 1, got), pc::dos_error::kInvalidHandle);
  EXPECT_EQ(open_descriptors(), descriptors) << "the open handle's descriptor leaked";
  opens_seen = 0;
  ASSERT_EQ(pc::dos_open(file, 0, handle), 0) << "the fault hook stays";
  EXPECT_EQ(opens_seen, 0) << "the open hook stays";
  EXPECT_EQ(pc::dos_close(handle), 0);
  EXPECT_EQ(caller_info.minutes_left, 60);
  EXPECT_FALSE(in_chat());
  EXPECT_EQ(music.music_tempo, 120);
}
