// DOS names, handles, open modes, region locks and find-first on the host's files.
#include "platform/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace err = pc::dos_error;

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::clear_drive_mappings(); }
  void TearDown() override { pc::clear_drive_mappings(); }

  std::string write(const std::string& rel, const std::string& bytes = "data") {
    return tmp_.write(rel, bytes);
  }

  std::uint16_t open(const std::string& name, std::uint8_t mode, std::uint16_t& h) {
    return pc::dos_open(name, mode, h);
  }

  TempDir tmp_{"dos"};
  const std::string& dir_ = tmp_.path();
};

TEST_F(DosFilesTest, NamesResolveCaseBlindWithBackslashes) {
  write("Bbs/Drops/door.sys", "x");
  write("art/WELCOME.ANS", "y");
  std::string host;
  struct Case {
    std::string dos;
    std::string host;
  } cases[] = {
      {dir_ + "\\BBS\\DROPS\\DOOR.SYS", dir_ + "/Bbs/Drops/door.sys"},
      {dir_ + "/bbs/drops/Door.Sys", dir_ + "/Bbs/Drops/door.sys"},
      {dir_ + "\\art\\welcome.ans", dir_ + "/art/WELCOME.ANS"},
      {dir_ + "\\BBS\\", dir_ + "/Bbs/"},
      {dir_ + "\\BBS\\NEW.TXT", dir_ + "/Bbs/NEW.TXT"},  // a new file keeps its name
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(pc::resolve_dos_name(c.dos, host));
    EXPECT_EQ(host, c.host) << c.dos;
  }
}

TEST_F(DosFilesTest, ExactNameWinsOverCaseBlindMatch) {
  write("door.sys", "lower");
  write("DOOR.SYS", "upper");
  std::string host;
  ASSERT_TRUE(pc::resolve_dos_name(dir_ + "\\DOOR.SYS", host));
  EXPECT_EQ(host, dir_ + "/DOOR.SYS");
  ASSERT_TRUE(pc::resolve_dos_name(dir_ + "\\door.sys", host));
  EXPECT_EQ(host, dir_ + "/door.sys");
}

TEST_F(DosFilesTest, KeptListingsResolveAsTheDirectoryDoes) {
  write("Bbs/Drops/door.sys");
  write("Bbs/DOOR.SYS");
  write("Bbs/door.sys");
  const std::string names[] = {"\\BBS\\DROPS\\DOOR.SYS", "\\bbs\\door.sys", "\\BBS\\DOOR.SYS",
                               "\\BBS\\Door.Sys",        "\\BBS\\NEW.TXT",  "\\NONE\\X"};
  auto resolve_all = [&] {
    std::vector<std::string> hosts;
    for (const std::string& n : names) pc::resolve_dos_name(dir_ + n, hosts.emplace_back());
    return hosts;
  };
  std::vector<std::string> plain = resolve_all();
  pc::keep_directory_listings(true);
  std::vector<std::string> kept = resolve_all();
  // Kept listings do not see later changes: a board check reads a board at rest.
  write("Bbs/late.txt");
  std::string late;
  pc::resolve_dos_name(dir_ + "\\BBS\\LATE.TXT", late);
  pc::keep_directory_listings(false);
  EXPECT_EQ(kept, plain);
  EXPECT_EQ(kept[2], dir_ + "/Bbs/DOOR.SYS");  // the exact name wins
  EXPECT_EQ(kept[1], dir_ + "/Bbs/door.sys");
  EXPECT_EQ(late, dir_ + "/Bbs/LATE.TXT");
  pc::resolve_dos_name(dir_ + "\\BBS\\LATE.TXT", late);
  EXPECT_EQ(late, dir_ + "/Bbs/late.txt");
}

// Which name a component takes when the directory holds several that differ only by case,
// in plain and kept mode alike: as written, then lower case, then upper case, then the
// first case-blind match of a directory read.
TEST_F(DosFilesTest, CaseFormsAreTriedBeforeTheDirectoryIsRead) {
  write("Art/welcome.ans");
  write("Art/Welcome.ans");
  write("Art/WELCOME.ANS");
  write("Art/Logo.Ans");
  write("Art/NEWS.TXT");
  write("art/news.txt");
  struct Case {
    std::string dos;
    std::string host;
  } cases[] = {
      {"\\Art\\Welcome.ans", "/Art/Welcome.ans"},  // as written
      {"\\Art\\WeLcOmE.AnS", "/Art/welcome.ans"},  // lower case before upper case
      {"\\ART\\WELCOME.ANS", "/art/WELCOME.ANS"},  // art is the lower-case directory
      {"\\art\\NEWS.TXT", "/art/news.txt"},
      {"\\ART\\LOGO.ANS", "/art/LOGO.ANS"},  // art holds no logo: a new file's name
      {"\\Art\\LOGO.ANS", "/Art/Logo.Ans"},  // mixed case: found by reading the directory
  };
  for (bool kept : {false, true}) {
    pc::keep_directory_listings(kept);
    for (const auto& c : cases) {
      std::string host;
      ASSERT_TRUE(pc::resolve_dos_name(dir_ + c.dos, host));
      EXPECT_EQ(host, dir_ + c.host) << c.dos << (kept ? " (kept listings)" : "");
    }
  }
  pc::keep_directory_listings(false);
}

// A board whose names are of one case (ART\B00000.ANS for art/b00000.ans) is resolved
// without reading a directory: a real art directory holds hundreds of entries, and each
// file shown would read it again.
TEST_F(DosFilesTest, OneCaseNamesResolveWithoutReadingTheirDirectories) {
  write("art/b00000.ans");
  write("ART2/B00001.ANS");
  write("mixed/Odd.Ans");
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const char* d : {"", "/art", "/ART2", "/mixed"})
    ASSERT_GE(inotify_add_watch(watch, (dir_ + d).c_str(), IN_OPEN), 0) << d;
  auto directory_reads = [&] {
    int reads = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        // Each directory's own watch (the parent's reports the same open by name).
        if ((e->mask & IN_ISDIR) && e->len == 0) ++reads;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return reads;
  };
  std::string host;
  ASSERT_TRUE(pc::resolve_dos_name(dir_ + "\\ART\\B00000.ANS", host));
  EXPECT_EQ(host, dir_ + "/art/b00000.ans");
  ASSERT_TRUE(pc::resolve_dos_name(dir_ + "\\art2\\b00001.ans", host));
  EXPECT_EQ(host, dir_ + "/ART2/B00001.ANS");
  EXPECT_EQ(pc::dos_find_first(dir_ + "\\ART\\B00000.ANS"), 0);  // is the file there?
  EXPECT_EQ(directory_reads(), 0);
  // A mixed-case name still costs the read of its own directory, and only that one.
  ASSERT_TRUE(pc::resolve_dos_name(dir_ + "\\MIXED\\ODD.ANS", host));
  EXPECT_EQ(host, dir_ + "/mixed/Odd.Ans");
  EXPECT_EQ(directory_reads(), 1);
  close(watch);
}

TEST_F(DosFilesTest, DrivePrefixesGoThroughMappings) {
  write("srv/BBS/door.sys");
  std::string host;
  EXPECT_FALSE(pc::resolve_dos_name("C:\\BBS\\DOOR.SYS", host));
  std::uint16_t h;
  EXPECT_EQ(open("C:\\BBS\\DOOR.SYS", 0, h), err::kPathNotFound);

  pc::set_drive_mapping('c', dir_ + "/srv");
  ASSERT_TRUE(pc::resolve_dos_name("C:\\BBS\\DOOR.SYS", host));
  EXPECT_EQ(host, dir_ + "/srv/BBS/door.sys");
  ASSERT_TRUE(pc::resolve_dos_name("c:bbs\\door.sys", host));
  EXPECT_EQ(host, dir_ + "/srv/BBS/door.sys");
  ASSERT_EQ(open("C:\\BBS\\DOOR.SYS", 0, h), 0);
  EXPECT_EQ(pc::dos_close(h), 0);
}

TEST_F(DosFilesTest, OpenReadSeekSizeClose) {
  write("f.dat", "0123456789");
  std::uint16_t h = 0;
  ASSERT_EQ(open(dir_ + "\\F.DAT", 0x40, h), 0);
  EXPECT_GE(h, 5);
  std::uint32_t size = 0;
  EXPECT_EQ(pc::dos_file_size(h, size), 0);
  EXPECT_EQ(size, 10u);
  char buf[16] = {};
  std::uint32_t got = 0;
  EXPECT_EQ(pc::dos_seek(h, 7), 0);
  EXPECT_EQ(pc::dos_read(h, buf, sizeof buf, got), 0);
  EXPECT_EQ(std::string(buf, got), "789");
  EXPECT_EQ(pc::dos_read(h, buf, sizeof buf, got), 0);
  EXPECT_EQ(got, 0u);  // end of file
  EXPECT_EQ(pc::dos_close(h), 0);
  EXPECT_EQ(pc::dos_close(h), err::kInvalidHandle);
  EXPECT_EQ(pc::dos_read(h, buf, 1, got), err::kInvalidHandle);
  EXPECT_EQ(pc::dos_read(0xFFFF, buf, 1, got), err::kInvalidHandle);
}

TEST_F(DosFilesTest, OpenErrors) {
  write("sub/rw.dat");
  std::string ro = write("ro.dat");
  ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
  std::string fifo = dir_ + "/fifo.ans";  // would block an ordinary open for reading
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string name;
    std::uint8_t mode;
    std::uint16_t code;
  } cases[] = {
      {dir_ + "/missing.dat", 0, err::kFileNotFound},
      {dir_ + "/nodir/missing.dat", 0, err::kPathNotFound},
      {dir_ + "/sub", 0, err::kAccessDenied},  // a directory is no file
      {dir_ + "/sub", 2, err::kAccessDenied},
      {ro, 2, 0},  // read-only file, read and write asked: opened for reading
      {ro, 1, err::kAccessDenied},
      {ro, 0, 0},
      {ro, 0x42, 0},  // sharing bits do not change the access
      {fifo, 0, err::kAccessDenied},
      {dir_ + "/sub/rw.dat", 3, err::kInvalidAccess},
      {"", 0, err::kFileNotFound},
  };
  for (const auto& c : cases) {
    std::uint16_t h = 0;
    EXPECT_EQ(open(c.name, c.mode, h), c.code) << c.name << " mode " << int(c.mode);
    if (c.code == 0) pc::dos_close(h);
  }
}

// The door never writes to the files it opens: a read-and-write open that the host
// refuses for writing opens the file for reading. Run as nobody, where root would not be
// refused: a file of mode 444, another owner's file; a file nobody may read stays denied.
TEST_F(DosFilesTest, FilesThatCannotBeWrittenOpenForReading) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user (run the tests as root)";
  std::string art = write("art.ans", "art");
  std::string ro = write("ro.ans", "ro");
  std::string secret = write("secret.ans", "secret");
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(art.c_str(), 0644), 0);
  ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    for (const std::string& name : {art, ro}) {
      std::uint16_t h = 0;
      if (pc::dos_open(name, 2, h) != 0) _exit(11);
      std::uint32_t got = 0;
      char buf[8];
      if (pc::dos_read(h, buf, sizeof buf, got) != 0 || got < 2) _exit(12);
      if (pc::dos_lock(h, 0, 999999999) != 0) _exit(13);  // a reader's lock, as on any read
      pc::dos_close(h);
    }
    std::uint16_t h = 0;
    if (pc::dos_open(secret, 2, h) != err::kAccessDenied) _exit(14);
    if (pc::dos_open(secret, 0, h) != err::kAccessDenied) _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 open, 12 read, 13 lock, 14-15 denied";
}

// A read-only mount (a bind mount, ProtectSystem=, a read-only export): the host refuses
// every write with EROFS, root included; the files open for reading.
TEST_F(DosFilesTest, FilesOnAReadOnlyMountOpenForReading) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount (run the tests as root)";
  std::string art = write("ro_mount/art.ans", "art");
  std::string mount_dir = dir_ + "/ro_mount";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A mount namespace of the child's own, so the mount goes with it.
    if (unshare(CLONE_NEWNS) != 0) _exit(20);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(20);
    if (mount(mount_dir.c_str(), mount_dir.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(20);
    if (mount(nullptr, mount_dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(20);
    if (::open(art.c_str(), O_RDWR) >= 0 || errno != EROFS) _exit(21);
    std::uint16_t h = 0;
    if (pc::dos_open(art, 2, h) != 0) _exit(22);
    std::uint32_t got = 0;
    char buf[8];
    if (pc::dos_read(h, buf, sizeof buf, got) != 0 || got != 3) _exit(23);
    if (pc::dos_lock(h, 0, 999999999) != 0) _exit(24);
    pc::dos_close(h);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 20)
    GTEST_SKIP() << "no mount namespace here (run the tests as root where unshare may make one)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "21 writable, 22 open, 23 read, 24 lock";
}

TEST_F(DosFilesTest, HandlesAreCloseOnExecAndRunOut) {
  write("f.dat");
  std::uint16_t h;
  ASSERT_EQ(open(dir_ + "/f.dat", 0, h), 0);
  // Handles map onto host descriptors that the sysop's shell does not inherit.
  int flags = -1;
  for (int fd = 3; fd < 1024; ++fd) {
    char link[64];
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, n).find("f.dat") != std::string::npos) {
      flags = fcntl(fd, F_GETFD);
      break;
    }
  }
  EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC));
  std::vector<std::uint16_t> open_handles{h};
  std::uint16_t rc = 0;
  while (open_handles.size() < 1000 && (rc = open(dir_ + "/f.dat", 0, h)) == 0)
    open_handles.push_back(h);
  EXPECT_EQ(rc, err::kTooManyOpenFiles);
  for (auto x : open_handles) pc::dos_close(x);
  EXPECT_EQ(open(dir_ + "/f.dat", 0, h), 0);
  pc::dos_close(h);
}

TEST(DosErrors, ErrnoTable) {
  struct Case {
    int err;
    std::uint16_t code;
  } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5},  {EISDIR, 5},
               {EBADF, 6},  {EAGAIN, 33}, {EIO, 30},   {ENOSPC, 29}, {ESTALE, 162}};
  for (const auto& c : cases) EXPECT_EQ(pc::dos_error_from_errno(c.err), c.code) << c.err;
}

TEST_F(DosFilesTest, RegionLocksConflictBetweenHandles) {
  std::string path = write("art.ans", std::string(100, 'a'));
  std::uint16_t reader1, reader2, writer;
  ASSERT_EQ(open(path, 0x40, reader1), 0);
  ASSERT_EQ(open(path, 0x40, reader2), 0);
  ASSERT_EQ(open(path, 2, writer), 0);
  // Readers share the whole file; a writer is kept out while they hold it.
  EXPECT_EQ(pc::dos_lock(reader1, 0, 999999999), 0);
  EXPECT_EQ(pc::dos_lock(reader2, 0, 999999999), 0);
  EXPECT_EQ(pc::dos_lock(writer, 10, 1), err::kLockViolation);
  EXPECT_EQ(pc::dos_unlock(reader1, 0, 999999999), 0);
  EXPECT_EQ(pc::dos_unlock(reader2, 0, 999999999), 0);
  // A writer's byte keeps the readers' whole-file lock out; released, it goes through.
  EXPECT_EQ(pc::dos_lock(writer, 10, 1), 0);
  EXPECT_EQ(pc::dos_lock(reader1, 0, 999999999), err::kLockViolation);
  EXPECT_EQ(pc::dos_lock(reader1, 0, 10), 0);  // the bytes before it are free
  EXPECT_EQ(pc::dos_unlock(writer, 10, 1), 0);
  EXPECT_EQ(pc::dos_lock(reader2, 0, 999999999), 0);
  EXPECT_EQ(pc::dos_lock(0xFFFF, 0, 1), err::kInvalidHandle);
  pc::dos_close(reader1);
  pc::dos_close(reader2);
  pc::dos_close(writer);
}

TEST_F(DosFilesTest, RegionLocksReachOtherProcesses) {
  std::string path = write("art.ans", std::string(100, 'a'));
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::uint16_t h;
    char c = 0;
    if (pc::dos_open(path, 2, h) != 0 || pc::dos_lock(h, 50, 1) != 0) _exit(1);
    if (::write(ready[1], "r", 1) != 1) _exit(1);
    if (read(done[0], &c, 1) != 1) _exit(1);  // holds the lock until told
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  std::uint16_t h;
  ASSERT_EQ(open(path, 0x40, h), 0);
  EXPECT_EQ(pc::dos_lock(h, 0, 999999999), err::kLockViolation);
  ASSERT_EQ(::write(done[1], "d", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(pc::dos_lock(h, 0, 999999999), 0);  // the node that held it has gone
  pc::dos_close(h);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(DosFilesTest, FindFirstMatchesRegularFilesWithWildcards) {
  write("Art/WELCOME.ANS");
  write("Art/readme");
  write("Art/.hidden.ans");
  fs::create_directories(dir_ + "/Art/SUBDIR.ANS");
  fs::create_directories(dir_ + "/Art/BOTH.TXT");
  write("Art/Both.txt");
  fs::create_directories(dir_ + "/empty");
  std::string ro = write("Art/ro.txt");
  chmod(ro.c_str(), 0444);
  std::string a = dir_ + "\\ART\\";
  struct Case {
    std::string pattern;
    std::uint16_t code;
  } cases[] = {
      {a + "welcome.ans", 0},
      {a + "*.ANS", 0},
      {a + "W?LCOME.*", 0},
      {a + "*.*", 0},
      {a + "README.*", 0},                     // no extension matches ".*"
      {a + "RO.TXT", 0},                       // read-only files count
      {a + "SUBDIR.ANS", err::kFileNotFound},  // directories do not
      {a + "BOTH.TXT", 0},  // the name as written is a directory, another case a file
      {a + ".hidden.ans", err::kFileNotFound},
      {a + "?ELCOME", err::kFileNotFound},
      {a + "W?COME.ANS", err::kFileNotFound},
      {dir_ + "\\EMPTY\\*", err::kFileNotFound},
      {dir_ + "\\NOWHERE\\*", err::kPathNotFound},
      {dir_ + "\\ART", err::kFileNotFound},  // a directory name
      {"", err::kFileNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(pc::dos_find_first(c.pattern), c.code) << c.pattern;
}

TEST_F(DosFilesTest, CurrentDirectory) {
  std::string before = pc::current_directory();
  ASSERT_TRUE(pc::change_directory(dir_));
  EXPECT_EQ(fs::canonical(pc::current_directory()), fs::canonical(dir_));
  write("here.txt");
  EXPECT_EQ(pc::dos_find_first("HERE.TXT"), 0);
  EXPECT_FALSE(pc::change_directory(dir_ + "/none"));
  ASSERT_TRUE(pc::change_directory(before));
  EXPECT_TRUE(pc::share_installed());
}

}  // namespace
