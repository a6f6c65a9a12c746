// Two nodes on one display file: a child process takes an exclusive record lock on one
// byte of the file; the door's whole-file lock retries on the virtual clock until the
// child lets go, or gives up with a lock violation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/dos_files.h"
#include "tests/support/door_machine.h"
#include "tests/support/temp_dir.h"
#include "viewer/program_state.h"
#include "viewer/shared_file.h"

namespace {

// The other node: locks byte 5 of path exclusively, reports on ready_fd, holds the lock
// until a byte arrives on release_fd (or it is closed), then unlocks and exits.
[[noreturn]] void other_node(const std::string& path, int ready_fd, int release_fd) {
  int fd = open(path.c_str(), O_RDWR);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 5;
  lock.l_len = 1;
  char ok = (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0) ? 'L' : 'E';
  if (write(ready_fd, &ok, 1) != 1) _exit(2);
  char c;
  (void)!read(release_fd, &c, 1);
  lock.l_type = F_UNLCK;
  fcntl(fd, F_SETLK, &lock);
  char done = 'U';
  (void)!write(ready_fd, &done, 1);
  _exit(0);
}

class SharedLockProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tmp_.write("art/welcome.ans", std::string(64, '\xDB') + "\r\n");
    ASSERT_EQ(pipe(to_parent_), 0);
    ASSERT_EQ(pipe(to_child_), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) other_node(path_, to_parent_[1], to_child_[0]);
    close(to_parent_[1]);
    close(to_child_[0]);
    char ready = 0;
    ASSERT_EQ(read(to_parent_[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'L') << "the other node could not take its lock";
    reset_program_state();
  }
  void TearDown() override {
    release_other_node();
    if (child_ > 0) {
      int status = 0;
      waitpid(child_, &status, 0);
    }
    close(to_parent_[0]);
    reset_program_state();
  }
  // Tells the other node to unlock and waits until it has.
  void release_other_node() {
    if (released_) return;
    released_ = true;
    char go = 'G';
    ASSERT_EQ(write(to_child_[1], &go, 1), 1);
    close(to_child_[1]);
    char done = 0;
    ASSERT_EQ(read(to_parent_[0], &done, 1), 1);
    EXPECT_EQ(done, 'U');
  }
  // The DOS name of the file, as a list file gives it.
  std::string dos_name() const { return tmp_.path() + "\\ART\\WELCOME.ANS"; }

  DoorMachine machine_;
  TempDir tmp_{"nodes"};
  std::string path_;
  int to_parent_[2] = {-1, -1}, to_child_[2] = {-1, -1};
  pid_t child_ = -1;
  bool released_ = false;
};

TEST_F(SharedLockProcessTest, RetriesUntilTheOtherNodeUnlocksThenSucceedsOnTheNextAttempt) {
  TextFile f;
  ASSERT_TRUE(shared_open(f, dos_name(), 0, 0x40));  // deny-none: the open itself is free
  machine_.on_idle = [&] {
    if (machine_.delays.size() == 12) release_other_node();
  };
  EXPECT_EQ(shared_lock(f), 0);
  EXPECT_EQ(machine_.delays.size(), 12u) << "attempt 13 follows the release";
  EXPECT_EQ(pc::text_read_line(f).size(), 64u);
  shared_unlock(f);
  pc::text_close(f);
}

TEST_F(SharedLockProcessTest, HeldPastSixtyAttemptsGivesLockViolation) {
  TextFile f;
  ASSERT_TRUE(shared_open(f, dos_name(), 0, 0x40));
  EXPECT_EQ(shared_lock(f), pc::dos_error::kLockViolation);
  EXPECT_EQ(machine_.delays.size(), 60u);
  // Sixty waits of a second give or take their random part: about a minute.
  EXPECT_GE(machine_.now_ms(), 60u * (kShareRetryWaitMs - kShareRetryJitterMs));
  EXPECT_LE(machine_.now_ms(), 60u * (kShareRetryWaitMs + kShareRetryJitterMs));
  pc::text_close(f);
}

}  // namespace
