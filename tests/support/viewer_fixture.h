// A fixture for the viewer's screens: the door's window on a fresh fake machine, the
// caller's time started, a temporary directory as the current one for list and display
// files, the open mode as at start-up and no open or fault hook left behind.
#pragma once

#include <memory>
#include <string>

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

  std::unique_ptr<TempWorkDir> work_dir;
};
