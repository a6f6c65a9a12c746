// A fixture for the viewer's screens: the door's window on a fresh fake machine, the
// caller's time started, a temporary directory as the current one for list and display
// files, the open mode as at start-up and no open or fault hook left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dos_files.h"
#include "tests/support/door_fixture.h"
#include "tests/support/temp_dir.h"

class ViewerTest : public DoorTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file (parent directories made) relative to the current directory.
  void write(const std::string& name, const std::string& bytes) const {
    work_dir->write(name, bytes);
  }

  // Something that befalls the files for a while on the machine's clock: it begins at
  // the first DOS call of the kind `from` and lasts length_ms. With outage, every DOS
  // call meanwhile fails with ENOTCONN (a file server out of reach); without, none fails
  // and the event is what begin (at its start) and end (at each call once it is over)
  // do. `started` tells whether it came at all. The fault hook it sets goes at TearDown
  // or with set_dos_fault_hook(nullptr).
  struct DosEvent {
    bool started = false;
    std::uint64_t ends_at = 0;
  };
  std::shared_ptr<const DosEvent> dos_event(pc::DosCall from, std::uint64_t length_ms, bool outage,
                                            std::function<void()> begin = {},
                                            std::function<void()> end = {});

  std::unique_ptr<TempWorkDir> work_dir;
};
