#include "tests/support/viewer_fixture.h"

#include "door/caller_info.h"
#include "platform/dos_files.h"
#include "platform/pc.h"

void ViewerTest::SetUp() {
  DoorTest::SetUp();
  work_dir = std::make_unique<TempWorkDir>("viewer");
  door_window();
  kit.door_start_time = pc::time_of_day();  // the caller's time starts now
  pc::file_open_mode = 2;
}

void ViewerTest::TearDown() {
  pc::set_dos_open_hook(nullptr);
  pc::set_dos_fault_hook(nullptr);
  pc::file_open_mode = 2;
  work_dir.reset();
  DoorTest::TearDown();
}
