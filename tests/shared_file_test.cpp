// Share-aware text files: the shared driver's reading, the open and lock retries on the
// virtual clock, the process-wide open mode and the existence test.
#include "viewer/shared_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "tests/support/door_machine.h"
#include "tests/support/temp_dir.h"
#include "viewer/program_state.h"

namespace {

namespace fs = std::filesystem;

class SharedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override { reset_program_state(); }
  void write(const std::string& name, const std::string& bytes) { work_.write(name, bytes); }
  // The number of waits, when every one is a share-retry wait (a second give or take its
  // random part); -1 when any is not.
  int share_waits() const {
    int n = 0;
    for (auto d : machine_.delays)
      n += d >= kShareRetryWaitMs - kShareRetryJitterMs &&
           d <= kShareRetryWaitMs + kShareRetryJitterMs;
    return n == static_cast<int>(machine_.delays.size()) ? n : -1;
  }

  DoorMachine machine_;
  TempWorkDir work_{"shared"};
};

std::vector<std::string> read_all(TextFile& f) {
  std::vector<std::string> lines;
  do lines.push_back(pc::text_read_line(f).str());
  while (!pc::text_at_eof(f));
  return lines;
}

TEST_F(SharedFileTest, SharedDriverReadsByTheLineRules) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},  // no final CR
      {"a\r\n\x1A"
       "after the end\r\n",
       {"a"}},                     // Ctrl-Z ends the file
      {"a\nb\r\n", {"a\nb"}},      // a lone LF belongs to the line
      {"a\n\nb\n", {"a\n\nb\n"}},  // an LF-only file is one line (art relies on it)
      {std::string(300, 'x') + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
      {"", {""}},
      {std::string(200, 'y') + "\r\n" + std::string(3, 'z'), {std::string(200, 'y'), "zzz"}},
  };
  for (const auto& c : cases) {
    write("LINES.TXT", c.bytes);
    TextFile f;
    ASSERT_TRUE(shared_open(f, "LINES.TXT", 0, 0x40));
    EXPECT_EQ(read_all(f), c.lines) << c.bytes.substr(0, 20);
    EXPECT_EQ(pc::text_status(f), 0);
    pc::text_close(f);
    EXPECT_EQ(pc::text_status(f), 0);
  }
}

TEST_F(SharedFileTest, OpenModeChangesAtTheFirstSharedOpenEvenWhenItFails) {
  EXPECT_EQ(pc::file_open_mode, 2);
  TextFile f;
  EXPECT_FALSE(shared_open(f, "MISSING.ANS", 0, 0x40));
  EXPECT_EQ(pc::file_open_mode, 0x40);
  // A missing file is looked for again for a moment, not for the minute of a held one.
  EXPECT_EQ(machine_.delays, std::vector<std::uint32_t>(kMissingRetries, kMissingRetryWaitMs));
  EXPECT_EQ(f.mode, pc::TextMode::kClosed);
}

TEST_F(SharedFileTest, DeniedOpenIsTriedSixtyTimesASecondApart) {
  fs::create_directory("HELD.ANS");  // opening a directory is denied (5), as a held file is
  TextFile f;
  std::uint64_t start = machine_.now_ms();
  EXPECT_FALSE(shared_open(f, "HELD.ANS", 0, 0x40));
  EXPECT_EQ(share_waits(), 60);
  std::uint64_t waited = 0;
  for (auto d : machine_.delays) waited += d;
  EXPECT_EQ(machine_.now_ms() - start, waited);
}

TEST_F(SharedFileTest, AssignKeepsHostPathsUpTo255) {
  TextFile f;
  shared_assign(f, std::string(300, 'N'));
  EXPECT_EQ(std::string(f.name), std::string(255, 'N'));
  EXPECT_FALSE(f.lone_lf_ends_line);
  EXPECT_EQ(f.handle, 0xFFFF);
  EXPECT_EQ(f.mode, pc::TextMode::kClosed);
  EXPECT_NE(f.open, nullptr);
  EXPECT_EQ(f.fill, nullptr);
}

// Another open of the file holds an exclusive lock on one byte (record locks belong to
// the open file, so a second open in this process is another node).
class HeldLock {
 public:
  explicit HeldLock(const char* name) {
    EXPECT_EQ(pc::dos_open(name, 2, handle_), 0);
    EXPECT_EQ(pc::dos_lock(handle_, 10, 1), 0);
  }
  ~HeldLock() { pc::dos_close(handle_); }
  void release() { pc::dos_unlock(handle_, 10, 1); }

 private:
  std::uint16_t handle_ = 0xFFFF;
};

TEST_F(SharedFileTest, LockHeldElsewhereGivesLockViolationAfterSixtyAttempts) {
  write("ART.ANS", std::string(100, 'a'));
  HeldLock other("ART.ANS");
  TextFile f;
  ASSERT_TRUE(shared_open(f, "ART.ANS", 0, 0x40));
  EXPECT_EQ(shared_lock(f), pc::dos_error::kLockViolation);
  EXPECT_EQ(share_waits(), 60);
  pc::text_close(f);
}

TEST_F(SharedFileTest, LockSucceedsOnTheAttemptAfterTheOtherLockGoes) {
  write("ART.ANS", std::string(100, 'a'));
  HeldLock other("ART.ANS");
  TextFile f;
  ASSERT_TRUE(shared_open(f, "ART.ANS", 0, 0x40));
  machine_.on_idle = [&] {
    if (machine_.delays.size() == 7) other.release();
  };
  EXPECT_EQ(shared_lock(f), 0);
  EXPECT_EQ(machine_.delays.size(), 7u);  // attempt 8 succeeded
  // The lock is ours now: the other open cannot take the byte back until we unlock.
  std::uint16_t probe = 0xFFFF;
  ASSERT_EQ(pc::dos_open("ART.ANS", 2, probe), 0);
  EXPECT_EQ(pc::dos_lock(probe, 10, 1), pc::dos_error::kLockViolation);
  shared_unlock(f);
  EXPECT_EQ(pc::dos_lock(probe, 10, 1), 0);
  pc::dos_close(probe);
  pc::text_close(f);
}

// Each share-retry wait is a second give or take a random part: never outside the bounds,
// and spread over them, so that a writer with a fixed period cannot keep meeting it.
TEST_F(SharedFileTest, ShareRetryWaitStaysWithinItsBoundsAndVaries) {
  const std::uint32_t low = kShareRetryWaitMs - kShareRetryJitterMs;
  const std::uint32_t high = kShareRetryWaitMs + kShareRetryJitterMs;
  ASSERT_GT(kShareRetryJitterMs, 0u);
  ASSERT_LE(kShareRetryJitterMs, kShareRetryWaitMs / 4) << "a small part of the second";
  std::uint32_t least = high, most = low;
  for (int i = 0; i < 2000; ++i) {
    std::uint32_t wait = share_retry_wait_ms();
    ASSERT_GE(wait, low);
    ASSERT_LE(wait, high);
    least = std::min(least, wait);
    most = std::max(most, wait);
  }
  EXPECT_LT(least, low + kShareRetryJitterMs / 4);
  EXPECT_GT(most, high - kShareRetryJitterMs / 4);
  // The waits of a real retry loop are drawn so too.
  write("ART.ANS", std::string(100, 'a'));
  HeldLock other("ART.ANS");
  TextFile f;
  ASSERT_TRUE(shared_open(f, "ART.ANS", 0, 0x40));
  EXPECT_EQ(shared_lock(f), pc::dos_error::kLockViolation);
  EXPECT_EQ(share_waits(), 60);
  std::vector<std::uint32_t> sorted = machine_.delays;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NE(sorted.front(), sorted.back()) << "sixty equal waits";
  pc::text_close(f);
}

// A writer on a timer holds the file for the first 300 ms of every second. A retry exactly
// a second after an attempt that met its lock would meet it every time; the random part
// of the wait takes the attempts out of step with it.
TEST_F(SharedFileTest, WriterOnATimerCannotKeepTheLockFromTheRetries) {
  write("TIMED.ANS", std::string(100, 't'));
  std::uint16_t writer = 0xFFFF;
  ASSERT_EQ(pc::dos_open("TIMED.ANS", 2, writer), 0);
  auto follow_the_timer = [&] {
    if (machine_.now_ms() % 1000 < 300)
      pc::dos_lock(writer, 0, 1);
    else
      pc::dos_unlock(writer, 0, 1);
  };
  machine_.advance_ms(100);  // the door comes in the writer's window
  follow_the_timer();
  machine_.on_idle = follow_the_timer;
  TextFile f;
  ASSERT_TRUE(shared_open(f, "TIMED.ANS", 0, 0x40));
  EXPECT_EQ(shared_lock(f), 0);
  EXPECT_GE(machine_.delays.size(), 1u);
  EXPECT_LT(machine_.delays.size(), 60u);
  EXPECT_GE(machine_.now_ms() % 1000, 300u) << "granted outside the writer's window";
  pc::text_close(f);
  pc::dos_close(writer);
}

TEST_F(SharedFileTest, FileExistsMatchesOrdinaryFilesOnly) {
  fs::create_directory("ARTDIR");
  write(".hidden", "h");
  write("READONLY.TXT", "r");
  chmod("READONLY.TXT", 0444);
  struct Case {
    const char* pattern;
    bool exists;
  } cases[] = {
      {"ARTDIR", false}, {".hidden", false},     {"READONLY.TXT", true}, {"readonly.txt", true},
      {"*", true},       {"READ????.TXT", true}, {"*.ANS", false},       {"MISSING.TXT", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(file_exists(c.pattern), c.exists) << c.pattern;
}

}  // namespace
